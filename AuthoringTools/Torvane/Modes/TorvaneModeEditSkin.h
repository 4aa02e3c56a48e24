#pragma once

#include "AuthoringTools/Torvane/Modes/SkinDisplayComposer.h"
#include "AuthoringTools/Torvane/Modes/SkinEditSnapshot.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SkinBrushEngine;
class ZRStream;
class ZWStream;
class TorvaneSignals;
class ZIntRect;
class ZGeneralPixelMap;
class QImage;
class VQImageDraw;
class TorvaneDrawCircleCursor;
class TorvaneDrawFace;
class TorvaneModeEditSkinMarkup;

namespace BodySculpting {
class BodyModel;
class BodyModelProject;
class ImageMeshes;
class ImageRetexturer;
} // namespace BodySculpting

// The editing mode of the skin section ("EDIT_SKIN", both canvases; QML reaches it as
// skin_mode and its section as "skin"). The section's values are the current person's:
// the select-skin threshold of the skin map, the smoothing weight, the tummy-tuck amount
// and the belly-button choice of the photometric parameters. Every change of them is an
// undo step; the section switch takes every skin edit out of the picture and keeps it in
// the mode's stash (the values, the edit-map bytes and the retouched pixels) until the
// section is switched on again. The stash belongs to the document: a new or closed
// document empties it, and a document saved with the section off keeps it in a packet of
// its own (skin section packet) and reopens with the section off.
class TorvaneModeEditSkin : public TorvaneModeEditBase
{
    Q_OBJECT
    // What the section tells the user about missing parts (an empty string when nothing):
    // the brushes that do not follow colour edges yet, skin estimated from the face.
    Q_PROPERTY(QString section_note READ inq_section_note NOTIFY sectionNoteChanged)
    // False while the skin of a large photograph is being looked for on the session's skin
    // job: the section shows the job's progress, and what needs the skin maps waits.
    Q_PROPERTY(bool skin_ready READ inq_skin_ready NOTIFY skinReadyChanged)

public:
    static constexpr const char* section_handle = "skin";
    // The skin section packet of a project file (big-endian): version (int32, 1), the
    // section-on flag (one byte), the stashed smoothing weight and tuck amount (floats) and
    // belly-button index (int32), then three maps (edit-map bytes, retouched pixels, the
    // smoothed torso under them), each as left, top, width, height and pixel type (int32;
    // width and height 0 for no map) and its rows' bytes.
    static constexpr int skin_section_packet_version = 1;

