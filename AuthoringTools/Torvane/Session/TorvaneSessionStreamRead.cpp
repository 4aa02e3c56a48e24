/*
 * Reads the packets of a saved project and puts what they hold where it belongs. The base class
 * sees each packet first; one it does not own is routed by type to the image warper, the
 * retexturer, the face manipulator, an editing mode or the read state of the document. A handler
 * has to use up its payload exactly, since the next packet starts right behind it, so leftover
 * bytes fail the packet and a payload with no taker is read or skipped. Session and document are
 * held as a pair, both set or both null. Order matters too: the photometric values are read once
 * per body model already in the project.
 */
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QDir>
#include <QElapsedTimer>

#include <cmath>
#include <cstdint>
#include <exception>

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// Prefix of the report lines written by the free helpers below, which all work on behalf of
// handle_packet.
const char* const HANDLER = "TorvaneSessionStreamRead::handle_packet";

// The part a packet holds, in words, for the reports.
const char* part_of(int type)
{
    // The base class's lookup may end in null for a type it does not know, and a null must not
    // reach the %s of a report.
    const char* part = TorvaneSessionStreamRead::inq_document_part_name(type);
    return part != nullptr ? part : "unknown part";
}

// Reports the failure and gives `result` back unchanged, so that a caller can report and return in
// one statement.
int fail(int result, const char* what, int type)
{
    report_diagnostic("%s -- packet 0x%04x (%s): %s\n", HANDLER, unsigned(type), part_of(type), what);
    return result;
}

// The rest of a payload whose owner this program does not have yet.
int skip_rest(ZRStream& in, int length, const char* what, int type)
{
    // The stream's own count is preferred. When it is not known (negative), the rest is the
    // declared length less what has been consumed: length 100 with 12 bytes consumed leaves 88 to
    // skip.
    const int64_t known = known_bytes_left(in);
    const int64_t rest = known >= 0 ? known : int64_t(length) - in.inq_consumed();
    report_diagnostic("%s -- packet 0x%04x (%s): %s; its %lld bytes are skipped\n", HANDLER, unsigned(type),
                      part_of(type), what, static_cast<long long>(rest));
    // The skip keeps the stream at the start of the next packet. A rest of zero or less needs no
    // skip and counts as success.
    if (rest > 0 && !in.skip(int(rest)))
        return ZBOFStreamReader::RESULT_STREAM_FAILED;
    // The result is OK although nothing was taken, so a part without a taker does not stop the
    // project from opening.
    return ZBOFStreamReader::RESULT_OK;
}

// The mode of the section whose registry row names the packet type as its own; empty for
// none.
QString section_mode(int type)
{
    // An empty name simply finds no usable mode later, and read_by_mode then skips the payload.
    const TorvaneSectionRow* row = TorvaneSectionRegistry::find_by_packet(type);
    return row != nullptr ? row->mode : QString();
}

// A section packet parsed by the editing mode it belongs to into the document being read.
// A window without that mode skips it, saying why; a payload the mode refuses fails the
// project with its reason.
template <class Mode>
int read_by_mode(TorvaneSession* session, TorvaneDocument& document, const QString& mode_name,
                 bool (Mode::*read)(TorvaneDocument&, ZRStream&, int64_t, std::string&), ZRStream& in, int length,
                 const char* missing, int type)
{
    TorvaneMain* main = session->inq_main();
    // The cast also gives null when the mode found under this name is of another class, so a wrong
    // registry row ends in a skipped packet and not in a call on the wrong object.
    auto* mode = main != nullptr ? qobject_cast<Mode*>(main->inq_mode_by_name(mode_name)) : nullptr;
    if (mode == nullptr)
        return skip_rest(in, length, missing, type);
    // The mode's own reason is reported here; handle_session_packet then adds its general line for
    // the same RESULT_CORRUPT.
    std::string error;
    if (!(mode->*read)(document, in, length, error))
        return fail(ZBOFStreamReader::RESULT_CORRUPT, error.c_str(), type);
    return ZBOFStreamReader::RESULT_OK;
}

