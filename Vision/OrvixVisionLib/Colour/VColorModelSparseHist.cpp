/*
 * Counts quantised colours in an ordered map and answers probability, nearest-colour and sampling
 * queries from it. Images and colour lists enter through the add functions, which pass each
 * accepted colour to count, where inq_key packs it into the bin key. Sampling treats the bins as
 * consecutive intervals in key order. That same order decides ties, and it is the order in which
 * write emits the keys and read demands them.
 */
#include "Vision/OrvixVisionLib/Colour/VColorModelSparseHist.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace OrvixVisionLib {

namespace {

// The add functions that take an image call this before they reset total, which is how a refused
// image leaves the histogram as it was.
bool is_rgb(const VImage& image)
{
    if (image.inq_no_layers() == 3)
        return true;
    report_diagnostic("VColorModelSparseHist::requires RGB image\n");
    return false;
}

// Gives each shifted channel its own byte, c0 lowest. With shift 3 the colour (200, 100, 50)
// becomes 25, 12, 6 and the key 6 * 65536 + 12 * 256 + 25 = 396313. Since c2 is the highest byte,
// sorting by key sorts by c2 first.
int key_of(int c0, int c1, int c2, int shift)
{
    return ((c2 >> shift) << 16) | ((c1 >> shift) << 8) | (c0 >> shift);
}

} // namespace

VColorModelSparseHist::VColorModelSparseHist(int bits_in)
{
    if (bits_in < 1 || bits_in > 8)
        report_diagnostic("VColorModelSparseHist::VColorModelSparseHist -- bits %d outside 1 to 8\n", bits_in);
    // The clamp keeps the shift 8 - bits within 0 to 7, which inq_key and inq_color rely on.
    bits = std::clamp(bits_in, 1, 8);
}

int VColorModelSparseHist::inq_key(const VColorRGB& colour) const
{
    return key_of(colour.inq_red(), colour.inq_green(), colour.inq_blue(), 8 - bits);
}

// Unpacks a key into the lowest colour of its cell, not the centre: at 5 bits key 396313 gives
// (200, 96, 48). The low bits dropped by inq_key are gone, so reds 200 to 207 all come back as
// 200.
VColorRGB VColorModelSparseHist::inq_color(int key) const
{
    const int s = 8 - bits;
    return VColorRGB(((key % 256) << s) & 0xFF, (((key / 256) % 256) << s) & 0xFF, ((key / 65536) << s) & 0xFF);
}

void VColorModelSparseHist::count(const VColorRGB& colour)
{
    // A new key starts at 0 through operator[], so the first pixel of a colour makes its count 1.
    ++bins[inq_key(colour)];
    ++total;
}

void VColorModelSparseHist::add_pixels(const VImage& image, const VArray& mask)
{
    if (!is_rgb(image))
        return;
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    // The loop below reads the mask through a raw pointer with the image's dimensions, so the
    // sizes must agree before any element is read.
    if (mask.inq_no_rows() != rows || mask.inq_no_cols() != cols) {
        report_diagnostic("VColorModelSparseHist::add_pixels -- the mask is not the image's size\n");
        return;
    }
    total = 0;
    const double* m = mask.inq_data_ptr();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (m[x + cols * y] != 0)
                count(image.inq_colour(y, x));
}

void VColorModelSparseHist::add_pixels(const VImage& image, const VCircle& circle, const VImage& labels, int label)
{
    if (!is_rgb(image))
        return;
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    if (labels.inq_no_rows() != rows || labels.inq_no_cols() != cols) {
        report_diagnostic("VColorModelSparseHist::add_pixels -- the label image is not the image's size\n");
        return;
    }
    total = 0;
    const VArrayInt indices = circle.inq_pixel_indices(rows, cols);
    for (int k = 0; k < indices.inq_no_elements(); ++k) {
        const int i = *indices.inq_ptr(k);
        // The range test comes first, so labels and image are read only at positions inside the
        // image.
        if (i >= 0 && i < rows * cols && labels.inq(i) == label)
            count(image.inq_colour(i));
    }
}

