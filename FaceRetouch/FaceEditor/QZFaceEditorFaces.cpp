// The face editor's face list: the face under a point, the current face, the face
// remembered for loading and the preparation of a face in the engine.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Core/ZProgressTracker.h"

int QZFaceEditor::inq_face_index_at(const ZDoublePoint& point)
{
    if (!document)
        return -1;
    int best = -1;
    double best_distance = 0.0;
    const int count = document->inq_face_count();
    for (int i = 0; i < count; ++i) {
        const ZDoubleRect bounds = inq_face_bounds(*document->inq_face(i));
        if (bounds.is_empty() || !bounds.contains(point))
            continue;
        const ZDoublePoint centre = bounds.inq_centre();
        const double d = (centre.x - point.x) * (centre.x - point.x) + (centre.y - point.y) * (centre.y - point.y);
        // Ties keep the earlier face.
        if (best < 0 || best_distance > d) {
            best = i;
            best_distance = d;
        }
    }
    if (best >= 0)
        set_current_face(document->inq_face(best));
    return best;
}

void QZFaceEditor::set_current_face(FaceEditState* face)
{
    if (face == current_face)
        return;
    // The face left keeps what the engine holds of it: its brushed masks, points and looks.
    store_engine_settings();
    masks_behind_points = false;
    current_face = face;
    if (current_face && engine)
        load_current_face();
}

void QZFaceEditor::select_first_face(bool create)
{
    if (!document)
        return;
    if (document->inq_face_count() != 0)
        set_current_face(document->inq_face(0));
    else if (create)
        add_face();
}

void QZFaceEditor::remember_current_face_index()
{
    if (document)
        document->set_remembered_face_index(current_face ? document->index_of_face(current_face) : -1);
}

bool QZFaceEditor::restore_current_face()
{
    if (!document)
        return false;
    const int32_t index = document->inq_remembered_face_index();
    if (index < 0) {
        if (document->inq_face_count() == 1 && document->inq_face(0)->inq_processed() != 0) {
            set_current_face(document->inq_face(0));
            return true;
        }
        return false;
    }
    FaceEditState* face = document->inq_face(index);
    if (!face)
        return false;
    set_current_face(face);
    return true;
}

int QZFaceEditor::inq_processed_face_count() const
{
    return document ? document->count_processed_faces() : 0;
}

bool QZFaceEditor::is_face_processed() const
{
    return current_face && current_face->inq_processed() != 0;
}

void QZFaceEditor::process_face()
{
    if (!current_face || !engine)
        return;
    ZProgressTracker progress(0.05);
    store_engine_markup();
    // The face's geometry follows its markup: the engine's shape is the markup's, and the
    // render starts again from it.
    if (const MarkupData* markup = inq_markup_data()) {
        ZVector points;
        markup->inq_points(points);
        set_engine_points(points, current_face->inq_points_engine_flag() != 0);
    }
    // The skin and hair masks placed on the face's points.
    renderer->prepare_face();
    engine->invalidate_markup(false);
    progress.set_progress(1.0);
    {
        ZProgressTracker rebuild(0.9);
        // Images 0 and 1 from the source: the masks just prepared stay, a mask the finder
        // left absent is made blank; the layer image stays.
        engine->rebuild_working_images(false, 3);
    }
    // The face keeps the masks placed on its points.
    masks_behind_points = false;
    store_engine_images();
    engine->restart();
    current_face->inq_controls().apply_to_engine(*current_face, *engine, false);
    // The face counts as processed before its control flags are brought up to date: flags
    // taken from an unprocessed face mask every slider, and a masked slider is saved at
    // its neutral value.
    current_face->set_processed(1);
    current_face->update_control_flags();
    progress.set_progress(1.0);
}

void QZFaceEditor::apply_change(bool force)
{
    store_engine_settings();
    renderer->update(current_face, force);
}
