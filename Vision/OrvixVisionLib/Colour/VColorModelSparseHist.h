#pragma once

#include "Vision/OrvixVisionLib/Core/VColorRGB.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VArrayInt;
class VCircle;
class VImage;

// A sparse histogram of the colours of an RGB image, each channel quantised
// to `bits` bits (1 ... 8): a sorted map from a packed colour key to its
// count, holding only the colours that occur. The key of (c0, c1, c2)
// (red, green, blue) with s = 8 - bits is ((c2 >> s) << 16) | ((c1 >> s) <<
// 8) | (c0 >> s).
class VColorModelSparseHist
{
public:
    // A bits value outside 1 ... 8 is reported and clamped into it.
    explicit VColorModelSparseHist(int bits = 5);

    int inq_key(const VColorRGB& colour) const;
    VColorRGB inq_color(int key) const;

    // Each add operation sets total to 0 and counts its pixels into the bins
    // (existing bins stay). The image operations need three layers
    // (otherwise reported, nothing changes).
    // The pixels whose mask element (mask of the image's rows x cols) is not
    // 0; a mask of another size is reported and nothing changes.
    void add_pixels(const VImage& image, const VArray& mask);
    // The pixels inside the circle whose byte in labels (one layer of the
    // image's size) equals label.
    void add_pixels(const VImage& image, const VCircle& circle, const VImage& labels, int label);
    // The pixels inside the circle; each colour also remembers the position
    // (row x cols + column) of its last pixel.
    void add_pixels_with_representatives(const VImage& image, const VCircle& circle);
    void add_colors(const std::vector<VColorRGB>& colours);

    // count / total, 0 for a colour without a bin (or an empty histogram).
    double inq_probability(const VColorRGB& colour) const;
    // The colour of its own key when that has a bin, else of the bin whose
    // colour is nearest in the sum of absolute channel differences (first
    // in key order on ties); black without bins.
    VColorRGB inq_nearest_color(const VColorRGB& colour) const;
    // Colours drawn in proportion to the counts from the calling thread's
    // generator; an empty histogram (total 0) gives black.
    VColorRGB inq_random_color() const;
    std::vector<VColorRGB> inq_random_colors(int n) const;
    // The same as 3 x n (row k channel k).
    VArray inq_random_color_array(int n) const;
    // n positions, -1 beyond the number of keys: the representatives of the
    // keys by decreasing count. Without a representative per bin: reported,
    // empty.
    std::vector<int> inq_top_representative_indices(int n) const;
    // Keys in both, each with the smaller count; total their sum.
    VColorModelSparseHist inq_intersection(const VColorModelSparseHist& other) const;
    // A copy without the given keys, total reduced by their counts.
    VColorModelSparseHist inq_without(const std::set<int>& keys) const;
    // Per pixel the rank of its key among the image's distinct keys in
    // increasing order; key_count (when given) receives their number. An
    // image without three layers is reported and gives an empty array.
    static VArrayInt quantise_image(const VImage& image, int bits, int* key_count);

    // bits and the bin count as int32, then per bin in key order the key
    // (int32) and the count scaled into a byte: count div (M div 256 + 1)
    // with M the largest count; bins that scale to 0 are left out. The
    // histogram itself is not changed.
    bool write(ZWStream& out) const;
    // Reads that form, checking every value (bits 1 ... 8, a bin count that
    // the bytes can hold, keys valid for the bits and increasing, counts
    // 1 ... 255); total becomes the sum of the counts and representatives
    // are kept. A refused read is reported and changes nothing.
    bool read(ZRStream& in);

    const std::map<std::int32_t, std::int32_t>& inq_bins() const { return bins; }
    const std::map<std::int32_t, std::int32_t>& inq_representatives() const { return representatives; }
    int inq_total() const { return total; }
    int inq_bits() const { return bits; }

private:
    void count(const VColorRGB& colour);
    VColorRGB colour_at(std::int64_t u) const;

    std::map<std::int32_t, std::int32_t> bins;
    std::map<std::int32_t, std::int32_t> representatives;
    std::int32_t total = 0;
    std::int32_t bits = 5;
};

} // namespace OrvixVisionLib
