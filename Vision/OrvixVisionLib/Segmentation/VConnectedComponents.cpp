/*
 * Finds the connected regions of non-zero pixels in an image and derives masks and blob lists from
 * them. The labelling core writes one label per pixel and leaves the region count and the sizes in
 * the object, so sizes, bounds and blobs all use the label as their index, with 0 for the
 * background. Blob building and the size masks read that stored state, so they need the label
 * array of the same object's latest labelling. The free functions each run a temporary labeller
 * and return a new result; those that select or edit regions of a mask use 4-connectivity.
 */
#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace OrvixVisionLib {

namespace {

// Smallest and largest column and row of one label's pixels.
struct Extent {
    // A maximum below its minimum marks an extent without pixels; the first added pixel then sets
    // both ends.
    int x_min = 0, x_max = -1, y_min = 0, y_max = -1;
    void add(int x, int y)
    {
        if (x_max < x_min) {
            x_min = x_max = x;
            y_min = y_max = y;
            return;
        }
        x_min = std::min(x_min, x);
        x_max = std::max(x_max, x);
        y_min = std::min(y_min, y);
        y_max = std::max(y_max, y);
    }
    VRect to_rect() const
    {
        VRect rect;
        // Both end pixels count as whole pixels, hence the + 1: columns 3 to 7 give width 5.
        if (x_max >= x_min)
            rect.set_from_top_left(VPoint2D(x_min, y_min), x_max - x_min + 1, y_max - y_min + 1, 0.0);
        return rect;
    }
};

} // namespace

// Does the work for both public labelling methods; caller only names the method in the diagnostic.
// Without with_bounds the bounds of an earlier call stay as they are, so they describe the latest
// image only after a labelling that asked for them.
void VConnectedComponents::label(const VImage& image, bool four_connected, VArrayInt& labels, bool with_bounds,
                                 const char* caller)
{
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    // Sized before the layer test, so a refused image still gives the caller an all-zero array of
    // the right shape.
    labels = VArrayInt(rows, cols);
    if (image.inq_no_layers() > 1) {
        report_diagnostic("VConnectedComponents::%s -- the array should have no more than one layer.\n", caller);
        return;
    }
    no_components = 0;
    // Entry 0 exists from the start for the background, even if no background pixel turns up. Each
    // finished region then appends one entry, which puts the size of region k at index k.
    component_sizes.assign(1, 0);
    std::vector<Extent> extents;
    if (with_bounds)
        extents.assign(1, Extent());
    if (rows == 0 || cols == 0) {
        if (with_bounds)
            component_bounds.assign(1, VRect());
        return;
    }
    // One layer: pixel (r, c) is element c + cols * r of both buffers.
    const unsigned char* pixels = image.inq_data_ptr();
    int* out = labels.inq_ptr(0);
    // A scan-line fill: each step takes a pixel off the stack, labels the
    // whole unlabelled run of foreground around it in its row, and pushes one
    // pixel of every unlabelled run of the rows above and below that touches
    // the run (beside it, or also diagonally with 8-connectivity). Regions
    // and their numbers are those of a pixel-by-pixel fill.
    const int reach = four_connected ? 0 : 1;
    // Declared outside the pixel loops so that its storage is reused from region to region.
    std::vector<int> stack;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int i = c + cols * r;
            if (pixels[i] == 0) {
                ++component_sizes[0];
                if (with_bounds)
                    extents[0].add(c, r);
                continue;
            }
            // Labelled already as part of a region whose first pixel came earlier in raster order.
            if (out[i] != 0)
                continue;
            const int k = ++no_components;
            std::int32_t size = 0;
            Extent extent;
            stack.assign(1, i);
            while (!stack.empty()) {
                const int j = stack.back();
                stack.pop_back();
                // The same run can be seeded from several neighbouring runs before it is taken off
                // the stack. The later seeds must be dropped here, or its pixels would be counted
                // twice.
                if (out[j] != 0)
                    continue;
                const int y = j / cols;
                const int row = cols * y;
                // left and right are columns and row is the offset of the row's first element, so
                // growing the run cannot spill into a neighbouring row.
                int left = j - row, right = left;
                while (left > 0 && pixels[row + left - 1] != 0 && out[row + left - 1] == 0)
                    --left;
                while (right < cols - 1 && pixels[row + right + 1] != 0 && out[row + right + 1] == 0)
                    ++right;
                for (int x = left; x <= right; ++x)
                    out[row + x] = k;
                size += right - left + 1;
                if (with_bounds) {
                    // The run lies in a single row, so its two ends are enough to extend the
                    // limits.
                    extent.add(left, y);
                    extent.add(right, y);
                }
                // A run over columns 4 to 6 looks at columns 4 to 6 of the next rows with
                // 4-connectivity and at 3 to 7 with 8-connectivity, cut at the image border.
                const int from = std::max(left - reach, 0), to = std::min(right + reach, cols - 1);
                // One of these rows may be the one the seed came from; its labelled pixels are
                // passed over by the test below.
                for (const int ny : {y - 1, y + 1}) {
                    if (ny < 0 || ny >= rows)
                        continue;
                    const int next = cols * ny;
                    for (int x = from; x <= to; ++x) {
                        if (pixels[next + x] == 0 || out[next + x] != 0)
                            continue;
                        // If columns 3, 4 and 6 are foreground in a search over 3 to 7, only 3 and
                        // 6 are pushed. A run that reaches beyond the searched columns is
                        // completed when its seed is popped and grown both ways.
                        stack.push_back(next + x);
                        // One seed per run.
                        while (x < to && pixels[next + x + 1] != 0 && out[next + x + 1] == 0)
                            ++x;
                    }
                }
            }
            // Appended even without bounds, in step with no_components, so that the new entry's
            // index equals k.
            component_sizes.push_back(size);
            if (with_bounds)
                extents.push_back(extent);
        }
    if (with_bounds) {
        component_bounds.clear();
        component_bounds.reserve(extents.size());
        for (const Extent& e : extents)
            component_bounds.push_back(e.to_rect());
    }
}

