#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/B3StageBarrier.h"
#include "FaceRetouch/Engine/BaseB3ModeEditor.h"
#include "FaceRetouch/Retouch/B3EyeWhitenRecord.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Maths/ZVector.h"

class B3ColourModel;
class B3HairTexture;
class B3ModeEditor;
class BaseB3ModeEditor;
class B3FaceModel;
class BeautifyThread;
class B3MaskBrush;
class B3RetouchWorkspace;
class B3SkinTexture;
class B3TextureOverlay;
class B3ToneTable;
class HairSwatchSet;
class MakeupGroupList;
class MarkupData;
class ZFilePath;
class ZGeneralPixelMap;
class ZICC;
class ZLoadBalancer;
class ZString;
class ZbData;
class ZPixelMapPyramid;
class QString;
class QStringList;
class RadialTint;
struct B3RenderFrame;
struct TileResampleRequest;

// The face retouching engine of one face: the photograph, the face's markup and the
// three full-size masks that limit its effects (0 skin, 1 hair, 2 full). The masks are
// the layers the user paints with the brush; the engine keeps the pixels a pending
// stroke replaced, so that the face editor can take them over into an undo command and
// exchange them back and forth later.
//
// Mask rectangles and brush points are in the masks' own pixel coordinates.
//
// Every operation runs on the face editor's thread; nothing here locks. A render is the
// four passes of BaseB3ModeEditor (render_stage drives them): prepare_pass on the
// driver's thread, render_pass on the workers, each on its own rows, then commit_pass.
class Beautifier3 : public BaseB3ModeEditor
{
public:
    static constexpr int MASK_COUNT = 3;

    // With `multi_threaded` the engine may render on several workers; `with_mask_brush`
    // gives it the brush that paints its masks.
    Beautifier3(bool multi_threaded, bool with_mask_brush);
    ~Beautifier3() override;
    Beautifier3(const Beautifier3&) = delete;
    Beautifier3& operator=(const Beautifier3&) = delete;

    // ---- photograph and face ------------------------------------------------------
    // Takes the photograph (shared, not copied here) and its colour profile (null: none),
    // which the colour model's presets follow. The masks follow its depth, 8-bit for a
    // BGRA8 photograph and 16-bit otherwise; masks of another size are freed. The next
    // compute_masks computes them again and the next render restarts from the beginning.
    void set_source_image(std::shared_ptr<ZGeneralPixelMap> map, std::shared_ptr<ZICC> profile = nullptr);
    const std::shared_ptr<ZGeneralPixelMap>& inq_source_image() const { return source; }
    // No render is running (any thread may ask).
    bool is_idle() const { return busy.load() == 0; }
    // The face's markup (never null).
    MarkupData* inq_markup_data() { return markup.get(); }
    // The face's size unit: the distance between the points "##00489" and "##00345"
    // divided by 25; 0 while either point is missing.
    double inq_scale_unit() const;

    // ---- face kind and face model ---------------------------------------------------
    // Installs the face kind: its model (read once per process from the data folder) gives
    // the face model its tables, mesh and markup (visibility from the model), every
    // applied setting goes back to "never rendered" and the next render restarts from the
    // beginning. The colour model, when there is one, takes the kind's colour model under
    // `colour_key`; without that file the colour model is off for this face (reported
    // once). A missing or unreadable face-kind model throws the reader's ZFileException
    // (code 0 missing, 3 corrupt) to the caller and changes nothing.
    void set_face(const B3FaceKind& kind, const ZString& colour_key);
    // The same with a model the caller already holds; nothing for a null model.
    void install_face(const B3FaceKind& kind, std::shared_ptr<ZbData> model, const ZString& colour_key);
    // The installed face-kind model (null before set_face).
    const std::shared_ptr<ZbData>& inq_face_data() const { return face_data; }
    // Whether a face was installed, and whether it is seen from the right (poses 3 and 4).
    bool is_face_installed() const { return face_installed != 0; }
    bool is_mirrored_face() const { return mirrored_face != 0; }
    // Every applied setting back to "never rendered" (-999; 197 .. 201 to 0): the next
    // comparison finds every other value changed. Restarts from the beginning.
    void reset_settings();
    // The kind of the face (an adult female seen from the front until set).
    const B3FaceKind& inq_face_kind() const { return face_kind; }
    void set_face_kind(const B3FaceKind& kind) { face_kind = kind; }
    // Whether the face-kind models (the shape priors of the skin and hair mattes) are used;
    // on from construction.
    bool inq_face_kind_models_enabled() const { return face_kind_models_enabled; }
    void set_face_kind_models_enabled(bool enabled) { face_kind_models_enabled = enabled; }
    // The pyramid of the output image (the photograph, see inq_output_image), made on first
    // use; null without a photograph. A new photograph drops it.
    ZPixelMapPyramid* inq_pyramid();
    // The engine's model of its face (empty until a face kind's tables and markup are given).
    B3FaceModel& inq_face_model() { return *face_model; }

    // ---- iris regions -------------------------------------------------------------
    static constexpr int IRIS_REGION_COUNT = 4;
    // Iris region `index` for the face editor to fill: 0 for the first eye, 1 for the
    // second, in photograph coordinates; 2 and 3 the same eyes at the working level. Null
    // for any other index. As the irises may change, the eye-whitening measurements are
    // forgotten and prepared contact lenses are dropped (the render then restarts at 4).
    B3EllipseRegion* inq_region(int index);
    // The same for reading only, without those effects.
    const B3EllipseRegion* inq_region(int index) const;