// The guard of the packets read on this thread; see set_thread_session_guard.
TorvaneSessionStreamRead::SessionGuard& thread_session_guard()
{
    // Each thread has its own guard, empty until it is set, so a guard installed on one thread has
    // no effect on packets read on another.
    thread_local TorvaneSessionStreamRead::SessionGuard guard;
    return guard;
}

} // namespace

// Session and document are taken only together: if either is null, both members become null. The
// handlers rely on this when they test one and dereference the other. project_in is dereferenced
// at once and must not be null, while image_manipulator_in may be null, in which case the parts
// that need it are skipped or set aside.
TorvaneSessionStreamRead::TorvaneSessionStreamRead(BodySculpting::BodyModelProject* project_in,
                                                   BodySculpting::ImageManipulator* image_manipulator_in,
                                                   TorvaneSession* session_in, TorvaneDocument* document_in)
    : BodySculpting::BodyModelProjectStreamRead(*project_in), session(document_in != nullptr ? session_in : nullptr),
      document(session_in != nullptr ? document_in : nullptr), image_manipulator(image_manipulator_in)
{
}

TorvaneSessionStreamRead::~TorvaneSessionStreamRead() = default;

const char* TorvaneSessionStreamRead::inq_document_part_name(int type)
{
    // The protected regions use a whole range of types, so the range is tested before the single
    // types; dispatch does the same. A new type must not fall inside this range, or it would be
    // taken for a region.
    if (type >= PACKET_CONSTRAINTS_FIRST && type <= PACKET_CONSTRAINTS_LAST)
        return "the protected regions";
    switch (type) {
    case PACKET_PERSONS:
        return "the choice of person";
    case PACKET_PHOTOMETRIC:
        return "the skin and legs settings";
    case PACKET_FACE_EDITOR:
        return "the face editor's project";
    case PACKET_PICTURE_ADJUSTMENTS:
        return "the picture adjustments";
    case PACKET_SHAPE_SLIDERS:
        return "the body shape sliders";
    case PACKET_BRUSH_OFFSETS:
        return "the warp brushes' moves";
    case PACKET_MODE:
        return "the section and view it was saved in";
    case PACKET_LITE:
        return "the lite mode switch";
    case PACKET_FACE_SECTION:
        return "the face section's values";
    case PACKET_PICTURE_SECTION:
        return "the picture section's values";
    case PACKET_CONSTRAINTS_SECTION:
        return "the protection switch";
    case PACKET_SKIN_SECTION:
        return "the skin section's edits";
    case PACKET_TOOLS_EDITS:
        return "the warp tools' edits";
    case PACKET_BORDER_STRENGTH:
        return "the picture border's strength";
    case PACKET_SOURCE_PHOTOGRAPH:
        return "the note of the photograph it was made from";
    default:
        return BodySculpting::BodyModelProjectStreamRead::inq_part_name_of(type);
    }
}

// Builds the grid over the image at the mesh's own density and rounds the points. read_constraints
// hands them to the constraint manager together with the stream, so changing the density or the
// rounding changes the points that stored regions are read with.
VPoint2DVec TorvaneSessionStreamRead::inq_constraint_mesh_points(const VRect& image_rect)
{
    VPoint2DVec points = VPoint2D::square_grid_vector(
        image_rect, static_cast<unsigned>(BodySculpting::ImageMeshes::inq_grid_density()));
    return points.inq_rounded();
}

