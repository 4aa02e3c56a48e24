/*
 * Resamples a quad or a rectangle of a photograph to a requested size, leaving the final
 * resampling to VImage. Both patch operations take the same path: refuse unusable input with a
 * report, pick a level and limit it to those present, scale the shape by 2^-level, cut a window
 * with level_region and shift the shape to the window's origin. Rows count from the top
 * throughout, and level_region translates them to the pixel maps' bottom-up order.
 */
#include "Vision/OrvixVisionLib/Arrays/VPyramidSampler.h"

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Samples near a cut's edge read up to this many pixels beyond it.
constexpr int margin = 2;

} // namespace

VPyramidSampler::VPyramidSampler(const VImage& image)
    : owns_pyramid(true), base_pixel_map(image.convert_to_new_z_general_pixel_map(false, true))
{
    // A null result is replaced with an empty pixel map, because the next statement dereferences
    // the pointer.
    if (!base_pixel_map)
        base_pixel_map = std::make_unique<ZGeneralPixelMap>();
    // Members are initialised in declaration order and pyramid comes before base_pixel_map, so
    // creating it in the initialiser list would dereference a pixel map that is not there yet.
    pyramid = new ZPixelMapPyramid(*base_pixel_map, true, false);
}

VPyramidSampler::VPyramidSampler(const ZGeneralPixelMap& map)
    : owns_pyramid(true), base_pixel_map(std::make_unique<ZGeneralPixelMap>(map))
{
    pyramid = new ZPixelMapPyramid(*base_pixel_map, true, false);
}

VPyramidSampler::VPyramidSampler(ZPixelMapPyramid* pyramid_in) : owns_pyramid(false), pyramid(pyramid_in) {}

VPyramidSampler::~VPyramidSampler()
{
    // This body runs before the members are destroyed, so an owned pyramid goes while the
    // base_pixel_map it was built over still exists.
    if (owns_pyramid)
        delete pyramid;
}

int VPyramidSampler::inq_width() const
{
    return pyramid ? pyramid->inq_width() : 0;
}

int VPyramidSampler::inq_height() const
{
    return pyramid ? pyramid->inq_height() : 0;
}

int VPyramidSampler::inq_no_levels() const
{
    return pyramid ? pyramid->inq_level_count() : 0;
}

ZGeneralPixelMap& VPyramidSampler::inq_level_pixel_map(int level)
{
    return pyramid->inq_level(level);
}

VImage VPyramidSampler::inq_level_image(int level)
{
    if (!pyramid)
        return VImage();
    return VImage(pyramid->inq_level(level));
}

// The inclusive top-down rows become a half-open range counted from the bottom. With a height of
// 100, rows 10 to 19 become 80 up to but not including 90: the top row 10 is stored row 89.
VImage VPyramidSampler::level_region(int level, int x0, int y0, int x1, int y1)
{
    const ZGeneralPixelMap& map = pyramid->inq_level(level);
    // Pixel maps hold the bottom row first.
    const ZIntRect stored(x0, map.height - 1 - y1, x1 + 1, map.height - y0);
    return VImage(ZGeneralPixelMap(map, stored));
}

// Measures the quad by its upright bounding box, not by its sides. For a 1000 x 800 box and a 200
// x 200 patch the halves go 500 x 400, 250 x 200, then 125 x 100, which is too small, so the level
// is 2. The limit of 64 ends the loop when w and h are 0 or the box is infinite.
int VPyramidSampler::level_for_quad(const VQuad& quad, int w, int h)
{
    const VPoint2D corners[4] = {quad.inq_point_1(), quad.inq_point_2(), quad.inq_point_3(), quad.inq_point_4()};
    double x_min = corners[0].x, x_max = x_min, y_min = corners[0].y, y_max = y_min;
    for (const VPoint2D& p : corners) {
        x_min = std::min(x_min, p.x);
        x_max = std::max(x_max, p.x);
        y_min = std::min(y_min, p.y);
        y_max = std::max(y_max, p.y);
    }
    double sx = (x_max - x_min) * 0.5, sy = (y_max - y_min) * 0.5;
    int level = 0;
    // The level grows while the quad, halved once more, is still at least w x h.
    while (sx >= w && sy >= h && level < 64) {
        ++level;
        sx *= 0.5;
        sy *= 0.5;
    }
    return level;
}