    // ---- masks ------------------------------------------------------------------
    // Three full-size one-channel masks limit the effects: 0 skin (weights 0 .. 127, or
    // 0 .. 32767 for 16 bits; spots marked above), 1 hair, 2 full (every pixel at the
    // top). Each is absent, or 8-bit for a BGRA8 photograph and 16-bit otherwise. A mask
    // counts as changed from its creation or edit until the render has resampled it.
    static constexpr int MASK_SKIN = 1;
    static constexpr int MASK_HAIR = 2;
    static constexpr int MASK_FULL = 4;
    // Mask `index` (0-2), or null.
    ZGeneralPixelMap* inq_image(int index) const;
    // Computes the masks of `which` (MASK_SKIN | MASK_HAIR | MASK_FULL) when they were
    // computed for another photograph, or with `force`: skin and hair through the
    // program's skin and hair finder (hair only while hair features are enabled; with the
    // face's features off the hair mask is 0 and the first swatch is taken, else the
    // nearest), full filled. Without a finder the skin and hair masks stay absent and
    // this is reported once as a program error. A finder's vision error is thrown as a
    // ZProgramErrorException with its message; the masks freed before stay freed.
    // Restarts at 1. Nothing without a photograph.
    void compute_masks(bool force, int which);
    // Frees the masks of `which` (the brush lets them go); they become not valid.
    void free_masks(int which);
    // Frees every mask and allocates masks 0 and 1 at the photograph's size and mask
    // type, pixels not set (the caller fills them); both marked changed and not valid.
    // Nothing without a photograph.
    void create_blank_masks();
    bool is_mask_changed(int index) const;
    // The render clears a mask's changed flag once it has resampled it.
    void clear_mask_changed(int index);
    // Whether the mask holds a computed or accepted state, and whether it is absent or 0
    // everywhere (as last tested).
    bool is_mask_valid(int index) const;
    bool is_mask_empty(int index) const;
    // Sets the valid flag and tests the mask for emptiness again.
    void set_mask_valid(int index, bool valid);
    // The masks belong to the photograph the engine holds now.
    void mark_masks_current();
    // Tests the mask for emptiness again; a non-empty skin mask asks for a refit of the
    // colour model, a non-empty hair mask bounds the face model's hair.
    void update_mask_state(int index);
    // With a non-empty skin mask, the next render refits the colour model (restart at 1).
    void request_colour_refit();
    // Skin and hair masks computed when due, then the refit and the hair boundary.
    void refresh_masks();
    // The skin spot level: -1 off; 0 and above mark the spots darker than their ring by
    // that many levels in the skin mask (raising it first takes the earlier marks off).
    // Restarts at 1. Nothing without a skin mask.
    void set_skin_level(int level);
    int inq_skin_level() const { return skin_level; }
    // The face's features (eyes, mouth) are retouched and its hair found; on at
    // construction.
    bool inq_face_features() const { return face_features != 0; }
    // Set by an edit of the masks, cleared when the masks are computed.
    bool is_hair_swatch_pending() const { return hair_swatch_pending != 0; }

    // ---- brush editing --------------------------------------------------------------
    // The masks are painted with the engine's mask brush (an engine made without one
    // paints nothing). Points come in the picture the user sees (the reshaped face) and
    // are carried back to the photograph through the face mesh; changed rectangles are
    // carried forward again.
    //
    // Starts editing mask `index` (0 skin, 1 hair while hair features are enabled): the
    // mask is computed first when absent; without a finder an absent mask starts at 0 so
    // that it can be painted by hand. The brush starts afresh on it. False, changing
    // nothing, when the mask cannot be edited.
    bool begin_mask_edit(int index);
    // Paints through `points` on mask `index` with a brush of `radius` pixels: `value`
    // non-zero adds, 0 erases; `opacity` is a fraction, `hardness` in pixels and
    // `follow_edges` makes the dabs stop at the photograph's colour edges. The first call
    // after end_stroke begins a stroke with these settings; later calls continue it.
    // Painting another mask than the one edited last starts the brush afresh.
    void brush_paint(int index, const std::vector<ZDoublePoint>& points, double radius, double value,
                     double opacity, double hardness, bool follow_edges);
    // Continues the running stroke on the edited mask through `points`; `rect` receives
    // the rectangle it changed. True when something changed.
    bool brush_stroke(const std::vector<ZDoublePoint>& points, ZIntRect& rect);
    // While set, the brush keeps the colours it learned at the start of the stroke;
    // otherwise every stroke's first dab learns the colours under it.
    void set_brush_keeps_colours(bool on) { brush_keeps_colours = on ? 1 : 0; }
    // Closes the stroke: the next paint begins a new one.
    void end_stroke();
    // Takes over the strokes since the last take-over: `pixels` becomes a new map holding
    // what they replaced, `rect` the rectangle they changed and `index` the edited mask.
    // With nothing painted `pixels` is null. The strokes then count as the state the next
    // stroke starts from.
    void save_mask_region(std::unique_ptr<ZGeneralPixelMap>& pixels, ZIntRect& rect, int& index);
    // Exchanges `pixels` with mask `index` inside `rect` (its own inverse, so the same
    // call undoes and redoes) and marks the region for re-rendering. Nothing for a null
    // map, an absent mask or a rectangle that is not the map's size inside the mask.
    void restore_mask_region(ZGeneralPixelMap* pixels, const ZIntRect& rect, int index);
    // Ends the mask edit, the edited mask accepted as a whole; false when none runs.
    bool end_mask_edit();
    // Marks a rectangle of a mask changed and pending re-rendering.
    void mark_mask_region(int index, const ZIntRect& rect);
    // Refreshes the area of the brush's strokes grown on every side by ceil(0.4 x the
    // scale unit), the reach of the effects' feathering around painted pixels.
    void update_brush_preview();

    // ---- settings, switches and shape ------------------------------------------------
    static constexpr int SETTING_COUNT = 360;
    static constexpr int SWITCH_COUNT = 12;
    // Settings s0 .. s359 as last given, and as the last committed render used them (-999
    // for a value never rendered; 197 .. 201 start at 0). Out-of-range indexes read 0.
    double inq_setting(int index) const;
    double inq_applied_setting(int index) const;
    // Stores one value as it stands; what a change restarts is decided by the render.
    void set_setting_value(int index, double value);
    void set_applied_setting_value(int index, double value);
    // Feature switch `index` (0 .. 11); all on at construction but 5, and 4 follows the
    // program-wide hair flag.
    bool inq_switch(int index) const;
    void set_switch_value(int index, bool on);
    // Switch `index` as the last committed render used it (all off at construction).
    bool inq_applied_switch(int index) const;
    // The reshaping flag handed to the face model's shape fit; a change restarts the
    // render at stage 0 without marking effect work.
    void set_shape_flag(bool on);
    bool inq_shape_flag() const { return shape_flag != 0; }
    // Whether the last shape fit reshaped the face.
    bool is_face_reshaped() const { return face_reshaped != 0; }
    // Runs the face model's shape fit with settings 0 .. 24, switch 0 and the shape flag;
    // `quick_basis` takes the quick pose basis.
    void fit_face_shape(bool quick_basis);

