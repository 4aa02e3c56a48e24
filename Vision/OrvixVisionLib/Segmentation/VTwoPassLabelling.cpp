/*
 * Groups the non-zero pixels of a one-layer mask into 4-connected regions, so pixels that meet
 * only diagonally stay apart. The public functions check their inputs, then hand two_pass one test
 * for foreground pixels and one for a condition that flags a whole region as soon as one of its
 * pixels meets it. The resulting Labelling goes either to to_blobs, which lists pixel indices per
 * region, or to to_mask, which selects regions by flag. Pixel indices are row-major throughout:
 * column + cols x row.
 */
#include "Vision/OrvixVisionLib/Segmentation/VTwoPassLabelling.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

namespace {

// The final labelling of one call: region number per pixel (0 background),
// the number of regions and each region's flag.
struct Labelling {
    std::vector<std::int32_t> labels;
    int count = 0;
    std::vector<unsigned char> flags; // by region number, entry 0 unused
};

// Labels the pixels where foreground(i) holds; a pixel sets its region's
// flag where condition(i) holds. With keep_flagged_only, regions without the
// flag get no number (their pixels label 0).
template <class Foreground, class Condition>
Labelling two_pass(int rows, int cols, Foreground foreground, Condition condition, bool keep_flagged_only)
{
    Labelling out;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    std::vector<std::int32_t> provisional(n, 0);
    // Union-find over provisional labels, with parent and flag growing in step. Entry 0 is the
    // background and its own parent, so real labels start at 1.
    std::vector<std::int32_t> parent{0};
    std::vector<unsigned char> flag{0};
    auto new_label = [&](bool f) {
        const std::int32_t l = static_cast<std::int32_t>(parent.size());
        parent.push_back(l);
        flag.push_back(f ? 1 : 0);
        return l;
    };
    // Ends at the entry that is its own parent; a merge hangs the larger root under the smaller,
    // so each step goes to a smaller label.
    auto root = [&](std::int32_t l) {
        while (parent[static_cast<std::size_t>(l)] != l)
            l = parent[static_cast<std::size_t>(l)];
        return l;
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(c) + static_cast<std::size_t>(cols) * r;
            if (!foreground(i))
                continue;
            const bool f = condition(i);
            const std::int32_t left = c > 0 ? provisional[i - 1] : 0;
            const std::int32_t up = r > 0 ? provisional[i - static_cast<std::size_t>(cols)] : 0;
            std::int32_t l;
            // No labelled neighbour above or to the left: a new label starts, already carrying
            // this pixel's flag.
            if (left == 0 && up == 0) {
                provisional[i] = new_label(f);
                continue;
            }
            if (left == 0) {
                l = up;
            } else {
                l = left;
                // When the upper-left pixel is labelled, left and up are one set already.
                if (up != 0 && up != left && c > 0 && provisional[i - static_cast<std::size_t>(cols) - 1] == 0) {
                    // Two labels meet here for the first time. With rows 1 0 1 and 1 1 1, the top
                    // pixels get labels 1 and 2; the last pixel sees left = 1 and up = 2 over an
                    // unlabelled upper-left, so parent[2] becomes 1. Keeping the smaller root
                    // makes it the label of the region's first pixel, which the final numbering
                    // relies on.
                    const std::int32_t a = root(left), b = root(up);
                    if (a != b)
                        parent[static_cast<std::size_t>(a > b ? a : b)] = a < b ? a : b;
                    if (f)
                        flag[static_cast<std::size_t>(up)] = 1;
                }
            }
            provisional[i] = l;
            if (f)
                flag[static_cast<std::size_t>(l)] = 1;
        }
    const std::int32_t highest = static_cast<std::int32_t>(parent.size()) - 1;
    // Flags travel to the roots; then every entry is pointed straight at its
    // root (parents are always smaller labels, so increasing order works).
    for (std::int32_t l = highest; l >= 2; --l)
        if (parent[static_cast<std::size_t>(l)] != l && flag[static_cast<std::size_t>(l)])
            flag[static_cast<std::size_t>(root(l))] = 1;
    // With parent[2] = 1 and parent[3] = 2, entry 2 stays 1 and entry 3 then becomes 1, so the
    // last pass needs a single parent lookup per pixel.
    for (std::int32_t l = 2; l <= highest; ++l)
        if (parent[static_cast<std::size_t>(l)] != l)
            parent[static_cast<std::size_t>(l)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(l)])];
    // Roots in increasing order follow the raster order of each region's
    // first pixel.
    std::vector<std::int32_t> number(parent.size(), 0);
    out.flags.push_back(0);
    for (std::int32_t l = 1; l <= highest; ++l)
        if (parent[static_cast<std::size_t>(l)] == l && (!keep_flagged_only || flag[static_cast<std::size_t>(l)])) {
            // Skipped roots keep number 0, so the kept regions stay densely numbered: roots 1, 2
            // and 5 with flags 0, 1, 1 get 0, 1 and 2 under keep_flagged_only.
            number[static_cast<std::size_t>(l)] = ++out.count;
            out.flags.push_back(flag[static_cast<std::size_t>(l)]);
        }
    out.labels.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (provisional[i] != 0)
            out.labels[i] = number[static_cast<std::size_t>(parent[static_cast<std::size_t>(provisional[i])])];
    return out;
}

