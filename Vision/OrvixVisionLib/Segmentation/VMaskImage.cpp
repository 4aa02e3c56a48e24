/*
 * Paints, tints, darkens and blends planar RGB byte images under a mask, extracts masks and
 * colours from them, and adds two independent scalar tone curves. Operations that take both an
 * image and a mask first compare their sizes, so that one pixel position is valid in both. The
 * red, green and blue planes follow one another, each plane_size bytes long, and are mostly
 * reached through raw pointers. The highlight and lowlight operations on byte masks pass a small
 * lambda to change_under_mask, except highlight_blue_alpha, which mixes by weight. Overloads
 * taking a VArrayBase convert the mask to a VImage and forward.
 */
#include "Vision/OrvixVisionLib/Segmentation/VMaskImage.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

int plane_size(const VImage& image)
{
    return image.inq_no_rows() * image.inq_no_cols();
}

// A copy of the image after the size check, with fn(pixel, copy planes)
// applied at every set mask pixel; empty on a failed check.
template <class Change>
VImage change_under_mask(const VImage& image, const VImage& mask, const char* name, Change change)
{
    // Must pass before the plane pointers are formed: three layers guarantee that g and b lie
    // inside the buffer, and equal sizes let index i address mask and image alike.
    if (!VMaskImage::check_compatible(image, mask, name))
        return VImage();
    VImage out = image;
    const int n = plane_size(image);
    unsigned char* r = out.inq_data_ptr();
    unsigned char* g = r + n;
    unsigned char* b = g + n;
    const unsigned char* m = mask.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        if (m[i] != 0)
            change(r[i], g[i], b[i]);
    return out;
}

} // namespace

bool VMaskImage::check_compatible(const VImage& image, const VImage& mask, const char* name)
{
    if (image.inq_no_rows() == mask.inq_no_rows() && image.inq_no_cols() == mask.inq_no_cols() &&
        image.inq_no_layers() == 3)
        return true;
    report_error_vstring("%s -- input image and mask are not compatible size\n", name);
    return false;
}

VImage VMaskImage::cut_out(const VImage& image, const VImage& mask, const VColorRGB& colour)
{
    if (!check_compatible(image, mask, "VMaskImage::cut_out"))
        return VImage();
    VImage out = image;
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (mask.inq(r, c) == 0)
                out.set_colour(r, c, colour);
    return out;
}

VImage VMaskImage::cut_out(const VImage& image, const VArrayBase& mask, VColorRGB colour)
{
    // The converted mask is a VImage, so this selects the other overload rather than calling
    // itself.
    return cut_out(image, VImage(mask), colour);
}

VImage VMaskImage::cut_out_alpha(const VImage& image, const VImage& mask, const VColorRGB& colour)
{
    if (!check_compatible(image, mask, "VMaskImage::cut_out_alpha"))
        return VImage();
    VImage out = image;
    const int n = plane_size(image);
    const unsigned char* m = mask.inq_data_ptr();
    for (int layer = 0; layer < 3; ++layer) {
        const int c = colour.inq_channel(layer);
        unsigned char* p = out.inq_data_ptr() + n * layer;
        for (int i = 0; i < n; ++i) {
            const int d = m[i];
            // The weights add up to 255: d 100, colour 200 and pixel 50 give (155 * 200 + 50 *
            // 100) / 255 = 141. At d 255 the formula would return the pixel unchanged, so it is
            // skipped.
            if (d < 255)
                p[i] = static_cast<unsigned char>(((255 - d) * c + p[i] * d) / 255);
        }
    }
    return out;
}

VImage VMaskImage::highlight_red(const VImage& image, const VImage& mask)
{
    return change_under_mask(image, mask, "VMaskImage::highlight_red",
                             [](unsigned char& r, unsigned char&, unsigned char&) { r = 255; });
}

VImage VMaskImage::highlight_red(const VImage& image, const VArrayBase& mask)
{
    return highlight_red(image, VImage(mask));
}

VImage VMaskImage::highlight_green(const VImage& image, const VImage& mask)
{
    return change_under_mask(image, mask, "VMaskImage::highlight_green",
                             [](unsigned char&, unsigned char& g, unsigned char&) { g = 255; });
}

VImage VMaskImage::highlight_green(const VImage& image, const VArrayBase& mask)
{
    return highlight_green(image, VImage(mask));
}

VImage VMaskImage::highlight_blue(const VImage& image, const VImage& mask)
{
    return change_under_mask(image, mask, "VMaskImage::highlight_blue",
                             [](unsigned char&, unsigned char&, unsigned char& b) { b = 255; });
}

VImage VMaskImage::highlight_blue(const VImage& image, const VArrayBase& mask)
{
    return highlight_blue(image, VImage(mask));
}

