#pragma once

#include <QUndoStack>

#include <functional>
#include <unordered_map>

// The program's undo stack. It keeps, for each step pushed through it, whether the picture
// showed a fold (or could not be drawn) just before the step, so that the window advises
// Undo only where Undo takes the fold away.
class TorvaneUndoStack : public QUndoStack
{
public:
    explicit TorvaneUndoStack(QObject* parent = nullptr);

    // Whether the picture shows a fold or cannot be drawn now; asked at each push.
    void set_fold_shown(std::function<bool()> fold_shown_in) { fold_shown = std::move(fold_shown_in); }
    // QUndoStack::push, after noting whether the picture shows a fold. It hides the base
    // class's push: the program pushes every step through this stack's type.
    void push(QUndoCommand* step);
    // Whether the picture showed a fold or could not be drawn just before the step was
    // pushed; false for a step not pushed through push above.
    bool had_fold_before(const QUndoCommand* step) const;

private:
    // The record of steps no longer on the stack goes.
    void forget_gone_steps();

    std::function<bool()> fold_shown;
    std::unordered_map<const QUndoCommand*, bool> fold_before;
};