void VConnectedComponents::compute_ccs_no_bounds(const VImage& image, bool four_connected, VArrayInt& labels)
{
    label(image, four_connected, labels, false, "compute_ccs_no_bounds");
}

void VConnectedComponents::compute_ccs(const VImage& image, bool four_connected, VArrayInt& labels)
{
    label(image, four_connected, labels, true, "compute_ccs");
}

VArrayInt VConnectedComponents::compute_connected_components(const VImage& input, bool four_connected,
                                                             bool with_bounds, bool with_blobs)
{
    VArrayInt labels;
    if (with_bounds)
        compute_ccs(input, four_connected, labels);
    else
        compute_ccs_no_bounds(input, four_connected, labels);
    // Without with_blobs the stored blobs are not rebuilt and still belong to an earlier call, if
    // there was one.
    if (with_blobs)
        build_blobs(labels);
    return labels;
}

VArrayInt VConnectedComponents::compute_connected_components(const VArrayBase& input, bool four_connected,
                                                             bool with_bounds, bool with_blobs)
{
    return compute_connected_components(VImage(input), four_connected, with_bounds, with_blobs);
}

void VConnectedComponents::build_blobs(const VArrayInt& labels)
{
    blobs.clear();
    const int cols = labels.inq_no_cols();
    // Every label gets its blob first, even an empty one, because the fill below indexes the list
    // directly by label.
    for (int k = 0; k <= no_components; ++k) {
        VBlob blob(cols);
        // The sizes are empty while the object has not yet labelled a one-layer image; the
        // background blob is then simply not reserved.
        if (static_cast<std::size_t>(k) < component_sizes.size())
            blob.reserve(component_sizes[static_cast<std::size_t>(k)]);
        blobs.add_blob(blob);
    }
    const int n = labels.inq_no_elements();
    // Going up through the linear index is what puts each blob's pixels in raster order.
    for (int i = 0; i < n; ++i) {
        const int label = *labels.inq_ptr(i);
        if (label >= 0 && label <= no_components)
            blobs[label].append_index(i);
    }
}

VBlobVec VConnectedComponents::compute_blobs(const VImage& image, bool four_connected)
{
    // The returned labels are dropped; the result is read from the member that this call has just
    // rebuilt.
    compute_connected_components(image, four_connected, false, true);
    return blobs;
}

VBlobVec VConnectedComponents::compute_blobs(const VArrayBase& input, bool four_connected)
{
    compute_connected_components(input, four_connected, false, true);
    return blobs;
}

namespace {

// 255 where the size of the pixel's label passes the test.
template <class Test>
VImage size_mask(const VArrayInt& labels, const std::vector<std::int32_t>& sizes, Test passes)
{
    VImage mask(labels.inq_no_rows(), labels.inq_no_cols());
    const int n = labels.inq_no_rows() * labels.inq_no_cols();
    const int* l = labels.inq_ptr(0);
    unsigned char* m = mask.inq_data_ptr();
    // The sign is tested before the cast, since a negative label would turn into a huge index. The
    // size test also covers a labeller without recorded sizes, for which the mask stays 0.
    for (int i = 0; i < n; ++i)
        if (l[i] >= 0 && static_cast<std::size_t>(l[i]) < sizes.size() &&
            passes(sizes[static_cast<std::size_t>(l[i])]))
            m[i] = 255;
    return mask;
}

} // namespace

