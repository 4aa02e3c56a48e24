// The face editor object: construction, the engine, faces, listeners and undo.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include <algorithm>

#include <QString>
#include <QUndoStack>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"
#include "FaceRetouch/FaceEditor/FaceProcessorPhoto.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/FaceEditor/MarkupUndoCommand.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "FaceRetouch/FaceEditor/SetListValueUndoCommand.h"
#include "FaceRetouch/FaceEditor/SlidersUndoCommand.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Files/QZPresetManager.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZString.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

// The renderer receives the editor before the photograph, the undo stack and the processor are in
// place, so its constructor cannot count on them.
QZFaceEditor::QZFaceEditor(FaceEditorDocument* document_in, int32_t mode_in)
    : document(document_in), mode(mode_in), working_images(std::make_unique<PhotoWorkingImages>()),
      face_warps(std::make_unique<FaceWarpList>())
{
    renderer = std::make_unique<FaceRenderer>(this);
    if (document)
        photo = document->inq_photo();
    // A plain pointer is handed over; the editor's own share in `photo` keeps the photograph alive
    // behind it.
    working_images->set_photo(photo.get());
    undo_stack = std::make_unique<QUndoStack>();
    // QUndoStack accepts a new limit only while it is empty, so this belongs before the first
    // push.
    undo_stack->setUndoLimit(UNDO_LIMIT);
    processor = std::make_unique<FaceProcessorPhoto>(this);
    presets = std::make_unique<QZPresetManager>();
}

QZFaceEditor::~QZFaceEditor()
{
    // The order is spelled out because members would otherwise go in reverse of their declaration,
    // which among these puts the processor first and the engine last.
    renderer.reset();
    // The engine goes before the commands that refer to it.
    engine.reset();
    pending_sliders_command.reset();
    undo_stack.reset();
    processor.reset();
    change_listeners.clear();
    warped_background.reset();
    face_warps.reset();
    working_images.reset();
}

const FaceResourceFolders& QZFaceEditor::inq_resource_folders() const
{
    return folders ? *folders : FaceResourceFolders::instance();
}

void QZFaceEditor::set_resource_folders(const FaceResourceFolders* folders_in)
{
    // An engine already made is not told: create_engine reads the folders, so they have to be set
    // before it runs.
    folders = folders_in;
}

void QZFaceEditor::create_engine(bool first, bool second)
{
    // Commands on the stack refer to the engine they were made with.
    if (engine) {
        // The open slider command is not on the stack yet, so clearing the stack would not reach
        // it.
        pending_sliders_command.reset();
        undo_stack->clear();
    }
    engine = std::make_unique<Beautifier3>(second, first);
    engine->set_resource_folders(inq_resource_folders().inq_base());
    if (!document)
        return;
    const ZIntRect work = document->inq_work_rect();
    if (work.is_empty())
        return;
    origin = inq_canvas_rect().inq_top_left();
    // The document's rectangle is in photograph coordinates and the engine's in canvas
    // coordinates. With a canvas starting at (-20, 0), a work rectangle starting at (-20, 50)
    // starts at (0, 50) for the engine.
    engine->set_region_of_interest(work.translated(ZIntPoint(-origin.x, -origin.y)));
}

void QZFaceEditor::start()
{
    if (!engine || !document)
        return;
    if (document->inq_photo()) {
        load_working_images();
        if (const std::shared_ptr<ZGeneralPixelMap> source = inq_source_image()) {
            engine->set_source_image(source);
            engine->rebuild_working_images(true, 3);
        }
    }
    // Faces and layer image are loaded even when the document has no photograph.
    load_all_faces();
    load_document_layer_image();
    // An empty kind leaves the processor in place, which is the photo processor from the
    // constructor unless it was switched since.
    const ZString& kind = document->inq_processor_kind();
    if (kind.inq_length() > 0)
        set_processor_by_name(kind);
}