    // ---- change detection -----------------------------------------------------------
    // Render stages run in order 0 .. 7; a change lowers the first stage the next render
    // reruns. Shape changes (settings 0 .. 24, switch 0, the shape flag, a new photograph
    // or face) restart at 0 without marking effect work, so that an interactive render may
    // show the shape preview; every other change also marks the engine dirty.
    //
    // Takes all 360 values and finds where the next render restarts. An array of another
    // length is reported as a program error and changes nothing.
    void set_settings(const std::vector<double>& values);
    // Compares every setting with the value the last committed render used (a NaN always
    // differs): 0 .. 24 restart at 0 and mark the masks changed; 25 .. 104 at 3; 105 at 2
    // and asks for a refit of the colour model, the only step that reads it; 106 .. 196 at
    // 4 (155 counts only while inq_count_setting_155 is non-zero); 197 .. 202 at 2;
    // 203 .. 359 at 5. A change of 151 or 152 drops the prepared contact lenses.
    void detect_setting_changes();
    // Turns feature switch `index` on or off. Switches 4 and 5 are refused while the
    // program-wide hair flag is off; an unchanged value does nothing unless `force`.
    // Switch 0 restarts at 0 (the masks changed, not dirty); 8 at 4; 1 .. 7 at 3; 9 .. 11
    // are only stored.
    void set_switch(int index, bool on, bool force);
    // Red-eye correction wanted; restarts at 4.
    void set_red_eye(bool on);
    bool inq_red_eye() const { return red_eye != 0; }
    // The colour-match gains of channels 0, 1, 2 that the face editor takes from its
    // background for the look (1, 1, 1: no colour match). Only stored.
    void set_color_match_gains(double g0, double g1, double g2)
    {
        color_match_gains[0] = g0;
        color_match_gains[1] = g1;
        color_match_gains[2] = g2;
    }
    double inq_color_match_gain(int channel) const { return channel >= 0 && channel < 3 ? color_match_gains[channel] : 1.0; }
    // Whether a difference in setting 155 counts as a change (0 at construction: it does
    // not). Set by the face editor.
    int inq_count_setting_155() const { return count_setting_155; }
    void set_count_setting_155(int value) { count_setting_155 = value; }
    // Set by a change of setting 105: the next render refits the colour model. The render
    // clears it once it has refitted.
    bool is_refit_requested() const { return refit_requested != 0; }
    void clear_refit_request() { refit_requested = 0; }
    // The hair-texture state that switch 5 resets to 0.
    int inq_hair_texture_state() const { return hair_texture_state; }
    // Marks all three masks changed.
    void mark_all_masks_changed();
    // Restart at stage 0, or at stage 4, without marking effect work.
    void restart_from_shape();
    void restart_from_stage_4();
    // The face's markup moved: restart at 0 with all masks changed, both teeth white points
    // forgotten, and dirty unless `keep_clean`.
    void invalidate_markup(bool keep_clean);
    // The first stage of the next render (0 .. 7; commit sets it to the stage the render
    // ended at) and whether effect work is pending.
    void set_restart_stage(int stage) { restart_stage = stage; }
    void set_dirty(bool on) { dirty = on ? 1 : 0; }

    // ---- option lists ------------------------------------------------------------------
    static constexpr int OPTION_TYPE_COUNT = 15;
    // The names of option type `type`: 0 the colour model's presets, 10 the face shapes of
    // the blush overlay ("Heart", "Oval", "Round", "Square"), 13 the contour overlay's
    // ("Dimension", "Extreme Dimension", "Flat"), 14 the shine overlay's ("Grease"); 1 .. 9,
    // 11 and 12 the makeup groups' lists (empty before a makeup folder). Empty for any other
    // type.
    QStringList inq_option_names(int type) const;
    // The current name of option type `type`; empty for a type without one.
    QString inq_option_name(int type) const;
    // Selects a name: for 10, 13 and 14 only a name of the type's list (the overlay takes
    // it, restart at 4); 0 goes to the colour model (restart at 4); the makeup types restart
    // at 5 once there are makeup groups. Anything else changes nothing.
    void set_option_by_name(int type, const QString& name);
    // ---- makeup --------------------------------------------------------------------
    // Points the nine makeup groups at a makeup folder (a pose folder; `frontal` for the
    // frontal one), creating them on first use, and measures the photograph's black level
    // for them. Without the folder the groups offer only "none" (reported once) and paint
    // nothing. Option types 1 .. 9 are the looks of group type - 1, 11 and 12 the upper
    // and lower eye-shadow masks.
    void set_makeup_folder(const ZFilePath& folder, bool frontal);
    // The makeup groups (null before the first makeup folder).
    MakeupGroupList* inq_makeup_groups() { return makeup_groups.get(); }

    // Forgets the masks' source, the eye data and the iris sizes; the overlays go back to
    // "Dimension", "Oval", "Highlighter", "Grease", each to be rebuilt. With `full` also the
    // two option states.
    void reset_options(bool full);
    // Both eye-whitening records zeroed, both teeth white points not measured.
    void reset_eye_data();
    const B3EyeWhitenRecord& inq_eye_whiten_record(int eye) const { return eye_whiten[eye != 0 ? 1 : 0]; }
    // Teeth white points: the first word -1 means not measured.
    const int64_t* inq_teeth_white_point() const { return teeth_white_point; }
    const int64_t* inq_teeth_white_level() const { return teeth_white_level; }
    void set_teeth_white_point(const int64_t point[4], const int64_t level[2]);

    // Where P lies between segment A (a0-a1) and segment B (b0-b1): with Q1 and Q2 the
    // points of A and B nearest to P and v running from -1 at Q1 to +1 at Q2 along Q1-Q2,
    // 0 for |v| < 0.4, the sign of v below 1.35 and twice the sign beyond; without
    // `allow_two` the result is clamped to -1 .. 1.
    static int classify_between_segments(const ZDoublePoint& a0, const ZDoublePoint& a1, const ZDoublePoint& b0,
                                         const ZDoublePoint& b1, const ZDoublePoint& p, bool allow_two);

    // ---- hair swatches --------------------------------------------------------------
    // Selects hair swatch `index` (clamped to the swatches there are) and builds the hair
    // colour table that maps the hair's colours (under the hair mask, when there is one) onto
    // the swatch's; restarts at 4. Nothing without swatches or a photograph.
    void select_hair_swatch(int index);
    // While hair features are enabled, selects the swatch whose colours are nearest to the
    // hair's (the first on ties).
    void auto_select_hair_swatch();
    int inq_hair_swatch() const { return hair_swatch; }
    const std::vector<uint16_t>& inq_hair_colour_table() const { return hair_colour_table; }
    // The swatch list the engine selects from: the program's (loaded from the "HairTextures"
    // folder by set_resource_folders) unless another is given.
    void use_hair_swatch_set(HairSwatchSet& set) { hair_swatches = &set; }

