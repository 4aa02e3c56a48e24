#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneShapeSliderPacket.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class TorvaneSignals;
class TorvaneSliderControl;
class TorvaneSliderModel;
class ZRStream;
class ZWStream;

namespace BodySculpting {
class BodyModel;
class BodyModelProject;
class BodyShapeSliders;
class BodyModels;
} // namespace BodySculpting

// The editing mode that reshapes the body with the shape sliders ("EDIT_SHAPE", right
// canvas). It keeps the slider tree (one TorvaneSliderControl per slider of
// shape_slider_definitions, parents with their sub-sliders) whose values make the current
// person's target body model from the original one (the body engine's BodyShapeSliders);
// the image warper follows the target models, so the right canvas shows the reshaped
// photograph.
//
// A slider moved in the interface becomes a CommandShapeMoveSlider; its redo and undo set
// the value here, echo it to the interface and ask for a re-warp, which runs once per
// turn of the event loop however many values arrived meanwhile, so a drag never queues
// more work than one frame's. The section switch (CommandWarpingModesSectionOnOff) shows
// the unreshaped body while off and keeps the values.
//
// A joint dragged on the right canvas reshapes the body the sliders start from (the
// person's shape base, the original model until a drag changes it): the joint moves in
// the base by as much as the pointer moved it on the reshaped picture, the base's curves
// follow their bones, and the sliders apply on top of the result, so a slider moved after
// a drag reshapes the dragged body. The picture re-warps while the pointer moves, paced
// as slider moves are; the release makes one undo step (CommandShapeMoveSkeleton), and a
// drag that moved the joint by 1 image unit or less makes none and leaves the body as it
// was. A markup change drops the drags but keeps the slider values, which reshape the
// corrected body (a changed gender clears them); another document drops both.
//
// A body curve (shown with 'C') is dragged the same way; joints win over curves where both
// are under the pointer. A plain drag fits the curve's set through the pointer (the set's
// positioner takes the point as a constraint, and the fitted shape becomes the set's prior
// mean so that the sliders scale it) and the person's other curve sets, joints and face
// follow through the curve-set drag warp. A drag begun with Shift held is local: only the
// dragged curve bends, each knot by a weight falling from 1 at the grabbed point to 0 at
// the tools mode's local curve radius, just enough for the curve to pass through the
// pointer; nothing beyond the radius moves. Over set sliders the pointer's distance from
// the bone is scaled back as the sliders scaled the curve's, so the reshaped curve ends
// under the pointer. Each step is recorded in the usage log ("CurveSet" /
// "LocalCurveSet"); the release makes one undo step (CommandShapeConstrainCurve), and a
// drag whose pointer ends within 1 image unit of where it was pressed makes none and
// leaves the body as it was. Escape gives up a joint or curve drag under way.
//
// The warp tools section edits the targets themselves (its curve and joint drags). Each of
// its steps, done, undone or redone, hands the change here (carry_target_edit): it is added
// to the person's shape base in the body-model vector space, the curves as they lie, so
// the sliders re-derive the edited body rather than wiping it; undone and redone, a step
// puts back the bases and edits it found and left (carry_tools_step), so a markup change
// between that dropped them leaves nothing half taken out. The unreshaped body (section off) keeps the tools
// edits too: the switch hides only the sliders and the shape section's own drags.
//
// The values, the dragged bodies and the tools section's carried edits belong to the open
// document (TorvaneDocument::ShapeState) and travel with the project (packet 0x2200,
// TorvaneShapeSliderPacket, and 0x2A00 beside it); a markup change under them carries
// them onto the corrected body (carry_shape_bases_over_markup). While no document is open the mode keeps them itself until the next reset.
class TorvaneModeEditShape : public TorvaneModeEditBase
{
    Q_OBJECT
    // The sliders for the section's QML (the shown gender's set), their values the document's.
    Q_PROPERTY(QObject* sliderModel READ inq_slider_model CONSTANT)
    // The section's description, naming sliders of the set shown (the current person's
    // gender's).
    Q_PROPERTY(QString sectionDescription READ inq_section_description NOTIFY sectionDescriptionChanged)

public:
    // The section's handle in the interface.
    static constexpr const char* section_handle = "shape";

