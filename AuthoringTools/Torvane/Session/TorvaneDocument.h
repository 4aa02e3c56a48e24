#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"
#include "AuthoringTools/Torvane/Modes/SkinEditSnapshot.h"
#include "AuthoringTools/Torvane/Session/TorvaneFileStamp.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <optional>
#include <vector>

namespace BodySculpting {
class BodyModel;
class BodyModelProject;
class ImageManipulator;
} // namespace BodySculpting

// One open project with everything that belongs to it alone: the body-model project, the
// image manipulator made for it, and each editing section's edits that travel with the
// project file (the shape sliders' values, the dragged shape bases and the tools
// section's carried edits, the face section's kept values, the picture section's kept
// parameters, the skin section's stash, each section's on/off state where the file keeps
// it, and the face editor's project when no face editor took it).
//
// The session holds one document at a time; the modes read and write the current one
// through the session and keep no state of a project themselves, so a document that goes
// takes all of its edits with it and the next starts from the defaults. A project file is
// read into a new document, which replaces the open one only once the read succeeded.
//
// Each document has a serial number of its own, never reused within a run: what must be
// put back only into the document it was taken from compares serials, not addresses.
// GUI thread only, except take_snapshot's result, which is plain data.
class TorvaneDocument
{
public:
    // The shape section's values and bodies.
    struct ShapeState
    {
        // By slider index (the order of shape_slider_definitions); missing entries are 0.
        std::vector<double> slider_values;
        // Per person, the dragged body the sliders start from (null: the original model).
        std::vector<std::unique_ptr<BodySculpting::BodyModel>> shape_bases;
        // Per person, the tools section's edits carried so far, in the vector space of the
        // body as it lies (empty: none).
        std::vector<std::vector<double>> carried_edits;
        // Per person, the original model as it was when the shape base was last made or
        // carried (null: not known); a markup change carries the base's difference from it
        // onto the corrected original. Not saved: a read document notes it when the shape
        // section starts.
        std::vector<std::unique_ptr<BodySculpting::BodyModel>> base_references;

        ShapeState();
        ShapeState(ShapeState&&) noexcept;
        ShapeState& operator=(ShapeState&&) noexcept;
        ~ShapeState();
        void clear();
    };
    // The face section: per person the values kept when the section was switched off.
    struct FaceState
    {
        std::vector<std::vector<int>> saved_values;
        bool section_on = true;
        void clear();
    };
    // The picture section: the parameters kept when it was last switched off.
    struct PictureState
    {
        std::vector<BodySculpting::PictureAdjustmentParameter> saved_parameters =
            BodySculpting::make_picture_adjustment_parameters();
        bool section_on = true;
        void clear();
    };
    // The skin section: the edits kept while it is off.
    struct SkinState
    {
        SkinEditSnapshot stash;
        bool section_on = true;
        void clear();
    };
    // What a project file said about the session that shows it; taken by the session when
    // the document becomes the open one.
    struct ReadState
    {
        // The current and second person (-1 where the file holds no value); unset when the
        // file has no persons packet.
        std::optional<int> current_person;
        std::optional<int> second_person;
        std::optional<bool> lite_mode;
        // The editing mode and view the document was saved in; empty when the file does
        // not say.
        QString mode_name;
        OrvixVisionLib::VRect view_rect;
        // The file as it was just before it was read, so that a save over it can tell
        // whether someone changed or replaced it since.
        TorvaneFileStamp file_stamp;
        // A later version of the program wrote the file: what this version does not know
        // of it was passed over, and a save here leaves it out.
        bool later_version = false;
        // The file holds packets this version does not know (whatever its version says),
        // which were passed over: a save here leaves them out.
        bool unknown_packets = false;
        // What the user is told once the document is open: its photograph decoded with
        // damaged data worked around and the file cannot show it is the one saved
        // (BodyModelProjectStreamRead::inq_notice); empty otherwise.
        QString photograph_notice;
    };
    // Everything a save writes, taken at one moment: the whole project file recorded as
    // its packets before deflation (ZBOFStreamWriter::Recording). Plain data that no edit
    // made afterwards reaches, so it can be deflated and written on any thread.
    struct Snapshot
    {
        ZBOFStreamWriter::Recording recording;