    // ---- mode editors ----------------------------------------------------------------
    // The hair texture look, the engine's editor 1 (see set_editor), which takes every
    // settings array with switch 5 as its switch. While the current editor is 1, brush
    // changes of mask 1 go to the hair texture.
    B3HairTexture& inq_hair_texture() { return *hair_texture; }

    // ---- mode editing ----------------------------------------------------------------
    // A mode editor holds an effect painted over one region image: mask 1 (the hair mask)
    // for the hair texture (mode 1), mask 0 for any other mode. While its mode is current
    // render_region renders the editor's stage, the effect over the engine's retouching of
    // the photograph (the working copy); outside its mode the editor's result is part of
    // the output image, the photograph the engine's own stage retouches. Results of several
    // editors stack in ascending mode order.
    //
    // The output image: the base of inq_pyramid. It is the photograph itself until a mode
    // is entered or an editor's result is applied, then a copy of it the engine owns (a
    // new photograph makes it the photograph again).
    ZGeneralPixelMap* inq_output_image();
    // Makes `mode` current: the output image becomes the opaque photograph, the working
    // copy the engine's retouching of all of it with the other editors' results (each that
    // has an effect is marked for re-application), and the mode's editor computes its
    // effect from the working copy and the region pass of `region_index`. Nothing for the
    // current mode, a mode without an editor, or without a photograph. Running out of
    // memory frees the working copy, the scratch image and the editor's work and passes
    // std::bad_alloc on; the current mode stays as it was.
    void enter_mode(int mode, int region_index);
    // Leaves the current mode: an editor with an effect (or marked for re-application)
    // renders its result over the photograph into the output image, from its cached work
    // unless the no-cache flag asks for it to be computed again; the other editors with an
    // effect are re-applied over it; the editor's work and the working copy are freed and
    // the next render of the engine restarts from the beginning. Nothing while no mode is
    // current.
    void leave_mode(int region_index);
    // Applies every editor marked for re-application (but the one of `skip_mode`) over
    // `region`, in ascending mode order, each reading `input` for its computation (a copy
    // of it; the working copy itself) and rendering into `output`; after the first, the
    // output is the input of the next. The output pyramid's reduced levels are then marked
    // not built and the engine's next render restarts from the beginning. False, nothing
    // touched, when no editor is marked.
    bool reapply_mode_editors(int skip_mode, const ZIntRect& region, ZGeneralPixelMap& input,
                              ZGeneralPixelMap& output);
    // One editor: computed from `input` and the region image of `region_index` when it has
    // no cached work, rendered over `region` into `output`, then its work freed.
    void apply_mode_editor(int region_index, const ZIntRect& region, int mode, ZGeneralPixelMap& input,
                           ZGeneralPixelMap& output);
    // Renders an editor's stage at `level` (bands allowed, default cap, caches freed),
    // first bringing the editor back to its smoothing step while the level-cap or the
    // editor-pass flag is set.
    void apply_mode_editor_stage(int mode, const ZIntRect& area, const ZIntRect& view, int level,
                                 ZGeneralPixelMap& target);
    // true: enter_mode(1, 1); false: leave_mode(1).
    void set_hair_mode(bool on);
    // leave_mode(1) while mode 1 is current; nothing otherwise.
    void leave_hair_mode();
    // Whether any registered editor is marked for re-application.
    bool is_mode_editor_active() const;
    static bool is_hair_mode(int mode) { return mode == 1; }
    // The last step of leaving a mode: the engine's next render restarts from the
    // beginning (the output image it retouches holds the editor's result now).
    void finish_mode_exit();
    // The working copy while a mode is current (null otherwise) and scratch image `slot`
    // (0 .. 2; null outside enter_mode).
    const ZGeneralPixelMap* inq_working_copy() const { return working_copy.get(); }
    const ZGeneralPixelMap* inq_scratch_image(int slot) const;
    // Fills `scratch` (a one-channel map of the region image's type) for an editor:
    // cleared, then region image `index` drawn over `region` as the engine's render sees
    // it, through the face mesh while the face is reshaped. `refresh_mesh` rebuilds the
    // face's mesh points first. A missing region image leaves the scratch clear.
    void render_region_pass(int index, ZGeneralPixelMap& scratch, const ZIntRect& region, bool refresh_mesh);
    // Editor flags, set by the face editor. Level cap and editor pass: an editor is
    // brought back to its smoothing step before it is applied (entering a mode clears the
    // editor-pass flag). No cache: leaving a mode computes the editor's work again instead
    // of using its cache (cleared when a mode is left). Mesh refresh: with the no-cache
    // flag, the region pass at mode entry rebuilds the face's mesh first. All off at
    // construction.
    void set_level_cap_flag(bool on) { level_cap_flag = on ? 1 : 0; }
    void set_editor_pass_flag(bool on) { editor_pass_flag = on ? 1 : 0; }
    void set_no_cache_flag(bool on) { no_cache_flag = on ? 1 : 0; }
    void set_mesh_refresh_flag(bool on) { mesh_refresh_flag = on ? 1 : 0; }
    bool inq_level_cap_flag() const { return level_cap_flag != 0; }
    bool inq_editor_pass_flag() const { return editor_pass_flag != 0; }
    bool inq_no_cache_flag() const { return no_cache_flag != 0; }
    bool inq_mesh_refresh_flag() const { return mesh_refresh_flag != 0; }
    // The option the engine's brush strokes are painted with; off at construction.
    void set_brush_option(bool on) { brush_option = on ? 1 : 0; }
    bool inq_brush_option() const { return brush_option != 0; }

    // ---- render workers --------------------------------------------------------------
    // The number of workers a render uses: physical cores for a multi-threaded engine,
    // else 1. With at least two there are as many worker threads and one load balancer per
    // editor (0 the engine, 1 the hair texture); with one, neither: the driver renders on
    // its own thread.
    int inq_worker_count() const { return worker_count; }
    // Sets the worker count (clamped to 1 .. 64) and rebuilds the workers and balancers.
    // Only between renders.
    void set_worker_count(int count);
    BeautifyThread* inq_worker(int index) const;
    ZLoadBalancer* inq_balancer(int editor) const;
    B3StageBarrier& inq_barrier() { return barrier; }