    explicit TorvaneModeEditShape(TorvaneMain* main_in);
    ~TorvaneModeEditShape() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_shape); }
    bool own_changes_reshape() const override { return true; }

    void start_mode(const OrvixVisionLib::VString& argument) override;
    void reset() override;
    bool update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                   bool curves_changed, bool occlusions_changed) override;

    // ---- what QML calls -------------------------------------------------------
    // The user moved a slider: one undoable step (consecutive moves of one slider merge).
    // Ignored while the mode echoes values to the interface, while the section is off,
    // for an unknown name and for a value that is not a number; clamped to [-1, 1].
    Q_INVOKABLE void move_slider(QString name, double value);
    // The section's header switch: one undoable step when it changes the state.
    Q_INVOKABLE void set_section_on_from_qml(bool on);
    // The sliders the interface shows for one gender: top sliders in order, each a map
    // {name, title, children: [{name, title}, ...]}.
    Q_INVOKABLE QVariantList inq_slider_tree(bool female) const;
    Q_INVOKABLE double inq_slider_value(QString name) const;
    // The same sliders, both sets, as the list model the section shows.
    QObject* inq_slider_model() const;
    QString inq_section_description() const;

signals:
    void sectionDescriptionChanged();

public:

    // ---- for the undo commands, the session and the project files --------------
    // Sets the value of the named slider, tells the interface and asks for a re-warp.
    void set_slider_value(const QString& name, double value);
    // Every value 0 (the empty slider vector) and every shape base the original model;
    // the interface is told. The targets are left to the caller.
    void reset_slider_values();
    // Every person's shape base back to the original model (the drags dropped), the values kept.
    void clear_shape_bases();
    // The markup under the people changed: each shape base (the joints and curves dragged
    // in this section and the tools section's edits) becomes the corrected original
    // changed as the base differed from the original it was made on, in the body-model
    // vector space with the curves as they lie, as the slider values stay relative; a
    // base whose original is not known, or of another layout, goes. The values and the
    // tools section's carried edits (relative to the original) are kept.
    void carry_shape_bases_over_markup();
    // Values by slider index (the order of shape_slider_definitions).
    std::vector<double> inq_slider_values() const;
    // The non-zero values by name, as the project file keeps them.
    std::vector<ShapeSliderEntry> inq_slider_entries() const;
    // The values and every shape base that differs from its original model.
    void write_slider_values(ZWStream& out) const;
    // The same for a document's shape state (the save's snapshot).
    static void write_slider_values(const TorvaneDocument& document, ZWStream& out);
    // Reads a 0x2200 payload of `length` bytes into the values and the shape bases (names
    // the tree does not know and bodies of people the project does not have are reported
    // and ignored). False, with the reason, when the payload is refused; the values and
    // bases are then left as they were.
    bool read_slider_values(ZRStream& in, int64_t length, std::string& error);
    // The same into a document's shape state (a project file being read into a document
    // not yet open).
    bool read_slider_values(TorvaneDocument& document, ZRStream& in, int64_t length, std::string& error);
    // The tools section's edits carried so far, per person (0x2A00, after 0x2200): the
    // shape bases hold them too, but the unreshaped body shows them alone. Nothing to save
    // while no person has any.
    bool has_tools_edits_to_save() const;
    void write_tools_edits(ZWStream& out) const;
    static bool has_tools_edits_to_save(const TorvaneDocument& document);
    static void write_tools_edits(const TorvaneDocument& document, ZWStream& out);
    // Reads a 0x2A00 payload of `length` bytes into the carried edits (people the project
    // does not have, and edits made for a body of another layout, are reported and
    // ignored). False, with the reason, when the payload is refused; nothing changes then.
    bool read_tools_edits(ZRStream& in, int64_t length, std::string& error);
    bool read_tools_edits(TorvaneDocument& document, ZRStream& in, int64_t length, std::string& error);
    // Makes the current person's target model from the values now (while the section is
    // off: the original with the tools section's edits) and redraws the editing mode shown;
    // a re-warp waiting for the event loop is done.
    void update_targets_now();
    // The body the sliders reshape for that person: the dragged body, or the original
    // model while no drag changed it (null without such a person).
    const BodySculpting::BodyModel* inq_shape_base(int person) const;
    // The person's shape base becomes a copy of the model (the joint-drag and curve-drag
    // commands' redo and undo); the target follows at the next re-warp.
    void set_shape_base(int person, const BodySculpting::BodyModel& model);
    // The same, taking the model itself (the drags' steps, which build a fresh one each move).
    void set_shape_base(int person, std::unique_ptr<BodySculpting::BodyModel> model);
    // The tools section changed the targets from `from` to `to` (one of its steps done,
    // undone or redone): per person, the change becomes part of the shape base and of the
    // unreshaped body. The targets themselves are left to the caller; nothing re-derives.
    void carry_target_edit(const BodySculpting::BodyModels& from, const BodySculpting::BodyModels& to);
    // Every person's shape base and carried tools edits as one value. A tools step keeps
    // them from before and after it and puts them back as they were on undo and redo: a
    // markup change in between drops them, so taking a change back out would leave a body
    // nobody made. Put back only into the document they were taken from (by its serial
    // number, 0 for none); nothing re-derives (the targets are the caller's).
    struct CarriedEdits
    {
        uint64_t document = 0;
        std::vector<std::shared_ptr<const BodySculpting::BodyModel>> bases;
        std::vector<std::vector<double>> edits;
    };
    CarriedEdits inq_carried_edits() const;
    void set_carried_edits(const CarriedEdits& state);
    // What a tools step keeps: the state before it (taken when it is made) and after its
    // first redo.
    struct CarriedStep
    {
        std::optional<CarriedEdits> before;
        std::optional<CarriedEdits> after;
    };
    // A tools step from `before` to `after` done (or undone): its first redo carries the
    // change and keeps the state it leaves; later the kept state is put back (the change
    // is taken back out only while no state was kept from before the step).
    void carry_tools_step(CarriedStep& step, const BodySculpting::BodyModels& before,
                          const BodySculpting::BodyModels& after, bool done);
    // True while a joint is dragged.
    bool is_dragging_joint() const { return drag_joint >= 0; }
    // True while a curve is dragged; is_curve_drag_local tells how.
    bool is_dragging_curve() const { return drag_curve >= 0; }
    bool is_curve_drag_local() const { return drag_local; }
    bool has_pending_rewarp() const;
    bool has_pending_redraw() const override { return has_pending_rewarp(); }
    // The body models as the tools mode last took them from the targets.
    BodySculpting::BodyModels& inq_body_model_snapshot();

    // A press on a joint or a curve starts its drag (the snapshot taken), a move reshapes
    // the body with it, the release makes the undo step.
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void mouse_right_release_event(QMouseEvent* event) override;
    // Escape gives up a drag under way: the body goes back to what it was at the press and
    // no undo step is made. Then the editing keys.
    void key_press_event(QKeyEvent* event) override;