MarkupData* QZFaceEditor::inq_markup_data() const
{
    return engine ? engine->inq_markup_data() : nullptr;
}

FaceControlSet* QZFaceEditor::inq_controls() const
{
    return current_face ? &current_face->inq_controls() : nullptr;
}

std::shared_ptr<QZBackground> QZFaceEditor::inq_background() const
{
    return processor ? processor->inq_background() : nullptr;
}

// ---- faces ------------------------------------------------------------------------------

FaceEditState* QZFaceEditor::add_face()
{
    if (!document)
        return nullptr;
    auto state = std::make_unique<FaceEditState>();
    FaceEditState* face = state.get();
    document->append_face(std::move(state));
    // The switch comes before the markup is emptied: set_current_face still stores the engine's
    // settings for the face being left and then loads the new one, and only after that may the
    // engine's markup start afresh.
    set_current_face(face);
    if (MarkupData* markup = inq_markup_data()) {
        markup->clear();
        if (markup_template)
            markup->merge_points(*markup_template);
    }
    return face;
}

void QZFaceEditor::discard_new_face()
{
    if (new_face) {
        FaceEditState* face = new_face;
        new_face = nullptr;
        // Cleared before the deletion because set_current_face below first stores the engine's
        // settings into the face it leaves, which must not be a deleted one.
        if (current_face == face)
            current_face = nullptr;
        if (document)
            document->remove_face(face);
        // Has to follow the removal: a step counts as orphaned once the document no longer finds
        // its face.
        drop_steps_of_removed_faces();
    }
    // Runs without a new face as well, so the call always ends on the first face when the document
    // has one.
    if (document && document->inq_face_count() != 0)
        set_current_face(document->inq_face(0));
}

void QZFaceEditor::delete_face(FaceEditState* face)
{
    // No other face is selected in place of a deleted current one; the caller has to choose the
    // next.
    if (new_face == face)
        new_face = nullptr;
    // The current face never points at a deleted face.
    if (current_face == face)
        current_face = nullptr;
    if (document)
        document->remove_face(face);
    drop_steps_of_removed_faces();
}

void QZFaceEditor::delete_unkept_faces()
{
    if (document) {
        // The same condition under which pruning deletes a face: found 1 with kept 0 goes, while a
        // face with found 0 stays whatever its kept flag. It must be tested before pruning, when
        // the face can still be read.
        if (current_face && current_face->inq_found() != 0 && current_face->inq_kept() == 0)
            current_face = nullptr;
        document->prune_faces();
        drop_steps_of_removed_faces();
    }
    new_face = nullptr;
}

void QZFaceEditor::finish_new_face()
{
    if (!new_face)
        return;
    if (new_face->inq_kind() != 0) {
        store_engine_settings();
        processor->photo_changing();
        return;
    }
    FaceEditState* face = new_face;
    new_face = nullptr;
    if (current_face == face)
        current_face = nullptr;
    if (document)
        document->remove_face(face);
    drop_steps_of_removed_faces();
}

void QZFaceEditor::add_change_listener(ChangeListener* listener)
{
    // Duplicates are not filtered: a listener added twice is told twice, and a single removal
    // takes out both entries.
    change_listeners.push_back(listener);
}

void QZFaceEditor::remove_change_listener(ChangeListener* listener)
{
    change_listeners.erase(std::remove(change_listeners.begin(), change_listeners.end(), listener),
                           change_listeners.end());
}

void QZFaceEditor::notify_update_begin()
{
    // A listener must not add or remove listeners from within the call, as that would invalidate
    // the iterators of this loop.
    for (ChangeListener* listener : change_listeners)
        listener->about_to_change();
}

void QZFaceEditor::notify_update_end()
{
    for (ChangeListener* listener : change_listeners)
        listener->changed();
}

void QZFaceEditor::set_markup_template(std::shared_ptr<const MarkupData> markup)
{
    // Faces that exist already keep their markup; the template is read the next time add_face
    // runs.
    markup_template = std::move(markup);
}

