#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/B3StageBarrier.h"
#include "FaceRetouch/Retouch/B3EyeWhitenRecord.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"

class B3ColourModel;
class B3FaceModel;
class BeautifyThread;
class B3MaskBrush;
class B3RetouchWorkspace;
class B3SkinTexture;
class B3TextureOverlay;
class B3ToneTable;
class HairSwatchSet;
class MarkupData;
class ZFilePath;
class ZGeneralPixelMap;
class ZLoadBalancer;
class ZString;
class ZbData;
class ZPixelMapPyramid;
class QString;
class QStringList;

// The face retouching engine of one face: the photograph, the face's markup and the
// three full-size masks that limit its effects (0 skin, 1 hair, 2 full). The masks are
// the layers the user paints with the brush; the engine keeps the pixels a pending
// stroke replaced, so that the face editor can take them over into an undo command and
// exchange them back and forth later.
//
// Mask rectangles and brush points are in the masks' own pixel coordinates.
//
// Every operation runs on the face editor's thread; nothing here locks.
class Beautifier3
{
public:
    static constexpr int MASK_COUNT = 3;

    // With `multi_threaded` the engine may render on several workers; `with_mask_brush`
    // gives it the brush that paints its masks.
    Beautifier3(bool multi_threaded, bool with_mask_brush);
    ~Beautifier3();
    Beautifier3(const Beautifier3&) = delete;
    Beautifier3& operator=(const Beautifier3&) = delete;

    // ---- photograph and face ------------------------------------------------------
    // Takes the photograph (shared, not copied here); the masks follow its size, 8-bit
    // for a BGRA8 photograph and 16-bit otherwise. The next render restarts from the
    // beginning.
    void set_source_image(std::shared_ptr<ZGeneralPixelMap> map);
    const std::shared_ptr<ZGeneralPixelMap>& inq_source_image() const { return source; }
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
    // The pyramid of the working image (the photograph), made on first use; null without a
    // photograph. A new photograph drops it.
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
    // Mask `index` (0-2), or null.
    ZGeneralPixelMap* inq_image(int index) const;
    // Frees every mask and allocates masks 0 and 1 at the photograph's size and mask
    // type, pixels not set (the caller fills them); both marked changed and not valid.
    // Nothing without a photograph.
    void create_blank_masks();
    bool is_mask_changed(int index) const;

    // ---- brush editing --------------------------------------------------------------
    // Paints a disc of `radius` around every point into mask `index` with the 8-bit
    // value (scaled to 16 bits for a 16-bit mask). Painting another mask than the one
    // edited last starts a new pending stroke. The pixels the disc covers are remembered
    // as they were before the pending stroke began. Nothing for an absent mask.
    void brush_paint(int index, const std::vector<ZDoublePoint>& points, double radius, int value);
    // Closes the pending stroke: the next paint goes on the same stroke until its pixels
    // are taken over.
    void end_stroke();
    // Takes over the pending stroke: `pixels` becomes a new map holding what the stroke
    // replaced, `rect` the rectangle it changed and `index` the mask it painted. With no
    // stroke pending `pixels` is null and `rect` empty. The stroke's changes then count
    // as the state a following stroke starts from.
    void save_mask_region(std::unique_ptr<ZGeneralPixelMap>& pixels, ZIntRect& rect, int& index);
    // Exchanges `pixels` with mask `index` inside `rect` (its own inverse, so the same
    // call undoes and redoes), marks the region for re-rendering. Nothing for a null map
    // or an absent mask.
    void restore_mask_region(ZGeneralPixelMap* pixels, const ZIntRect& rect, int index);
    // Marks a rectangle of a mask changed and pending re-rendering.
    void mark_mask_region(int index, const ZIntRect& rect);
    // Refreshes the area of the last stroke grown on every side by ceil(0.4 x the scale
    // unit), the reach of the effects' feathering around painted pixels.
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
    // 11 and 12 the looks' lists (empty while there are no looks). Empty for any other type.
    QStringList inq_option_names(int type) const;
    // The current name of option type `type`; empty for a type without one.
    QString inq_option_name(int type) const;
    // Selects a name: for 10, 13 and 14 only a name of the type's list (the overlay takes
    // it, restart at 4); 0 goes to the colour model (restart at 4); the looks' types restart
    // at 5 once there are looks. Anything else changes nothing.
    void set_option_by_name(int type, const QString& name);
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
    // Makes the working images of the bits of `mask` (1 image 0, 2 image 1, 4 image 2)
    // that are missing, or all of them with `force`, at the source's size and mask type:
    // 0 and 1 cleared, 2 full. Nothing without a source.
    void rebuild_working_images(bool force, int mask);
    // Every working image to be made again: all marked changed, restart at 0.
    void mark_images_dirty();
    // The render starts again from stage 0.
    void restart() { lower_restart_stage(0); }

private:
    void lower_restart_stage(int stage);
    void forget_stroke();
    void free_contact_lens_images();
    void make_workers(int count);

    bool multi_threaded = false;
    bool with_mask_brush = false;
    std::shared_ptr<ZGeneralPixelMap> source;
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
    uint8_t shape_flag = 0;
    uint8_t red_eye = 0;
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
    ZIntRect dirty_rect;
    int edited_mask = 0;
    int current_editor = 0;
    int restart_stage = 0;
    uint8_t dirty = 0;

    int worker_count = 1;
    std::vector<std::unique_ptr<BeautifyThread>> workers;
    std::unique_ptr<ZLoadBalancer> balancers[2];
    B3StageBarrier barrier;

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
    ZIntRect region_of_interest;
    std::unique_ptr<ZString> processor_kind;
    std::unique_ptr<ZFilePath> catch_light_path;
    std::unique_ptr<ZFilePath> contact_lens_path;
};
