#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QUndoCommand>

class TorvaneModeEditTools;

// One press of the bulge buster: the warp proportions of the body contour under the
// press, before and after. The contour is found when the command is made (the point, in
// display coordinates, mapped to the original photograph and looked up within the bulge
// buster's radius); person and contour are remembered by index. Redo writes the new
// proportions into that person's target record, undo the old ones; either does nothing
// when no contour was found, when the record no longer holds that contour, or when the
// new proportions do not number one per contour point (the warp reads them point by
// point). Never merges. Recorded in the usage log ("BulgeBuster").
class CommandToolsApplyBulgeBuster : public QUndoCommand
{
public:
    static constexpr int command_id = 25;

    CommandToolsApplyBulgeBuster(TorvaneModeEditTools* mode_in, const OrvixVisionLib::VPoint2D& centre,
                                 const OrvixVisionLib::VArray& new_proportions_in);

    void undo() override;
    void redo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand*) override { return false; }

    // True when a contour was found and the new proportions differ from its own.
    bool changes_anything() const;
    int inq_person() const { return person; }
    int inq_contour() const { return contour; }
    const OrvixVisionLib::VArray& inq_old_proportions() const { return old_proportions; }
    const OrvixVisionLib::VArray& inq_new_proportions() const { return new_proportions; }

private:
    // Writes the proportions when they fit the contour and differ from its own, then
    // brings the picture up to date; the sections are switched first.
    void apply(const OrvixVisionLib::VArray& proportions, bool section_on, bool shape_section_on);

    TorvaneModeEditTools* mode = nullptr;
    int person = -1;
    int contour = -1;
    OrvixVisionLib::VArray old_proportions;
    OrvixVisionLib::VArray new_proportions;
    bool section_was_on = true;
    bool shape_section_was_on = true;
};
