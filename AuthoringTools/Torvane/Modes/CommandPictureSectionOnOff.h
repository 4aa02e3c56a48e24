#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"

#include <QUndoCommand>

#include <vector>

class TorvaneModeEditPicture;

// The picture section switched on or off as an undo step. Off: every slider goes to its
// default and the parameters are kept in the mode (the kept ones before are backed up for
// the undo). On: the kept parameters come back (the defaults when the section was never
// off). Undo puts the parameters, the kept parameters and the section state back.
class CommandPictureSectionOnOff : public QUndoCommand
{
public:
    static constexpr int command_id = 14;

    CommandPictureSectionOnOff(TorvaneModeEditPicture* mode_in, bool on_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    bool inq_on() const { return on; }

private:
    TorvaneModeEditPicture* mode = nullptr;
    bool on = true;
    std::vector<BodySculpting::PictureAdjustmentParameter> old_parameters;
    std::vector<BodySculpting::PictureAdjustmentParameter> new_parameters;
    std::vector<BodySculpting::PictureAdjustmentParameter> saved_backup;
};