VImage VConnectedComponents::inq_small_components_mask(const VArrayInt& labels, int threshold) const
{
    // With sizes 90, 4 and 6 and a threshold of 5, only region 1 is marked.
    return size_mask(labels, component_sizes, [threshold](int size) { return size < threshold; });
}

VImage VConnectedComponents::inq_large_components_mask(const VArrayInt& labels, int threshold) const
{
    // Both comparisons are strict, so a label of exactly threshold pixels is in neither mask. The
    // background takes part too: sizes 90, 4 and 6 with threshold 5 mark the background and region
    // 2.
    return size_mask(labels, component_sizes, [threshold](int size) { return size > threshold; });
}

VBlobVec compute_blobs(const VImage& image, bool four_connected)
{
    VConnectedComponents labeller;
    return labeller.compute_blobs(image, four_connected);
}

VBlobVec compute_blobs(const VArrayBase& input, bool four_connected)
{
    VConnectedComponents labeller;
    return labeller.compute_blobs(input, four_connected);
}

VArrayInt connected_components(const VImage& input, bool four_connected, int* count)
{
    VConnectedComponents labeller;
    // The labeller ends with this function, so the region count has to be handed out through
    // count, which may be null.
    VArrayInt labels = labeller.compute_connected_components(input, four_connected, false, false);
    if (count)
        *count = labeller.inq_no_components();
    return labels;
}

VArrayInt connected_components(const VArrayBase& input, bool four_connected, int* count)
{
    return connected_components(VImage(input), four_connected, count);
}

namespace {

// 1 on every pixel of a 4-connected region of `region` that holds a pixel
// where `flag` is not 0 (both of the same size).
VImage regions_flagged_by(const VImage& region, const VImage& flag)
{
    VConnectedComponents labeller;
    VArrayInt labels;
    labeller.compute_ccs_no_bounds(region, true, labels);
    const int n = region.inq_no_rows() * region.inq_no_cols();
    VImage out(region.inq_no_rows(), region.inq_no_cols());
    if (region.inq_no_layers() > 1)
        return out;
    // Two passes are needed because a region's flagged pixel may come after many of its other
    // pixels. Entry 0 is never set, so the second pass writes 0 on the background without a test
    // of its own.
    std::vector<unsigned char> flagged(static_cast<std::size_t>(labeller.inq_no_components()) + 1, 0);
    const int* l = labels.inq_ptr(0);
    const unsigned char* f = flag.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        if (l[i] > 0 && f[i] != 0)
            flagged[static_cast<std::size_t>(l[i])] = 1;
    unsigned char* o = out.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        o[i] = flagged[static_cast<std::size_t>(l[i])];
    return out;
}

// The callers walk both buffers with one element count, which holds only if rows, columns and
// layers all agree.
bool same_size(const VImage& a, const VImage& b)
{
    return a.inq_no_rows() == b.inq_no_rows() && a.inq_no_cols() == b.inq_no_cols() &&
           a.inq_no_layers() == b.inq_no_layers();
}

} // namespace

// A single seed inside a region selects the whole region, and seeds on zero pixels of the mask
// select nothing.
VImage components_touching_seeds(const VImage& mask, const VImage& seeds)
{
    // The mask's set pixels that are seeds too; a size mismatch is reported
    // by the logical operation.
    const VImage both = mask.inq_logical_and(seeds);
    if (!same_size(mask, seeds))
        return VImage(mask.inq_no_rows(), mask.inq_no_cols());
    return regions_flagged_by(mask, both);
}

VImage components_touching_rects(const VImage& mask, const std::vector<VRect>& rects)
{
    const int rows = mask.inq_no_rows(), cols = mask.inq_no_cols();
    VImage seeds(rows, cols);
    for (const VRect& rect : rects) {
        const VRect box = rect.inq_bounding_rect();
        // The pixels whose coordinates lie in the rectangle, clipped to the image.
        const double left = std::max(0.0, std::ceil(box.inq_leftmost()));
        const double top = std::max(0.0, std::ceil(box.inq_topmost()));
        const double right = std::min(cols - 1.0, std::floor(box.inq_rightmost()));
        const double bottom = std::min(rows - 1.0, std::floor(box.inq_bottommost()));
        // A box lying between pixel positions or outside the image leaves an empty range: 2.3 to
        // 2.7 rounds to left 3 and right 2. A box from 2.3 to 5.8 covers columns 3 to 5.
        if (!(left <= right && top <= bottom))
            continue;
        // The limits are already clipped to the image, so the casts and the indices stay in range.
        for (int r = static_cast<int>(top); r <= static_cast<int>(bottom); ++r)
            for (int c = static_cast<int>(left); c <= static_cast<int>(right); ++c)
                seeds.set(r, c, 255);
    }
    return components_touching_seeds(mask, seeds);
}