    explicit TorvaneModeEditSkin(TorvaneMain* main_in);
    ~TorvaneModeEditSkin() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_skin); }
    // "Skin selection" on the left, "After" on the right; both canvases over the picture.
    void update_canvas_titles() override;
    // Its own left-canvas companion, TorvaneModeEditSkinMarkup.
    void create_companion() override;
    // The stash of another document is dropped and the section starts on.
    void reset() override;
    // The skin found at the first start for a project; QML takes the section's state and
    // values. The working image is rebuilt without the skin layers, which the display blends
    // in itself.
    void start_mode(const OrvixVisionLib::VString& argument) override;
    // A reopened project's tuck and belly-button choice go into the retextured layer once
    // the people's curves are final, so that the working image and an export carry them
    // before the section is entered.
    bool init_for_project() override;
    // After the markup stages: with no change nothing. Otherwise the skin's values and the
    // retouching over the skin edits go back to the photograph's, the torso layers follow
    // the first change that applies (gender: the other templates; body vertices, curves or
    // occlusions: made again; the face alone: the smoothed torso of the photograph), and the
    // skin is found again at the section's next start.
    bool update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                   bool curves_changed, bool occlusions_changed) override;
    // The animation plays the working image with every effect, the skin edits included;
    // the next display update rebuilds it without them.
    void start_animation() override;
    // Set once the skin maps and the retexturer were prepared for this project.
    bool inq_skin_found() const { return skin_found; }
    // The skin maps and layers are there: no search is running for the open document.
    bool inq_skin_ready() const { return skin_found && !search; }
    // A search for the skin is running for the open document.
    bool inq_searching() const { return search != nullptr; }
    // Photographs of at least this many pixels have their skin found on the session's skin
    // job, while the window goes on (with the job's progress); smaller ones at the
    // section's start, where it costs less than a frame or two.
    static int64_t inq_background_search_pixels();
    static void set_background_search_pixels(int64_t pixels);

    QString inq_section_note() const { return section_note; }

    // ---- strokes (points in the displayed, warped picture) -------------------------------
    // Starts a stroke of the current tool; `opposite` (right button or Shift) paints with
    // the opposite tool until the stroke ends. False when no stroke can start.
    bool begin_stroke(const QPointF& displayed, bool opposite);
    // One dab of the stroke in progress.
    void continue_stroke(const QPointF& displayed);
    bool is_stroke_in_progress() const { return stroke_in_progress; }
    void mouse_press_event(QMouseEvent* event) override;
    // The warped photograph with the skin layers blended in over the visible part: the
    // smoothed over the retouched layer by the smoothing weight, weighted by the skin.
    // The picture is handed to the canvas once; the layers, the picture under them and the
    // blend are made again only where what they come from changed.
    void update_display_image() override;
    // Drops the kept picture and layers: the next redraw makes everything again.
    void forget_skin_layers();
    const SkinDisplayComposer& inq_composer() const { return *composer; }
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    // The live stroke of the touch-up tools over the right canvas (8-bit indexed, the
    // photograph's size); null outside the mode.
    const QImage* inq_stroke_overlay() const { return stroke_overlay.get(); }
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void mouse_right_release_event(QMouseEvent* event) override;
    // The skin keys are the companion's (sizes, strengths, next tool); Shift is read from
    // the mouse press on this canvas, so it is not handed on.
    void key_press_event(QKeyEvent* event) override;
    void key_release_event(QKeyEvent* event) override;
    // The brush cursor hides while the pointer is off the right canvas and shows again when
    // it comes back.
    void leave_event() override;
    void enter_event() override;

    // ---- brush cursor and face box of the right canvas ---------------------------------
    // The touch-up tools' cursor (radius 0 for the markup tools, whose cursor is the
    // companion's); its drawer is listed while the mode is attached.
    TorvaneDrawCircleCursor* inq_cursor() const { return right_cursor; }
    // The face box over the reshaped face; null while the mode is not attached.
    TorvaneDrawFace* inq_face_box_draw() const { return face_box_draw; }

    // ---- what QML calls -------------------------------------------------------------------
    // "skin_select_slider" (threshold trunc((1 - v) x 255)), "smooth_skin" and "tuck_belly":
    // one undo step, a drag merging into one. Nothing while the mode echoes values, without
    // a current person, for an unknown name or a value that is not a number.
    Q_INVOKABLE void slider_changed(QString slider_name, double value);
    // The header switch: one undo step while a document is open and the state changes.
    Q_INVOKABLE void set_section_on_from_qml(bool section_on_in);
    // The belly-button choice (0 unchanged, 1 smaller, 2 larger, 3 to 5 stored ones).
    Q_INVOKABLE void set_belly_button_combobox(int index);
    // Every skin-brush edit of the current person removed, as one undo step.
    Q_INVOKABLE void revert_skin_brushes();
    // The skin tool by its name ("add skin" ... "burn"); unknown names change nothing.
    Q_INVOKABLE void set_tool(QString tool_name);
    // The size slider (-1 .. 1) of the named tool: half the face width times (v + 1) / 2,
    // at least 2 pixels, when a person has a face box; the opposite tool gets it too.
    Q_INVOKABLE void set_tool_radius(QString tool_name, double radius);
    // The second slider (0 .. 1): strength of the touch-up tools, detector size of add and
    // remove skin; the opposite tool gets it too.
    Q_INVOKABLE void set_tool_strength(QString tool_name, double strength);
    Q_INVOKABLE void set_tool_detector_size(QString tool_name, double detector_size);

    // ---- for the commands ------------------------------------------------------------------
    // The session's current person; null without one.
    BodySculpting::BodyModel* inq_body_model() const;
    // The image manipulator's retexturer (made on first use); null without a project.
    BodySculpting::ImageRetexturer* inq_retexturer();
    // The brush engine; null until the mode made one.
    SkinBrushEngine* inq_brush_engine() const { return brush_engine.get(); }
    bool is_section_on() const { return section_on; }
    // The open document's stash (the mode's own while none is open).
    SkinEditSnapshot& inq_stash() { return inq_state().stash; }
    const SkinEditSnapshot& inq_stash() const { return inq_state().stash; }

    // The setters of the values: each applies its value to the current person, refreshes
    // the picture and moves the QML control under the echo guard.
    void set_select_skin_threshold(int threshold);
    void set_smooth_skin_weight(double weight);
    // Kept within [0, 1]; the tuck is applied again.
    void set_tuck_belly_amount(double amount);
    // Held to 0 .. 5; the belly button and the tuck are applied again.
    void set_belly_button_replacement(int index);

    // The current person's skin values into the snapshot (the copies untouched).
    void capture_values(SkinEditSnapshot& snapshot) const;
    // The current person's edit-map bytes under their box of non-neutral values, and the
    // retextured pixels where they differ from the photograph with the smoothed torso
    // under them (values untouched).
    void capture_edits(SkinEditSnapshot& snapshot);
    // The edit map neutral in `markup_rect`, the photograph back in `retouched_rect` with
    // the smoothed torso of the photograph, the tuck applied again; the displays follow.
    void clear_edit_regions(const ZIntRect& markup_rect, const ZIntRect& retouched_rect);
    // The snapshot's edit-map bytes and retouched pixels back (each when it has them); the
    // tuck applied again when there are no retouched pixels; the displays follow.
    void reapply_edits(const SkinEditSnapshot& snapshot);
    // The right canvas shows the retextured picture again. While another section is shown
    // (an undo or redo from there), its working image takes the changed skin layers and it
    // redraws, once for all the changes of one step.
    void update_after_retexture_brush();

    // ---- the project file -----------------------------------------------------------------
    // The packet is written while the section is off.
    bool has_section_values_to_save() const { return !section_on; }
    void write_section_values(ZWStream& out) const;
    // The same for a document's skin state (the save's snapshot).
    static void write_section_values(const TorvaneDocument::SkinState& state, ZWStream& out);
    // Reads a skin section packet payload of `length` bytes into the stash and the section
    // state. False, with the reason, when the payload is refused (another version, a value
    // that is not a finite number, a map whose size is negative, of an unfit pixel type or
    // beyond the payload, bytes left over); nothing is changed then.
    bool read_section_values(ZRStream& in, int64_t length, std::string& error);
    // The same into a document not yet open (a project file being read).
    bool read_section_values(TorvaneDocument& document, ZRStream& in, int64_t length, std::string& error);

