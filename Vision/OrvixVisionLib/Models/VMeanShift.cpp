/*
 * Finds the modes of a set of data columns by mean shift, in plain space with weights or on the
 * unit sphere. Each ascent supplies a kernel weight to ascend, which moves a point to the weighted
 * mean of the data until it settles. find runs an ascent from randomly chosen columns, merges ends
 * that meet, drops those that a small nudge dislodges and sorts the rest by how many starts
 * reached them.
 */
#include "Vision/OrvixVisionLib/Models/VMeanShift.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Both limits apply to squared distances: 1e-8 is a step of 1e-4, and 1e-6 is a gap of 1e-3
// between points.
constexpr double converged = 1e-8;
constexpr double same_mode = 1e-6;

double squared_distance(const VArray& a, const VArray& b)
{
    double s = 0.0;
    for (int j = 0; j < a.inq_length(); ++j)
        s += (a(j) - b(j)) * (a(j) - b(j));
    return s;
}

// The weighted mean of the columns; false when every weight is 0.
bool weighted_mean(const VArray& data, const std::vector<double>& w, VArray& out)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    out = VArray(d, 1);
    double total = 0.0;
    for (int k = 0; k < n; ++k) {
        if (w[static_cast<std::size_t>(k)] == 0.0)
            continue;
        total += w[static_cast<std::size_t>(k)];
        for (int j = 0; j < d; ++j)
            out(j) += w[static_cast<std::size_t>(k)] * data(j, k);
    }
    // Written as a negation so that a NaN total is refused too. out has been overwritten by then,
    // so callers must not pass a point they still need.
    if (!(total > 0.0))
        return false;
    for (int j = 0; j < d; ++j)
        out(j) /= total;
    return true;
}

void normalise(VArray& v)
{
    // The distance to a new, zero-filled array is the vector's length; a zero vector is left as it
    // is.
    const double norm = std::sqrt(squared_distance(v, VArray(v.inq_no_rows(), 1)));
    if (norm > 0.0)
        for (int j = 0; j < v.inq_length(); ++j)
            v(j) /= norm;
}

template <class Ascent>
std::vector<VMeanShiftMode> find(const VMeanShiftParams& params, const VArray& data, bool on_sphere, Ascent ascent)
{
    std::vector<VMeanShiftMode> modes;
    if (data.is_empty() || params.no_starts < 1)
        return modes;
    const VArray starts = data.inq_random_cols(params.no_starts);
    for (int s = 0; s < starts.inq_no_cols(); ++s) {
        VArray end = ascent(starts.inq_col(s));
        // An end joins the first mode close enough. That mode keeps its original point, so the
        // result can depend on the order of the starts.
        const auto known = std::find_if(modes.begin(), modes.end(), [&end](const VMeanShiftMode& m) {
            return squared_distance(m.point, end) < same_mode;
        });
        if (known != modes.end())
            ++known->count;
        else
            modes.push_back({1, std::move(end)});
    }
    // A saddle point does not draw a nudged start back to itself.
    std::vector<VMeanShiftMode> kept;
    for (VMeanShiftMode& mode : modes) {
        VArray nudged = mode.point + (VArray::rand_array(mode.point.inq_no_rows(), 1, 1) - 0.5) * 0.01;
        // The sphere ascent reads dot products as cosines, so the nudged start must have unit
        // length again.
        if (on_sphere)
            normalise(nudged);
        if (squared_distance(ascent(nudged), mode.point) < same_mode)
            kept.push_back(std::move(mode));
    }
    // Stable, so modes with equal counts stay in the order they were found.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const VMeanShiftMode& a, const VMeanShiftMode& b) { return a.count > b.count; });
    return kept;
}

} // namespace

namespace VMeanShift {

namespace {

// The shift iteration shared by both ascents: weight(k, m) is data column k's kernel weight
// at the current point m; on the sphere every mean is normalised back onto it.
template <class Weight>
VArray ascend(const VMeanShiftParams& params, const VArray& start, const VArray& data, bool on_sphere, Weight weight)
{
    const int n = data.inq_no_cols();
    VArray m = start;
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int iteration = 0; iteration < params.max_iterations; ++iteration) {
        // An exception must not leave an OpenMP region, so failures are held here and rethrown
        // after the loop, before w is used. Each pass writes only its own element of w and only
        // reads m.
        ZParallelFailure failure;
#pragma omp parallel for schedule(static)
        for (int k = 0; k < n; ++k)
            failure.run([&] {
                w[static_cast<std::size_t>(k)] = weight(k, m);
            });
        failure.rethrow_if_failed();
        VArray next;
        // With no data in reach there is no mean to move to, so the current point is the result.
        if (!weighted_mean(data, w, next))
            return m;
        if (on_sphere)
            normalise(next);
        const double step = squared_distance(next, m);
        m = std::move(next);
        if (step <= converged)
            break;
    }
    return m;
}

} // namespace

VArray mean_shift_ascent(const VMeanShiftParams& params, const VArray& start, const VArray& data,
                         const VArray& weights)
{
    const int d = data.inq_no_rows();
    return ascend(params, start, data, false, [&](int k, const VArray& m) {
        double s = 0.0;
        for (int j = 0; j < d; ++j)
            s += (data(j, k) - m(j)) * (data(j, k) - m(j));
        s /= params.bandwidth;
        // The cut-off applies to the squared distance after division by the bandwidth. At distance
        // 6 with bandwidth 4, s = 9: a max_distance of 10 gives exp(-9) times the weight, while 9
        // gives 0.
        return s < params.max_distance ? std::exp(-s) * weights(k) : 0.0;
    });
}

VArray mean_shift_ascent_on_sphere(const VMeanShiftParams& params, const VArray& start, const VArray& data)
{
    const int d = data.inq_no_rows();
    return ascend(params, start, data, true, [&](int k, const VArray& m) {
        double r = 0.0;
        for (int j = 0; j < d; ++j)
            r += m(j) * data(j, k);
        // For unit vectors r is the cosine, so only columns within 60 degrees count. With r = 0.9
        // and bandwidth 0.1 the weight is exp(-1), about 0.37.
        return r > 0.5 ? std::exp(-(1.0 - r) / params.bandwidth) : 0.0;
    });
}

std::vector<VMeanShiftMode> find_modes(const VMeanShiftParams& params, const VArray& data, const VArray& weights)
{
    // The ascent looks weights up by data column, so the counts must match.
    if (weights.inq_length() != data.inq_no_cols()) {
        report_diagnostic("VMeanShift::find_modes -- expects one weight per data column\n");
        return {};
    }
    return find(params, data, false,
                [&](const VArray& start) { return mean_shift_ascent(params, start, data, weights); });
}

std::vector<VMeanShiftMode> find_modes_unweighted(const VMeanShiftParams& params, const VArray& data)
{
    return find_modes(params, data, VArray::ones_array(1, data.inq_no_cols(), 1));
}

std::vector<VMeanShiftMode> find_modes_on_sphere(const VMeanShiftParams& params, const VArray& data)
{
    return find(params, data, true,
                [&](const VArray& start) { return mean_shift_ascent_on_sphere(params, start, data); });
}

} // namespace VMeanShift

} // namespace OrvixVisionLib