VImage VMaskImage::highlight_blue_alpha(const VImage& image, const VImage& alpha)
{
    if (image.inq_no_rows() != alpha.inq_no_rows() || image.inq_no_cols() != alpha.inq_no_cols() ||
        image.inq_no_layers() != 3) {
        report_diagnostic("VMaskImage:: highlight_blue_alpha -- input image and alpha mask are not compatible size\n");
        return VImage();
    }
    VImage out = image;
    const int n = plane_size(image);
    unsigned char* r = out.inq_data_ptr();
    unsigned char* g = r + n;
    unsigned char* b = g + n;
    const unsigned char* m = alpha.inq_data_ptr();
    for (int i = 0; i < n; ++i) {
        // Halving caps a at 127, so the picture keeps at least 128/255 of its weight. Alpha 255
        // turns red 200 into 200 * 128 / 255 = 100 and blue 50 into (50 * 128 + 255 * 127) / 255 =
        // 152; alpha 1 halves to 0 and changes nothing.
        const int a = m[i] / 2;
        r[i] = static_cast<unsigned char>(r[i] * (255 - a) / 255);
        g[i] = static_cast<unsigned char>(g[i] * (255 - a) / 255);
        b[i] = static_cast<unsigned char>((b[i] * (255 - a) + 255 * a) / 255);
    }
    return out;
}

VImage VMaskImage::lowlight_red(const VImage& image, const VImage& mask)
{
    // The red plane is untouched, so a grey (90, 90, 90) becomes (90, 0, 0).
    return change_under_mask(image, mask, "VMaskImage::lowlight_red",
                             [](unsigned char&, unsigned char& g, unsigned char& b) { g = b = 0; });
}

VImage VMaskImage::lowlight_red(const VImage& image, const VArrayBase& mask)
{
    return lowlight_red(image, VImage(mask));
}

VImage VMaskImage::lowlight_green(const VImage& image, const VImage& mask)
{
    return change_under_mask(image, mask, "VMaskImage::lowlight_green",
                             [](unsigned char& r, unsigned char&, unsigned char& b) { r = b = 0; });
}

VImage VMaskImage::lowlight_green(const VImage& image, const VArrayBase& mask)
{
    return lowlight_green(image, VImage(mask));
}

VImage VMaskImage::lowlight_blue(const VImage& image, const VImage& mask)
{
    return change_under_mask(image, mask, "VMaskImage::lowlight_blue",
                             [](unsigned char& r, unsigned char& g, unsigned char&) { r = g = 0; });
}

VImage VMaskImage::lowlight_blue(const VImage& image, const VArrayBase& mask)
{
    return lowlight_blue(image, VImage(mask));
}

VImage VMaskImage::mask_overlay(const VImage& image, const VImage& mask, const VColorRGB& colour)
{
    if (!check_compatible(image, mask, "VMaskImage::mask_overlay"))
        return VImage();
    VImage out = image;
    const int n = plane_size(mask);
    const unsigned char* m = mask.inq_data_ptr();
    for (int layer = 0; layer < 3; ++layer) {
        const int c = colour.inq_channel(layer);
        unsigned char* p = out.inq_data_ptr() + n * layer;
        for (int i = 0; i < n; ++i) {
            // A 0/1 mask has no effect here, since both values halve to 0. Mask 255 gives h 127,
            // which turns pixel 100 under colour 255 into (128 * 100 + 255 * 127) / 255 = 177.
            const int h = m[i] / 2;
            if (h > 0)
                p[i] = static_cast<unsigned char>(((255 - h) * p[i] + c * h) / 255);
        }
    }
    return out;
}

namespace {

bool check_layers(const VImage& mask, const VImage& foreground, const VImage& background, const char* name)
{
    // The foreground's layers drive the loops in blend and composite, so extra background layers
    // are ignored, while a background with fewer would be read past its end.
    const bool fits = mask.inq_no_rows() == foreground.inq_no_rows() &&
                      mask.inq_no_cols() == foreground.inq_no_cols() &&
                      background.inq_no_rows() == foreground.inq_no_rows() &&
                      background.inq_no_cols() == foreground.inq_no_cols() &&
                      background.inq_no_layers() >= foreground.inq_no_layers();
    if (!fits)
        report_diagnostic("%s -- mask, foreground and background are not compatible size\n", name);
    return fits;
}

} // namespace

VImage VMaskImage::blend(const VImage& mask, const VImage& foreground, const VImage& background)
{
    if (!check_layers(mask, foreground, background, "VMaskImage::blend"))
        return VImage();
    VImage out = foreground;
    const int n = plane_size(foreground);
    const unsigned char* m = mask.inq_data_ptr();
    for (int layer = 0; layer < foreground.inq_no_layers(); ++layer) {
        unsigned char* f = out.inq_data_ptr() + n * layer;
        const unsigned char* b = background.inq_data_ptr() + n * layer;
        // out begins as the foreground, so f[i] still holds the foreground value when read. With m
        // 64, background 200 and foreground 40 the result is (200 * 191 + 40 * 64) / 255 = 159.
        for (int i = 0; i < n; ++i)
            if (m[i] < 255)
                f[i] = static_cast<unsigned char>((b[i] * (255 - m[i]) + f[i] * m[i]) / 255);
    }
    return out;
}