    // ---- resources ----------------------------------------------------------------
    // The folder of the engine's pictures: "CatchLights" and "ContactLens" under it, the
    // skin texture "SkinTextures/Img0087.jpg" (without it the skin texture stages do
    // nothing, reported once) and the colour model on its "data" folder.
    void set_resource_folders(const ZFilePath& root);
    const ZFilePath& inq_resource_root() const;
    const ZFilePath& inq_catch_light_folder() const;
    const ZFilePath& inq_contact_lens_folder() const;
    // The folder of the looks' pictures (the makeup overlays' ".jpg" files); empty
    // until set.
    void set_looks_folder(const ZFilePath& folder);
    const ZFilePath& inq_looks_folder() const;
    // Loads the skin texture `name` (a bare file name) from the "SkinTextures" folder and
    // restarts at 3; false, changing nothing, for another name or a missing file.
    bool set_skin_texture(const QString& name);
    // The colour model (null until set_resource_folders or set_colour_model).
    B3ColourModel* inq_colour_model() { return colour_model.get(); }
    void set_colour_model(std::unique_ptr<B3ColourModel> model);
    // The colour model's mean skin colour, channel `index` (0 blue, 1 green, 2 red),
    // truncated; 127 without a colour model or for another index.
    int inq_skin_colour(int index) const;
    // Colour balance factors for blue, green, red, handed to the colour model.
    void set_colour_balance(double a, double b, double c);
    // The colour each mask is shown in while edited (RGBA, red in the high byte); masks
    // 0 .. 2 start with DEFAULT_MASK_COLOUR. Other indexes read DEFAULT_MASK_COLOUR.
    static constexpr uint32_t DEFAULT_MASK_COLOUR = 0xFF000080u;
    void set_mask_colour(int index, uint32_t rgba);
    uint32_t inq_mask_colour(int index) const;

    // ---- owned effect objects --------------------------------------------------------
    static constexpr int OVERLAY_COUNT = 4;
    // The tone stretch's gains, the skin texture, the texture overlays (0 contour
    // "Dimension", 1 face-shape blush "Oval", 2 "Highlighter", 3 shine "Grease" until the
    // options change them) and, for an engine made with it, the mask brush (null
    // otherwise; its guide is the photograph).
    B3ToneTable& inq_tone_table() { return *tone_table; }
    B3SkinTexture& inq_skin_texture() { return *skin_texture; }
    B3TextureOverlay* inq_texture_overlay(int index);
    B3MaskBrush* inq_mask_brush() { return mask_brush.get(); }

    // ---- pixel drivers --------------------------------------------------------------
    // The workspace every pixel driver of this engine's render receives.
    B3RetouchWorkspace& inq_workspace() { return *workspace; }
    // The shine-and-shadow brightening (settings 165 .. 176) of `area` of the image, moved
    // by minus the corner of `tile`, through the workspace's cached brightening: nothing
    // while switch 7 is off or all twelve settings are 0; the cached curves are rebuilt
    // when a setting differs from its applied value. `worker` is the calling worker.
    void apply_brighten_settings(ZGeneralPixelMap& image, const ZIntRect& area, const ZIntRect& tile, int worker);

    // ---- render bands -------------------------------------------------------------
    // The rectangles of one render band (see compute_band_rects).
    struct BandRects
    {
        ZIntRect inner;                  // the band
        ZIntRect clipped;                // the part of it to render
        ZIntRect outer;                  // the band grown by the margin
        ZIntRect clipped_outer;          // the clipped part grown by the margin (see below)
        ZIntRect source_outer;           // where `outer` comes from in the photograph
        ZIntRect source_clipped_outer;   // where `clipped_outer` comes from
        ZIntRect inner_local;            // `inner` relative to the corner of `outer`
        ZIntRect clipped_local;          // `clipped` relative to the corner of `outer`
    };
    // The rectangles of band `band_index` of `band_count`, from the band and the clip (an
    // empty clip renders the whole band), in photograph pixels: the margin m =
    // ceil(margin_a x margin_b) grows both; the clipped band keeps no margin on a side
    // that joins another band. Source rectangles are found through the face mesh (from the
    // reshaped face back to the photograph). Everything is clipped to the photograph, then
    // shifted down to `level`.
    void compute_band_rects(const ZIntRect& band, const ZIntRect& clip, BandRects& out, double margin_a,
                            double margin_b, int level, int band_index, int band_count) const;

    // ---- catch-light and contact-lens pictures ---------------------------------------
    // Stores the path and reads the picture when the path names a file; a missing file
    // leaves no picture (its effect is skipped). The render restarts at stage 4.
    void set_catch_light_image(const ZFilePath& path);
    void set_contact_lens_image(const ZFilePath& path);
    const ZGeneralPixelMap* inq_catch_light_picture() const { return catch_light_picture.get(); }
    const ZGeneralPixelMap* inq_contact_lens_picture() const { return contact_lens_picture.get(); }
    const ZGeneralPixelMap* inq_catch_light_image() const { return catch_light_image.get(); }
    const ZGeneralPixelMap* inq_contact_lens_image(int eye) const;
    // The catch light for both eyes: a clear BGRA8 image as wide as the wider and as high
    // as the higher eye rectangle, the picture drawn into its centred square.
    void prepare_catch_light(const ZIntRect eye_rects[2]);
    // Per eye a clear BGRA8 image of its rectangle with the lens picture drawn over the
    // working iris region (region 2 + eye), grown by size x 0.2 + 1.1.
    void prepare_contact_lenses(const ZIntRect eye_rects[2], double size0, double size1);

    // ---- render bookkeeping ---------------------------------------------------------
    int inq_edited_mask() const { return edited_mask; }
    int inq_restart_stage() const { return restart_stage; }
    bool is_dirty() const { return dirty != 0; }
    // The region changed by brush edits since the last render.
    const ZIntRect& inq_dirty_rect() const { return dirty_rect; }


    // ---- rendering ------------------------------------------------------------------
    // Rectangles are in photograph pixels; level n renders at 1/2^n of the photograph's
    // size (every rectangle taken there with ZIntRect::shift_down). The target covers the
    // view at the level (its pixel (0, 0) is the view's corner); `area` is the part of the
    // view to render (empty: all of it). Mode 0 renders everything; mode 1 (interactive)
    // shows the reshaped previous result while only the shape changed; mode 2 skips the
    // costly skin steps.
    static constexpr int LEVEL_IMAGE_COUNT = 53;
    static constexpr int FEATURE_RECT_COUNT = 17;
    static constexpr int64_t BAND_PIXEL_LIMIT = 20000000;