        // Deflates and writes the file to `out`; progress as in
        // ZBOFStreamWriter::write_recorded. False, with the reason when there is one,
        // when it was not written whole.
        bool write(ZWStream& out, const std::function<bool(double)>& progress, std::string& failure) const;
        // The whole file in memory; throws std::runtime_error when it cannot be made.
        ZByteBuffer inq_bytes() const;
    };

    // Takes the project (not null).
    explicit TorvaneDocument(std::unique_ptr<BodySculpting::BodyModelProject> project_in);
    ~TorvaneDocument();
    TorvaneDocument(const TorvaneDocument&) = delete;
    TorvaneDocument& operator=(const TorvaneDocument&) = delete;

    BodySculpting::BodyModelProject* inq_project() const { return project.get(); }
    uint64_t inq_serial() const { return serial; }
    // How many documents exist in the program right now (on any thread).
    static int inq_live_count();
    // The thread that freed the last document to go (the close's hand-over is checked by it).
    static std::thread::id inq_last_freed_on();
    // Made for the project on first use.
    BodySculpting::ImageManipulator* inq_image_manipulator();
    bool has_image_manipulator() const { return image_manipulator != nullptr; }
    // The manipulator goes (with its warper, adjuster and face manipulator); the next
    // inq_image_manipulator makes a new one.
    void release_image_manipulator();

    ShapeState& inq_shape_state() { return shape; }
    const ShapeState& inq_shape_state() const { return shape; }
    FaceState& inq_face_state() { return face; }
    const FaceState& inq_face_state() const { return face; }
    PictureState& inq_picture_state() { return picture; }
    const PictureState& inq_picture_state() const { return picture; }
    SkinState& inq_skin_state() { return skin; }
    const SkinState& inq_skin_state() const { return skin; }
    ReadState& inq_read_state() { return read_state; }
    const ReadState& inq_read_state() const { return read_state; }

    // The face editor's project read from the file when no face editor took it; written
    // back unchanged by the next save.
    const ZByteBuffer& inq_kept_face_editor_data() const { return kept_face_editor_data; }
    void set_kept_face_editor_data(ZByteBuffer data) { kept_face_editor_data = std::move(data); }

    // The absolute path of the photograph the project was made from (opened directly, or
    // named by the project file); empty when it is not known. An export never replaces it,
    // and saves carry it on.
    const QString& inq_source_photograph() const { return source_photograph; }
    void set_source_photograph(const QString& path) { source_photograph = path; }

    // Every section's edits back to the defaults (the project itself is the caller's).
    void clear_section_states();

    // The session's part of the file: which person, the mode shown and its view.
    struct SessionPart
    {
        int current_person = 0;
        int second_person = 0;
        bool lite_mode = false;
        QString mode_name;
        OrvixVisionLib::VRect view_rect;
    };
    // The whole project file as it stands now (with the photograph when include_image),
    // with the curves' visibility the curve priorities give in the file while the document
    // keeps its own. Quick: the packets' payloads are copied, their deflation is left to
    // Snapshot::write. Throws std::runtime_error when the file cannot be made (the reason
    // the writer gave: a photograph without its bytes, memory).
    Snapshot take_snapshot(const SessionPart& part, bool include_image);

private:
    std::unique_ptr<BodySculpting::BodyModelProject> project;
    std::unique_ptr<BodySculpting::ImageManipulator> image_manipulator;
    uint64_t serial = 0;
    ShapeState shape;
    FaceState face;
    PictureState picture;
    SkinState skin;
    ReadState read_state;
    ZByteBuffer kept_face_editor_data;
    QString source_photograph;
};
