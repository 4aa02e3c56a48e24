#include "AuthoringTools/Torvane/Shell/TorvaneUndoStack.h"

#include <iterator>
#include <unordered_set>

TorvaneUndoStack::TorvaneUndoStack(QObject* parent) : QUndoStack(parent)
{
    // A merged step is deleted, and a push, the undo limit and a clear delete others: a
    // new step made at a gone one's address starts with a record of its own.
    connect(this, &QUndoStack::indexChanged, this, &TorvaneUndoStack::forget_gone_steps);
}

void TorvaneUndoStack::push(QUndoCommand* step)
{
    // Read before the step is done: its redo may draw the picture it makes.
    if (step != nullptr)
        fold_before[step] = fold_shown && fold_shown();
    QUndoStack::push(step);
}

bool TorvaneUndoStack::had_fold_before(const QUndoCommand* step) const
{
    const auto found = fold_before.find(step);
    return found != fold_before.end() && found->second;
}

void TorvaneUndoStack::forget_gone_steps()
{
    std::unordered_set<const QUndoCommand*> on_stack;
    for (int i = 0; i < count(); ++i)
        on_stack.insert(command(i));
    for (auto it = fold_before.begin(); it != fold_before.end();)
        it = on_stack.count(it->first) != 0 ? std::next(it) : fold_before.erase(it);
}