// ---- undo -----------------------------------------------------------------------------------

void QZFaceEditor::begin_slider_edit(const QString& text, FaceUndoObserver* observer)
{
    // While a command is open, further calls are ignored along with their text and observer, so a
    // drag reported in many steps keeps the state from before its first one and becomes one undo
    // step.
    if (pending_sliders_command)
        return;
    pending_sliders_command = std::make_unique<SlidersUndoCommand>(observer, text, this);
}

void QZFaceEditor::end_slider_edit()
{
    if (!pending_sliders_command)
        return;
    // The state after the edit must be recorded before the push, because QUndoStack calls redo at
    // once. The stack owns the command from then on, and the released pointer is null, ready for
    // the next edit.
    pending_sliders_command->record_after();
    undo_stack->push(pending_sliders_command.release());
}

void QZFaceEditor::set_list_value(int type, const QString& name)
{
    // Nothing else here sets the value: the push runs the command's redo immediately, and that
    // makes the selection.
    undo_stack->push(new SetListValueUndoCommand(this, type, name));
}

bool QZFaceEditor::select_face_for_step(FaceEditState* face)
{
    if (!face || !document || document->index_of_face(face) < 0)
        return false;
    // The face is made current before apply_change, which stores the engine's settings into the
    // current face. When it is current already, the baking is spared.
    if (face != current_face) {
        set_current_face(face);
        // The other faces baked into the engine's source follow the face now edited.
        apply_change(false);
    }
    return true;
}

void QZFaceEditor::drop_steps_of_removed_faces()
{
    // Only the pointers are compared: a removed face is never read.
    const auto gone = [this](const FaceEditState* face) {
        // A null face is not gone, so a command made without a face does not cost the stack its
        // steps. Without a document, a face that is not null counts as gone.
        return face && (!document || document->index_of_face(face) < 0);
    };
    // Checked on its own, since the open command is not among those the loop below visits.
    if (pending_sliders_command && gone(pending_sliders_command->inq_face()))
        pending_sliders_command.reset();
    // A step of a removed face (sliders, look choice, brush stroke, markup move), also inside
    // a macro step (a preset's sliders), clears the stack.
    const auto belongs_to_gone_face = [&gone](const QUndoCommand* command, const auto& self) -> bool {
        // Stays null for other kinds of command, such as a macro step, whose children then decide.
        // The lambda is passed to itself as `self` because it cannot call itself by name.
        const FaceEditState* face = nullptr;
        if (const auto* sliders = dynamic_cast<const SlidersUndoCommand*>(command))
            face = sliders->inq_face();
        else if (const auto* list = dynamic_cast<const SetListValueUndoCommand*>(command))
            face = list->inq_face();
        else if (const auto* brush = dynamic_cast<const BrushUndoCommand*>(command))
            face = brush->inq_face();
        else if (const auto* markup = dynamic_cast<const MarkupUndoCommand*>(command))
            face = markup->inq_face();
        if (gone(face))
            return true;
        for (int k = 0; k < command->childCount(); ++k)
            if (self(command->child(k), self))
                return true;
        return false;
    };
    // The count includes steps that were undone and could be redone, so these are checked too. If
    // the third of five steps belongs to a removed face, all five go.
    for (int i = 0; i < undo_stack->count(); ++i)
        if (belongs_to_gone_face(undo_stack->command(i), belongs_to_gone_face)) {
            // Clearing deletes the commands being walked, so the search has to end here.
            undo_stack->clear();
            return;
        }
}

void QZFaceEditor::clear_undo_stack()
{
    undo_stack->clear();
}

void QZFaceEditor::push_brush_stroke(FaceUndoObserver* observer)
{
    if (!engine)
        return;
    // The stroke is closed first because the command built next takes it over; the preview is
    // refreshed last, after the push has run the command's redo.
    engine->end_stroke();
    undo_stack->push(new BrushUndoCommand(observer, QStringLiteral("Brush"), this));
    engine->update_brush_preview();
}

