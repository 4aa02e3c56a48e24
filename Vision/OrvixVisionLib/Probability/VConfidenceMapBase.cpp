/*
 * Answers queries about a map's estimates in terms of the virtual operations that a concrete map
 * supplies. Index queries check the range first, then read the list and, for a confidence, pass
 * the estimate's mean to inq_confidence. Queries for the best value go through inq_best_position.
 * The spread update runs begin_spread once and then feeds one rebuilt Gaussian per estimate to
 * apply_estimate. The methods here only read the list, region and transform; filling them is left
 * to the derived class.
 */
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixVisionLib {

namespace {

// Small but positive, so a caller taking its logarithm gets about -46 and not minus infinity.
constexpr double out_of_range_confidence = 1e-20;

// The mean of a 2-D estimate as a valid point; (0, 0) invalid when the mean
// does not hold two values.
VPoint2D mean_position(const VProbModelMVarGauss& estimate)
{
    const VArray& mean = estimate.inq_mean();
    return mean.inq_no_elements() >= 2 ? VPoint2D(mean(0), mean(1)) : VPoint2D();
}

} // namespace

VConfidenceMapBase::~VConfidenceMapBase() = default;

// A derived class that overrides the three-argument compute hides this overload for calls through
// its own type, unless it adds a using-declaration.
bool VConfidenceMapBase::compute(const VArrayBase& input, int option)
{
    return compute(input, VTransform2DSim(), option);
}

VProbModelMVarGauss VConfidenceMapBase::inq_estimate(int i) const
{
    // The cast lets one test cover both ends: i = -1 becomes the largest unsigned value and fails
    // like an index past the end.
    if (static_cast<unsigned>(i) >= estimates.size()) {
        report_diagnostic("VConfidenceMapBase::inq_estimate -- index out of range\n");
        return VProbModelMVarGauss();
    }
    return estimates[static_cast<std::size_t>(i)];
}

double VConfidenceMapBase::inq_estimate_confidence(int i) const
{
    if (static_cast<unsigned>(i) >= estimates.size()) {
        report_diagnostic("VConfidenceMapBase::inq_estimate -- index out of range\n");
        return out_of_range_confidence;
    }
    return inq_confidence(mean_position(estimates[static_cast<std::size_t>(i)]), 0);
}

VPoint2D VConfidenceMapBase::inq_estimate_position(int i) const
{
    if (static_cast<unsigned>(i) >= estimates.size()) {
        report_diagnostic("VConfidenceMapBase::inq_estimate_position -- index out of range\n");
        return VPoint2D();
    }
    return mean_position(estimates[static_cast<std::size_t>(i)]);
}

VPoint2D VConfidenceMapBase::inq_nearest_estimate_position(const VPoint2D& p) const
{
    if (estimates.empty()) {
        report_diagnostic("VConfidenceMapBase::inq_nearest_estimate_position -- the map holds no estimates\n");
        return VPoint2D();
    }
    // Squared distances order the estimates as true distances would, so no root is taken. For p =
    // (1, 1), means (4, 5) and (1, 3) give 25 and 4, and the second wins.
    double best_distance = 1e100;
    VPoint2D best;
    for (const VProbModelMVarGauss& estimate : estimates) {
        const VPoint2D q = mean_position(estimate);
        const double dx = q.x - p.x;
        const double dy = q.y - p.y;
        const double d = dx * dx + dy * dy;
        if (d < best_distance) {
            best_distance = d;
            best = q;
        }
    }
    return best;
}

double VConfidenceMapBase::inq_best_confidence(int option_a, int option_b) const
{
    // The options steer only the search for the position; the confidence is then read there with
    // flag 0.
    VPoint2D best;
    inq_best_position(best, option_a, option_b);
    return inq_confidence(best, 0);
}

VRect VConfidenceMapBase::inq_region() const
{
    return transform * region;
}

void VConfidenceMapBase::set_estimate_spread(double sigma, int option_a, int option_b)
{
    begin_spread(sigma, option_a, option_b);
    // For sigma = 3 this is diag(9, 9): equal variance on both axes and no correlation.
    const VArray covariance = VArray::eye_array(2) * (sigma * sigma);
    // By position over the list as it stood, so a map that changed it while
    // applying could not walk off its end.
    const std::size_t n = estimates.size();
    for (std::size_t i = 0; i < n && i < estimates.size(); ++i) {
        const VArray mean = estimates[i].inq_mean();
        apply_estimate(VProbModelMVarGauss(mean, covariance));
    }
}

double VConfidenceMapBase::inq_prob(const VPoint2D& point) const
{
    return inq_confidence(point, 0);
}

VPoint2D VConfidenceMapBase::inq_max_position() const
{
    VPoint2D position;
    inq_best_position(position, 0, 0);
    return position;
}

} // namespace OrvixVisionLib
