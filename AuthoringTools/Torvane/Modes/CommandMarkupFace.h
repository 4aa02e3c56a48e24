#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"

#include <QUndoCommand>

#include <memory>

class TorvaneMain;
class TorvaneModeMarkupFace;

namespace BodySculpting {
class BodyModels;
}

// The common road of the face markup's undo steps. The first redo changes the people
// of the open project through `apply`; the people as they were before and after it are
// kept, so undo and every later redo put them back exactly (the current person too).
// Redo and undo both record the change of their kind (the document is marked modified
// and the progress object's change flag set), reset the edits when edited copies of the
// people exist, and have the face markup mode show the result.
class CommandMarkupFace : public QUndoCommand
{
public:
    ~CommandMarkupFace() override;

    void redo() override;
    void undo() override;

    // False when the first redo changed nothing (the command is then obsolete).
    bool inq_applied() const { return applied; }

protected:
    CommandMarkupFace(TorvaneMain* main_in, TorvaneMarkupChange kind_in, const QString& text);

    // Changes the project's original people; false when nothing changed.
    virtual bool apply() = 0;
    // After each redo and undo, once the people are in place.
    virtual void after_redo() {}
    virtual void after_undo() {}

    TorvaneMain* main = nullptr;
    TorvaneModeMarkupFace* inq_face_mode() const;

private:
    struct People;
    std::unique_ptr<People> capture() const;
    void restore(const People& people);
    void finish();

    TorvaneMarkupChange kind;
    std::unique_ptr<People> before;
    std::unique_ptr<People> after;
    bool applied = false;
};