int TorvaneSessionStreamRead::handle_packet(ZRStream& in, int type, int length)
{
    // Any answer but RESULT_NOT_MINE is final, a failure included. A type handled by the base
    // class therefore never reaches dispatch.
    const int base = BodySculpting::BodyModelProjectStreamRead::handle_packet(in, type, length);
    if (base != RESULT_NOT_MINE)
        return base;

    // A type unknown here as well is passed on as RESULT_NOT_MINE and not noted as a failure; only
    // a packet that was recognised and then went wrong is.
    const int result = handle_session_packet(in, type, length);
    if (result != RESULT_OK && result != RESULT_NOT_MINE)
        note_failed_packet(type);
    return result;
}

// Runs the whole read and then checks the outcome as a whole. A result of OK from read_project is
// not enough, because it says nothing about a photograph that never arrived.
int TorvaneSessionStreamRead::read_document(ZRStream& in)
{
    const int result = read_project(in);
    if (result != RESULT_OK)
        return result;
    // A document is its photograph and the edits made to it: without the photograph
    // (its packet damaged into an unknown type and passed over) nothing can be shown,
    // and the next save would write a project without it.
    const BodySculpting::BodyModelProjectImage* image = project.inq_image();
    if (image == nullptr || !image->has_image()) {
        report_diagnostic("TorvaneSessionStreamRead::read_document -- the project holds no photograph\n");
        note_failure("the project holds no photograph");
        return RESULT_CORRUPT;
    }
    // Reached only after a successful read, so a failed one leaves the notice in the read state as
    // it was.
    if (document != nullptr)
        document->inq_read_state().photograph_notice = QString::fromStdString(inq_notice());
    return RESULT_OK;
}

// Replaces the guard of the calling thread only, so it has to be called on the thread that will do
// the reading. An empty guard removes the present one, and dispatch then runs directly.
void TorvaneSessionStreamRead::set_thread_session_guard(SessionGuard guard)
{
    thread_session_guard() = std::move(guard);
}

int TorvaneSessionStreamRead::handle_session_packet(ZRStream& in, int type, int length)
{
    // Stays RESULT_NOT_MINE unless dispatch runs and assigns it.
    int result = RESULT_NOT_MINE;
    try {
        const SessionGuard& guard = thread_session_guard();
        if (session != nullptr && guard) {
            // The guard gets the work as a callable and answers whether it was carried out; false
            // becomes a failed read. The callable refers to this function's locals, so the guard
            // has to finish running it before it returns. Without a session the guard is not
            // asked.
            if (!guard([&] { result = dispatch(in, type, length); }))
                return fail(RESULT_STREAM_FAILED, "the reading was given up", type);
        } else {
            result = dispatch(in, type, length);
        }
    } catch (const std::exception& e) {
        // Exceptions end here as a stream failure and do not leave the packet loop. One thrown
        // inside the guard is caught only if the guard lets it through to this thread.
        return fail(RESULT_STREAM_FAILED, e.what(), type);
    }
    // Returned without a report, since an unknown type is not an error of the payload.
    if (result == RESULT_NOT_MINE)
        return result;
    if (result != RESULT_OK)
        return fail(result,
                    result == RESULT_STREAM_FAILED ? "the payload ended before the record did"
                                                   : "the payload is not valid",
                    type);
    // Every payload is followed directly by the next packet.
    const int64_t left = known_bytes_left(in);
    // A negative count means that the rest is not known, and the check is then passed over. By
    // this point the handler has already applied its values, which is why some handlers make the
    // same check themselves before they store anything.
    if (left > 0)
        return fail(RESULT_BAD_LENGTH, "the payload holds more than its record", type);
    return RESULT_OK;
}