VImage VPyramidSampler::inq_quad_patch(const VQuad& quad, int w, int h)
{
    if (!pyramid || w < 1 || h < 1) {
        report_diagnostic("VPyramidSampler::inq_quad_patch -- no photograph or an output size below 1\n");
        return VImage();
    }
    const VPoint2D corners[4] = {quad.inq_point_1(), quad.inq_point_2(), quad.inq_point_3(), quad.inq_point_4()};
    double x_min = corners[0].x, x_max = x_min, y_min = corners[0].y, y_max = y_min;
    for (const VPoint2D& p : corners) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            report_diagnostic("VPyramidSampler::inq_quad_patch -- the quad has a corner that is not finite\n");
            return VImage();
        }
        x_min = std::min(x_min, p.x);
        x_max = std::max(x_max, p.x);
        y_min = std::min(y_min, p.y);
        y_max = std::max(y_max, p.y);
    }
    if (!(x_max > x_min) || !(y_max > y_min)) {
        report_diagnostic("VPyramidSampler::inq_quad_patch -- the quad has no width or height\n");
        return VImage();
    }
    if (x_max < 0 || y_max < 0 || x_min > inq_width() - 1 || y_min > inq_height() - 1) {
        report_diagnostic("VPyramidSampler::inq_quad_patch -- the quad lies outside the photograph\n");
        return VImage();
    }
    // level_for_quad is static and knows nothing of the pyramid's depth, so its answer is limited
    // to the last level here.
    const int level = std::min(level_for_quad(quad, w, h), inq_no_levels() - 1);
    const double scale = std::ldexp(1.0, -level);
    const ZGeneralPixelMap& map = pyramid->inq_level(level);
    // Only the part of the level under the quad (and a margin) is converted.
    const int x0 = std::max(0, static_cast<int>(std::floor(x_min * scale)) - margin);
    const int y0 = std::max(0, static_cast<int>(std::floor(y_min * scale)) - margin);
    const int x1 = std::min(map.width - 1, static_cast<int>(std::ceil(x_max * scale)) + margin);
    const int y1 = std::min(map.height - 1, static_cast<int>(std::ceil(y_max * scale)) + margin);
    const VImage region = level_region(level, x0, y0, x1, y1);
    // Corners must be relative to the region, not the level. At level 2 a leftmost corner at x =
    // 1000 scales to 250, the window starts at 248, and the corner ends up at 2.
    const VPoint2D offset(x0, y0);
    const VQuad scaled(corners[0] * scale - offset, corners[1] * scale - offset, corners[2] * scale - offset,
                       corners[3] * scale - offset);
    return region.inq_rectified(scaled, w, h);
}

// Unlike the quad's rule, this clips to the photograph first and compares only the longer side
// with w. A clipped part of 900 x 300 with w = 200 gives 450, 225, then 112.5, so level 2 is
// chosen.
int VPyramidSampler::level_for_rect(const VRect& rect, int w) const
{
    const double x0 = std::max(rect.inq_leftmost(), 0.0);
    const double x1 = std::min(inq_width() - 1.0, rect.inq_rightmost());
    const double y0 = std::max(rect.inq_topmost(), 0.0);
    const double y1 = std::min(inq_height() - 1.0, rect.inq_bottommost());
    const double e = std::ceil(std::max(x1 - x0, y1 - y0));
    int level = 0;
    for (double t = e * 0.5; t >= w && level < 64; t *= 0.5)
        ++level;
    return level;
}

VImage VPyramidSampler::inq_rect_patch(const VRect& rect, int w)
{
    if (!pyramid || w < 1) {
        report_diagnostic("VPyramidSampler::inq_rect_patch -- no photograph or an output width below 1\n");
        return VImage();
    }
    // The negated comparisons also catch NaN, which compares false with everything.
    if (!(rect.width > 0) || !(rect.height > 0) || !std::isfinite(rect.width) || !std::isfinite(rect.height) ||
        !std::isfinite(rect.centre.x) || !std::isfinite(rect.centre.y)) {
        report_diagnostic("VPyramidSampler::inq_rect_patch -- the rectangle has no width or height\n");
        return VImage();
    }
    if (rect.inq_rightmost() < 0 || rect.inq_bottommost() < 0 || rect.inq_leftmost() > inq_width() - 1 ||
        rect.inq_topmost() > inq_height() - 1) {
        report_diagnostic("VPyramidSampler::inq_rect_patch -- the rectangle lies outside the photograph\n");
        return VImage();
    }
    // Truncation can leave nothing: w = 10 for a 500 x 20 rectangle gives 0.4, hence 0 rows, and
    // is refused.
    const int rows = static_cast<int>(w * rect.height / rect.width);
    if (rows < 1) {
        report_diagnostic("VPyramidSampler::inq_rect_patch -- the patch would have no rows\n");
        return VImage();
    }
    const int level = std::min(level_for_rect(rect, w), inq_no_levels() - 1);
    const double scale = std::ldexp(1.0, -level);
    VRect scaled = rect.inq_scaled_size(scale);
    scaled.centre = rect.centre * scale;
    // Only the part of the level under the rectangle (and a margin) is
    // converted; the cut keeps whole-pixel offsets, so the sub-image is the
    // one the whole level would give.
    const ZGeneralPixelMap& map = pyramid->inq_level(level);
    const int x0 = std::clamp(static_cast<int>(std::floor(scaled.inq_leftmost())) - margin, 0, map.width - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(scaled.inq_topmost())) - margin, 0, map.height - 1);
    // Starting the range at x0 keeps at least one column in the region, even where the rectangle
    // barely touches the photograph's edge; y1 does the same for rows.
    const int x1 = std::clamp(static_cast<int>(std::ceil(scaled.inq_rightmost())) + margin, x0, map.width - 1);
    const int y1 = std::clamp(static_cast<int>(std::ceil(scaled.inq_bottommost())) + margin, y0, map.height - 1);
    const VImage region = level_region(level, x0, y0, x1, y1);
    scaled.centre = scaled.centre - VPoint2D(x0, y0);
    const VImage cut = region.inq_sub_image(scaled);
    if (cut.inq_no_elements() == 0) {
        report_diagnostic("VPyramidSampler::inq_rect_patch -- nothing of the photograph under the rectangle\n");
        return VImage();
    }
    return cut.inq_resized(w, rows);
}

} // namespace OrvixVisionLib
