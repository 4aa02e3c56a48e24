/*
 * Runs a fixed sequence of sharpening and value operations over the outlines of the eyes and the
 * mouth, on an HSV working image. The two public drivers move the area into working-image
 * coordinates and choose the 8-bit or 16-bit variant by the image type. The typed drivers then
 * turn numbered settings into operation strengths, point each operation at its blurred crop and
 * run it clipped to a rectangle. The operations hold state between runs, so reference, centre and
 * radius must be set before the run that uses them. The runs share one image, so their order is
 * part of the result.
 */
#include "FaceRetouch/Retouch/EyeDetailDrivers.h"

#include "FaceRetouch/Retouch/HSVPixelOperations.h"

#include <cmath>

// For positive settings the gain runs from 1 at setting 0 to k at setting 1. Level 0.2 gives r =
// 0.5 / 0.2 = 2.5, so a setting of 0.5 yields 1.75. Level 0.1 would give 5 and is capped at 3.8,
// which also catches the infinity from a level of 0; level 0.6 gives 1 and is raised to 1.1.
// Negative settings ignore the level: -1 yields 2/3.
double iris_ring_gain(double setting, double whitening_level)
{
    if (setting <= 0)
        return setting / 3 + 1;
    const double li = whitening_level;
    const double r = std::max(std::min(li * 1.25, 0.6), 0.5) / li;
    const double k = r < 1.1 ? 1.1 : std::min(r, 3.8);
    return k * setting + (1 - setting);
}

