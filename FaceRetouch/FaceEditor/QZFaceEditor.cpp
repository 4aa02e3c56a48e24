#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include <QString>
#include <QUndoStack>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Maths/ZVector.h"

QZFaceEditor::QZFaceEditor(FaceEditorDocument* document, int32_t mode)
    : document(document), mode(mode), undo_stack(std::make_unique<QUndoStack>())
{
    undo_stack->setUndoLimit(UNDO_LIMIT);
}

QZFaceEditor::~QZFaceEditor()
{
    // The engine goes first, then the commands that refer to it.
    engine.reset();
    undo_stack.reset();
}

void QZFaceEditor::create_engine(bool first, bool second)
{
    // Commands on the stack refer to the engine they were made with.
    if (engine)
        undo_stack->clear();
    engine = std::make_unique<Beautifier3>(second, first);
}

MarkupData* QZFaceEditor::inq_markup_data() const
{
    return engine ? engine->inq_markup_data() : nullptr;
}

bool QZFaceEditor::inq_eye_corner_points(ZDoublePoint& outer, ZDoublePoint& inner, int eye) const
{
    static const char* const names[2][2] = {{"##00426", "##00423"}, {"##00438", "##00424"}};
    const MarkupData* markup = inq_markup_data();
    if (!markup || eye < 0 || eye > 1)
        return false;
    const MarkupPoint* o = markup->find_point(ZString(names[eye][0]));
    const MarkupPoint* i = markup->find_point(ZString(names[eye][1]));
    if (!o || !i)
        return false;
    outer = o->inq_position();
    inner = i->inq_position();
    return true;
}

void QZFaceEditor::apply_point_change(MarkupPoint* point)
{
    if (point)
        ++point_changes;
}

void QZFaceEditor::push_brush_stroke(FaceUndoObserver* observer)
{
    if (!engine)
        return;
    engine->end_stroke();
    undo_stack->push(new BrushUndoCommand(observer, QStringLiteral("Brush"), engine.get()));
    engine->update_brush_preview();
}

const char* const QZFaceEditor::anchor_point_names[5] = {"##00426", "##00438", "##00398", "##00356", "##00359"};

std::shared_ptr<ZGeneralPixelMap> QZFaceEditor::inq_photo() const
{
    if (!document)
        return nullptr;
    const std::shared_ptr<PhotoImage> photo = document->inq_photo();
    return photo ? photo->inq_pixel_map() : nullptr;
}

FaceEditState* QZFaceEditor::add_face()
{
    auto state = std::make_unique<FaceEditState>();
    FaceEditState* face = state.get();
    if (document)
        document->append_face(std::move(state));
    else
        return nullptr;
    current_face = face;
    if (MarkupData* markup = inq_markup_data()) {
        markup->clear();
        if (markup_template)
            markup->merge_points(*markup_template);
    }
    return face;
}

void QZFaceEditor::set_markup_template(std::shared_ptr<const MarkupData> markup)
{
    markup_template = std::move(markup);
}

void QZFaceEditor::set_current_gender(int32_t gender, bool confirmed)
{
    if (current_face)
        current_face->set_gender(gender, confirmed ? 1 : 0);
}

void QZFaceEditor::set_current_child_flag(int flag)
{
    if (current_face)
        current_face->set_child(flag);
}

void QZFaceEditor::set_analysis_pose(int32_t pose)
{
    if (!current_face)
        return;
    current_face->set_analysed_pose(pose);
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

void QZFaceEditor::place_anchor_points(const ZDoublePoint points[5], int32_t profile_side)
{
    if (!current_face)
        return;
    current_face->set_profile_side(profile_side);
    current_face->set_processed(0);
    set_anchor_points(points);
}

void QZFaceEditor::set_anchor_points(const ZDoublePoint points[5])
{
    MarkupData* markup = inq_markup_data();
    if (!markup)
        return;
    markup->set_all_set_states(0);
    for (int k = 0; k < 5; ++k) {
        if (MarkupPoint* point = markup->find_point(ZString(anchor_point_names[k]))) {
            point->set_position(points[k]);
            point->set_set_state(1);
        }
    }
}

void QZFaceEditor::set_markup_point(const ZString& name, const ZDoublePoint& position, bool user)
{
    MarkupData* markup = inq_markup_data();
    MarkupPoint* point = markup ? markup->find_point(name) : nullptr;
    if (!point)
        return;
    point->set_position(position);
    point->set_set_state(user ? 1 : 2);
}

void QZFaceEditor::regularise_markup() {}

void QZFaceEditor::update_face_geometry(bool) {}

void QZFaceEditor::store_engine_markup()
{
    const MarkupData* markup = inq_markup_data();
    if (!current_face || !markup)
        return;
    ZVector xy;
    markup->inq_points(xy);
    current_face->set_points_with_flag(1, xy);
}
