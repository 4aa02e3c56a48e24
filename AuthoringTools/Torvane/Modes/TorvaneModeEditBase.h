#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

#include <vector>

class TorvaneDrawCurveSpline;
class TorvaneDrawFace;
class TorvaneDrawSkeletonEdit;
class TorvaneDrawWarpAndPhotometricAnimation;
class VQMeshDraw;
class TorvaneSignals;

class QColor;

namespace BodySculpting {
class BodyCurve;
class BodyCurveSet;
class BodyModel;
class BodyModelProject;
class ImageManipulator;
} // namespace BodySculpting

namespace OrvixVisionLib {
class VRect;
}

// The base of the editing modes (shape, tools, face, skin, picture, constraints), which
// work on the right canvas with the reshaped photograph. Their default left-canvas
// companion is a plain view of the photograph as it was (TorvaneModeEditView).
//
// It owns what every editing mode shows over the photograph: the current person's
// skeleton (TorvaneDrawSkeletonEdit, shown with 'S'), one curve drawer per body curve of
// the person's target model (shown with 'C'), the face box, and in developer mode the
// warp mesh ('M'). Return or Enter held hides the mode's enhanced view: the mode's own
// display update gives way to the plain reshaped photograph until the key is released.
// The before/after animation (TorvaneDrawWarpAndPhotometricAnimation) plays on the right
// canvas until a key, a press or the menu stops it.
class TorvaneModeEditBase : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditBase(TorvaneMain* main_in);
    ~TorvaneModeEditBase() override;

    // Stops the before/after animation, then the framework's end.
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    // Makes the skeleton-edit, face and curve drawers (and the mesh drawer) and lists
    // them on the canvas, shows the display picture and becomes active.
    void add_draws(TorvaneCanvasController* controller) override;
    // The canvas deleted the drawers: they are forgotten.
    void remove_draws() override;
    // The size-all override cursor while the pointer is over a curve or a joint.
    void mouse_move_event(QMouseEvent* event) override;
    // A press stops the before/after animation.
    void mouse_press_event(QMouseEvent* event) override;
    // 'C' and 'S' toggle the curves and the skeleton, 'M' the warp mesh in developer mode,
    // Return/Enter hide the enhanced view while held; any key but Ctrl and 'A' (the
    // animation's own key) stops the animation; then the zoom and view keys.
    void key_press_event(QKeyEvent* event) override;
    void key_release_event(QKeyEvent* event) override;
    // Nothing while the animation runs (its frames are on the canvas).
    void update_display_image() override;
    // Marks the editing entered and tells the interface, makes the image warper and
    // shows the reshaped photograph.
    void start_mode(const OrvixVisionLib::VString& argument) override;
    // Each start of an editing mode may write the autosave file.
    void after_start() override;
    // After a project closed: the animation stops and the manipulator of that project is
    // forgotten, then the framework's reset.
    void reset() override;
    // The plain view of the photograph as it was (TorvaneModeEditView).
    void create_companion() override;

    // ---- the editing modes' own operations ----------------------------------
    // The before/after animation: starts it and tells the interface (setAnimating).
    virtual void start_animation();
    // The overlays shown by the flags, each up to date with the current person's target
    // model, then the canvas repainted; only while the mode is active and attached.
    virtual void refresh_overlays();
    // The curve drawers follow the current person's target curves: one per curve, in the
    // model's order (curve set after curve set), coloured by the curve set's place in the
    // person's depth order; a curve shows when it lies in the photograph on a valid bone.
    virtual void update_curve_display();

    // The place of each of the model's curve sets in its depth order: 0 the set farthest
    // back, the set count minus one the set in front. A set stands where its frontmost
    // bone stands in the model's back-to-front bone list.
    static std::vector<int> inq_curve_set_places(const BodySculpting::BodyModel& model);
    // The colour of the curve set at that place among that many sets: blue at the back,
    // yellow in front.
    static QColor inq_curve_set_colour(int place, int sets);
    // Whether a curve of the set shows over the photograph (an empty rectangle: any
    // photograph): it lies on a valid bone, in the photograph, and some of it is visible.
    static bool is_curve_shown(const BodySculpting::BodyCurveSet& set, const BodySculpting::BodyCurve& curve,
                               const OrvixVisionLib::VRect& photograph);

    // True while the before/after animation runs (the image canvas asks it).
    bool inq_animating() const { return animating; }

    // The refusal's note while the last warped picture could not be drawn, the fold's
    // (warp_folded_note where own_changes_reshape, else warp_folded_elsewhere_note) while it
    // showed a visible fold.
    QString inq_warp_note(const BodySculpting::ImageManipulator& manipulator, bool undo_advised) const override;
    // Whether this section's own changes reshape the body or the warp (the sliders and
    // drags of Body shape, the warp tools' strokes, the protection), so that moving a
    // slider back or undoing a change here takes a fold away. Every section tells a fold
    // and rings it, as its export and print ask about it; this says which note it shows.
    virtual bool own_changes_reshape() const { return false; }

    bool inq_show_skeleton() const { return show_skeleton; }
    bool inq_show_curves() const { return show_curves; }
    bool inq_show_mesh() const { return show_mesh; }
    bool inq_own_display_update() const { return own_display_update; }
    bool inq_section_on() const { return section_on; }
    TorvaneDrawSkeletonEdit* inq_skeleton_edit_draw() const { return skeleton_edit_draw; }
    TorvaneDrawFace* inq_face_draw() const { return face_draw; }
    VQMeshDraw* inq_mesh_draw() const { return mesh_draw; }
    const std::vector<TorvaneDrawCurveSpline*>& inq_curve_draws() const { return curve_draws; }
    TorvaneDrawWarpAndPhotometricAnimation* inq_animation() const { return animation; }

