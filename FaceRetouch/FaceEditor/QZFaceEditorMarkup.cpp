// The face editor's markup: the fit of the markup to the face kind's shape model and the
// set states a face starts with.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/Maths/ZIntVector.h"

void QZFaceEditor::regularise_markup()
{
    if (!engine)
        return;
    B3FaceModel& model = engine->inq_face_model();
    if (!model.inq_markup())
        return;
    const ZIntRect canvas = inq_canvas_rect();
    model.regularise_markup(canvas.inq_width(), canvas.inq_height());
}

void QZFaceEditor::reset_face_set_flags(FaceEditState& face)
{
    const std::shared_ptr<ZbData>& model = engine ? engine->inq_face_data() : nullptr;
    if (!model || !model->markup)
        return;
    ZIntVector states;
    model->markup->inq_are_set(states);
    face.set_point_set_flags(states);
}
