#pragma once

#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QString>

#include <functional>

class TorvaneDocument;
class TorvaneSession;

namespace BodySculpting {
class ImageManipulator;
class ImageWarper;
}

// Reads a project file into a freshly made, empty body-model project and into the objects
// of the document being made from it (TorvaneDocument): its image manipulator (with its
// warper, picture adjustments and face manipulator), the editing sections' state, and what
// the file says about the session that shows it. Nothing of the open document is touched,
// so a read that fails leaves it as it was. The base reads the body-model
// project's own packets; this class adds the packets that only a saved document carries.
//
// Every payload comes from outside: each handler reads exactly its packet or ends the
// read (1 the payload ended early, 2 it holds more than its record, 5 it cannot be what
// it claims). State of an object this program does not make yet (the
// picture adjustments while there is no adjuster) is skipped with a
// report; the face editor's project is kept when no face editor takes it, so that the
// next save writes it back unchanged.
//
// Without a session and a document (rendering without an open document) the packets that
// belong to the session (0x1200, 0x2200, 0x2500, 0x2600, 0x2700, 0x2900, 0x2A00) are
// skipped as unknown; the session's modes parse the section packets.
class TorvaneSessionStreamRead : public BodySculpting::BodyModelProjectStreamRead
{
public:
    static constexpr int PACKET_PERSONS = 0x1200;
    static constexpr int PACKET_PHOTOMETRIC = 0x1701;
    static constexpr int PACKET_FACE_EDITOR = 0x1900;
    static constexpr int PACKET_PICTURE_ADJUSTMENTS = 0x2000;
    // Four successive layouts of the constraint manager's state; the type is its version.
    static constexpr int PACKET_CONSTRAINTS_FIRST = 0x2100;
    static constexpr int PACKET_CONSTRAINTS_LAST = 0x2103;
    static constexpr int PACKET_SHAPE_SLIDERS = 0x2200;
    static constexpr int PACKET_BRUSH_OFFSETS = 0x2300;
    static constexpr int PACKET_MODE = 0x2400;
    static constexpr int PACKET_LITE = 0x2500;
    static constexpr int PACKET_FACE_SECTION = 0x2600;
    static constexpr int PACKET_PICTURE_SECTION = 0x2700;
    // Whether the constraint regions are in effect: one byte, 1 on, 0 off. Written only
    // while they are off, after the constraints; without it they are on.
    static constexpr int PACKET_CONSTRAINTS_SECTION = 0x2800;
    static constexpr int PACKET_SKIN_SECTION = 0x2900;
    // The warp tools section's edits per person (TorvaneShapeSliderPacket::write_tools_edits),
    // after the shape sliders' packet.
    static constexpr int PACKET_TOOLS_EDITS = 0x2A00;
    // The picture border's strength the user chose while no border was held, which a
    // border held later starts from: int32 version (1), float32 strength, finite and in
    // (0, 1e7]. A later version is skipped with a report; readers before it skip it.
    static constexpr int PACKET_BORDER_STRENGTH = 0x2B00;
    static constexpr int BORDER_STRENGTH_VERSION = 1;
    // The photograph the project was made from, so that nothing written from the project
    // (an export) replaces it: int32 version (1), then its path as UTF-8 ending in a zero
    // byte, at most MAX_SOURCE_PHOTOGRAPH_BYTES long, without control characters. The path
    // is written absolute; a relative one (a project moved by hand or written by another
    // tool) is read against the project's folder, or set aside without one. A later
    // version is skipped with a report; readers before it skip it. Read only into a
    // document.
    static constexpr int PACKET_SOURCE_PHOTOGRAPH = 0x2C00;
    static constexpr int SOURCE_PHOTOGRAPH_VERSION = 1;
    static constexpr int MAX_SOURCE_PHOTOGRAPH_BYTES = 4096;