public slots:
    // Stops the before/after animation, tells the interface and shows the mode's picture.
    virtual void stop_animation();

protected:
    // The photograph's rectangle: what stays put while a dragged curve set carries the rest
    // of its person along.
    static OrvixVisionLib::VRect image_frame(const BodySculpting::BodyModelProject& project);

    // The image manipulator of the main object (made for the open project on first use),
    // kept in image_manipulator; null while no project is open.
    BodySculpting::ImageManipulator* inq_cached_image_manipulator();
    // The person whose skin layers the working image is made with: the current one, so
    // that what a section shows is what the export writes.
    int inq_working_person() const;

    // A change of this section's effects made while another section is shown (an undo or
    // redo from there): after the step, once for all its changes, that section's working
    // image is made again with the effects it was made with and its canvas redraws.
    void queue_shown_section_refresh();

    // The main object's signal hub to QML; null without a main object.
    TorvaneSignals* inq_hub() const;
    // Runs `send` (which pushes a state to QML) under the echo guard, restored afterwards.
    template <class F>
    void echo(F&& send)
    {
        const bool was = qml_echo_guard;
        qml_echo_guard = true;
        send();
        qml_echo_guard = was;
    }

    // Set while the mode pushes a state to QML, so that QML's echo of it does nothing.
    bool qml_echo_guard = true;
    bool section_on = true;
    // Set from the start on: the mode's own display update runs; cleared while Return or
    // Enter is held, when the plain reshaped photograph shows instead.
    bool own_display_update = false;
    bool show_skeleton = false;
    bool show_curves = false;
    // The developer's view of the warp mesh ('M', developer mode only).
    bool show_mesh = false;
    // The face box over the photograph.
    bool show_face = false;
    bool animating = false;

    BodySculpting::ImageManipulator* image_manipulator = nullptr;
    // Listed on (and owned by) the drawing canvas while the mode is attached.
    TorvaneDrawSkeletonEdit* skeleton_edit_draw = nullptr;
    TorvaneDrawFace* face_draw = nullptr;
    std::vector<TorvaneDrawCurveSpline*> curve_draws;
    VQMeshDraw* mesh_draw = nullptr;
    // A child of the mode, never listed on a canvas.
    TorvaneDrawWarpAndPhotometricAnimation* animation = nullptr;

private:
    // The size-all cursor pushed (and only then popped) by the move handling.
    void set_size_all_cursor(bool on);
    bool size_all_cursor = false;
    void refresh_shown_section();
    bool shown_section_refresh_queued = false;
};
