/*
 * Owns one open project with its image manipulator and per-section edits, and turns them into a
 * file in two stages. First take_snapshot gathers the session values and section edits into one
 * state and has the stream writer record project and state together. The resulting Snapshot no
 * longer needs the document, so its write or inq_bytes can deflate it later, on another thread if
 * wanted. Process-wide atomics number the documents, count the live ones and note which thread
 * freed the last.
 */
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamWrite.h"
#include "Utility/Streams/ZWMemory.h"

#include <atomic>
#include <stdexcept>

namespace {

// The increment comes before the return, so the first document gets 1 and the header's initial 0
// is never handed out. The atomic keeps numbers distinct when documents are constructed on several
// threads.
uint64_t next_serial()
{
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

// Keeps the curves' visibility (originals and targets) and puts it back when it goes.
class CurveVisibilityKept
{
public:
    // Holds bare pointers to the project's curves, so no curve may be freed or replaced while this
    // object lives.
    explicit CurveVisibilityKept(const BodySculpting::BodyModelProject& project)
        : curves(project.inq_body_models()->inq_curves())
    {
        const std::vector<BodySculpting::BodyCurve*> targets = project.inq_target_body_models()->inq_curves();
        curves.insert(curves.end(), targets.begin(), targets.end());
        kept.reserve(curves.size());
        // Both vectors share one index, originals first: with 3 originals and 2 targets, kept[3]
        // belongs to the first target.
        for (const BodySculpting::BodyCurve* curve : curves)
            kept.push_back(curve->inq_visibility());
    }
    ~CurveVisibilityKept()
    {
        for (std::size_t i = 0; i < curves.size(); ++i)
            curves[i]->set_visibility(kept[i]);
    }
    CurveVisibilityKept(const CurveVisibilityKept&) = delete;
    CurveVisibilityKept& operator=(const CurveVisibilityKept&) = delete;

private:
    std::vector<BodySculpting::BodyCurve*> curves;
    std::vector<OrvixVisionLib::VPartition> kept;
};

} // namespace

// Defined here because the header only forward-declares BodyModel, and destroying a unique_ptr to
// it needs the complete type.
TorvaneDocument::ShapeState::ShapeState() = default;
TorvaneDocument::ShapeState::ShapeState(ShapeState&&) noexcept = default;
TorvaneDocument::ShapeState& TorvaneDocument::ShapeState::operator=(ShapeState&&) noexcept = default;
TorvaneDocument::ShapeState::~ShapeState() = default;

void TorvaneDocument::ShapeState::clear()
{
    slider_values.clear();
    shape_bases.clear();
    carried_edits.clear();
    base_references.clear();
}

void TorvaneDocument::FaceState::clear()
{
    saved_values.clear();
    // With the section on, take_snapshot writes no face values, so a cleared state adds nothing to
    // the file.
    section_on = true;
}

void TorvaneDocument::PictureState::clear()
{
    // Rebuilt from the defaults rather than emptied, to match what a newly constructed state
    // holds.
    saved_parameters = BodySculpting::make_picture_adjustment_parameters();
    section_on = true;
}

void TorvaneDocument::SkinState::clear()
{
    stash.clear();
    section_on = true;
}

namespace {

std::atomic<int>& live_documents()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<std::thread::id>& last_freed_on()
{
    static std::atomic<std::thread::id> id{};
    return id;
}

} // namespace

// A null project throws before the live count rises. The destructor does not run for a constructor
// that threw, so the count stays balanced; only a serial number is used up.
TorvaneDocument::TorvaneDocument(std::unique_ptr<BodySculpting::BodyModelProject> project_in)
    : project(std::move(project_in)), serial(next_serial())
{
    if (!project)
        throw std::invalid_argument("TorvaneDocument: no project");
    ++live_documents();
}

int TorvaneDocument::inq_live_count()
{
    return live_documents().load();
}

// Before any document has gone this is a default id, which matches no running thread.
std::thread::id TorvaneDocument::inq_last_freed_on()
{
    return last_freed_on().load();
}

TorvaneDocument::~TorvaneDocument()
{
    --live_documents();
    last_freed_on().store(std::this_thread::get_id());
    // The manipulator refers to the project, and the shape bases to both: they go first.
    image_manipulator.reset();
    // The project is the first member declared, so it is destroyed last, after everything that
    // refers to it.
    shape.clear();
}

BodySculpting::ImageManipulator* TorvaneDocument::inq_image_manipulator()
{
    // The document keeps ownership: the returned pointer is valid only until
    // release_image_manipulator or the destructor.
    if (!image_manipulator)
        image_manipulator = std::make_unique<BodySculpting::ImageManipulator>(project.get());
    return image_manipulator.get();
}

void TorvaneDocument::release_image_manipulator()
{
    image_manipulator.reset();
}

void TorvaneDocument::clear_section_states()
{
    shape.clear();
    face.clear();
    picture.clear();
    skin.clear();
}

TorvaneDocument::Snapshot TorvaneDocument::take_snapshot(const SessionPart& part, bool include_image)
{
    TorvaneSessionStreamWrite::SessionState state;
    state.current_person = part.current_person;
    state.second_person = part.second_person;
    state.lite_mode = part.lite_mode;
    state.mode_name = part.mode_name;
    state.view_rect = part.view_rect;
    state.source_photograph = source_photograph;

    // The face manipulator holds its lock while the editor writes: it may be rendering.
    BodySculpting::ImageManipulator* manipulator = inq_image_manipulator();
    // The kept data also replaces whatever a failed editor write left in the buffer.
    if (!manipulator->has_face_manipulator() ||
        !manipulator->inq_face_manipulator()->write_face_editor_data(state.face_editor_data))
        state.face_editor_data = kept_face_editor_data;
    {
        ZWMemory out(&state.shape_sliders);
        TorvaneModeEditShape::write_slider_values(*this, out);
    }
    if (TorvaneModeEditShape::has_tools_edits_to_save(*this)) {
        ZWMemory out(&state.tools_edits);
        TorvaneModeEditShape::write_tools_edits(*this, out);
    }
    // Values are written only for a section that is off. With face on and picture off,
    // face_section stays as constructed and picture_section is filled.
    if (!face.section_on) {
        ZWMemory out(&state.face_section);
        TorvaneModeEditFace::write_section_values(face, out);
    }
    if (!picture.section_on) {
        ZWMemory out(&state.picture_section);
        TorvaneModeEditPicture::write_section_values(picture, out);
    }
    if (!skin.section_on) {
        ZWMemory out(&state.skin_section);
        TorvaneModeEditSkin::write_section_values(skin, out);
    }

    Snapshot snapshot;
    {
        // The file holds the visibility the curve priorities give; the document on screen
        // keeps its own, on which the warp's mesh was built.
        const CurveVisibilityKept shown(*project);
        project->apply_curve_priorities(0.3, 0.0);
        // The writer is given the address of the local state, which therefore has to outlive the
        // record call.
        TorvaneSessionStreamWrite writer(*project, manipulator, &state);
        writer.set_include_image(include_image);
        // On failure the throw unwinds through the visibility guard, so the curves on screen are
        // restored and the partial recording is dropped.
        if (!writer.record(snapshot.recording))
            throw std::runtime_error(snapshot.recording.inq_failure().empty()
                                         ? std::string("the project could not be written")
                                         : snapshot.recording.inq_failure());
    }
    return snapshot;
}

bool TorvaneDocument::Snapshot::write(ZWStream& out, const std::function<bool(double)>& progress,
                                      std::string& failure) const
{
    return ZBOFStreamWriter::write_recorded(recording, out, progress, failure);
}

ZByteBuffer TorvaneDocument::Snapshot::inq_bytes() const
{
    ZByteBuffer bytes;
    ZWMemory out(&bytes);
    std::string failure;
    // The empty function means no progress is reported. A false result becomes an exception, so a
    // caller never receives partly written bytes.
    if (!write(out, {}, failure))
        throw std::runtime_error(failure.empty() ? std::string("the project could not be written") : failure);
    return bytes;
}
