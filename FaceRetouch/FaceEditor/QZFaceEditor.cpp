#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include <QString>
#include <QUndoStack>

#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"
#include "FaceRetouch/Markup/MarkupData.h"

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