void VColorModelSparseHist::add_pixels_with_representatives(const VImage& image, const VCircle& circle)
{
    if (!is_rgb(image))
        return;
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    total = 0;
    const VArrayInt indices = circle.inq_pixel_indices(rows, cols);
    for (int k = 0; k < indices.inq_no_elements(); ++k) {
        const int i = *indices.inq_ptr(k);
        if (i < 0 || i >= rows * cols)
            continue;
        const VColorRGB colour = image.inq_colour(i);
        count(colour);
        // Bins and representatives receive the same key here, which is what
        // inq_top_representative_indices depends on when it compares the sizes of the two maps.
        representatives[inq_key(colour)] = i;
    }
}

void VColorModelSparseHist::add_colors(const std::vector<VColorRGB>& colours)
{
    total = 0;
    for (const VColorRGB& colour : colours)
        count(colour);
}

double VColorModelSparseHist::inq_probability(const VColorRGB& colour) const
{
    const auto it = bins.find(inq_key(colour));
    // Bins survive a reset of total, so finding one does not rule out a division by zero; total
    // needs its own test.
    if (it == bins.end() || total <= 0)
        return 0.0;
    return double(it->second) / double(total);
}

VColorRGB VColorModelSparseHist::inq_nearest_color(const VColorRGB& colour) const
{
    const int key = inq_key(colour);
    // An occupied key answers with its own cell even when another bin is closer: at 5 bits a red
    // of 207 gives 200, although 208 is only one step away.
    if (bins.count(key))
        return inq_color(key);
    VColorRGB best(0, 0, 0);
    // 765 is 3 * 255, the largest possible distance. The found flag lets a first bin at exactly
    // that distance be taken, which the strict comparison alone would refuse.
    int best_distance = 765;
    bool found = false;
    for (const auto& [k, n] : bins) {
        const VColorRGB c = inq_color(k);
        const int d = std::abs(c.inq_red() - colour.inq_red()) + std::abs(c.inq_green() - colour.inq_green()) +
                      std::abs(c.inq_blue() - colour.inq_blue());
        if (!found || d < best_distance) {
            best = c;
            best_distance = d;
            found = true;
        }
    }
    return best;
}

// Maps a position to a bin by running sums in key order. With counts 3 and 2, u from 0 to 2 falls
// in the first bin and 3 or 4 in the second; 5 lies past the end and gives black.
VColorRGB VColorModelSparseHist::colour_at(std::int64_t u) const
{
    std::int64_t position = 0;
    for (const auto& [key, n] : bins) {
        position += n;
        if (u < position)
            return inq_color(key);
    }
    return VColorRGB(0, 0, 0);
}

VColorRGB VColorModelSparseHist::inq_random_color() const
{
    // With total 0 the upper bound total - 1 would be negative, so black is returned before
    // anything is drawn.
    if (total <= 0)
        return VColorRGB(0, 0, 0);
    return colour_at(random_int(0, total - 1));
}

std::vector<VColorRGB> VColorModelSparseHist::inq_random_colors(int n) const
{
    if (n <= 0)
        return {};
    if (total <= 0)
        return std::vector<VColorRGB>(static_cast<std::size_t>(n), VColorRGB(0, 0, 0));
    std::vector<int> draws(static_cast<std::size_t>(n));
    for (int& u : draws)
        u = random_int(0, total - 1);
    // Sorted draws can be served by one forward pass, where calling colour_at for each would
    // restart at the first bin every time.
    std::sort(draws.begin(), draws.end());
    // One walk through the bins: each bin covers count consecutive values.
    std::vector<VColorRGB> colours;
    colours.reserve(draws.size());
    auto bin = bins.begin();
    // end is the first position past the current bin. With counts 3 and 2 and draws 1, 3, 4, the
    // first bin serves 1; then end grows from 3 to 5 and the second bin serves the other two. A
    // draw may skip several bins, hence the inner while.
    std::int64_t end = bin == bins.end() ? 0 : bin->second;
    for (const int u : draws) {
        while (bin != bins.end() && u >= end) {
            ++bin;
            if (bin != bins.end())
                end += bin->second;
        }
        colours.push_back(bin == bins.end() ? VColorRGB(0, 0, 0) : inq_color(bin->first));
    }
    // The walk leaves the colours in key order, so a random permutation is applied to stop a
    // colour's place in the result from depending on its key.
    const VRandPerm permutation(n);
    std::vector<VColorRGB> shuffled;
    shuffled.reserve(colours.size());
    for (int i = 0; i < n; ++i)
        shuffled.push_back(colours[static_cast<std::size_t>(permutation.inq(i))]);
    return shuffled;
}

