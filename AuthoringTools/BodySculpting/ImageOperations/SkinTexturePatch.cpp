/*
 * Adds fine skin texture to a picture, in place. Loading a patch picture keeps only its detail,
 * the difference between the scaled patch and a smoothed copy of it, as three planes of signed
 * values. The public add functions all lead to add, which clips the rectangle and picks the 8-bit
 * or 16-bit row loop; that loop repeats the detail like tiles and scales it by each pixel's
 * brightness. If loading fails, the detail stays empty and adding does nothing.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/SkinTexturePatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QFileInfo>
#include <QString>

#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace BodySculpting {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VImage;

const char* const SkinTexturePatch::file_name = "skin_patch_85.png";

namespace {

// Shared by all instances.
std::atomic<bool> missing_reported{false};

void report_missing(const QString& file)
{
    // exchange sets the flag and returns its old value in one step, so even with several threads
    // only the first failure in the process is reported.
    if (!missing_reported.exchange(true))
        OrvixVisionLib::report_diagnostic("SkinTexturePatch::SkinTexturePatch -- cannot read the skin patch %s; "
                                          "no skin texture is added\n",
                                          file.toUtf8().constData());
}

} // namespace

// The detail array is created before loading, so it can be dereferenced even when load returns
// early.
SkinTexturePatch::SkinTexturePatch(double scale, int32_t blur_factor)
    : scale(scale), blur_factor(blur_factor), detail(std::make_unique<VArray>())
{
    load(ZFilePath::data_file(QString::fromLatin1(file_name)).inq_full_path().to_qstring());
}

SkinTexturePatch::SkinTexturePatch(double scale, int32_t blur_factor, const QString& file)
    : scale(scale), blur_factor(blur_factor), detail(std::make_unique<VArray>())
{
    load(file);
}

// Defined here, where VArray is a complete type, as deleting the owned detail requires.
SkinTexturePatch::~SkinTexturePatch() = default;

void SkinTexturePatch::load(const QString& file)
{
    if (!QFileInfo(file).isFile()) {
        report_missing(file);
        return;
    }
    VImage image{OrvixVisionLib::VString(file)};
    if (image.is_empty()) {
        report_missing(file);
        return;
    }
    if (image.inq_no_layers() == 1)
        image.convert_gray_to_rgb();
    if (image.inq_no_layers() != 3) {
        report_missing(file);
        return;
    }
    // The factor is scale / 85, so a scale of 170 gives 2. The blur radius below grows with scale
    // too, in step with the resized patch.
    image.scale(scale * 0.011764705882352941);
    const VImage smoothed = smart_blur(image, blur_factor * scale, false);
    const VArray difference = VArray(image) - VArray(smoothed);
    const int w = difference.inq_no_cols(), h = difference.inq_no_rows();
    if (w < 3 || h < 3)
        return;
    // The last two columns and rows are dropped.
    VArray cut = VArray::zeros_array(h - 2, w - 2, 3);
    // The source is read plane by plane, each h rows of w values.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h - 2; ++y)
            for (int x = 0; x < w - 2; ++x)
                cut(y, x, p) = difference.inq_data_ptr()[x + (y + static_cast<ptrdiff_t>(p) * h) * w];
    *detail = std::move(cut);
}

void SkinTexturePatch::set_detail(const VArray& d)
{
    *detail = d;
}

void SkinTexturePatch::add_to_image(ZGeneralPixelMap& image) const
{
    add(image, ZIntRect(0, 0, image.width, image.height), nullptr, 0, 0);
}

void SkinTexturePatch::add_to_rectangle(ZGeneralPixelMap& image, const ZIntRect& rect) const
{
    add(image, rect, nullptr, 0, 0);
}

// The mask is read at the image's own coordinates, hence the demand for equal sizes; dx and dy
// shift only the texture.
void SkinTexturePatch::add_masked(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask, int32_t dx, int32_t dy) const
{
    if (mask.type != ZGeneralPixelMap::Alpha8 || mask.width != image.width || mask.height != image.height ||
        mask.data == nullptr)
        return;
    add(image, ZIntRect(0, 0, image.width, image.height), &mask, dx, dy);
}

namespace {

template <class Pixel>
void add_rows(ZGeneralPixelMap& image, const ZIntRect& r, const ZGeneralPixelMap* mask, int64_t dx, int64_t dy,
              const VArray& detail)
{
    constexpr bool sixteen = sizeof(Pixel) == 2;
    // Limits of the brightness gain and the channel maximum for each depth. The lower limit is
    // above 0, so black pixels receive some texture too.
    constexpr double low = sixteen ? 2.56 : 0.1, high = sixteen ? 256 : 1, full = sixteen ? 65535 : 255;
    const int w = detail.inq_no_cols(), h = detail.inq_no_rows();
    const double* plane = detail.inq_data_ptr();
    const ptrdiff_t plane_size = static_cast<ptrdiff_t>(w) * h;
#pragma omp parallel for schedule(static)
    // Each row writes only its own pixels, so the rows can run in parallel.
    for (int y = r.top; y < r.bottom; ++y) {
        Pixel* p = reinterpret_cast<Pixel*>(image.row(y)) + 4 * static_cast<ptrdiff_t>(r.left);
        const uint8_t* m = mask ? mask->row(y) : nullptr;
        // The remainder of a negative number is negative in C++, so h is added and the remainder
        // taken again: -3 with h = 10 gives 7. The 64-bit offsets keep y + dy from overflowing.
        const int64_t ty = ((y + dy) % h + h) % h;
        for (int x = r.left; x < r.right; ++x, p += 4) {
            // Only a full 255 lets a pixel through; partial mask values do not blend.
            if (m && m[x] != 255)
                continue;
            const int64_t tx = ((x + dx) % w + w) % w;
            // The factor is 1 / 600: an 8-bit pixel (120, 100, 80) gives a gain of 0.5, so a
            // detail of 10 adds 5. From a sum of 600 on, the 8-bit gain stays at 1.
            const double g = std::clamp((double(p[0]) + p[1] + p[2]) * 0.0016666666666666668, low, high);
            const ptrdiff_t i = static_cast<ptrdiff_t>(tx + ty * w);
            for (int c = 0; c < 3; ++c) {
                // Pixels are stored blue first and the planes run the other way, so channel 0
                // takes plane 2. Alpha is left untouched.
                const double v = p[c] + g * plane[i + (2 - c) * plane_size];
                p[c] = static_cast<Pixel>(v > full ? full : (v < 0 ? 0 : v));
            }
        }
    }
}

} // namespace

void SkinTexturePatch::add(ZGeneralPixelMap& image, const ZIntRect& rect, const ZGeneralPixelMap* mask, int32_t dx,
                           int32_t dy) const
{
    // Covers a failed load as well as an unsuitable array given to set_detail.
    if (detail->inq_no_cols() < 5 || detail->inq_no_rows() < 5 || detail->inq_no_layers() != 3 ||
        !image.has_pixels())
        return;
    // Clipping to the image keeps the row loop within the pixels, and within the mask, which has
    // the same size.
    ZIntRect r = rect;
    r.intersect(ZIntRect(0, 0, image.width, image.height));
    if (r.is_empty())
        return;
    if (image.type == ZGeneralPixelMap::BGRA8)
        add_rows<uint8_t>(image, r, mask, dx, dy, *detail);
    else if (image.type == ZGeneralPixelMap::BGRA16)
        add_rows<uint16_t>(image, r, mask, dx, dy, *detail);
}

} // namespace BodySculpting