    // Gets a render ready on the driver's thread: the shape fit, the colour model's refit
    // when asked for (which clears the request), the skin texture, the overlays, the
    // working rectangles, the feature rectangles, the eye measurements and the level
    // images. `prepared` is 1 when the skin texture was rebuilt. Arms the barrier with the
    // worker count (the driver disarms it first).
    void prepare_pass(const ZIntRect& area, ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode,
                      double margin_factor, uint8_t& prepared, int worker_count) override;
    // Renders the rows of `band` (a strip of the area) on worker `worker_index` of
    // `worker_count`; every worker of one render passes the same waits at the barrier.
    void render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode,
                     double margin_factor, uint8_t prepared, int worker_index, int worker_count) override;
    // Cancels the barrier: the other workers abandon the render.
    void abandon_pass() override;
    // Records what the render used (settings, switches, view, level, depth) and where
    // the next render restarts; a mode-1 render that only showed the shape preview
    // records nothing.
    void commit_pass(ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode) override;
    // Frees the level images and the prepared eye pictures; the next render rebuilds them.
    void release_caches() override;

    // The render driver: renders stage `stage` (0 the engine, otherwise the mode editor
    // registered under that mode) into the target, which covers `view` at `level` (its
    // pixel (0, 0) is the view's corner). `area` is the part of the view the stage renders
    // (empty: all of it). When the area holds more than `cap` pixels at the level (-1, 0
    // or a cap above BAND_PIXEL_LIMIT mean BAND_PIXEL_LIMIT; counted in 64 bits) and
    // `allow_bands`, the view is cut into n = pixels / cap + 1 horizontal bands, each one
    // pass into the part of the target under it. The stage commits once after its passes;
    // `finish` then frees its caches. After bands the next render restarts from the
    // beginning. Returns the number of passes (1 without a split, 0 when nothing was
    // rendered: no such stage, an empty view, a target without pixels, or a pass that
    // failed, which commits nothing).
    int render_stage(int stage, ZGeneralPixelMap* target, const ZIntRect& area, const ZIntRect& view, int level,
                     bool finish, int mode, bool allow_bands, double margin_factor, int64_t cap = -1);
    // One pass of stage `stage`: prepare_pass, then render_pass over the rows of the area,
    // on this thread with fewer than two workers, otherwise row k * h / n up to
    // (k + 1) * h / n (h the area's height at the level) on worker k of n, all workers at
    // once; returns when every worker has finished. No commit. False when there is no
    // such stage (reported once), and false when a worker failed to start or its
    // render_pass threw: the failure is reported ("Beautifier3::run_stage_pass -- ..."),
    // the other workers were let go at the barrier, and the next render restarts from the
    // beginning.
    bool run_stage_pass(int stage, ZGeneralPixelMap* target, const ZIntRect& area, const ZIntRect& view,
                        int level, int mode, double margin_factor);
    // Renders the current mode's stage for `region` into the target, which covers the
    // region at `level` (its pixel (0, 0) is the region's corner). The region is clipped to
    // the photograph, then to what the target can hold (width and height x 2^level), and
    // comes back clipped. With no mode current, the mode editors whose results changed are
    // applied to the output image first. The stage renders the stored render region when
    // one is set (see set_render_region), else the clipped region. `finish` frees the
    // stage's caches afterwards; `mode`, `allow_bands`, `margin_factor` and `cap` are handed
    // to render_stage. Returns render_stage's pass count; 0, the target untouched, without
    // a photograph or when nothing of the region is left after clipping.
    int render_region(ZGeneralPixelMap* target, ZIntRect& region, int level, bool finish, int mode,
                      bool allow_bands, double margin_factor, int64_t cap = -1);
    // The rectangle (photograph pixels) render_region renders instead of the requested
    // region while it is not empty; empty at construction.
    void set_render_region(const ZIntRect& rect) { render_rect = rect; }
    const ZIntRect& inq_render_region() const { return render_rect; }
    // The level's feature rectangles: from the face model's current points, shifted down to
    // the level, clipped to the level's image (the unclipped ones) and to the area (both at
    // the level). Clipping to the image, not the view, keeps a feature whole in a render of
    // part of the photograph. Rectangles 0 .. 5 the feature crops (eyes' regions, brows,
    // nose, lips), 6 .. 16 the feature masks.
    void compute_feature_rects(int level, const ZIntRect& bounds_at_level, const ZIntRect& area_at_level);
    const ZIntRect& inq_feature_rect(int index) const { return feature_rects[index]; }
    const ZIntRect& inq_feature_rect_unclipped(int index) const { return feature_rects_unclipped[index]; }
    // Level image `slot` (0 .. 52), or null.
    const ZGeneralPixelMap* inq_level_image(int slot) const;
    // The stage the last render ended at (6, or 7 while a mask is shown).
    int inq_end_stage() const { return end_stage; }
    // The mode editors, by mode (not owned): each is also the render stage of its mode
    // (stage 0 is the engine itself). The constructor registers the hair texture under
    // mode 1. A null editor unregisters the mode; mode 0 cannot be given an editor.
    void set_editor(int mode, B3ModeEditor* editor);
    B3ModeEditor* inq_editor(int mode) const;
    // The current mode (0: none), which is also the stage render_region renders. Modes
    // are entered and left with enter_mode and leave_mode; set_current_editor only
    // switches the stage, for callers that drive an editor themselves.
    int inq_current_editor() const { return current_editor; }
    void set_current_editor(int index) { current_editor = index; }
    // The face's region in the photograph (empty: the whole photograph), used by the dark
    // tint of switch 7 and settings 351 .. 359.
    void set_face_rect(const ZIntRect& rect) { face_rect = rect; }
    const ZIntRect& inq_face_rect() const { return face_rect; }
    // The part of the photograph a render of the face changes: the face rectangle grown
    // on every side by the working margin ceil(2 x margin_factor x the face's scale unit),
    // clipped to the photograph; empty without a source, a face rectangle or a scale.
    ZIntRect inq_face_region(double margin_factor) const;
    // The face's features (eyes, mouth) are retouched; on at construction.
    void set_face_features(bool on) { face_features = on ? 1 : 0; }
    // A mask is shown over the render in its colour while it is edited (the edited mask).
    void set_mask_editing(bool on) { mask_editing = on ? 1 : 0; }
    bool is_mask_editing() const { return mask_editing != 0; }
    void set_edited_mask(int index) { edited_mask = index; }
    // How many pixels an eye's edge spans, measured once per face (-1 before).
    int inq_eye_edge_width() const { return eye_edge_width; }
    // ---- values kept for the face editor ---------------------------------------------
    // Plain values the face editor moves between its faces and the engine; the renders
    // read none of them but the texture index. The face's "SP" texture index (-1 or any
    // negative value: none); a change restarts at 3.
    int32_t inq_sp_value() const { return sp_value; }
    void set_sp_value(int32_t value);
    // The face's "MH" value, its "SM" flag and the engine's copy of its found flag.
    int32_t inq_mh_value() const { return mh_value; }
    void set_mh_value(int32_t value) { mh_value = value; }
    bool inq_sm_flag() const { return sm_flag != 0; }
    void set_sm_flag(bool on) { sm_flag = on ? 1 : 0; }
    bool inq_found_copy() const { return found_copy != 0; }
    void set_found_copy(bool on) { found_copy = on ? 1 : 0; }
    // The kind name of the face processor that made the last edit ("PHOTO").
    const ZString& inq_processor_kind() const;
    void set_processor_kind(const ZString& name);
    // The rectangle of the editing canvas the engine works on, in canvas coordinates.
    const ZIntRect& inq_region_of_interest() const { return region_of_interest; }
    void set_region_of_interest(const ZIntRect& rect) { region_of_interest = rect; }
    // The pass level the face editor asks for, and the level in force, which
    // apply_requested_level brings to the request held to 0 .. 4 (both 0 at construction).
    void set_requested_level(int level) { requested_level = level; }
    int inq_requested_level() const { return requested_level; }
    int inq_active_level() const { return active_level; }
    void apply_requested_level() { active_level = requested_level < 0 ? 0 : requested_level > 4 ? 4 : requested_level; }
    // The face editor's mode switch (0 off at construction).
    int32_t inq_editor_mode() const { return editor_mode; }
    void set_editor_mode(int32_t mode) { editor_mode = mode; }
    // The setting the face editor sets to 1 before the user paints a brush stroke.
    int32_t inq_brush_setting() const { return brush_setting; }
    void set_brush_setting(int32_t value) { brush_setting = value; }
    // The files of the present catch-light and contact-lens pictures as last given (empty
    // before).
    const ZFilePath& inq_catch_light_path() const;
    const ZFilePath& inq_contact_lens_path() const;
    // Working image (mask) `index` 0-2 replaced by an image the caller made (its size and
    // type the caller's); marked changed. Nothing for another index.
    void replace_image(int index, std::unique_ptr<ZGeneralPixelMap> image);
    // The caller has set working image `index`: it counts as valid and changed.
    void mark_image_set(int index);
    // Makes the working images of the bits of `mask` (1 image 0, 2 image 1, 4 image 2) from
    // the source: 0 and 1 are the skin and hair masks of compute_masks (`force` computes
    // them again, else only when they are not the source's) once the engine holds a face,
    // made blank where it finds nothing or before there is a face; 2 is full, made when
    // missing or with `force`. All at the source's size and mask type. Nothing without a
    // source.
    void rebuild_working_images(bool force, int mask);
    // Every working image to be made again: all marked changed, restart at 0.
    void mark_images_dirty();
    // The render starts again from stage 0.
    void restart() { lower_restart_stage(0); }