int TorvaneSessionStreamRead::dispatch(ZRStream& in, int type, int length)
{
    // The type goes along to read_constraints because the constraint manager needs it to tell the
    // kinds in the range apart.
    if (type >= PACKET_CONSTRAINTS_FIRST && type <= PACKET_CONSTRAINTS_LAST)
        return read_constraints(in, type);
    // Cases that test `session` write to the document or need a mode of the main window; without a
    // session they answer RESULT_NOT_MINE. The others need at most the project and the image
    // manipulator and run either way. A new case that uses `document` needs such a test as well.
    switch (type) {
    case PACKET_PERSONS:
        return session ? read_persons(in) : RESULT_NOT_MINE;
    case PACKET_PHOTOMETRIC:
        return read_photometric(in);
    case PACKET_FACE_EDITOR:
        return read_face_editor(in, length);
    case PACKET_PICTURE_ADJUSTMENTS:
        return read_picture_adjustments(in);
    case PACKET_SHAPE_SLIDERS:
        return session ? read_by_mode(session, *document, section_mode(type), &TorvaneModeEditShape::read_slider_values, in, length,
                                            "no shape mode to take the slider values", type) : RESULT_NOT_MINE;
    case PACKET_BRUSH_OFFSETS:
        return read_warp_offsets(in);
    case PACKET_MODE:
        return read_mode(in);
    case PACKET_LITE:
        return session ? read_lite(in) : RESULT_NOT_MINE;
    case PACKET_FACE_SECTION:
        return session ? read_by_mode(session, *document, section_mode(type), &TorvaneModeEditFace::read_section_values, in, length,
                                            "no face mode to take the face section's values", type) : RESULT_NOT_MINE;
    case PACKET_PICTURE_SECTION:
        return session ? read_by_mode(session, *document, section_mode(type), &TorvaneModeEditPicture::read_section_values, in, length,
                                            "no picture mode to take the picture section's values", type) : RESULT_NOT_MINE;
    case PACKET_CONSTRAINTS_SECTION:
        return read_constraints_section(in);
    case PACKET_BORDER_STRENGTH:
        return read_border_strength(in);
    case PACKET_SOURCE_PHOTOGRAPH:
        return document ? read_source_photograph(in, length) : RESULT_NOT_MINE;
    case PACKET_SKIN_SECTION:
        return session ? read_by_mode(session, *document, section_mode(type), &TorvaneModeEditSkin::read_section_values, in, length,
                                            "no skin mode to take the skin section's edits", type) : RESULT_NOT_MINE;
    case PACKET_TOOLS_EDITS:
        // The shape mode takes two packet types. The sliders find it through the registry row of
        // their type, while the tools' edits name it directly.
        return session ? read_by_mode(session, *document, ::inq_mode_name(TorvaneModeId::edit_shape), &TorvaneModeEditShape::read_tools_edits, in, length,
                                            "no shape mode to take the tools edits", type) : RESULT_NOT_MINE;
    default:
        return RESULT_NOT_MINE;
    }
}

// Called only with a session, so `document` is set. The second value is not tried once the first
// has failed, and a short payload still counts as read: one holding a single number gives that
// person and -1 for the second.
int TorvaneSessionStreamRead::read_persons(ZRStream& in)
{
    // A value the payload does not hold stays -1.
    int32_t current = -1;
    int32_t second = -1;
    in.read_int32(current) && in.read_int32(second);
    document->inq_read_state().current_person = current;
    document->inq_read_state().second_person = second;
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_photometric(ZRStream& in)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Only a successful read is timed and reported, in seconds: 250,000,000 ns are sent as 0.25.
    // Session, main object and analytics may each be absent, which changes nothing about the
    // result.
    const int result = read_photometric_parts(in);
    if (result == RESULT_OK && session != nullptr && session->inq_main() != nullptr)
        if (TorvaneAnalytics* analytics = session->inq_main()->inq_analytics())
            analytics->send_load_timing(OrvixVisionLib::VString("ReadFromFile_photometric"),
                                        double(stopwatch.nsecsElapsed()) * 1e-9);
    return result;
}