public slots:
    // Sets the section-on flag and tells QML (under the guard).
    void set_section_on(bool on);
    // The tummy-tuck slider's availability follows the torso layers, the stored belly
    // buttons' entries (3 to 5) follow the exemplars; each disabled control gets its reason.
    void update_tuck_belly_slider_state();
    // The finished stroke becomes one undo step (the section switched on first when off).
    void end_brush();

signals:
    void setSlider(QString slider_name_from_cpp, double slider_value_from_cpp);
    void setCombobox(QString combobox_name_from_cpp, int index_from_cpp);
    // Whether the tummy-tuck slider can be used, and why not.
    void setSliderEnabled(QString slider_name_from_cpp, bool enabled, QString reason);
    // Whether one entry of a choice box can be chosen, and why not.
    void setComboboxEntryEnabled(QString combobox_name_from_cpp, int index, bool enabled, QString reason);
    void update_skin_map_display();
    void sectionNoteChanged(QString note);
    void skinReadyChanged(bool ready);
    void setCurrentTool(QString tool_name_from_cpp);
    void setToolRadius(QString tool_name_from_cpp, double radius_from_cpp);
    void setCurrentToolRadius(double value_from_cpp);
    void setCurrentToolStrength(double value_from_cpp);
    void nextTool();
    void setToolStrength(QString tool_name_from_cpp, double strength_from_cpp);