// ---- values of a found face ---------------------------------------------------------------

void QZFaceEditor::set_analysis_pose(int32_t pose)
{
    if (!current_face)
        return;
    current_face->set_analysed_pose(pose);
    // With the flag at 0, apply_point_change and place_masks_on_moved_points leave the engine
    // alone until the face is processed again.
    current_face->set_processed(0);
}

void QZFaceEditor::set_analysis_value_a(float value)
{
    if (!current_face)
        return;
    current_face->set_analysis_value_a(value);
    current_face->set_processed(0);
}

void QZFaceEditor::set_analysis_value_b(float value)
{
    if (!current_face)
        return;
    current_face->set_analysis_value_b(value);
    current_face->set_processed(0);
}

void QZFaceEditor::set_analysis_lists(FaceEditState* face, const std::map<std::string, std::vector<double>>& lists)
{
    // Works on the face given, which need not be the current one, and unlike the pose and the two
    // values leaves the processed flag as it is.
    if (face)
        face->set_named_value_lists(lists);
}

void QZFaceEditor::clear_processed_flag()
{
    if (current_face)
        current_face->set_processed(0);
}

void QZFaceEditor::set_markup_found(int value)
{
    if (current_face)
        current_face->set_markup_found(value);
}

// ---- markup points --------------------------------------------------------------------------

bool QZFaceEditor::inq_eye_corner_points(ZDoublePoint& outer, ZDoublePoint& inner, int eye) const
{
    // The row is the eye, the column the outer and then the inner corner; the index is checked
    // below before the table is read.
    static const char* const names[2][2] = {{"##00426", "##00423"}, {"##00438", "##00424"}};
    const MarkupData* markup = inq_markup_data();
    if (!markup || eye < 0 || eye > 1)
        return false;
    const MarkupPoint* o = markup->find_point(ZString(names[eye][0]));
    const MarkupPoint* i = markup->find_point(ZString(names[eye][1]));
    // Both points are looked up before either output is written, so a missing one leaves both
    // outputs as they were.
    if (!o || !i)
        return false;
    outer = o->inq_position();
    inner = i->inq_position();
    return true;
}

void QZFaceEditor::apply_point_change(MarkupPoint* point)
{
    if (!point)
        return;
    // Counted before the tests below, so that a view comparing the count also notices moves on a
    // face that is not processed.
    ++point_changes;
    // A processed face is reshaped from the engine's shape, which processing took from the
    // markup: a point moved since takes the shape along, as processing the face again would.
    const MarkupData* markup = inq_markup_data();
    // An unprocessed face needs nothing more, as processing it will take the shape from the markup
    // in its moved state.
    if (!current_face || current_face->inq_processed() == 0 || !engine || !markup)
        return;
    // The whole set of points is handed on; the point passed in serves only as the sign that
    // something changed.
    ZVector points;
    markup->inq_points(points);
    engine->inq_face_model().set_current_shape(points, current_face->inq_points_engine_flag() != 0);
    // The masks were placed on the points before the move: they follow before they are
    // next used (placing them is too slow for every step of a drag).
    masks_behind_points = true;
}

void QZFaceEditor::place_masks_on_moved_points()
{
    if (!masks_behind_points)
        return;
    // Lowered before the work, so that a nested call made during it returns at once. It is lowered
    // for an unprocessed face too, whose masks will be placed by processing. Forty moves of a drag
    // raise the flag forty times, but the masks are placed once, at the next call.
    masks_behind_points = false;
    if (!current_face || current_face->inq_processed() == 0 || !engine)
        return;
    // As processing places them; the face keeps the masks.
    renderer->prepare_face();
    engine->rebuild_working_images(false, 3);
    // Stored after the rebuild, since an earlier copy would keep the masks of the old point
    // positions with the face.
    store_engine_images();
}