VArray VColorModelSparseHist::inq_random_color_array(int n) const
{
    const std::vector<VColorRGB> colours = inq_random_colors(n);
    const int count = static_cast<int>(colours.size());
    VArray out(3, count);
    double* v = out.inq_data_ptr();
    // Each channel fills one whole row of count values: with 4 colours, channel 2 of colour 1
    // lands at 1 + 4 * 2 = 9.
    for (int j = 0; j < count; ++j)
        for (int k = 0; k < 3; ++k)
            v[j + count * k] = colours[static_cast<std::size_t>(j)].inq_channel(k);
    return out;
}

std::vector<int> VColorModelSparseHist::inq_top_representative_indices(int n) const
{
    // Only the sizes are compared. Maps of equal size with different keys pass this test, and the
    // lookup further down then leaves -1 for a key that has no representative.
    if (representatives.size() != bins.size()) {
        report_diagnostic("VColorModelSparseHist::inq_top_representative_indices -- representative indices not initialised");
        return {};
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> by_count(bins.begin(), bins.end());
    // by_count starts in key order and the sort is stable, so equal counts stay in key order: keys
    // 1, 2, 3 with counts 4, 7, 4 come out as 2, 1, 3.
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<int> out(static_cast<std::size_t>(std::max(n, 0)), -1);
    const std::size_t m = std::min(out.size(), by_count.size());
    for (std::size_t i = 0; i < m; ++i) {
        const auto it = representatives.find(by_count[i].first);
        if (it != representatives.end())
            out[i] = it->second;
    }
    return out;
}

VColorModelSparseHist VColorModelSparseHist::inq_intersection(const VColorModelSparseHist& other) const
{
    // The result takes its bits from this histogram and keys are compared as plain numbers, so
    // both histograms need the same bits for a shared key to mean the same colour.
    VColorModelSparseHist out(bits);
    for (const auto& [key, n] : bins) {
        const auto it = other.bins.find(key);
        if (it == other.bins.end())
            continue;
        const std::int32_t m = std::min(n, it->second);
        out.bins[key] = m;
        out.total += m;
    }
    return out;
}

VColorModelSparseHist VColorModelSparseHist::inq_without(const std::set<int>& keys) const
{
    VColorModelSparseHist out = *this;
    for (const int key : keys) {
        const auto it = out.bins.find(key);
        if (it == out.bins.end())
            continue;
        // The count is read before the erase, which invalidates the iterator.
        out.total -= it->second;
        out.bins.erase(it);
    }
    return out;
}

VArrayInt VColorModelSparseHist::quantise_image(const VImage& image, int bits, int* key_count)
{
    // Set before the layer check, so a refused image leaves 0 here and not the caller's old value.
    if (key_count)
        *key_count = 0;
    if (image.inq_no_layers() != 3) {
        report_diagnostic("VColorModelSparseHist::quantise_image -- requires RGB image\n");
        return VArrayInt();
    }
    const int shift = 8 - std::clamp(bits, 1, 8);
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols(), n = rows * cols;
    std::vector<int> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[static_cast<std::size_t>(i)] = key_of(image.inq_red(i), image.inq_green(i), image.inq_blue(i), shift);
    // Sorting and removing duplicates turns a key's position into its rank: keys 9, 4, 9, 7 reduce
    // to 4, 7, 9 and give ranks 2, 0, 2, 1. Every pixel's key is in this list, so lower_bound
    // lands on an exact match.
    std::vector<int> distinct = keys;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    VArrayInt ranks(rows, cols);
    for (int i = 0; i < n; ++i)
        *ranks.inq_ptr(i) = static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(),
                                                              keys[static_cast<std::size_t>(i)]) -
                                             distinct.begin());
    if (key_count)
        *key_count = static_cast<int>(distinct.size());
    return ranks;
}