private:
    void push_command(class QUndoCommand* command);
    // When the section is off: opens an undo macro holding its switch-on; true then.
    bool begin_switch_on_for_value();

    // At the section's start: the skin found once per project (find_skin), at the first
    // start, when the people's curves are final; then the brush engine made when there is
    // none. The notes the user needs are added once.
    void initialise_skin();
    // The skin maps estimated where they are missing, the retexturer's layers made and its
    // torso prepared with the tuck: the work is done on copies (SkinSearch), at once for
    // a small photograph, else on the session's skin job, and installed by install_search.
    void find_skin(BodySculpting::BodyModelProject& project);
    // The search's maps and retexturer into the document it was made for (nothing for
    // another document or a search that is no longer the mode's); the section is ready.
    struct SkinSearch;
    // from_job: at the skin job's end, where the skin selection is drawn in a later step.
    void install_search(const std::shared_ptr<SkinSearch>& done, bool from_job);
    // What follows the skin search at the section's start: the brush engine (the one the
    // search made, else a new one), the notes.
    void prepare_brushes(std::unique_ptr<SkinBrushEngine> made = nullptr);
    // The size a new brush engine starts at.
    double initial_brush_radius() const;
    // A search still running is waited for and installed now: for what cannot do without
    // the maps (undo steps, saving the section's edits). Nothing without a search.
    void complete_search_now();
    void refuse_while_searching();
    void add_note(const QString& note);
    // The displayed point mapped back to the photograph, dabbed with the engine.
    void dab_at(const QPointF& displayed);
    TorvaneModeEditSkinMarkup* inq_markup() const;
    // The current warp's meshes; null without a warper.
    const BodySculpting::ImageMeshes* inq_meshes();

    // What belongs to the project's view and skin search goes: the stroke, the engine, the
    // skin-found flag and the saved view.
    void reset_view_state();
    // The project's working image from the photograph with the face effects, the skin
    // layers of the current person and the picture adjustments when `all_effects`, else
    // with the face effects alone.
    void rebuild_working_image(bool all_effects);
    // Over the display's visible part, as the picture section sets them.
    void apply_picture_adjustments(ZGeneralPixelMap& display);
    // The picture adjustments as the composer finishes the display with them; none while
    // they are all neutral.
    std::optional<SkinDisplayComposer::Finish> picture_adjustments(const ZGeneralPixelMap& display);

    // The warped picture with the skin layers blended in and the picture adjusted (the
    // composer's map), the picture drawn first unless the one kept is what drawing it now
    // gives; null when the person, the skin maps or the retexturer's layers are missing.
    const ZGeneralPixelMap* compose_skin_display();

    // The open document's skin state (the stash and the section state); while none is
    // open, the mode's own, which every reset empties. The mode's section_on follows it.
    TorvaneDocument::SkinState& inq_state();
    const TorvaneDocument::SkinState& inq_state() const;
    static bool read_section_values(TorvaneDocument::SkinState& state, ZRStream& in, int64_t length,
                                    std::string& error);
    TorvaneDocument::SkinState detached_state;
    // The right canvas's picture and skin layers at display size, kept between redraws.
    std::unique_ptr<SkinDisplayComposer> composer;
    std::unique_ptr<QImage> stroke_overlay;
    VQImageDraw* stroke_draw = nullptr;
    TorvaneDrawCircleCursor* right_cursor = nullptr;
    TorvaneDrawFace* face_box_draw = nullptr;
    // The stroke's colours by tool; the drawer shown for the tools painted on this canvas.
    void prepare_stroke_overlay();
    void clear_stroke_overlay();
    QString section_note;
    bool skin_estimate_noted = false;
    bool skin_found = false;
    // The search running on the skin job for the open document; null otherwise.
    std::shared_ptr<SkinSearch> search;
    // Set while the working image carries the skin layers for the animation.
    bool working_rebuild_pending = false;
    bool stroke_in_progress = false;
    // The tool to go back to when a stroke made with the opposite tool ends.
    QString tool_before_stroke;
    std::unique_ptr<SkinBrushEngine> brush_engine;
};
