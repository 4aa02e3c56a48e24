#pragma once

#include <QUndoCommand>

#include <map>
#include <vector>

class TorvaneModeEditFace;

// The face section switched on or off as an undo step, for the person current when it is
// made. Off: every control goes to its neutral value and the person's values are kept
// (the kept values before are backed up for the undo). On: the kept values come back; a
// person whose values were never kept gets the neutral values. Undo puts the controls,
// the kept values and the section state back as they were.
class CommandFaceSectionOnOff : public QUndoCommand
{
public:
    static constexpr int command_id = 16;

    CommandFaceSectionOnOff(TorvaneModeEditFace* mode_in, bool on_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    bool inq_on() const { return on; }
    const std::vector<int>& inq_old_values() const { return old_values; }
    const std::vector<int>& inq_new_values() const { return new_values; }

private:
    // The section's values set, then every slider of the person put back as `all` holds
    // it; an empty `all` takes the outcome.
    void put_values(const std::vector<int>& values, std::map<int, int>& all);

    TorvaneModeEditFace* mode = nullptr;
    // The person current when the step was made: undo and redo change that person only.
    int person = 0;
    bool on = true;
    std::vector<int> old_values;
    std::vector<int> new_values;
    std::vector<int> saved_backup;
    // Every slider of the person before the step and after its first redo.
    std::map<int, int> before;
    std::map<int, int> after;
};
