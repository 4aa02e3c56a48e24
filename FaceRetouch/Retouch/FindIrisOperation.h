#pragma once

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Retouch/PixelOperation.h"

#include <array>
#include <vector>

// The iris finder: a coarse vote over a grid of candidate iris centres and six candidate
// iris and pupil sizes. Run through the apply loop over an eye's outline, every sampled
// pixel that does not look like the white of the eye adds the cost of being outside, on
// the iris ring or in the pupil of each candidate circle around it; the cheapest
// candidate with enough vote weight becomes the region. T is the BGRA channel type.
template <typename T>
class FindIrisOperation : public PixelOperation<T, 0, 0>
{
public:
    static constexpr int kCandidates = 6;

    FindIrisOperation() : PixelOperation<T, 0, 0>(4 * sizeof(T)), rng(1) {}

    // Sets up the grids for one eye: the search box (floor of the left and top, ceil of
    // the right and bottom, at least one pixel each way), its cells (box width / 100
    // pixels, at least 1) and the candidate radii from the expected iris radius.
    void init(double x_left, double x_right, double y_top, double y_bottom, double radius);
    // Writes the winning candidate's centre, axes and pupil ratio (det, the squared ratio,
    // aux and valid are left as they are). A candidate whose outer radius is 0 cells is
    // never chosen; when none qualifies the region is left as it is. Without a candidate
    // above the vote threshold the default (candidate 1 at the middle cell) is written.
    void take_best_region(B3EllipseRegion& region, bool flatten) const;

    void process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&) override;

    int box_x0 = 0, box_x1 = 0, box_y0 = 0, box_y1 = 0;
    int box_w = 0, box_h = 0;
    int grid_cols = 0, grid_rows = 0;
    std::array<std::vector<int32_t>, kCandidates> votes;
    std::vector<int32_t> weights;
    int window = 0;
    int outer[kCandidates] = {}, inner[kCandidates] = {};
    int outer_sq[kCandidates] = {}, inner_sq[kCandidates] = {};
    int sample_level = 0;
    int cell = 1;
    ZRandom rng;
};

// Places the iris of eye `eye` (0 or 1; -1 for both) from its outline (two lists of five
// point indices) on an 8-bit (type 3) or 16-bit (any other type) BGRA image, with the
// expected iris radius in pixels, into regions_out[eye]. An eye without outline points is
// skipped. The sampling generator is seeded from the clock, so runs may differ a little.
void find_irises(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                 const std::array<PixelOutline, 2>& eye_outlines, B3EllipseRegion regions_out[2], double radius,
                 int eye, bool flatten);
// The same with a given seed for the sampling (0: from the clock).
void find_irises_seeded(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                        const std::array<PixelOutline, 2>& eye_outlines, B3EllipseRegion regions_out[2],
                        double radius, int eye, bool flatten, int32_t seed);
