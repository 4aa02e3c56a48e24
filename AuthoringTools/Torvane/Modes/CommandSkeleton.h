#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"

#include <QUndoCommand>

#include <memory>

class TorvaneMain;

namespace BodySculpting {
class BodyModel;
class BodyModelProject;
class Skeleton;
} // namespace BodySculpting

// The common road of the skeleton markup's undo steps. The first redo changes one
// person's skeleton and belly button through `apply`; the skeleton, the belly button and
// the skeleton stage's placing state as they were before and after it are kept, so undo
// and every later redo put them back exactly. Redo and undo both record a change of the
// joints (the document is marked modified and the progress object's flag set), reset the
// edits when edited copies of the people exist, and have the skeleton stage show the
// result.
class CommandSkeleton : public QUndoCommand
{
public:
    ~CommandSkeleton() override;

    void redo() override;
    void undo() override;

    // False when the first redo changed nothing (the command is then obsolete).
    bool inq_applied() const { return applied; }
    int inq_person() const { return person; }

    // After a joint moved: the positioner (when it has a model) moves the joints not
    // pinned to follow the pinned ones; chest and pelvis lie at 10 % and 90 % of the way
    // from the shoulders' midpoint to the hips' midpoint once both pairs are placed, and
    // a belly button the user has not placed a quarter of the way from pelvis to chest.
    static void complete_skeleton(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project);

protected:
    // For the current person of the open document.
    CommandSkeleton(TorvaneModeMarkupSkeleton* mode_in, const QString& text);

    // Changes the person; false when nothing changed. The mode's placing state may be
    // changed with it.
    virtual bool apply(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project) = 0;

    // The state after the latest redo is taken from a later step of the same kind (a
    // merge keeps this step's state before and the other's after).
    void take_after_from(const CommandSkeleton& other);

    TorvaneModeMarkupSkeleton* mode = nullptr;
    TorvaneMain* main = nullptr;
    int person = -1;

private:
    struct State;
    std::unique_ptr<State> capture() const;
    void restore(const State& state);
    void finish();
    BodySculpting::BodyModel* inq_model() const;

    std::unique_ptr<State> before;
    std::unique_ptr<State> after;
    bool applied = false;
};
