#pragma once

#include <cstdint>
#include <memory>

#include "Utility/Geometry/ZIntRect.h"

class ZGeneralPixelMap;

// Two discs: a pixel is in the region when it lies within disc 1 (distance squared at most
// r1_sq) and, for disc 2, beyond it (distance squared above r2_sq) when `outside2` is set,
// or within it (below r2_sq) otherwise. A region whose discs are equal is a disc.
struct SamplingRegion {
    int32_t cx1 = 0, cy1 = 0, r1 = 0, r1_sq = 0;
    int32_t cx2 = 0, cy2 = 0, r2 = 0, r2_sq = 0;
    bool outside2 = false;

    static SamplingRegion disc(int32_t cx, int32_t cy, int32_t r);
    bool contains(int32_t px, int32_t py) const;
};

// The colour model of the smart selection brush: a foreground class of colours under the
// brush core (class 0) and a background class of colours beside it (class 1), each up to
// 4096 B, G, R samples with hit counts, listed by brightness bin (B + G + R) / 6 in 128
// bins of at most 31 samples. A dab empties and resamples the background (and on learning
// dabs the foreground), prunes both, and then answers for any colour a 0 - 255 probability
// that it belongs to the foreground.
//
// Squared distances between foreground and background samples are cached (4096 x 4096
// entries, 64 MiB of address space whose pages are touched only by the rows in use).
class SelectionColourModel
{
public:
    static constexpr int max_samples = 4096;
    static constexpr int bin_count = 128;
    static constexpr int bin_capacity = 31;

    SelectionColourModel();
    ~SelectionColourModel();
    SelectionColourModel(const SelectionColourModel&) = delete;
    SelectionColourModel& operator=(const SelectionColourModel&) = delete;

    // What one smart dab needs from the brush.
    struct Dab {
        const ZGeneralPixelMap* image = nullptr;  // BGRA8, full resolution
        const ZGeneralPixelMap* mask = nullptr;   // 8-bit or 16-bit grey, the image's size
        int32_t x = 0, y = 0;
        int32_t outer_radius = 0, inner_radius = 1;
        ZIntRect inner_box, dab_rect;
        bool learn = false;
        bool add = true;
        int32_t limit = 255;
    };
    // The model steps of a smart dab: empties the classes, follows the stroke and the
    // contrast of its sides (learning dabs), sets the edge normaliser, samples, prunes and
    // fills the bins. False when the dab must end without painting (no background sample,
    // or a class pruned to nothing). `regions_out`, when given, receives the two regions
    // background samples came from (an all-zero region for a side that was skipped; the
    // ring in the first entry on other dabs).
    bool prepare(const Dab& dab, SamplingRegion* regions_out);

    // 0 - 255: how likely the colour of pixel `column` of a BGRA8 row is foreground.
    // Call prepare_lookups() after prepare() and before lookups from several threads.
    int foreground_probability(const uint8_t* row, int column) const;
    // Resets the stale cache rows, so that concurrent lookups only store computed distances.
    void prepare_lookups();

    // The confidence of the lookup: result = (min(u, cap) (t - 127) + scale 127) >> shift.
    void set_confidence(int32_t shift, int32_t scale, int32_t cap);

    // Internal steps, public for tests and for the refinement.
    void empty_class(int c);
    // Adds one B, G, R colour to class c (matches within squared distance 35 count as hits).
    void add_colour(int c, const uint8_t* bgr);
    void region_statistics(const ZIntRect& rect, const ZGeneralPixelMap& image, const SamplingRegion& region,
                           int32_t means[3], int32_t deviations[3]) const;
    int32_t sample_distance(int f, int b) const;
    void mark_stale();
    void compact_bins(int c);
    void update_bin_range(int c);
    // Prunes both classes and fills the gaps of their bin ranges; false when one ends empty.
    bool prune(bool learn);

    int32_t inq_count(int c) const { return count[c]; }
    int32_t inq_hits(int c, int i) const { return hits[c][i]; }
    const uint8_t* inq_sample(int c, int i) const { return samples[c] + 3 * i; }
    int32_t inq_min_bin(int c) const { return min_bin[c]; }
    int32_t inq_max_bin(int c) const { return max_bin[c]; }
    const int16_t* inq_bin(int c, int b) const { return bins[c][b]; }
    int32_t inq_edge_norm() const { return edge_norm; }
    double inq_smoothed_contrast(int side) const;
    double inq_side_contrast(int side, int index) const { return side_contrast[side][index]; }
    int32_t inq_contrast_index() const { return contrast_index; }
    const SamplingRegion& inq_side_region(int side) const { return side_regions[side]; }

    static int brightness_bin(const uint8_t* bgr) { return (bgr[0] + bgr[1] + bgr[2]) / 6; }

private:
    void sample_region(int c, const ZGeneralPixelMap& image, const ZIntRect& box, const SamplingRegion& region,
                       const Dab* mask_test);
    void follow_stroke(const Dab& dab);
    // Zeroes the hits of the samples of class m whose density ratio falls short; `total`
    // holds the class totals taken after the first pruning step.
    void density_test(int m, double rho, const int64_t total[2]);

    uint8_t samples[2][max_samples * 3];
    int32_t hits[2][max_samples];
    // Row f holds the squared distances of foreground sample f to every background sample;
    // -1 not computed, -2 in entry 0: the whole row is stale. Entries are read and written
    // as relaxed atomics: concurrent lookups store the same value.
    std::unique_ptr<int32_t[]> distances;
    int32_t count[2] = {0, 0};
    int16_t bins[2][bin_count][bin_capacity + 1];
    int32_t min_bin[2] = {bin_count, bin_count}, max_bin[2] = {0, 0};
    int32_t edge_norm = 6;
    int32_t recent_x[32] = {}, recent_y[32] = {};
    int32_t recent_index = 0;
    double side_contrast[2][64] = {};
    // The two side regions of the latest learning dab, where its background is sampled.
    SamplingRegion side_regions[2];
    int32_t contrast_index = 0;
    int32_t confidence_shift = 10, confidence_scale = 1024, confidence_cap = 950;
};
