#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QColor>

#include <memory>
#include <utility>
#include <vector>

class TorvaneDrawAdjustCurveBone;
class TorvaneDrawCurveHandle;
class TorvaneDrawCurveRegion;
class TorvaneDrawCurveSpline;
class VQLabelHTMLDraw;

namespace BodySculpting {
class BodyCurveSet;
class BodyCurveSetPositioner;
class BodyModel;
} // namespace BodySculpting
namespace OrvixVisionLib {
class VCubicSplineCurve2D;
}

// The markup stage where the user fits the body curves to the photograph, one curve set
// of the current person at a time (right arm, left arm, torso, right leg, left leg). On
// entering, every person without curve sets gets them: laid out from the skeleton, fitted
// to the photograph where the curve fitter can, from the curve statistics of the person's
// sex or, without them, under a neutral prior.
//
// The set in hand is shown on the washed-out photograph as its translucent region, its
// curves, round handles on its curves and its bones with handles on the joints the user
// may move. Dragging a curve handle puts the curve through the point where it is dropped,
// the curve's other handles and the set's other curves staying (CommandCurveMoveHandle); dragging a joint moves the joint and the curves
// follow (CommandCurveMoveJoint); each drag is one undo step, and Escape during a drag
// takes it back. Next and Prev walk the sets; Next after the last goes on to the overlap
// stage, Prev before the first back to the skeleton stage.
class TorvaneModeMarkupAdjustCurve : public TorvaneModeBase
{
    Q_OBJECT

public:
    // The markup stages as QML numbers them.
    static constexpr int skeleton_stage = 3;
    static constexpr int curve_stage = 4;
    static constexpr int overlap_stage = 5;
    // The view shows the set enlarged by this factor.
    static constexpr double view_margin_factor = 1.25;
    // A move of less than this (image units) from the last applied one changes nothing.
    static constexpr double min_move = 0.5;
    // Handles on a curve: one for about every this many segments, at least one.
    static constexpr int segments_per_handle = 5;

    explicit TorvaneModeMarkupAdjustCurve(TorvaneMain* main_in);
    ~TorvaneModeMarkupAdjustCurve() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::markup_adjust_curve); }
    void start_mode(const OrvixVisionLib::VString& argument) override;
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    // Escape during a drag takes the drag back; other keys as every mode.
    void key_press_event(QKeyEvent* event) override;
    // Keeps the prompt at the top-left corner of the view.
    void view_changed() override;
    void reset() override;
    bool init_for_project() override;

    // The Next and Prev buttons of the curve stage.
    void nextCurveSet();
    void prevCurveSet();
    // The curve widget's choice of a set (0-4); out of range is ignored.
    Q_INVOKABLE void setCurrentCurveSet(int curve_set_in);
    int inq_curve_set() const { return curve_set; }
    // The next start shows the first set with an outline, not the set left last.
    void start_at_first_set() { curve_set = 0; }
    // The number of curve sets of the current person (0 without one).
    int inq_no_curve_sets() const;
    // Whether the set has a curve to show (the curves of a limb whose joints were skipped
    // have none); Next and Prev pass over the sets without one.
    bool has_shown_outline(int set) const;

    // Every person of the project without curve sets gets them (the fitter runs where it
    // can; without statistics the sets take the neutral prior and their curves are laid
    // out from it).
    static void build_curve_sets(BodySculpting::BodyModelProject& project);
    // The joints whose handles the stage shows: the limb joints (shoulders, elbows,
    // wrists, hips, knees, ankles); forehead, chin, chest and pelvis follow the others.
    static bool is_movable_joint(int joint);
    // The knots of a curve of n segments that carry handles.
    static std::vector<int> inq_handle_knots(int no_splines);
    // The stretch of knots (first, last) around the handle at `knot` when the curve is
    // cut halfway between neighbouring handles; (knot, knot) for a knot without a handle.
    static std::pair<int, int> inq_handle_span(int no_splines, int knot);
    // The curve parameter of the point placed with each handle of curve `curve` of the
    // positioner's set, in the order of inq_handle_knots (-1 for a handle without one).
    // Handles keep their order along the curve, so when the curve holds as many placed
    // points as handles, the i-th point is the i-th handle's; otherwise each handle has
    // the first placed point of its stretch.
    static std::vector<double> inq_handle_points(const BodySculpting::BodyCurveSetPositioner& positioner, int curve,
                                                 int no_splines);
    // The translated name of a curve set (0-4).
    static QString inq_curve_set_name(int set);

    // After a curve command's redo or undo: the stage shows that person's set (and comes
    // back when another mode is current).
    void show_changed_set(int person, int set);

    // ---- the set on the canvas (empty while the mode is not on its canvas) ----------
    const std::vector<TorvaneDrawCurveSpline*>& inq_curve_draws() const { return curve_draws; }
    const std::vector<TorvaneDrawCurveHandle*>& inq_handle_draws() const { return handle_draws; }
    TorvaneDrawAdjustCurveBone* inq_bone_draw() const { return bone_draw; }
    TorvaneDrawCurveRegion* inq_region_draw() const { return region_draw; }
    VQLabelHTMLDraw* inq_prompt_draw() const { return prompt_draw; }

    static QColor inq_curve_colour() { return QColor(255, 200, 0); }
    static QColor inq_handle_colour() { return QColor(255, 120, 0); }
    static QColor inq_region_colour() { return QColor(255, 200, 0, 60); }

private:
    // What a drag holds.
    enum class DragKind { none, handle, joint };

    BodySculpting::BodyModel* inq_model() const;
    BodySculpting::BodyCurveSet* inq_set() const;
    // Emits the stage's signals for the set in hand and shows it.
    void go_to_set(int set);
    // The nearest set after (step 1) or before (step -1) the current one with an outline
    // to show; -1 when there is none.
    int inq_neighbour_set(int step) const;
    // Makes the drawers of the set in hand (none left from another set).
    void rebuild_draws();
    // Puts the drawers where the set in hand now is (no drawer is made or deleted, so a
    // drag in progress keeps its drawer).
    void refresh_draws();
    void remove_set_draws();
    // The view onto the set in hand.
    void show_set_view();
    void emit_stage_signals();
    // Pushes the drag's command for the pointer.
    void drag_to(const OrvixVisionLib::VPoint2D& point);
    void end_drag();

    int curve_set = 0;
    // Listed on (and owned by) the right drawing canvas while the mode is there.
    std::vector<TorvaneDrawCurveSpline*> curve_draws;
    std::vector<TorvaneDrawCurveHandle*> handle_draws;
    TorvaneDrawAdjustCurveBone* bone_draw = nullptr;
    TorvaneDrawCurveRegion* region_draw = nullptr;
    VQLabelHTMLDraw* prompt_draw = nullptr;
    // The splines the curve drawers show: copies of the set's, so that a drawer never
    // points into curves an undo replaces.
    std::vector<std::unique_ptr<OrvixVisionLib::VCubicSplineCurve2D>> shown_splines;

    DragKind drag_kind = DragKind::none;
    int drag_curve = -1;
    int drag_knot = -1;
    int drag_joint = -1;
    // The next command pushed starts a new undo step.
    bool drag_starts_step = false;
    // A command of this drag is on the stack.
    bool drag_pushed = false;
    OrvixVisionLib::VPoint2D drag_last;
};
