#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class TorvaneCanvas;
class TorvaneCanvasViewManager;
class TorvaneCanvasController;
class TorvaneMain;
class TorvaneModalDlg;
class TorvaneModeInitialiser;
class TorvaneSession;
class TorvaneSessionInfo;
class VQCanvas;
class VQCircleDraw;
class VQDraw;

namespace BodySculpting {
class BodyModelProject;
class ImageManipulator;
}
namespace OrvixVisionLib {
class VPoint2D;
}
class ZGeneralPixelMap;

// The base of every mode: the object that owns what one canvas shows and how it reacts
// to the user. Every mode names itself with a fixed upper-case identifier ("NULL",
// "MARKUP_FACE", "EDIT_SHAPE", ...), which QML, the settings keys of the learned start
// durations and the analytics screen names use.
//
// A mode serves one canvas place, its canvas role: 2 the right (main) canvas, 1 the
// left canvas, 0 the navigator. A right-canvas mode has a companion that serves the
// left canvas while it is current. Starting a mode attaches it to its canvas; the canvas
// controller then asks it for its overlay drawers (add_draws) and marks it active; ending
// it detaches it and remembers the view and the canvas visibility it had.
class TorvaneModeBase : public QObject
{
    Q_OBJECT

public:
    // Canvas roles.
    static constexpr int navigator_role = 0;
    static constexpr int left_role = 1;
    static constexpr int right_role = 2;

    // The main object is the parent; the session is taken from it. Role 2.
    explicit TorvaneModeBase(TorvaneMain* main_in);
    ~TorvaneModeBase() override;

