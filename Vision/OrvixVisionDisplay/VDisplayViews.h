#pragma once

#include <vector>

#include "Vision/OrvixVisionLib/Core/VString.h"

namespace OrvixVisionLib {

class VAnnotatedImageSet;
class VArray;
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
    // Picture `index` of the set with its set annotations of the listed
    // names drawn, the k-th annotation visited (drawn or not) in palette
    // colour k; the empty array for an index out of range. Reads the file.
    static VArray inq_annotation_view(const VAnnotatedImageSet& set, int index, const std::vector<VString>& names);
    // The same with a legend joined on the right: one line per drawn
    // annotation ("object:annotation: value") in its colour, 14 pixels a
    // line, in columns 500 pixels wide.
    static VArray inq_annotation_legend_view(const VAnnotatedImageSet& set, int index,
                                             const std::vector<VString>& names);

private:
    struct Label;
    static VArray annotation_view(const VAnnotatedImageSet& set, int index, const std::vector<VString>& names,
                                  std::vector<Label>* labels);
    static VImage mask_split(const VImage& image, const VImage& mask, int red, int green, int blue, VImage& middle,
                             VImage& right);
};

} // namespace OrvixVisionLib
