#pragma once

#include <vector>

namespace OrvixVisionLib {

class VArrayBase;
class VImage;
class VRect;

// Quick views for debugging: each builds a display, then shows it and waits
// for a key (GUI thread; elsewhere the display saves a PNG instead) or hands
// back the picture.
class VDisplayViews
{
public:
    static void show_images(const VImage& a, double scale);
    static void show_images(const VImage& a, const VImage& b, double scale);
    static void show_images(const VImage& a, const VImage& b, const VImage& c, double scale);
    static void show_images(const VImage& a, const VImage& b, const VImage& c, const VImage& d, double scale);
    static void show_images(const VImage& a, const VImage& b, const VImage& c, const VImage& d, const VImage& e,
                            double scale);
    // The first rectangles white, the second red, on the image as 8 bits.
    static void show_rects(const VArrayBase& image, const std::vector<VRect>& white, const std::vector<VRect>& red);
    // The image with the mask highlighted green, beside the masked pixels on
    // black.
    static void show_mask(const VImage& image, const VImage& mask);
    static VImage inq_mask_view(const VImage& image, const VImage& mask);
    // The image's pixels where the mask is 255, between 1 and 254, and 0, on
    // cyan (shown) or green (returned).
    static void show_mask_split(const VImage& image, const VImage& mask);
    static VImage inq_mask_split_view(const VImage& image, const VImage& mask);
    // Every element that is not 0 shown as 255.
    static void show_binary(const VArrayBase& array, double zoom);

private:
    static VImage mask_split(const VImage& image, const VImage& mask, int red, int green, int blue, VImage& middle,
                             VImage& right);
};

} // namespace OrvixVisionLib
