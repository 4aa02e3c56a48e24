#pragma once

#include <cstdint>
#include <memory>

class QString;
class ZGeneralPixelMap;
class ZIntRect;

namespace OrvixVisionLib {
class VArray;
}

namespace BodySculpting {

// The fine detail of a sample of human skin at the scale of the person in the photograph,
// added, tiled, to pixel maps to restore a natural grain where smoothing or object removal
// left skin flat. The sample is the data file "skin_patch_85.png", resampled by scale / 85;
// its detail is the picture minus its smart blur of radius blur_factor x scale, signed, in
// 8-bit levels, planes R, G, B. Without the file (or with a file that cannot be read) the
// detail is empty, the patch adds nothing, and this is reported once per run.
class SkinTexturePatch
{
public:
    SkinTexturePatch(double scale, int32_t blur_factor);
    // The same from another PNG file.
    SkinTexturePatch(double scale, int32_t blur_factor, const QString& file);
    ~SkinTexturePatch();
    SkinTexturePatch(const SkinTexturePatch&) = delete;
    SkinTexturePatch& operator=(const SkinTexturePatch&) = delete;

    // Adds the texture to the whole image (BGRA8 or BGRA16), the tile anchored at the origin.
    void add_to_image(ZGeneralPixelMap& image) const;
    // The same to the pixels of the rectangle (clipped to the image).
    void add_to_rectangle(ZGeneralPixelMap& image, const ZIntRect& rect) const;
    // The same where the mask (Alpha8, the image's size) is 255, the tile shifted by
    // (dx, dy).
    void add_masked(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, int32_t dx, int32_t dy) const;

    // Per pixel: the tile position ((x + dx) mod W, (y + dy) mod H); the amplitude g =
    // (B + G + R) / 600 limited to [0.1, 1] (8-bit) or [2.56, 256] (16-bit); B += g
    // detail plane 2, G += g plane 1, R += g plane 0, clamped and truncated. Nothing
    // unless the detail is at least 5 x 5.

    // Replaces the detail: W x H x 3 doubles (columns, rows, planes R, G, B).
    void set_detail(const OrvixVisionLib::VArray& detail);
    const OrvixVisionLib::VArray& inq_detail() const { return *detail; }
    double inq_scale() const { return scale; }
    int32_t inq_blur_factor() const { return blur_factor; }

    static const char* const file_name;

private:
    void load(const QString& file);
    void add(ZGeneralPixelMap& image, const ZIntRect& rect, const ZGeneralPixelMap* mask, int32_t dx,
             int32_t dy) const;

    double scale;
    int32_t blur_factor;
    std::unique_ptr<OrvixVisionLib::VArray> detail;
};

} // namespace BodySculpting