// Reports the first mismatch under the caller's name and returns false. b may be null when there
// is only one image; otherwise its size must match, because both images are read with the same
// pixel index.
bool check_inputs(const VImage& a, const VImage* b, const char* name)
{
    if (a.inq_no_layers() > 1 || (b && b->inq_no_layers() > 1)) {
        report_diagnostic("%s -- the images should have no more than one layer\n", name);
        return false;
    }
    if (b && (a.inq_no_rows() != b->inq_no_rows() || a.inq_no_cols() != b->inq_no_cols())) {
        report_diagnostic("%s -- images not the same size\n", name);
        return false;
    }
    return true;
}

// Blob k holds the pixels of region k in increasing index order. Blob 0 is always present, but is
// filled only when a background image is given, and then with the unlabelled pixels that are zero
// in it.
VBlobVec to_blobs(const Labelling& labelling, int cols, const VImage* background)
{
    VBlobVec blobs;
    for (int k = 0; k <= labelling.count; ++k)
        blobs.add_blob(VBlob(cols));
    const int n = static_cast<int>(labelling.labels.size());
    for (int i = 0; i < n; ++i) {
        const std::int32_t l = labelling.labels[static_cast<std::size_t>(i)];
        if (l != 0)
            blobs[l].append_index(i);
        else if (background && background->inq(i) == 0)
            blobs[0].append_index(i);
    }
    return blobs;
}

// 1 on the pixels of regions whose flag equals wanted.
VImage to_mask(const Labelling& labelling, int rows, int cols, bool wanted)
{
    // Only selected pixels are written. Background pixels are skipped for either value of wanted,
    // so they never count as unflagged regions.
    VImage out(rows, cols);
    const int n = rows * cols;
    for (int i = 0; i < n; ++i) {
        const std::int32_t l = labelling.labels[static_cast<std::size_t>(i)];
        if (l != 0 && (labelling.flags[static_cast<std::size_t>(l)] != 0) == wanted)
            out.set(i, 1);
    }
    return out;
}

} // namespace

// Keeps the whole mask regions that contain at least one non-zero seed pixel; seeds outside the
// mask have no effect. Blob 0 stays empty and the kept regions follow from blob 1. Rejected inputs
// give a default VBlobVec.
VBlobVec seeded_region_blobs(const VImage& mask, const VImage& seeds)
{
    if (!check_inputs(mask, &seeds, "seeded_region_blobs"))
        return VBlobVec();
    const unsigned char* m = mask.inq_data_ptr();
    const unsigned char* s = seeds.inq_data_ptr();
    const Labelling labelling = two_pass(
        mask.inq_no_rows(), mask.inq_no_cols(), [m](std::size_t i) { return m[i] != 0; },
        [s](std::size_t i) { return s[i] != 0; }, true);
    return to_blobs(labelling, mask.inq_no_cols(), nullptr);
}

VBlobVec region_blobs(const VImage& mask, bool include_background)
{
    if (!check_inputs(mask, nullptr, "region_blobs"))
        return VBlobVec();
    const unsigned char* m = mask.inq_data_ptr();
    const Labelling labelling = two_pass(
        mask.inq_no_rows(), mask.inq_no_cols(), [m](std::size_t i) { return m[i] != 0; },
        [](std::size_t) { return false; }, false);
    VBlobVec blobs = to_blobs(labelling, mask.inq_no_cols(), include_background ? &mask : nullptr);
    // A mask without foreground yields blob 0 alone; an empty blob 1 is added so that callers get
    // at least two entries whenever the input is accepted.
    if (blobs.size() < 2)
        blobs.add_blob(VBlob(mask.inq_no_cols()));
    return blobs;
}

namespace {

// Flags each region that has a pixel in the first or last row or column, then returns the regions
// whose flag equals touching. A rejected mask gives an image of the mask's size with nothing
// written to it.
VImage border_test(const VImage& mask, bool touching, const char* name)
{
    const int rows = mask.inq_no_rows(), cols = mask.inq_no_cols();
    if (!check_inputs(mask, nullptr, name))
        return VImage(rows, cols);
    const unsigned char* m = mask.inq_data_ptr();
    const Labelling labelling = two_pass(
        rows, cols, [m](std::size_t i) { return m[i] != 0; },
        [rows, cols](std::size_t i) {
            // Recovers column and row from the index: with cols = 5, i = 13 is column 3 of row 2.
            // An empty mask never gets here, so cols is not zero.
            const int c = static_cast<int>(i % static_cast<std::size_t>(cols));
            const int r = static_cast<int>(i / static_cast<std::size_t>(cols));
            return r == 0 || r == rows - 1 || c == 0 || c == cols - 1;
        },
        false);
    return to_mask(labelling, rows, cols, touching);
}

} // namespace

VImage border_regions(const VImage& mask)
{
    return border_test(mask, true, "border_regions");
}

// The complement of border_regions within the foreground: each non-zero mask pixel is 1 in exactly
// one of the two results.
VImage interior_regions(const VImage& mask)
{
    return border_test(mask, false, "interior_regions");
}

} // namespace OrvixVisionLib