private:
    void lower_restart_stage(int stage);
    // Mode editing helpers (Beautifier3Modes.cpp): the output image made the engine's own
    // copy of the photograph; the stage of a mode; the image an editor computes from.
    ZGeneralPixelMap& own_output_image();
    BaseB3ModeEditor* inq_stage(int stage);
    std::shared_ptr<ZGeneralPixelMap> editor_input(ZGeneralPixelMap& input);
    const ZGeneralPixelMap& region_image_for(int index, std::unique_ptr<ZGeneralPixelMap>& blank);
    // The render's steps (Beautifier3Render.cpp, Beautifier3Stages.cpp).
    void prepare_level_images(const ZGeneralPixelMap& target);
    // The render's working rectangle at the level: `covered` grown by `margin`, cut to the
    // level's image, its top moved up to a row block's first row; the frame's origin is its
    // corner.
    void set_working_rect(const ZIntRect& covered, int margin, const ZIntRect& bounds_at_level);
    // The render starts again from stage 0 with every mask counted as changed.
    void restart_with_all_masks_changed();
    void prepare_eye_pictures();
    // Hands the makeup groups the face, the pose, the colours and the lash settings of this
    // render and loads the looks that changed.
    void prepare_makeup(int level, int mode);
    void render_shape_preview(const ZIntRect& band, ZGeneralPixelMap& target);
    void render_plain(const ZIntRect& band, ZGeneralPixelMap& target);
    void run_stages_band(const ZIntRect& band, ZGeneralPixelMap& target, int worker_index, uint8_t prepared);
    // The rectangle at the level that the mouth's steps read and write (empty when none
    // runs), and whether the lip-gap smudge runs.
    ZIntRect mouth_reach() const;
    bool lip_gap_on() const;
    // Prepares the makeup frames that wait for it over their whole rectangles at the level
    // and, with `refine`, refines the mouth looks that wait for it there.
    void prepare_makeup_frames(const TileResampleRequest& mesh, bool refine);
    // The reshaped photograph over `part` of the request's level, drawn whole from the
    // level into a map of its own with the pixel type and flags of `like`.
    ZGeneralPixelMap reshaped_level_part(const ZIntRect& part, const ZGeneralPixelMap& like,
                                         const TileResampleRequest& request);
    bool changed_setting(int index) const { return !(settings[index] == applied_settings[index]); }
    bool changed_switch(int index) const { return feature_switches[index] != applied_switches[index]; }
    // Mask helpers (Beautifier3Masks.cpp).
    void brush_let_go(int index);
    double face_unit() const;
    bool has_empty_pixels(int index) const;
    // Brush points from the picture the user sees (the reshaped face) to the photograph,
    // and changed rectangles back.
    std::vector<ZDoublePoint> to_photograph(const std::vector<ZDoublePoint>& points) const;
    ZIntRect to_view(const ZIntRect& rect) const;
    void free_contact_lens_images();
    void make_workers(int count);

    bool multi_threaded = false;
    bool with_mask_brush = false;
    std::shared_ptr<ZGeneralPixelMap> source;
    // Renders running (render_region).
    std::atomic<int> busy{0};
    std::shared_ptr<MarkupData> markup;
    B3FaceKind face_kind;
    bool face_kind_models_enabled = true;
    std::unique_ptr<ZPixelMapPyramid> pyramid;
    std::unique_ptr<B3FaceModel> face_model;
    std::unique_ptr<B3RetouchWorkspace> workspace;
    std::unique_ptr<B3ToneTable> tone_table;
    std::unique_ptr<B3SkinTexture> skin_texture;
    std::unique_ptr<B3TextureOverlay> overlays[OVERLAY_COUNT];
    std::unique_ptr<B3MaskBrush> mask_brush;
    std::unique_ptr<B3ColourModel> colour_model;
    std::unique_ptr<B3HairTexture> hair_texture;
    std::unique_ptr<MakeupGroupList> makeup_groups;
    std::shared_ptr<ZbData> face_data;
    std::unique_ptr<ZFilePath> folders[4];  // root, catch lights, contact lenses, skin textures
    std::map<int, uint32_t> mask_colours;
    HairSwatchSet* hair_swatches = nullptr;
    int hair_swatch = -1;
    int hair_colour_state = 0;
    std::vector<uint16_t> hair_colour_table;
    uint8_t face_installed = 0;
    uint8_t mirrored_face = 0;

    B3EllipseRegion iris_regions[IRIS_REGION_COUNT];
    double settings[SETTING_COUNT] = {};
    double applied_settings[SETTING_COUNT] = {};
    uint8_t feature_switches[SWITCH_COUNT] = {};
    uint8_t applied_switches[SWITCH_COUNT] = {};
    uint8_t shape_flag = 0;
    uint8_t red_eye = 0;
    double color_match_gains[3] = {1.0, 1.0, 1.0};
    uint8_t refit_requested = 0;
    int count_setting_155 = 0;
    int hair_texture_state = 0;
    int option_state[2] = {-1, -1};
    int eye_data_state = -1;
    B3EyeWhitenRecord eye_whiten[2];
    int64_t teeth_white_point[4] = {-1, 0, -1, 0};
    int64_t teeth_white_level[2] = {-1, 0};
    const ZGeneralPixelMap* masks_source = nullptr;
    uint8_t face_reshaped = 0;
    std::unique_ptr<ZGeneralPixelMap> catch_light_picture;
    std::unique_ptr<ZGeneralPixelMap> catch_light_image;
    std::unique_ptr<ZGeneralPixelMap> contact_lens_picture;
    std::unique_ptr<ZGeneralPixelMap> contact_lens_images[2];
    std::unique_ptr<ZGeneralPixelMap> masks[MASK_COUNT];
    uint8_t mask_changed[MASK_COUNT] = {1, 1, 1};
    uint8_t mask_valid[MASK_COUNT] = {0, 0, 0};
    uint8_t mask_empty[MASK_COUNT] = {1, 1, 1};
    // Mask computation and editing (Beautifier3Masks.cpp).
    int skin_level = -1;
    uint8_t hair_swatch_pending = 0;
    uint8_t mask_editing = 0;
    uint8_t face_features = 1;
    uint8_t brush_keeps_colours = 0;
    uint8_t skin_edit_state = 0;
    int skin_mask_state = 0;
    int hair_mask_state = 0;
    std::unique_ptr<ZFilePath> looks_folder;
    ZIntRect dirty_rect;
    int edited_mask = 0;
    int current_editor = 0;
    int restart_stage = 0;
    uint8_t dirty = 0;

    int worker_count = 1;
    // The OpenMP threads of the render's caller: what work done by one worker over the
    // whole area may use while the others wait. Set before the workers start.
    int whole_area_threads = 1;
    std::vector<std::unique_ptr<BeautifyThread>> workers;
    std::unique_ptr<ZLoadBalancer> balancers[2];
    B3StageBarrier barrier;


    // Render state: the level images kept between renders, the feature rectangles, what the
    // last commit recorded and the frame of the running render.
    std::unique_ptr<ZGeneralPixelMap> level_images[LEVEL_IMAGE_COUNT];
    ZGeneralPixelMap* running_target = nullptr;
    ZIntRect feature_rects[FEATURE_RECT_COUNT];
    ZIntRect feature_rects_unclipped[FEATURE_RECT_COUNT];
    ZIntPoint feature_origins[FEATURE_RECT_COUNT];
    ZIntRect eye_rects[2];
    ZIntRect eye_rects_photo[2];
    std::unique_ptr<B3RenderFrame> frame;
    std::unique_ptr<RadialTint> colour_lookup;
    // The mode editors by mode (ascending: the order of re-application).
    std::map<int, B3ModeEditor*> editors;
    // Mode editing: the output image (null while it is the photograph), the working copy
    // of the current mode, the scratch images of the region pass, the stored render
    // region and the editor flags.
    std::shared_ptr<ZGeneralPixelMap> output;
    std::shared_ptr<ZGeneralPixelMap> working_copy;
    std::unique_ptr<ZGeneralPixelMap> scratch_images[MASK_COUNT];
    ZIntRect render_rect;
    uint8_t level_cap_flag = 0;
    uint8_t editor_pass_flag = 0;
    uint8_t no_cache_flag = 0;
    uint8_t mesh_refresh_flag = 0;
    uint8_t brush_option = 0;
    ZIntRect face_rect;
    ZIntRect last_band;
    // The working rectangle (at the level) of the last committed render: the level images
    // are placed by it, so a render over another one starts afresh.
    ZIntRect last_working;
    int last_level = -1;
    int end_stage = 0;
    int eye_edge_width = -1;
    uint8_t last_was_16bit = 0;
    uint8_t geometry_changed = 0;
    uint8_t colour_lookup_on = 0;
    uint8_t applied_colour_lookup_on = 0;
    // Set by a commit while a mask is shown; set by release_caches; cleared by stage 4:
    // read by the face editor.
    uint8_t mask_shown_committed = 0;
    uint8_t caches_released = 0;
    uint8_t effects_pending = 0;
    // Keeps the shape preview from saving the target (the face editor sets it).
    uint8_t keep_preview_source = 0;
    // The mesh points the last committed render was drawn with: the shape preview warps
    // from them to the current ones.
    ZVector mesh_points_at_commit;
    // The pending stroke: a copy of the edited mask as it was before the stroke (kept up
    // to date outside the stroke's rectangle as strokes are taken over and exchanged),
    // the rectangle painted since the last take-over and the last stroke's rectangle.
    std::unique_ptr<ZGeneralPixelMap> mask_before;
    ZIntRect stroke_rect;
    ZIntRect last_stroke_rect;
    uint8_t in_stroke = 0;

    // Values kept for the face editor.
    int32_t sp_value = -1;
    int32_t mh_value = 0;
    uint8_t sm_flag = 0;
    uint8_t found_copy = 0;
    int32_t brush_setting = 0;
    int requested_level = 0;
    int active_level = 0;
    int32_t editor_mode = 0;
    ZIntRect region_of_interest;
    std::unique_ptr<ZString> processor_kind;
    std::unique_ptr<ZFilePath> catch_light_path;
    std::unique_ptr<ZFilePath> contact_lens_path;
};