public slots:
    // Off: the current person's target becomes the unreshaped body (the original with the
    // tools section's edits, without the sliders and this section's drags); on: the values
    // reshape it again. The interface's switch follows.
    void set_section_on(bool on);

private:
    TorvaneSliderControl* find_slider(const QString& name) const;
    // The open document's shape state; while none is open, the mode's own, which every
    // reset empties.
    TorvaneDocument::ShapeState& inq_state();
    const TorvaneDocument::ShapeState& inq_state() const;
    // The value of the slider at that index (0 where none was set).
    double inq_value_at(std::size_t index) const;
    void set_value_at(std::size_t index, double value);
    // The people's carried tools edits that are not empty, as the project file keeps them.
    static std::vector<ToolsEditsEntry> tools_edits_to_save(const TorvaneDocument::ShapeState& state,
                                                            const BodySculpting::BodyModelProject* project);
    static bool has_tools_edits(const TorvaneDocument::ShapeState& state,
                                const BodySculpting::BodyModelProject* project);
    static void write_slider_values(const TorvaneDocument::ShapeState& state,
                                    const BodySculpting::BodyModelProject* project, ZWStream& out);
    bool read_slider_values(TorvaneDocument::ShapeState& state, BodySculpting::BodyModelProject* project,
                            ZRStream& in, int64_t length, std::string& error);
    bool read_tools_edits(TorvaneDocument::ShapeState& state, BodySculpting::BodyModelProject* project,
                          ZRStream& in, int64_t length, std::string& error);
    void send_sliders();
    void request_rewarp();
    // The person's original model noted as the one its shape base is made on, unless one
    // is noted already; nothing without a base.
    void note_base_reference(int person);
    // The grabbed joint's position on the drawer now, moved into the shape base at the
    // press by as much as it moved from the press; false when no joint drag runs.
    bool follow_joint_drag();
    // The snapshot and the state at the start of a joint's drag.
    void start_joint_drag(int joint);
    void finish_joint_drag();
    void cancel_drag();
    // The pointer's image point on the right canvas (the canvas must be there).
    OrvixVisionLib::VPoint2D inq_pointer(const QMouseEvent& event) const;
    // The shown curve drawer the press grabbed; -1 when none.
    int find_curve_draw() const;
    // The snapshot and the state at the start of the drag of that curve (its number among
    // the current person's curves), pressed at that point of the reshaped picture.
    void start_curve_drag(int curve, const OrvixVisionLib::VPoint2D& pressed);
    // The shape base becomes the body at the press with the dragged curve taken to the
    // pointer (on the reshaped picture); false when no curve drag runs.
    bool follow_curve_drag(const OrvixVisionLib::VPoint2D& pointer);
    void finish_curve_drag(const OrvixVisionLib::VPoint2D& pointer);
    // Ends a joint or curve drag at a release of either button (nothing after an Escape).
    void end_drag(QMouseEvent* event);
    // A point of the reshaped picture as it lies for the body being reshaped: the same
    // place along the dragged curve's bone, its distance across scaled as the sliders
    // scaled the curve's own there (the point itself while no slider is set).
    OrvixVisionLib::VPoint2D to_shape_base(const OrvixVisionLib::VPoint2D& pointer);

    // The slider tree; the values themselves are the document's.
    std::vector<std::unique_ptr<TorvaneSliderControl>> sliders;
    // The list model of the sliders, and the slider index of each of its rows (top
    // sliders each followed by their sub-sliders).
    TorvaneSliderModel* slider_model = nullptr;
    std::vector<int> slider_model_rows;
    // The shape state while no document is open.
    TorvaneDocument::ShapeState detached_state;
    QTimer* rewarp_timer = nullptr;
    // The body engine's reshaping, with what a drag's steps share.
    std::unique_ptr<BodySculpting::BodyShapeSliders> shape_sliders;
    std::unique_ptr<BodySculpting::BodyModels> body_model_snapshot;
    // The joint drag under way: the joint (-1: none), the person, where the joint stood on
    // the reshaped picture at the press and the person's shape base then.
    int drag_joint = -1;
    int drag_person = -1;
    OrvixVisionLib::VPoint2D drag_start;
    std::unique_ptr<BodySculpting::BodyModel> drag_base_at_press;
    // Where the last press was on the reshaped picture and whether Shift was held.
    OrvixVisionLib::VPoint2D press_point;
    bool press_local = false;
    // Escape gave up the press's drag: moves are ignored and the release pushes nothing.
    bool drag_given_up = false;
    // The curve drag under way (it shares the person and the base at the press with the
    // joint drag): the curve's number among the person's curves (-1: none), its set and
    // its place in the set, whether the drag is local and how far it reaches, the grabbed
    // point on the body being reshaped, and whether the body has changed since the press.
    int drag_curve = -1;
    int drag_set = -1;
    int drag_curve_in_set = -1;
    bool drag_local = false;
    double drag_radius = 0.0;
    OrvixVisionLib::VPoint2D drag_grab;
    bool drag_moved = false;
};