bool VColorModelSparseHist::write(ZWStream& out) const
{
    // The largest count fixes the divisor. A largest count of 255 gives 1 and leaves counts
    // unscaled; 1000 gives 4, so 1000 is stored as 250 and a count of 3 drops to 0.
    std::int32_t largest = 0;
    for (const auto& [key, n] : bins)
        largest = std::max(largest, n);
    // Counts are scaled on the way out so that they fit a byte; the
    // histogram keeps its own counts (and with them its probabilities).
    const std::int32_t divisor = largest / 256 + 1;
    // The number of entries precedes them in the stream, so they are counted first. This test must
    // agree with the one in the writing loop, or read would expect the wrong number of bins.
    std::int32_t written = 0;
    for (const auto& [key, n] : bins)
        if (n / divisor > 0)
            ++written;
    bool ok = out.write_int32(bits) && out.write_int32(written);
    for (const auto& [key, n] : bins) {
        const std::int32_t scaled = n / divisor;
        if (scaled > 0)
            ok = ok && out.write_int32(key) && out.write_uint8(scaled);
    }
    return ok;
}

bool VColorModelSparseHist::read(ZRStream& in)
{
    // Values are collected in locals and the members are assigned only after the last check, so
    // that each early return leaves the histogram untouched.
    std::int32_t new_bits = 0, n = 0;
    if (!in.read_int32(new_bits) || !in.read_int32(n)) {
        report_diagnostic("VColorModelSparseHist::read -- the stream ends early\n");
        return false;
    }
    if (new_bits < 1 || new_bits > 8) {
        report_diagnostic("VColorModelSparseHist::read -- bits %d outside 1 to 8\n", new_bits);
        return false;
    }
    if (n < 0) {
        report_diagnostic("VColorModelSparseHist::read -- negative bin count %d\n", n);
        return false;
    }
    // The map grows entry by entry: a count beyond the bytes there are
    // fails at the end of the stream without reserving room for it.
    const std::int32_t limit = 1 << new_bits;
    std::map<std::int32_t, std::int32_t> new_bins;
    std::int32_t new_total = 0;
    // Starting at -1 lets key 0, the darkest cell, be accepted as the first entry.
    std::int64_t previous = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t key = 0;
        std::uint8_t value = 0;
        if (!in.read_int32(key) || !in.read_uint8(value)) {
            report_diagnostic("VColorModelSparseHist::read -- the stream ends after %d of %d bins\n", i, n);
            return false;
        }
        // At 5 bits limit is 32, so each packed channel must be below 32: 396313 (25, 12, 6)
        // passes, while a low byte of 32 fails. The top part is not masked, so stray bits above
        // the third byte are refused too. Demanding increasing keys also rules out duplicates,
        // which emplace_hint would ignore while new_total still grew.
        if (key < 0 || (key & 0xFF) >= limit || ((key >> 8) & 0xFF) >= limit || (key >> 16) >= limit ||
            key <= previous) {
            report_diagnostic("VColorModelSparseHist::read -- bin %d has an invalid key %d\n", i, key);
            return false;
        }
        if (value == 0) {
            report_diagnostic("VColorModelSparseHist::read -- bin %d has no count\n", i);
            return false;
        }
        previous = key;
        // Keys arrive in increasing order, so the end is the right hint and no search of the map
        // is needed.
        new_bins.emplace_hint(new_bins.end(), key, value);
        new_total += value;
    }
    bits = new_bits;
    bins = std::move(new_bins);
    total = new_total;
    return true;
}

} // namespace OrvixVisionLib
