/*
 * Builds short-lived displays for debugging: each view puts its pictures on a canvas, then either
 * waits on it or reads it back as an array before the display goes out of scope. The mask views
 * split or highlight an image before any display is made, while the annotation views draw straight
 * onto the canvas. Two private workers carry the shared logic: one sorts pixels by mask value into
 * three pictures, the other draws annotations and, on request, collects the labels from which the
 * legend is then laid out. No state is kept between calls.
 */
#include "Vision/OrvixVisionDisplay/VDisplayViews.h"

#include "Vision/OrvixVisionDisplay/VDisplay.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskImage.h"

#include <algorithm>

namespace OrvixVisionLib {

namespace {

// The wait takes its region by non-const reference and reduces it to the canvas, so a named local
// is needed here. The key it returns is dropped.
void wait_on(VDisplay& display, double zoom)
{
    VRect region;
    display.wait_for_key_press(zoom, region);
}

// Gives mask_split the three layers it reads. An empty image is passed through unconverted, and so
// is one with any layer count other than 1.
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
    // The scale has already resized the picture when the canvas was built; the zoom of 1.0 adds no
    // second enlargement. The call returns once the wait ends.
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
    // Red goes on last, so it covers white where the two sets overlap.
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

// Returns the picture for mask value 255 and fills middle and right for the other two cases. Both
// are overwritten before the mask is read, so neither may be the mask itself.
VImage VDisplayViews::mask_split(const VImage& image, const VImage& mask, int red, int green, int blue,
                                 VImage& middle, VImage& right)
{
    const VImage rgb = as_rgb(image);
    const int rows = rgb.inq_no_rows(), cols = rgb.inq_no_cols();
    VImage left(rows, cols, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The colour values must lie in 0 to 255, as the cast wraps anything else: 256 would
            // become 0.
            left.set(r, c, 0, static_cast<unsigned char>(red));
            left.set(r, c, 1, static_cast<unsigned char>(green));
            left.set(r, c, 2, static_cast<unsigned char>(blue));
        }
    // All three start as the plain background. Each pixel is later copied into one of them, and
    // the other two keep the background at that place.
    middle = left;
    right = left;
    // A mask of another size selects nothing: the three pictures stay plain.
    if (mask.inq_no_rows() != rows || mask.inq_no_cols() != cols)
        return left;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Layer 0 alone decides. For example 255 goes left, 128 goes to the middle and 0 goes
            // right.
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
    // This call also fills middle and right, so it has to come before they are shown.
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
    // The test runs before the conversion to an image, so the array's own value counts: -3 and 7
    // both become 255.
    for (int i = 0; i < values.inq_no_elements(); ++i)
        values(i) = values(i) != 0 ? 255.0 : 0.0;
    VDisplay display(VImage(values), 1.0);
    wait_on(display, zoom);
}

// Defined here because the header handles it through a pointer to a vector, for which a
// declaration is enough.
struct VDisplayViews::Label
{
    VString text;
    VColorRGB colour;
};

// Draws the annotations and, when labels is not null, appends one label for each one drawn, in
// drawing order. Entries already in the vector stay.
VArray VDisplayViews::annotation_view(const VAnnotatedImageSet& set, int index, const std::vector<VString>& names,
                                      std::vector<Label>* labels)
{
    // The cast lets one comparison reject both ends: -1 becomes the largest unsigned value and so
    // fails like an index past the end.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(set.inq_no_images()))
        return VArray();
    VDisplay display(VImage(set.inq_image(index)), 1.0);
    const VAnnotatedImage& image = *set.inq_annotated_image(index);
    int k = 0;
    for (const auto& object : image.objects)
        for (const auto& annotation : object->annotations) {
            if (annotation->annotation_set_flag && annotation->name.is_in(names)) {
                const VColorRGB colour = VColorRGB::from_palette(k);
                display.draw_annotation(*annotation, colour);
                if (labels)
                    labels->push_back({object->name + VString(":") + annotation->name + VString(": ") +
                                           annotation->inq_text(),
                                       colour});
            }
            // Counted outside the test, so an annotation keeps its colour whichever names are
            // listed.
            ++k;
        }
    return display.inq_image();
}

VArray VDisplayViews::inq_annotation_view(const VAnnotatedImageSet& set, int index, const std::vector<VString>& names)
{
    return annotation_view(set, index, names, nullptr);
}

VArray VDisplayViews::inq_annotation_legend_view(const VAnnotatedImageSet& set, int index,
                                                 const std::vector<VString>& names)
{
    std::vector<Label> labels;
    VArray view = annotation_view(set, index, names, &labels);
    // An index out of range gives an empty view and no drawn annotation gives no labels; either
    // way there is nothing to join.
    if (view.is_empty() || labels.empty())
        return view;
    // c lines of 14 pixels fit in a column; a picture lower than one line
    // still gets one line a column.
    const int rows = view.inq_no_rows();
    const int per_column = std::max(rows / 14, 1);
    const int n = static_cast<int>(labels.size());
    // Rounds up. With 30 rows a column holds 30 / 14 = 2 labels, so 4 labels need (4 + 1) / 2 = 2
    // columns and 5 need 3.
    const int columns = (n + per_column - 1) / per_column;
    VDisplay legend(VImage(rows, columns * 500, 3), 1.0);
    for (int j = 0; j < n; ++j)
        legend.draw_text(VPoint2D(500.0 * (j / per_column) + 5, 14.0 * (j % per_column) + 14),
                         labels[static_cast<std::size_t>(j)].text, labels[static_cast<std::size_t>(j)].colour, 0.5,
                         0.0);
    // The legend was made with the view's row count so that the two can be joined side by side.
    view.concat_right(legend.inq_image());
    return view;
}

} // namespace OrvixVisionLib