VImage VMaskImage::composite(const VImage& mask, const VImage& foreground, const VImage& background)
{
    if (!check_layers(mask, foreground, background, "VMaskImage::composite"))
        return VImage();
    VImage out = foreground;
    const int n = plane_size(foreground);
    const unsigned char* m = mask.inq_data_ptr();
    for (int layer = 0; layer < foreground.inq_no_layers(); ++layer) {
        unsigned char* f = out.inq_data_ptr() + n * layer;
        const unsigned char* b = background.inq_data_ptr() + n * layer;
        // A hard switch, unlike blend: a mask byte of 1 keeps the whole foreground here, where
        // blend would give it a weight of 1/255.
        for (int i = 0; i < n; ++i)
            if (m[i] == 0)
                f[i] = b[i];
    }
    return out;
}

namespace {

VImage green_test(const VImage& image, bool green_value, const char* name)
{
    const int n = plane_size(image);
    VImage out(image.inq_no_rows(), image.inq_no_cols());
    const unsigned char set = green_value ? 1 : 0, clear = green_value ? 0 : 1;
    if (image.inq_no_layers() != 3) {
        report_diagnostic("%s -- the image should have three layers\n", name);
        // Unlike a failed size check, this returns a full-size mask: all 0 for the green mask, all
        // 1 for its complement.
        std::fill_n(out.inq_data_ptr(), n, clear);
        return out;
    }
    const unsigned char* r = image.inq_data_ptr();
    const unsigned char* g = r + n;
    const unsigned char* b = g + n;
    unsigned char* o = out.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        o[i] = (r[i] == 0 && g[i] == 255 && b[i] == 0) ? set : clear;
    return out;
}

} // namespace

VImage VMaskImage::inq_green_mask(const VImage& image)
{
    return green_test(image, true, "VMaskImage::inq_green_mask");
}

VImage VMaskImage::inq_non_green_mask(const VImage& image)
{
    return green_test(image, false, "VMaskImage::inq_non_green_mask");
}

VImage VMaskImage::inq_masked_colours(const VImage& image, const VImage& mask)
{
    if (!check_compatible(image, mask, "VMaskImage::inq_masked_colours"))
        return VImage();
    const int n = plane_size(mask);
    const unsigned char* m = mask.inq_data_ptr();
    // Counted first because the output needs its column count up front. The copy loop must use the
    // same test, or j would run past the last column or leave columns unfilled.
    const int set = static_cast<int>(std::count_if(m, m + n, [](unsigned char v) { return v != 0; }));
    VImage out(3, set);
    int j = 0;
    for (int i = 0; i < n; ++i)
        if (m[i] != 0) {
            out.set(0, j, image.inq_red(i));
            out.set(1, j, image.inq_green(i));
            out.set(2, j, image.inq_blue(i));
            ++j;
        }
    return out;
}

// The index divides back into a position: with 5 columns, 7 is row 1, column 2. A mask without
// pixels skips the loop and gives -1.
int VMaskImage::inq_first_set_index(const VImage& mask)
{
    const int n = plane_size(mask);
    const unsigned char* m = mask.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        if (m[i] != 0)
            return i;
    return -1;
}

void VMaskImage::set_layer_under_mask(const VImage& mask, VImage& image, int layer, unsigned char value)
{
    // The layer is checked before p is formed, since n * layer could otherwise point outside the
    // image. Unlike the colour operations, this one accepts any number of layers.
    if (mask.inq_no_rows() != image.inq_no_rows() || mask.inq_no_cols() != image.inq_no_cols() || layer < 0 ||
        layer >= image.inq_no_layers()) {
        report_diagnostic("VMaskImage::set_layer_under_mask -- mask, image and layer are not compatible\n");
        return;
    }
    const int n = plane_size(image);
    const unsigned char* m = mask.inq_data_ptr();
    unsigned char* p = image.inq_data_ptr() + n * layer;
    for (int i = 0; i < n; ++i)
        if (m[i] != 0)
            p[i] = value;
}

double tone_s_curve(double x)
{
    // a equals |2x - 1|, which lets one formula serve both halves: x 0.25 gives a 0.5 and the
    // result 0.125, x 0.75 gives 0.375 + 0.5 = 0.875. x is not clamped and must lie in 0 to 1; 1.5
    // would give 0.5.
    const double a = 2.0 * std::max(x, 1.0 - x) - 1.0;
    return (1.0 - a) * x + (x >= 0.5 ? a : 0.0);
}

double tone_roll_off(double x, double top, double width, double power)
{
    // With a width of 0 or more the knee is at most 1, so the test top <= k below matters only for
    // a negative width.
    const double k = 1.0 - width / 2.0;
    // top at or below the knee leaves no shoulder.
    if (x <= k || top <= 1.0 || top <= k)
        return x;
    // power must be positive for the curve to reach 1 at top; with e 0 the shoulder would be flat
    // at k. Width 1, top 2 and power 1 give k 0.5 and e 2, so x 1.25 yields 1 - 0.5 * 0.75^2 /
    // 1.5^2 = 0.875.
    const double e = top * power;
    // Beyond top the curve stays at 1 (a negative base has no real power).
    return 1.0 - (1.0 - k) * std::pow(std::max(0.0, top - x), e) / std::pow(top - k, e);
}

} // namespace OrvixVisionLib
