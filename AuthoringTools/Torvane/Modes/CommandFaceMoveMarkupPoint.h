#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QUndoCommand>

class TorvaneModeEditFaceMarkup;

// One face feature point moved as an undo step. Redo puts the point at its new place in
// the face editor, the person's face record and the warp's face constraint follow, and
// the face effects are re-rendered, behind a "recalculating" message. Undo does the same
// with the old place and gives the warp back the mesh-brush offsets it had at the press
// (carried onto the mesh as it is now when the face's move has rebuilt it).
class CommandFaceMoveMarkupPoint : public QUndoCommand
{
public:
    static constexpr int command_id = 40;

    CommandFaceMoveMarkupPoint(TorvaneModeEditFaceMarkup* mode_in, const OrvixVisionLib::VPoint2D& old_point_in,
                               const OrvixVisionLib::VPoint2D& new_point_in, int index_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    int inq_index() const { return index; }
    const OrvixVisionLib::VPoint2D& inq_old_point() const { return old_point; }
    const OrvixVisionLib::VPoint2D& inq_new_point() const { return new_point; }

private:
    void move_to(const OrvixVisionLib::VPoint2D& point, bool restore_offsets);

    TorvaneModeEditFaceMarkup* mode = nullptr;
    OrvixVisionLib::VPoint2D old_point;
    OrvixVisionLib::VPoint2D new_point;
    int index = -1;
    // The offsets at the press and the mesh they belonged to.
    OrvixVisionLib::VPoint2DVec brush_offsets;
    OrvixVisionLib::VPoint2DVec brush_vertices;
    OrvixVisionLib::VArrayInt brush_mask;
};
