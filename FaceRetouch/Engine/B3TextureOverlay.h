#pragma once

#include <cstdint>
#include <memory>

#include <QString>

class B3RetouchWorkspace;
class QColor;
class ZFilePath;
class ZGeneralPixelMap;
class ZIntRect;
class ZIntVector;
class ZVector;

// One of the engine's texture overlays (contour, face-shape blush, highlighter, shine): a
// named grey picture warped onto the face through the face mesh and used as a per-pixel
// coverage for colour blends or for saturation and value changes. The picture is the
// file `name` + ".jpg" in the folder the engine gives.
//
// The kernels work on one tile of a band: they walk the tile moved into the region's
// coordinates (tile minus the region's top-left corner), where the image and the weight
// map are addressed; the coverage of a pixel (x, y) of those coordinates is read at
// (x >> level_shift, y >> level_shift). Pixels without coverage are left alone. Different
// tiles may run on different threads at once.
class B3TextureOverlay
{
public:
    B3TextureOverlay();
    ~B3TextureOverlay();
    B3TextureOverlay(const B3TextureOverlay&) = delete;
    B3TextureOverlay& operator=(const B3TextureOverlay&) = delete;

    const QString& inq_name() const { return name; }
    void set_name(const QString& text) { name = text; }
    int inq_level_shift() const { return level_shift; }
    void set_level_shift(int shift) { level_shift = shift; }
    bool inq_needs_update() const { return needs_update != 0; }
    void set_needs_update(bool value) { needs_update = value ? 1 : 0; }

    // Reads `name` + ".jpg" from `folder` (asking the reader for twice the level size,
    // w = ceil(width / 2^level_shift) by h likewise), kept as an 8-bit grey picture, and
    // makes the coverage w x h. A missing file (or a name that is not a bare file name)
    // leaves the overlay without picture and without update, with "Missing file: " and
    // the path on the debug log. Reading errors of an existing file are the reader's.
    void load(int width, int height, const ZFilePath& folder);
    // The coverage becomes w x h 8-bit grey (its buffer reused when large enough).
    void ensure_coverage(int w, int h);
    int inq_coverage_width() const;
    int inq_coverage_height() const;
    ZGeneralPixelMap* inq_coverage() const { return coverage.get(); }
    const ZGeneralPixelMap* inq_picture() const { return picture.get(); }
    // Gives the overlay a picture directly (an 8-bit grey map; other maps are converted).
    void set_picture(std::unique_ptr<ZGeneralPixelMap> map);
    // Frees the picture; no update is pending after it.
    void release_picture();

    // Draws the picture onto the face into the coverage over the tile of the band (both
    // shifted down by the level shift; the coverage is addressed relative to the region's
    // corner): the picture's template points go to the face's fitted points (level-0
    // pixels) through the face mesh's triangles, at `level` plus the level shift. The tile
    // is cleared to 0 first. Nothing without a picture or coverage.
    void warp(B3RetouchWorkspace& workspace, const ZVector& template_points, const ZVector& fitted_points,
              const ZIntVector& triangles, const ZIntRect& tile, const ZIntRect& region, int level);

    // Blends the colour (components 0 .. 1) into a BGRA8 or BGRA16 image by the coverage
    // times the strength (0 .. 1), weighed by the weight map (Alpha8 for BGRA8, Alpha16
    // for BGRA16; weights above 128 or 32768 count as that) when one is given.
    void blend_colour(ZGeneralPixelMap& image, const ZGeneralPixelMap* weights, const ZIntRect& tile,
                      const ZIntRect& region, double red, double green, double blue, double strength) const;
    // On the engine's HSV working images: a BGRA8-typed image is the 8-bit HSV layout with
    // an Alpha8 weight map, any other the 16-bit layout (value in bytes 2-3) with an Alpha16
    // weight map. Saturation falls by the coverage and weight, never below 0; the value
    // rises, never above full scale. Nothing without a weight map.
    void reduce_saturation(ZGeneralPixelMap& image, const ZGeneralPixelMap* weights, const ZIntRect& tile,
                           const ZIntRect& region, double strength) const;
    void raise_value(ZGeneralPixelMap& image, const ZGeneralPixelMap* weights, const ZIntRect& tile,
                     const ZIntRect& region, double strength) const;
    // Paints the colour through the picture into a BGRA8 layer of the picture's size (made
    // and cleared when it has no pixels): where the picture's grey q is above 0 each colour
    // channel mixes the colour by q x b against the layer's alpha a x 255 (b = the strength
    // in 255ths) and alpha becomes max(a, q b / 255). A pixel that would take nothing
    // (b = 0 over alpha 0) is left as it is.
    void paint_colour_layer(ZGeneralPixelMap& layer, const QColor& colour, double strength) const;

private:
    std::unique_ptr<ZGeneralPixelMap> coverage;
    std::unique_ptr<ZGeneralPixelMap> picture;
    int32_t level_shift = 0;
    QString name;
    uint8_t needs_update = 1;
};