    // ---- the operations the main object, controllers and view manager drive ----
    // The mode's name as projects store it and the hub sends it (inq_mode_name of its
    // identifier for the program's own modes).
    virtual QString inq_name() const = 0;
    // The mode's identifier; TorvaneModeId::unknown for a mode of no name in the table.
    TorvaneModeId inq_id() const { return inq_mode_id(inq_name()); }
    // Detaches from the canvas and remembers the view (a right-canvas mode takes the warp
    // note away); the companion's result, true without one (and true when not attached).
    virtual bool end_mode(const OrvixVisionLib::VString& next_mode);
    virtual void update_canvas_titles();
    virtual void add_draws(TorvaneCanvasController* controller);
    virtual void remove_draws();
    virtual void mouse_move_event(QMouseEvent* event);
    virtual void mouse_press_event(QMouseEvent* event);
    virtual void mouse_double_click_event(QMouseEvent* event);
    virtual void mouse_alt_press_event(QMouseEvent* event);
    virtual void mouse_release_event(QMouseEvent* event);
    virtual void mouse_right_release_event(QMouseEvent* event);
    // The zoom and view keys.
    virtual void key_press_event(QKeyEvent* event);
    // A key pressed with Ctrl, Alt or Meta held belongs to the window's commands (Ctrl+C,
    // Ctrl+S, ...): the modes' own one-key commands (C, S, H, Tab, ...) leave it alone.
    // The modifier keys themselves are never chords.
    static bool is_command_chord(const QKeyEvent* event);
    virtual void key_release_event(QKeyEvent* event);
    virtual void leave_event();
    virtual void enter_event();
    // Wheel zoom.
    virtual void wheel_event(QWheelEvent* event);
    // Chooses, renders and hands over the canvas image.
    virtual void update_display_image();
    virtual void show_view_rect(const OrvixVisionLib::VRect& rect);
    virtual OrvixVisionLib::VRect inq_visible_image_rect() const;
    virtual void view_changed();
    virtual void reset();
    virtual bool init_for_project();
    // The five markup-change flags of the progress object, in its fixed order.
    virtual bool update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                           bool curves_changed, bool occlusions_changed);
    // The part of the next init_for_project or update_for_markup_changes (whichever the
    // progress object's state calls for, as TorvaneMain::init_modes_for_project chooses)
    // that needs no GUI thread. `work` runs on a worker and reads only what it was given
    // here and the photograph's pixels; it calls keep_going with the share it has done and
    // stops when that answers false. Once it has ended whole, `take` hands what it made to
    // the mode on the GUI thread, just before that call, which then takes it instead of
    // making it again. Nothing (empty functions) by default.
    struct ProjectPreparation
    {
        std::function<void(const std::function<bool(double)>& keep_going)> work;
        std::function<void()> take;
    };
    virtual ProjectPreparation prepare_for_project_off_gui();
    virtual OrvixVisionLib::VString inq_default_canvas_visibility() const;
    // A redraw of the mode's canvas is waiting for the event loop (a coalesced re-warp or
    // display update); none by default.
    virtual bool has_pending_redraw() const;
    virtual OrvixVisionLib::VRect inq_default_view_rect() const;
    // Attaches to the canvas of the mode's role and starts the companion; may run on the
    // initialiser's worker thread.
    virtual void start_mode(const OrvixVisionLib::VString& argument);
    virtual void after_start();
    virtual void create_companion();
    virtual TorvaneModeInitialiser* create_initialiser();

    // ---- non-virtual operations ------------------------------------------------
    void set_active(bool active_in) { active = active_in; }
    bool inq_active() const { return active; }
    int inq_canvas_role() const { return canvas_role; }
    bool inq_draw_warped() const { return draw_warped; }
    void set_draw_warped(bool draw_warped_in) { draw_warped = draw_warped_in; }
    bool inq_mute_colours() const { return mute_colours; }
    void set_mute_colours(bool mute) { mute_colours = mute; }
    TorvaneCanvas* inq_canvas() const { return canvas; }
    VQCanvas* inq_draw_canvas() const { return draw_canvas; }
    // The drawer on this mode's canvas that the pointer's press grabbed, while its drag
    // lasts (the mode's release still sees it); null otherwise. The canvas hands each
    // press, move and release to its drawers before the mode.
    VQDraw* inq_grabbed_draw() const;
    TorvaneMain* inq_main() const { return main; }
    TorvaneSession* inq_session() const { return session; }
    // The main object's modal message and session log; null without a main object. The
    // mode's steps and its initialiser reach them here rather than through the main object.
    TorvaneModalDlg* inq_modal() const;
    TorvaneSessionInfo* inq_session_info() const;
    BodySculpting::BodyModelProject* inq_project() const;
    // The open document's serial number (TorvaneDocument), 0 while none is open: state
    // kept for one document is compared by it, never by the project's address.
    uint64_t inq_document_serial() const;
    // Creates the initialiser when there is none, starts the mode through it, then
    // after_start. False when a threaded start failed (after_start is then skipped and
    // the caller takes the half-started mode off its canvas).
    bool run_initialiser(const OrvixVisionLib::VString& argument);
    // Null for a mode whose role is not 2; otherwise the companion (made on first use).
    TorvaneModeBase* inq_companion();
    OrvixVisionLib::VString inq_canvas_visibility();
    OrvixVisionLib::VRect inq_view_rect_to_restore();
    // The view and the canvas visibility the mode opens on next (another mode hands over
    // its own when it ends).
    void set_saved_view_rect(const OrvixVisionLib::VRect& rect) { saved_view_rect = rect; }
    void set_saved_canvas_visibility(const OrvixVisionLib::VString& visibility) { saved_canvas_visibility = visibility; }
    // The image to show on the mode's canvas (not owned by the caller); null when
    // there is nothing to show.
    ZGeneralPixelMap* inq_display_image();
    // Washes out, in place, the visible part of a display pixel map.
    void apply_muted_colours(ZGeneralPixelMap& map);
    void move_mouse_to_image_point(const OrvixVisionLib::VPoint2D& image_point);

    // ---- the note on the reshaped picture ----------------------------------------
    // The note shown over the right canvas while the reshaped picture cannot be drawn
    // (some point of the warp has no finite place); the photograph shows unwarped meanwhile.
    static QString warp_refused_note(bool undo_advised = true);
    // The note shown while the reshaped picture is drawn with a visible part of it turned
    // over onto itself, in a section whose own changes reshape.
    static QString warp_folded_note(bool undo_advised = true);
    // The same note in the other sections and the markup stages: the picture they export
    // and print is the reshaped one, folded by a change made in Body shape or the shape
    // tools, where the note sends the user.
    static QString warp_folded_elsewhere_note(bool undo_advised = true);
    // What this mode says over the right canvas about the reshaped picture as the image
    // manipulator last drew it (empty: nothing). The markup stages tell a visible fold,
    // which their export and print ask about; other modes of this base say nothing.
    // Each note advises undo only when `undo_advised`: Undo would take the fold away
    // (TorvaneMain::inqUndoTakesFoldAway), not switch a section back, take back a change to
    // a picture folded already, or do nothing at all.
    virtual QString inq_warp_note(const BodySculpting::ImageManipulator& manipulator, bool undo_advised) const;
    // Called by the canvas controller after add_draws: a right-canvas mode lists the ring
    // round a told fold on its canvas and brings the note up to date; after remove_draws
    // the ring, deleted with the canvas's drawers, is forgotten.
    void add_warp_note_draws();
    void remove_warp_note_draws();

public slots:
    // While this is the main mode: the interface's warp note (inq_warp_note) follows the
    // image manipulator's last warped picture, and a told fold is ringed on the canvas.
    void update_warp_note();

signals:
    void modeStarting();
    void modeEnding();

protected:
    // The main object's view manager; null without a main object.
    TorvaneCanvasViewManager* inq_view_manager() const;
    // Takes the canvas of the mode's role (none without a main object); GUI thread only.
    void attach_to_canvas();
    // Tells QML the canvases' titles, in the colour of the mode's section.
    void send_canvas_titles(const QString& before, const QString& after);
    // Rings the fold (a rectangle on the warped picture) on the canvas, or hides the ring
    // for an empty rectangle.
    void update_fold_mark(const OrvixVisionLib::VRect& fold);

    TorvaneMain* main = nullptr;
    TorvaneCanvas* canvas = nullptr;
    VQCanvas* draw_canvas = nullptr;
    TorvaneSession* session = nullptr;
    int canvas_role = right_role;
    bool draw_warped = false;
    TorvaneModeBase* companion = nullptr;
    OrvixVisionLib::VRect saved_view_rect;
    OrvixVisionLib::VString saved_canvas_visibility;
    bool active = false;
    bool mute_colours = false;
    TorvaneModeInitialiser* initialiser = nullptr;
    // A ring round the fold the note tells, so that the user finds it on the picture;
    // listed on (and owned by) the drawing canvas while the mode is attached.
    VQCircleDraw* fold_mark_draw = nullptr;
};
