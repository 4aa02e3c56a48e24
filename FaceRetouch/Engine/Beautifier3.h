#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"

class B3FaceModel;
class MarkupData;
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
    static constexpr int IRIS_REGION_COUNT = 2;
    // Iris region `index` (0 for the first eye, 1 for the second) for the caller to read
    // or fill; null for any other index.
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

    B3EllipseRegion iris_regions[IRIS_REGION_COUNT];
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
