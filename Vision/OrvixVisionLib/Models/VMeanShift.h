#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// The settings of a mode search.
struct VMeanShiftParams
{
    explicit VMeanShiftParams(double bandwidth_in) : bandwidth(bandwidth_in) {}

    double bandwidth;
    int32_t max_iterations = 100;
    // How many data columns serve as starting points.
    int32_t no_starts = 100;
    // Euclidean points whose squared distance over the bandwidth reaches it
    // get weight 0.
    double max_distance = 100.0;
};

// A mode and the number of starting points that climbed to it.
struct VMeanShiftMode
{
    int32_t count = 1;
    VArray point;
};

// Modes (local maxima of a kernel density) of a point set by mean-shift hill
// climbing, in Euclidean space or on the unit sphere, most visited first.
// Data hold one point per column. Starting points are random data columns
// (the thread's generator); a mode found again within squared distance 1e-6
// counts once more; a mode that a small random nudge does not climb back to
// (a saddle) is dropped.
namespace VMeanShift {

// Gaussian kernel exp(-|x - m|^2 / bandwidth), times the column's weight (1 x N).
std::vector<VMeanShiftMode> find_modes(const VMeanShiftParams& params, const VArray& data, const VArray& weights);
std::vector<VMeanShiftMode> find_modes_unweighted(const VMeanShiftParams& params, const VArray& data);
// Unit columns, kernel exp(-(1 - m . x) / bandwidth) for m . x > 0.5.
std::vector<VMeanShiftMode> find_modes_on_sphere(const VMeanShiftParams& params, const VArray& data);

// The point a climb from start ends at (D x 1). When no point attracts the
// climb (every weight 0) it stays where it is.
VArray mean_shift_ascent(const VMeanShiftParams& params, const VArray& start, const VArray& data,
                         const VArray& weights);
VArray mean_shift_ascent_on_sphere(const VMeanShiftParams& params, const VArray& start, const VArray& data);

} // namespace VMeanShift

} // namespace OrvixVisionLib
