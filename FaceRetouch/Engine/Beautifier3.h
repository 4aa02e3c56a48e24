#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"

class B3FaceModel;
class B3MaskBrush;
class B3RetouchWorkspace;
class B3SkinTexture;
class B3TextureOverlay;
class B3ToneTable;
class MarkupData;
class ZFilePath;
class ZGeneralPixelMap;
class ZPixelMapPyramid;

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
    // Iris region `index` for the caller to read or fill: 0 for the first eye, 1 for the
    // second, in photograph coordinates; 2 and 3 the same eyes at the working level. Null
    // for any other index.
    B3EllipseRegion* inq_region(int index);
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

private:
    void lower_restart_stage(int stage);
    void forget_stroke();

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

    B3EllipseRegion iris_regions[IRIS_REGION_COUNT];
    double settings[SETTING_COUNT] = {};
    double applied_settings[SETTING_COUNT] = {};
    uint8_t feature_switches[SWITCH_COUNT] = {};
    uint8_t shape_flag = 0;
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

    // The pending stroke: a copy of the edited mask as it was before the stroke (kept up
    // to date outside the stroke's rectangle as strokes are taken over and exchanged),
    // the rectangle painted since the last take-over and the last stroke's rectangle.
    std::unique_ptr<ZGeneralPixelMap> mask_before;
    ZIntRect stroke_rect;
    ZIntRect last_stroke_rect;
    uint8_t in_stroke = 0;
};