int TorvaneSessionStreamRead::read_photometric_parts(ZRStream& in)
{
    // The payload carries no count: one block is read for each body model the project holds now.
    // With two models, two blocks are read and whatever follows belongs to the retexturer, so the
    // models must be in the project before this packet is read.
    const int n = project.inq_no_body_models();
    for (int i = 0; i < n; ++i)
        if (!project.inq_body_model(static_cast<unsigned>(i))->inq_photometric_parameters().read_stream(in))
            return RESULT_STREAM_FAILED;
    // The retexturer's state follows when the writer had skin layers; it is made for the
    // first person to take it.
    if (known_bytes_left(in) <= 0)
        return RESULT_OK;
    BodySculpting::ImageRetexturer* retexturer =
        image_manipulator != nullptr ? image_manipulator->inq_image_retexturer() : nullptr;
    // The photometric values read above are kept; only the retexturer's part is passed over.
    if (retexturer == nullptr)
        return skip_rest(in, 0, "no retexturer to take its state", PACKET_PHOTOMETRIC);
    // A damaged state is reported by the retexturer, whose layers then start from the
    // photograph; the rest of the project still opens.
    if (!retexturer->read_state(in))
        if (const int64_t rest = known_bytes_left(in); rest > 0 && !in.skip(int(rest)))
            return RESULT_STREAM_FAILED;
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_face_editor(ZRStream& in, int length)
{
    // The length comes from the file: it is checked against the data before anything is
    // allocated for it.
    const int64_t known = known_bytes_left(in);
    // Refuses a negative length, and one larger than the data known to be there: a declared 5000
    // with 300 bytes left is corrupt and allocates nothing.
    if (length < 0 || (known >= 0 && known < length))
        return RESULT_CORRUPT;
    ZByteBuffer data(length);
    if (length > 0 && !in.read(data.data, length))
        return RESULT_CORRUPT;
    // The data is offered to the face manipulator first. If there is none, or it does not take the
    // data, the bytes are kept in unclaimed_face_editor_data and not lost, and the packet still
    // counts as read.
    bool taken = false;
    if (image_manipulator != nullptr)
        if (BodySculpting::FaceManipulator* faces = image_manipulator->inq_face_manipulator())
            taken = faces->set_qz_face_editor_data(data);
    if (!taken)
        unclaimed_face_editor_data = std::move(data);
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_picture_adjustments(ZRStream& in)
{
    // The effects object is created on demand before it is asked for, so inq_image_global_effects
    // is used only after creation has succeeded.
    if (image_manipulator == nullptr || !image_manipulator->create_image_global_effects())
        return skip_rest(in, 0, "no picture adjustments to take the values", PACKET_PICTURE_ADJUSTMENTS);
    return image_manipulator->inq_image_global_effects()->read_parameters(in) ? RESULT_OK : RESULT_STREAM_FAILED;
}

// Null is an ordinary answer that every caller has to handle, either by skipping the payload or by
// reading it and dropping the value with a report.
BodySculpting::ImageWarper* TorvaneSessionStreamRead::inq_warper() const
{
    // A project without people has no warp to take constraints or offsets.
    return image_manipulator != nullptr && project.inq_no_body_models() > 0 ? image_manipulator->inq_image_warper()
                                                                            : nullptr;
}

int TorvaneSessionStreamRead::read_constraints(ZRStream& in, int type)
{
    BodySculpting::ImageWarper* warper = inq_warper();
    if (warper == nullptr || warper->inq_constraint_manager_interface() == nullptr)
        return skip_rest(in, 0, "no image warper to take the constraints", type);
    // The points are built from the size of the project's image, so the photograph has to be in
    // the project by now.
    const VPoint2DVec points = inq_constraint_mesh_points(project.inq_image()->inq_image_size());
    if (!warper->inq_constraint_manager_interface()->read_stream(in, points, static_cast<unsigned short>(type)))
        return RESULT_CORRUPT;
    // The warper has to be told that its constraints changed; the manager was filled directly,
    // behind its back.
    warper->set_constraints_dirty();
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_constraints_section(ZRStream& in)
{
    // One byte: 0 switches the protection off, 1 leaves it on, and anything larger is corrupt. It
    // is read before the warper is looked up, so the payload is used up even when there is no
    // warper to take it.
    uint8_t on = 1;
    if (!in.read_uint8(on))
        return RESULT_STREAM_FAILED;
    if (on > 1)
        return RESULT_CORRUPT;
    BodySculpting::ImageWarper* warper = inq_warper();
    if (warper == nullptr || warper->inq_constraint_manager_interface() == nullptr) {
        report_diagnostic("%s -- packet 0x%04x (%s): no image warper to take the constraints' state\n", HANDLER,
                          unsigned(PACKET_CONSTRAINTS_SECTION), part_of(PACKET_CONSTRAINTS_SECTION));
        return RESULT_OK;
    }
    // The regions read before stay in the warper's keeping while off.
    warper->set_constraints_off(on == 0);
    warper->set_constraints_dirty();
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_border_strength(ZRStream& in)
{
    int32_t version = 0;
    if (!in.read_int32(version))
        return RESULT_STREAM_FAILED;
    // Versions start at 1. A lower one is damage and fails the packet, while one above
    // BORDER_STRENGTH_VERSION is noted and skipped, so the rest of the project still opens.
    if (version < 1)
        return RESULT_CORRUPT;
    if (version > BORDER_STRENGTH_VERSION) {
        note_passed_over();
        return skip_rest(in, 0, "a later layout of the border strength", PACKET_BORDER_STRENGTH);
    }
    float strength = 0.0f;
    if (!in.read_float(strength))
        return RESULT_STREAM_FAILED;
    constexpr float largest_strength = 1e7f;
    // Accepts finite values above 0 and up to 1e7 inclusive. The finite test has to be there for
    // NaN, which would pass both comparisons.
    if (!std::isfinite(strength) || strength <= 0.0f || strength > largest_strength)
        return RESULT_CORRUPT;
    // A payload longer than its record is refused before anything is taken from it.
    if (known_bytes_left(in) > 0)
        return RESULT_BAD_LENGTH;
    BodySculpting::ImageWarper* warper = inq_warper();
    if (warper == nullptr || !warper->inq_warp_parameter_interface()) {
        report_diagnostic("%s -- packet 0x%04x (%s): no image warper to take the border strength\n", HANDLER,
                          unsigned(PACKET_BORDER_STRENGTH), part_of(PACKET_BORDER_STRENGTH));
        return RESULT_OK;
    }
    // The warper belongs to the document being read: the open one is not touched.
    warper->inq_warp_parameter_interface()->set_chosen_border_strength(strength);
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_source_photograph(ZRStream& in, int length)
{
    // The version rule is that of the border strength: below 1 is corrupt, a later layout is noted
    // and skipped.
    int32_t version = 0;
    if (!in.read_int32(version))
        return RESULT_STREAM_FAILED;
    if (version < 1)
        return RESULT_CORRUPT;
    if (version > SOURCE_PHOTOGRAPH_VERSION) {
        note_passed_over();
        return skip_rest(in, length, "a later layout of the source photograph", PACKET_SOURCE_PHOTOGRAPH);
    }
    // The path ends with its zero byte inside the packet, which is no longer than the
    // longest path taken: a longer payload is refused before its text is read.
    const int64_t left = known_bytes_left(in);
    const int64_t rest = left >= 0 ? left : int64_t(length) - in.inq_consumed();
    // At least 2 bytes, for one character and the closing zero; at most the longest path plus that
    // zero.
    if (rest < 2 || rest > MAX_SOURCE_PHOTOGRAPH_BYTES + 1)
        return RESULT_CORRUPT;
    QString path;
    int bytes = 0;
    if (!in.read_qstring_utf8(path, &bytes))
        return RESULT_STREAM_FAILED;
    // Text behind the closing zero is refused here, before the document is changed. The general
    // check in handle_session_packet would come only after the path had been stored.
    if (known_bytes_left(in) > 0)
        return RESULT_BAD_LENGTH;
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control)
            return RESULT_CORRUPT;
    if (path.isEmpty())
        return RESULT_CORRUPT;
    if (!QDir::isAbsolutePath(path)) {
        // The entry notes where the photograph came from (the photograph itself is stored in
        // the project): a relative one is read against the project's folder.
        if (project_folder.isEmpty() || !QDir::isAbsolutePath(project_folder)) {
            // Without an absolute project folder there is nothing to resolve the path against. The
            // note is dropped with a report and the packet still counts as read.
            report_diagnostic("%s -- packet 0x%04x (%s): the relative path is set aside without the project's "
                              "folder\n",
                              HANDLER, unsigned(PACKET_SOURCE_PHOTOGRAPH), part_of(PACKET_SOURCE_PHOTOGRAPH));
            return RESULT_OK;
        }
        path = QDir(project_folder).filePath(path);
    }
    // Cleaning removes the steps a relative path brings in: "../photos/a.jpg" in the folder
    // "/work/p" becomes "/work/p/../photos/a.jpg" and is stored as "/work/photos/a.jpg".
    document->set_source_photograph(QDir::cleanPath(path));
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_warp_offsets(ZRStream& in)
{
    // The offsets are read before the warper is looked up. Returning earlier would leave them in
    // the payload, and the packet would fail as too long.
    VPoint2DVec offsets;
    if (!offsets.read(in))
        return RESULT_STREAM_FAILED;
    BodySculpting::ImageWarper* warper = inq_warper();
    if (warper == nullptr) {
        report_diagnostic("TorvaneSessionStreamRead::read_warp_offsets -- no image warper to take the offsets\n");
        return RESULT_OK;
    }
    BodySculpting::ImageMeshes* meshes = warper->inq_image_meshes();
    // The warp is brought up to date first, so that the count below is compared with the current
    // mesh.
    warper->update_warp();
    if (meshes->inq_brush_offsets().size() != offsets.size()) {
        // The mesh is built again over the constraint grid and compared once more.
        warper->update_mesh_preprocessing();
        warper->update_warp();
    }
    // Offsets belong to mesh points by position, so they are set only when the counts agree. If
    // they still differ after the rebuild, they are dropped with a report and the project opens
    // without the brushes' moves.
    if (meshes->inq_brush_offsets().size() == offsets.size())
        meshes->set_brush_offsets(offsets, false);
    else
        report_diagnostic(
            "TorvaneSessionStreamRead::read_warp_offsets -- Number of offsets different from number of mesh points\n");
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_mode(ZRStream& in)
{
    VString name;
    name.read(in);
    VRect rect;
    rect.read(in);
    // One check covers both reads above. Nothing is stored before it, so a cut payload leaves the
    // mode and the view untouched.
    if (in.inq_state() != ZRStream::STATE_OK)
        return RESULT_STREAM_FAILED;
    // The saved name "EDIT_BACKGROUND" is taken as the constraints mode; any other name is kept as
    // it stands, without a check that such a mode exists.
    mode_name = name.to_qstring();
    if (mode_name == QLatin1String("EDIT_BACKGROUND"))
        mode_name = ::inq_mode_name(TorvaneModeId::edit_constraints);
    view_rect = rect;
    // The members hold the values in either case; the read state gets its copy only when a
    // document is being filled.
    if (document != nullptr) {
        document->inq_read_state().mode_name = mode_name;
        document->inq_read_state().view_rect = view_rect;
    }
    return RESULT_OK;
}

int TorvaneSessionStreamRead::read_lite(ZRStream& in)
{
    bool lite = false;
    if (!in.read_bool(lite))
        return RESULT_STREAM_FAILED;
    // Only recorded in the read state here. `document` is set because dispatch comes here only
    // with a session.
    document->inq_read_state().lite_mode = lite;
    return RESULT_OK;
}
