#include "Vision/OrvixVisionDisplay/VDisplayViews.h"

#include "Vision/OrvixVisionDisplay/VDisplay.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskImage.h"

namespace OrvixVisionLib {

namespace {

void wait_on(VDisplay& display, double zoom)
{
    VRect region;
    display.wait_for_key_press(zoom, region);
}

VImage as_rgb(const VImage& image)
{
    VImage out(image);
    if (out.inq_no_layers() == 1 && !out.is_empty())
        out.convert_gray_to_rgb();
    return out;
}

} // namespace

void VDisplayViews::show_images(const VImage& a, double scale)
{
    VDisplay d(a, scale);
    wait_on(d, 1.0);
}

void VDisplayViews::show_images(const VImage& a, const VImage& b, double scale)
{
    VDisplay d(a, b, scale);
    wait_on(d, 1.0);
}

void VDisplayViews::show_images(const VImage& a, const VImage& b, const VImage& c, double scale)
{
    VDisplay d(a, b, c, scale);
    wait_on(d, 1.0);
}

void VDisplayViews::show_images(const VImage& a, const VImage& b, const VImage& c, const VImage& d, double scale)
{
    VDisplay display(a, b, c, d, scale);
    wait_on(display, 1.0);
}

void VDisplayViews::show_images(const VImage& a, const VImage& b, const VImage& c, const VImage& d, const VImage& e,
                                double scale)
{
    VDisplay display(a, b, c, d, e, scale);
    wait_on(display, 1.0);
}

void VDisplayViews::show_rects(const VArrayBase& image, const std::vector<VRect>& white, const std::vector<VRect>& red)
{
    VDisplay display(VImage(image), 1.0);
    display.draw_rects(white, VColorRGB(255, 255, 255));
    display.draw_rects(red, VColorRGB(255, 0, 0));
    wait_on(display, 1.0);
}

VImage VDisplayViews::inq_mask_view(const VImage& image, const VImage& mask)
{
    VDisplay display(VMaskImage::highlight_green(image, mask), VMaskImage::cut_out(image, mask, VColorRGB(0, 0, 0)),
                     1.0);
    return VImage(display.inq_image());
}

void VDisplayViews::show_mask(const VImage& image, const VImage& mask)
{
    show_images(VMaskImage::highlight_green(image, mask), VMaskImage::cut_out(image, mask, VColorRGB(0, 0, 0)), 1.0);
}

VImage VDisplayViews::mask_split(const VImage& image, const VImage& mask, int red, int green, int blue,
                                 VImage& middle, VImage& right)
{
    const VImage rgb = as_rgb(image);
    const int rows = rgb.inq_no_rows(), cols = rgb.inq_no_cols();
    VImage left(rows, cols, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            left.set(r, c, 0, static_cast<unsigned char>(red));
            left.set(r, c, 1, static_cast<unsigned char>(green));
            left.set(r, c, 2, static_cast<unsigned char>(blue));
        }
    middle = left;
    right = left;
    // A mask of another size selects nothing: the three pictures stay plain.
    if (mask.inq_no_rows() != rows || mask.inq_no_cols() != cols)
        return left;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int m = mask.inq(r, c, 0);
            VImage& target = m == 255 ? left : (m == 0 ? right : middle);
            for (int l = 0; l < 3; ++l)
                target.set(r, c, l, rgb.inq(r, c, l));
        }
    return left;
}

void VDisplayViews::show_mask_split(const VImage& image, const VImage& mask)
{
    VImage middle, right;
    const VImage left = mask_split(image, mask, 0, 255, 255, middle, right);
    show_images(left, middle, right, 1.0);
}

VImage VDisplayViews::inq_mask_split_view(const VImage& image, const VImage& mask)
{
    VImage middle, right;
    const VImage left = mask_split(image, mask, 0, 255, 0, middle, right);
    VDisplay display(left, middle, right, 1.0);
    return VImage(display.inq_image());
}

void VDisplayViews::show_binary(const VArrayBase& array, double zoom)
{
    VArray values(array);
    for (int i = 0; i < values.inq_no_elements(); ++i)
        values(i) = values(i) != 0 ? 255.0 : 0.0;
    VDisplay display(VImage(values), 1.0);
    wait_on(display, zoom);
}

} // namespace OrvixVisionLib