    // The image manipulator, the session and the document may be null; the document is
    // the one the project and the manipulator belong to.
    TorvaneSessionStreamRead(BodySculpting::BodyModelProject* project_in,
                             BodySculpting::ImageManipulator* image_manipulator_in, TorvaneSession* session_in,
                             TorvaneDocument* document_in = nullptr);
    ~TorvaneSessionStreamRead() override;

    int handle_packet(ZRStream& in, int type, int length) override;

    // The folder of the project file being read, against which a relative path of the
    // photograph it was made from is read. Without one such a path is set aside.
    void set_project_folder(const QString& folder) { project_folder = folder; }

    // The part of a document a packet holds, in words for the user: the body-model
    // project's parts and the document's own ("the skin section's edits"); null for a type
    // no reader here reads.
    static const char* inq_document_part_name(int type);

    // Reads a whole document: read_project, then the photograph is required. A project
    // without one (its packet missing, or damaged into a type that is passed over) is
    // refused with result 5 and the reason in inq_failure. The result of read_project
    // otherwise; a document read whole keeps inq_notice in its read state.
    int read_document(ZRStream& in);

    // The editing mode the document was saved in ("EDIT_BACKGROUND" read as
    // "EDIT_CONSTRAINTS"); empty when the file does not say.
    const QString& inq_mode_name() const { return mode_name; }
    // The view saved with it; empty when the file does not say.
    const OrvixVisionLib::VRect& inq_view_rect() const { return view_rect; }
    // The face editor's project when no face editor took it; empty otherwise.
    const ZByteBuffer& inq_unclaimed_face_editor_data() const { return unclaimed_face_editor_data; }

    // The mesh-brush offsets become the warper's when their count matches its mesh (the
    // mesh rebuilt once when it does not); otherwise they are reported and dropped.
    // 0, or 1 when the stream does not hold a point list.
    int read_warp_offsets(ZRStream& in);

    // The grid of points, rounded to whole pixels, over which the constraint regions of
    // a photograph of that size are read: 40 cells along the shorter side.
    static OrvixVisionLib::VPoint2DVec inq_constraint_mesh_points(const OrvixVisionLib::VRect& image_rect);

    // Runs a step that reaches the session or its modes, or refuses it (false) because the
    // session gave the reading up and may be gone.
    using SessionGuard = std::function<bool(const std::function<void()>&)>;
    // While set on the calling thread, the packets this reader hands to the session are
    // read only through the guard, and the read ends as failed where it refuses: a reading
    // on a thread of its own that the session abandoned touches nothing of it. Empty ends it.
    static void set_thread_session_guard(SessionGuard guard);

protected:
    const char* inq_part_name(int type) const override { return inq_document_part_name(type); }

private:
    int handle_session_packet(ZRStream& in, int type, int length);
    int dispatch(ZRStream& in, int type, int length);
    int read_persons(ZRStream& in);
    // Reads the skin settings and the retexturer's state, and reports the time it took as
    // the load timing "ReadFromFile_photometric" (with a session whose main object has
    // usage analytics).
    int read_photometric(ZRStream& in);
    int read_photometric_parts(ZRStream& in);
    int read_face_editor(ZRStream& in, int length);
    int read_picture_adjustments(ZRStream& in);
    int read_constraints(ZRStream& in, int type);
    int read_constraints_section(ZRStream& in);
    int read_border_strength(ZRStream& in);
    int read_source_photograph(ZRStream& in, int length);
    // The warper that takes constraints and offsets; null without a manipulator or people.
    BodySculpting::ImageWarper* inq_warper() const;
    int read_mode(ZRStream& in);
    int read_lite(ZRStream& in);

    TorvaneSession* session = nullptr;
    TorvaneDocument* document = nullptr;
    BodySculpting::ImageManipulator* image_manipulator = nullptr;
    QString project_folder;
    QString mode_name;
    OrvixVisionLib::VRect view_rect;
    ZByteBuffer unclaimed_face_editor_data;
};
