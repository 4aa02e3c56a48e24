#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

class TorvaneDrawFaceFeatures;

namespace BodySculpting {
class FaceManipulator;
}

// The left-canvas companion of the face editing mode ("EDIT_FACE_MARKUP"), where the
// face's feature points, as the face editor estimated them, are corrected. Shows the
// photograph washed out with the points (TorvaneDrawFaceFeatures). Dragging a point moves
// it in the face editor as the pointer goes; the face effects are re-rendered (render_face)
// whenever the point has gone more than 1 % of the face's width since the last render. The
// release makes one undo step (CommandFaceMoveMarkupPoint), which also brings the person's
// face record and the warp's face constraint up to date.
class TorvaneModeEditFaceMarkup : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditFaceMarkup(TorvaneMain* main_in);

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_face_markup); }

    // The feature-points drawer on the canvas with the face editor's points; active.
    void add_draws(TorvaneCanvasController* controller) override;
    // The canvas deleted the drawer; inactive.
    void remove_draws() override;
    // Tells the user to check the points.
    void start_mode(const OrvixVisionLib::VString& argument) override;
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    // A press on a point starts its drag; a move drags it; the release makes the undo step.
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;

    // While active and attached: the canvas repainted.
    void refresh_overlays();
    // The drawer takes the face editor's points 0 to 20 (photograph coordinates).
    void update_points();
    // The face section on or off: the points can be dragged only while it is on.
    void set_section_on(bool on);
    // The current person's face record takes the face editor's points, and the warp's face
    // constraint follows that face.
    void recalculate();

    BodySculpting::FaceManipulator* inq_face_manipulator();
    TorvaneDrawFaceFeatures* inq_face_features_draw() const { return features_draw; }
    // The mesh-brush offsets taken at the last press on a point, with the mesh vertices and
    // grid mask they belonged to (so that they can be carried onto a mesh rebuilt since).
    const OrvixVisionLib::VPoint2DVec& inq_brush_offset_snapshot() const { return brush_offset_snapshot; }
    const OrvixVisionLib::VPoint2DVec& inq_brush_vertex_snapshot() const { return brush_vertex_snapshot; }
    const OrvixVisionLib::VArrayInt& inq_brush_mask_snapshot() const { return brush_mask_snapshot; }
    bool is_dragging() const { return press_point.valid; }
    // The face's width for the render threshold: 1 for a face of no width.
    double inq_face_width() const;

signals:
    void render_face();

private:
    void show_face_message(bool shown);

    TorvaneDrawFaceFeatures* features_draw = nullptr;
    // The dragged point and where it was at the press (invalid outside a drag).
    int drag_index = -1;
    OrvixVisionLib::VPoint2D press_point;
    // Where the face was last rendered during the drag.
    OrvixVisionLib::VPoint2D last_rendered;
    OrvixVisionLib::VPoint2DVec brush_offset_snapshot;
    OrvixVisionLib::VPoint2DVec brush_vertex_snapshot;
    OrvixVisionLib::VArrayInt brush_mask_snapshot;
    bool section_on = true;
};
