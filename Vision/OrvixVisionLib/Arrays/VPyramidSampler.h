#pragma once

#include <memory>

class ZGeneralPixelMap;
class ZPixelMapPyramid;

namespace OrvixVisionLib {

class VImage;
class VQuad;
class VRect;

// Cuts patches of a fixed output size out of a photograph through its
// half-resolution pyramid, reading each patch from the coarsest level that
// still has at least the output resolution, so that a small patch of a large
// photograph is resampled from a small level. Coordinates are those of
// level 0 (x the column, y the row from the top).
class VPyramidSampler
{
public:
    // Over a pixel map made from the image (owned).
    explicit VPyramidSampler(const VImage& image);
    // Over a copy of the pixel map (owned).
    explicit VPyramidSampler(const ZGeneralPixelMap& map);
    // Over a pyramid the caller keeps alive; not owned.
    explicit VPyramidSampler(ZPixelMapPyramid* pyramid);
    ~VPyramidSampler();
    VPyramidSampler(const VPyramidSampler&) = delete;
    VPyramidSampler& operator=(const VPyramidSampler&) = delete;

    int inq_width() const;
    int inq_height() const;
    int inq_no_levels() const;
    // The level clamped to the pyramid's range, built on first use.
    ZGeneralPixelMap& inq_level_pixel_map(int level);
    VImage inq_level_image(int level);

    // A w x h image of the photograph inside the quad (corners in order onto
    // top-left, top-right, bottom-right, bottom-left), from the coarsest level
    // at which the quad is still at least w wide and h high. A quad without
    // width or height, wholly outside the photograph, or w or h below 1, is
    // reported and gives an empty image.
    VImage inq_quad_patch(const VQuad& quad, int w, int h);
    // The picture inside the rectangle, w columns wide and trunc(w x height /
    // width) rows high, from the coarsest level at which the rectangle's part
    // inside the photograph still spans at least w pixels. A rectangle
    // without width or height, wholly outside, or a size below 1 row or
    // column is reported and gives an empty image.
    VImage inq_rect_patch(const VRect& rect, int w);
    // The level the two patch operations read for a quad or a rectangle.
    static int level_for_quad(const VQuad& quad, int w, int h);
    int level_for_rect(const VRect& rect, int w) const;

private:
    // Rows y0 ... y1 and columns x0 ... x1 (top-down, inclusive, inside the
    // level) of a level as an image.
    VImage level_region(int level, int x0, int y0, int x1, int y1);

    bool owns_pyramid = false;
    ZPixelMapPyramid* pyramid = nullptr;
    std::unique_ptr<ZGeneralPixelMap> base_pixel_map;
};

} // namespace OrvixVisionLib