namespace {

// Scans until the first nonzero byte, so an entirely zero layer costs a full pass. Only width
// times pixel size is read per row, which leaves out any padding.
bool holds_pixels(const ZGeneralPixelMap* layer)
{
    if (layer == nullptr || !layer->has_pixels())
        return false;
    const size_t row_bytes = static_cast<size_t>(layer->width) * layer->bytes_per_pixel;
    for (int y = 0; y < layer->height; ++y) {
        const uint8_t* r = layer->row(y);
        for (size_t i = 0; i < row_bytes; ++i)
            if (r[i] != 0)
                return true;
    }
    return false;
}

// An absent outline skips the run, so callers can pass optional outlines straight through. The
// clip is handed on as its four edges, and a and b are the operation's own parameters.
template <typename Op>
void run_clipped(Op& op, ZGeneralPixelMap& image, const ZIntRect& clip, const std::vector<ZDoublePoint>& points,
                 const PixelOutline* outline, int count, uint64_t extra, double a, double b)
{
    if (outline == nullptr)
        return;
    op.apply(image, clip.left, clip.top, clip.right, clip.bottom, points, *outline, count, extra, a, b, 0);
}

// The integer mean of the ten points of an outline, each coordinate rounded down first,
// the mean rounded down.
bool outline_centre(const std::vector<ZDoublePoint>& points, const PixelOutline& outline, int& cx, int& cy)
{
    // Only the first five indices of each list count. A short list, an index past the points or a
    // coordinate that cannot be floored fails the whole outline, and cx and cy are then left
    // unset.
    if (outline.first.size() < 5 || outline.second.size() < 5)
        return false;
    int64_t sx = 0, sy = 0;
    for (const std::vector<uint32_t>* list : {&outline.first, &outline.second})
        for (size_t k = 0; k < 5; ++k) {
            const uint32_t i = (*list)[k];
            int x, y;
            if (i >= points.size() || !pixel_operation_detail::floor_coordinate(points[i].x, x) ||
                !pixel_operation_detail::floor_coordinate(points[i].y, y))
                return false;
            sx += x;
            sy += y;
        }
    cx = static_cast<int>(pixel_operation_detail::floor_div(sx, 10));
    cy = static_cast<int>(pixel_operation_detail::floor_div(sy, 10));
    return true;
}

// Index 0 and 1 select the eye throughout: its outlines, its settings, crop i for the eye itself
// and crop 2 + i for the area below.
template <typename Tag>
void eye_detail_typed(ZGeneralPixelMap& working, const ZIntRect& area_clip, const std::vector<ZDoublePoint>& points,
                      const std::array<EyeDetailOutlines, 2>& eyes, const std::array<FeatureCrop, 4>& crops,
                      const RetouchSettings& s, const double levels[2], const B3EllipseRegion regions[2],
                      const ZGeneralPixelMap* hair_layer, double u)
{
    using V = typename Tag::value_type;
    const uint64_t E = Tag::max;
    SharpenOperation<Tag> sharpen;
    SharpenOperation2<Tag> sharpen2;
    IrisValueOperation<Tag> iris;
    // The hair layer is scanned once, before the loop, and serves both eyes.
    iris.protect_mask = holds_pixels(hair_layer) ? hair_layer : nullptr;
    for (int i = 0; i < 2; ++i) {
        const EyeDetailOutlines& eye = eyes[static_cast<size_t>(i)];
        // A missing eye outline, or one without a centre further down, skips everything for this
        // eye, including the area below it and the iris.
        if (eye.eye == nullptr || eye.eye->is_missing())
            continue;
        const FeatureCrop& crop = crops[static_cast<size_t>(i)];
        sharpen.reference = crop.map;
        sharpen.reference_x = crop.origin.x;
        sharpen.reference_y = crop.origin.y;
        if (!outline_centre(points, *eye.eye, sharpen.centre_x, sharpen.centre_y))
            continue;
        // The radius is in quarters of the scale unit and is kept squared. A setting of 1 with u =
        // 8 gives 1.5 * 2 = 3, stored as 9.
        const double radius = s[i == 0 ? 60 : 64] + 0.5;
        sharpen.radius_sq = radius * radius * (u * 0.25) * (u * 0.25);
        // The settings are not numbered from top to bottom: the middle strength comes from 59 or
        // 63, the lower one from 58 or 62.
        const double upper = 4 * s[i == 0 ? 57 : 61], middle = 4 * s[i == 0 ? 59 : 63], lower = 4 * s[i == 0 ? 58 : 62];
        if (upper != 0)
            run_clipped(sharpen, working, crop.rect, points, eye.eyelid[0], 7, E, upper, 0);
        if (middle != 0)
            run_clipped(sharpen, working, crop.rect, points, eye.eye, 5, E, middle, 0);
        if (lower != 0)
            run_clipped(sharpen, working, crop.rect, points, eye.eyelid[1], 7, E, lower, 0);

        const FeatureCrop& below = crops[static_cast<size_t>(2 + i)];
        sharpen2.reference = below.map;
        sharpen2.reference_x = below.origin.x;
        sharpen2.reference_y = below.origin.y;
        const double j = s[i == 0 ? 65 : 66];
        // Positive settings act five times as strongly as negative ones: 0.5 becomes 1.5, while
        // -0.5 becomes -0.3.
        const double strength = j > 0 ? j * 3 : j * 0.6;
        if (strength != 0)
            run_clipped(sharpen2, working, below.rect, points, eye.lower, 5, E, strength, 0);

        // The operation keeps a pointer into the caller's array, which must therefore outlive the
        // run.
        iris.iris = &regions[i];
        iris.ring_gain = iris_ring_gain(s[i == 0 ? 71 : 72], levels[i]);
        iris.pupil_darkening = s[i == 0 ? 67 : 68];
        // A setting of 0 gives the full level E; in 8 bits 0.25 gives 255 - 63.75, truncated to
        // 191.
        const double level = std::trunc(E - s[i == 0 ? 69 : 70] * E);
        // NaN is tested first because clamp would let it through and casting it to an integer type
        // is undefined. It falls back to E, the same level as a setting of 0.
        iris.pupil_level = static_cast<V>(std::isnan(level) ? E : std::clamp(level, 0.0, static_cast<double>(E)));
        if (iris.ring_gain != 0 || iris.pupil_darkening != 0 || iris.pupil_level != E)
            run_clipped(iris, working, area_clip, points, eye.eye, 5, E, 0, 0);
    }
}

// Both lips come first, then the interior, then the darkening over the whole mouth. Crop 1 serves
// the two sharpening steps and crop 0 the darkening, each crop's rectangle being the clip of its
// runs.
template <typename Tag>
void mouth_detail_typed(ZGeneralPixelMap& working, const ZIntRect& area_clip, const std::vector<ZDoublePoint>& points,
                        const std::array<PixelOutline, 2>& lips, const PixelOutline& interior,
                        const PixelOutline& mouth, const std::array<FeatureCrop, 2>& crops, const RetouchSettings& s)
{
    const uint64_t E = Tag::max;
    SharpenOperation2<Tag> sharpen;
    sharpen.reference = crops[1].map;
    sharpen.reference_x = crops[1].origin.x;
    sharpen.reference_y = crops[1].origin.y;
    ValueOperation<Tag> value;
    DarkenSharpenOperation2<Tag> darken;
    darken.reference = crops[0].map;
    darken.reference_x = crops[0].origin.x;
    darken.reference_y = crops[0].origin.y;
    for (int i = 0; i < 2; ++i) {
        // Only a positive lip setting is multiplied by 4; a negative one is passed on unchanged,
        // unlike the interior and mouth settings below, which are scaled for either sign.
        double f = s[i == 0 ? 53 : 55];
        if (f > 0)
            f *= 4;
        if (f != 0)
            run_clipped(sharpen, working, crops[1].rect, points, &lips[static_cast<size_t>(i)], 7, E, f, 0);
        // Settings 50 and 51 are shared by both lips. At zero they give g = 1 and h = 0; at 1 they
        // give g = 1.5 and h = 0.1.
        const double g = 0.5 * s[51] + 1, h = s[50] / 10;
        if (g != 0 || h != 0)
            run_clipped(value, working, area_clip, points, &lips[static_cast<size_t>(i)], 7, E, g, h);
    }
    if (s[54] != 0)
        run_clipped(sharpen, working, crops[1].rect, points, &interior, 7, E, 4 * s[54], 0);
    if (s[56] != 0)
        run_clipped(darken, working, crops[0].rect, points, &mouth, 5, E, 4 * s[56], 0);
}

}  // namespace

