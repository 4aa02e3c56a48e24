#pragma once

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QString>
#include <QUndoCommand>

class TorvaneMain;
class TorvaneModeBase;

// The user's switch of the right-canvas section as an undo step. Consecutive switches
// merge into one step: undo returns to the mode before the first, redo goes to the last.
class CommandChangeMode : public QUndoCommand
{
public:
    static constexpr int command_id = 27;

    // From the current right-canvas mode (whose main object it keeps) to the named mode.
    CommandChangeMode(TorvaneModeBase* current_mode, const QString& to_mode_name_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    const QString& inq_from_mode_name() const { return from_mode_name; }
    const QString& inq_to_mode_name() const { return to_mode_name; }
    // The view when the command was made, and the view the last redo moved to.
    const OrvixVisionLib::VRect& inq_from_view_rect() const { return from_view_rect; }
    const OrvixVisionLib::VRect& inq_to_view_rect() const { return to_view_rect; }

private:
    QString from_mode_name;
    QString to_mode_name;
    TorvaneMain* main = nullptr;
    OrvixVisionLib::VRect from_view_rect;
    OrvixVisionLib::VRect to_view_rect;
};
