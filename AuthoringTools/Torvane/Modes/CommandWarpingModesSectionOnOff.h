#pragma once

#include <QUndoCommand>

class TorvaneModeBase;

// The section switch of a warping mode (shape, tools) as an undo step: redo sets the
// section on or off, undo sets it back. The mode takes the state through its slot
// set_section_on(bool).
class CommandWarpingModesSectionOnOff : public QUndoCommand
{
public:
    static constexpr int command_id = 71;

    CommandWarpingModesSectionOnOff(TorvaneModeBase* mode_in, bool on_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    bool inq_on() const { return on; }

private:
    void set_on(bool state);

    TorvaneModeBase* mode = nullptr;
    bool on = true;
};