void eye_detail(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                const std::vector<ZDoublePoint>& points, const std::array<EyeDetailOutlines, 2>& eyes,
                const std::array<FeatureCrop, 4>& crops, const RetouchSettings& settings, const double levels[2],
                const B3EllipseRegion regions[2], const ZGeneralPixelMap* hair_layer, double scale_unit)
{
    // Only the area needs moving by the tile origin, as the crop rectangles are already in
    // working-image coordinates.
    const ZIntRect clip = area.translated(ZIntPoint(-tile_origin.x, -tile_origin.y));
    if (working.type == ZGeneralPixelMap::BGRA8)
        eye_detail_typed<Z8_PixelHSV_tag>(working, clip, points, eyes, crops, settings, levels, regions, hair_layer,
                                          scale_unit);
    else
        eye_detail_typed<Z16_PixelHSV_tag>(working, clip, points, eyes, crops, settings, levels, regions, hair_layer,
                                           scale_unit);
}

void mouth_detail(ZGeneralPixelMap& working, const ZIntRect& area, const ZIntPoint& tile_origin,
                  const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& lip_outlines,
                  const PixelOutline& interior_outline, const PixelOutline& mouth_outline,
                  const std::array<FeatureCrop, 2>& crops, const RetouchSettings& settings)
{
    const ZIntRect clip = area.translated(ZIntPoint(-tile_origin.x, -tile_origin.y));
    // The type is not validated: whatever is not BGRA8 is processed as 16-bit samples, so the
    // caller must pass one of the two depths.
    if (working.type == ZGeneralPixelMap::BGRA8)
        mouth_detail_typed<Z8_PixelHSV_tag>(working, clip, points, lip_outlines, interior_outline, mouth_outline,
                                            crops, settings);
    else
        mouth_detail_typed<Z16_PixelHSV_tag>(working, clip, points, lip_outlines, interior_outline, mouth_outline,
                                             crops, settings);
}
