/*
 * Turns the linear pixel indices held by a blob back into columns and rows, and builds
 * measurements, paintings and pixel samples from them. An index is decoded with the blob's own
 * width, not the image's, so a blob keeps its place when it is applied to an image of another
 * size. The measurements need a non-zero width as soon as a blob has pixels, while painting and
 * sampling skip what they cannot place. The list class applies this blob by blob, and its filters
 * keep the order of the blobs but not their positions.
 */
#include "Vision/OrvixVisionLib/Segmentation/VBlob.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>

namespace OrvixVisionLib {

VPoint2D VBlob::inq_point(int i) const
{
    return VPoint2D(inq_x(i), inq_y(i));
}

// A linear search, because the indices stand in the order they were added and need not be sorted.
bool VBlob::contains(std::int32_t index) const
{
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

VPoint2D VBlob::inq_centroid() const
{
    double sx = 0, sy = 0;
    for (int i = 0; i < size(); ++i) {
        sx += inq_x(i);
        sy += inq_y(i);
    }
    // The sums are doubles, so an empty blob divides 0.0 by 0 and gives NaN instead of an integer
    // division by zero.
    return VPoint2D(sx / size(), sy / size());
}

VRect VBlob::inq_bounding_rect() const
{
    VRect rect;
    if (indices.empty())
        return rect;
    // Pixel 0 starts all four limits, which is why the empty blob has to leave first.
    int x_min = inq_x(0), x_max = x_min, y_min = inq_y(0), y_max = y_min;
    for (int i = 1; i < size(); ++i) {
        x_min = std::min(x_min, inq_x(i));
        x_max = std::max(x_max, inq_x(i));
        y_min = std::min(y_min, inq_y(i));
        y_max = std::max(y_max, inq_y(i));
    }
    // The extents run from pixel to pixel: columns 3 to 7 give a width of 4 + 1e-10, not 5. The
    // small addition keeps the sides of a one-pixel blob above zero. The labeller's bounds count
    // whole pixels and would give 5 here.
    rect.set_from_top_left(VPoint2D(x_min, y_min), x_max - x_min + 1e-10, y_max - y_min + 1e-10, 0.0);
    return rect;
}

void VBlob::paint(int value, VImage& image) const
{
    // A width of 0 would make the remainder and division below divide by zero.
    if (width <= 0)
        return;
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    for (const std::int32_t index : indices) {
        // A negative index would decode to a column and row that pass the upper-bound tests below.
        if (index < 0)
            continue;
        // With width 10, index 23 is column 3 of row 2.
        const int x = index % width, y = index / width;
        if (x < cols && y < rows)
            image.set(y, x, static_cast<unsigned char>(value));
    }
}

VBlob VBlobVec::inq(int index) const
{
    if (index < 0 || index >= size()) {
        report_diagnostic("VBlobVec::inq -- invalid index\n");
        return VBlob(0);
    }
    return blobs[static_cast<std::size_t>(index)];
}

void VBlobVec::set(int index, const VBlob& blob)
{
    if (index < 0 || index >= size()) {
        report_diagnostic("VBlobVec::set -- invalid index\n");
        return;
    }
    blobs[static_cast<std::size_t>(index)] = blob;
}

VImage VBlobVec::to_image(int rows, int cols, int value) const
{
    VImage image(std::max(rows, 0), std::max(cols, 0));
    paint(value, image);
    return image;
}

void VBlobVec::paint(int value, VImage& image) const
{
    for (const VBlob& blob : blobs)
        blob.paint(value, image);
}

void VBlobVec::remove_by_size(int min, int max)
{
    // Later blobs move down to close the gaps, so after this call entry k need no longer be the
    // region labelled k.
    std::vector<VBlob> kept;
    for (const VBlob& blob : blobs)
        if (blob.size() >= min && blob.size() <= max)
            kept.push_back(blob);
    blobs = std::move(kept);
}

VBlobVec VBlobVec::inq_larger_than(int threshold, bool include_background) const
{
    VBlobVec out;
    for (int i = include_background ? 0 : 1; i < size(); ++i)
        if (blobs[static_cast<std::size_t>(i)].size() > threshold)
            out.add_blob(blobs[static_cast<std::size_t>(i)]);
    return out;
}

VBlobVec VBlobVec::inq_smaller_than(int threshold) const
{
    VBlobVec out;
    for (const VBlob& blob : blobs)
        if (blob.size() < threshold)
            out.add_blob(blob);
    return out;
}

std::vector<VRect> VBlobVec::inq_bounding_rects() const
{
    std::vector<VRect> rects;
    rects.reserve(blobs.size());
    for (const VBlob& blob : blobs)
        rects.push_back(blob.inq_bounding_rect());
    return rects;
}

VPoint2DVec VBlobVec::inq_centroids() const
{
    VPoint2DVec centroids;
    for (const VBlob& blob : blobs)
        centroids.push_back(blob.inq_centroid());
    return centroids;
}

VArray VBlobVec::inq_pixel_values(const VImage& image) const
{
    int total = 0;
    for (const VBlob& blob : blobs)
        total += blob.size();
    const int layers = image.inq_no_layers(), rows = image.inq_no_rows(), cols = image.inq_no_cols();
    VArray values(layers, total);
    // Row l, column j of a layers x total array is element j + total * l.
    double* v = values.inq_data_ptr();
    // j counts pixels across all blobs and advances in the loop header, so a skipped pixel still
    // uses up its column. With blobs of 3 and 2 pixels, total is 5 and the second blob's first
    // pixel in layer 1 goes to element 3 + 5 * 1 = 8.
    int j = 0;
    for (const VBlob& blob : blobs)
        for (int i = 0; i < blob.size(); ++i, ++j) {
            const std::int32_t index = blob.inq_indices()[static_cast<std::size_t>(i)];
            if (blob.inq_width() <= 0 || index < 0)
                continue;
            const int x = index % blob.inq_width(), y = index / blob.inq_width();
            if (x >= cols || y >= rows)
                continue;
            for (int l = 0; l < layers; ++l)
                v[j + total * l] = image.inq(y, x, l);
        }
    return values;
}

} // namespace OrvixVisionLib