// Every set pixel of a is also set in the union and flags its own region. The result therefore
// covers a together with the parts of b connected to it, and drops regions made of b alone.
VImage grow_into_connected(const VImage& a, const VImage& b)
{
    const VImage either = a.inq_logical_or(b);
    if (!same_size(a, b))
        return a;
    return regions_flagged_by(either, a);
}

// Removal runs before filling, and the holes are measured on its result. With min_size 9, a
// one-pixel speck inside a 3 by 3 hole is removed first, which leaves 9 zeros, and the hole stays
// open.
VImage remove_small_regions(const VImage& mask, bool remove_small, bool fill_holes, int min_size)
{
    VImage out = mask;
    // A mask of several layers is refused by the labelling (reported) and
    // comes back unchanged.
    const int n = mask.inq_no_rows() * mask.inq_no_cols();
    if (remove_small) {
        VConnectedComponents labeller;
        VArrayInt labels;
        labeller.compute_ccs_no_bounds(mask, true, labels);
        const VImage small = labeller.inq_small_components_mask(labels, min_size);
        unsigned char* o = out.inq_data_ptr();
        const unsigned char* s = small.inq_data_ptr();
        // The small mask includes the background when that has fewer than min_size pixels;
        // clearing it changes nothing, as those pixels are 0 already.
        for (int i = 0; i < n; ++i)
            if (s[i] != 0)
                o[i] = 0;
    }
    if (fill_holes) {
        // Labelling the inverse makes the zeros the foreground, so each hole becomes a region with
        // a size of its own.
        const VImage inverse = out.inq_equal(0);
        VConnectedComponents labeller;
        VArrayInt labels;
        labeller.compute_ccs_no_bounds(inverse, true, labels);
        const VImage small = labeller.inq_small_components_mask(labels, min_size);
        unsigned char* o = out.inq_data_ptr();
        const unsigned char* s = small.inq_data_ptr();
        // Here label 0 stands for the set pixels, which are marked too when there are fewer than
        // min_size of them. Taking the maximum keeps their values, so a 200 stays 200 while a zero
        // becomes 1.
        for (int i = 0; i < n; ++i)
            if (s[i] != 0)
                o[i] = std::max<unsigned char>(o[i], 1);
    }
    return out;
}

VImage largest_component_mask(const VImage& image)
{
    VConnectedComponents labeller;
    VArrayInt labels;
    labeller.compute_ccs_no_bounds(image, true, labels);
    VImage out(image.inq_no_rows(), image.inq_no_cols());
    std::vector<std::int32_t> sizes = labeller.inq_component_sizes();
    if (image.inq_no_layers() > 1 || sizes.empty())
        return out;
    // Changes only the local copy, so that the background cannot win.
    sizes[0] = 0;
    // max_element returns the first maximum, which gives ties to the lower label: sizes 50, 7, 12,
    // 12 become 0, 7, 12, 12 and label 2 is chosen. A result of 0 means there is no region.
    const int largest = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    if (largest == 0)
        return out;
    const int n = image.inq_no_rows() * image.inq_no_cols();
    const int* l = labels.inq_ptr(0);
    unsigned char* o = out.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        if (l[i] == largest)
            o[i] = 255;
    return out;
}

VImage component_containing(const VImage& mask, int pixel_index)
{
    const int n = mask.inq_no_rows() * mask.inq_no_cols();
    VImage out(mask.inq_no_rows(), mask.inq_no_cols());
    // This test also covers an image without pixels, where n is 0 and no index is valid.
    if (pixel_index < 0 || pixel_index >= n)
        return out;
    VConnectedComponents labeller;
    VArrayInt labels;
    labeller.compute_ccs_no_bounds(mask, true, labels);
    const int* l = labels.inq_ptr(0);
    // May be 0 if the index falls on a zero pixel; the loop then marks the whole background,
    // connected or not.
    const int wanted = l[pixel_index];
    unsigned char* o = out.inq_data_ptr();
    for (int i = 0; i < n; ++i)
        if (l[i] == wanted)
            o[i] = 1;
    return out;
}

} // namespace OrvixVisionLib
