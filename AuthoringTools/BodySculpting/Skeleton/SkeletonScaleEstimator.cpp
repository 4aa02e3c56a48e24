/*
 * Fits body proportions to a skeleton's bone lengths by minimising a cost, and caches the result
 * in the skeleton. A constructor sets the priors; estimate then stores the lengths and a starting
 * point and runs optimise, which works on the parameters member that inq_cost reads. inq_cost
 * turns those into proportions and a scale through the same two static functions that build the
 * final result, so cost and result agree. The Skeleton methods at the end decide when to run an
 * estimate and how much of it to keep.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimator.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <algorithm>
#include <limits>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The built-in prior over the 9 log weights (bone kinds in order).
constexpr double prior_means[9] = {-2.4710840265957428, -2.884818437723266,  -2.63933395586446,
                                   -2.018965341545349,  -2.1744261553884585, -1.7915721991962053,
                                   -2.986958396246552,  -1.7556583411234723, -1.8849613435160224};
constexpr double prior_deviations[9] = {0.139255976916981,   0.301506534177556,  0.29968443294169944,
                                        0.14394723131919196, 0.1631198055191021, 0.10811767132633021,
                                        0.2233605629697777,  0.13844174328699654, 0.1614469300654343};

VArray column(const double* values, int n)
{
    return VArray(n, 1, values);
}

} // namespace

SkeletonScaleEstimator::SkeletonScaleEstimator() : bone_kind_matrix(BodySculpting::bone_kind_matrix())
{
    set_prior(column(prior_means, 9), column(prior_deviations, 9));
    ratio_prior.set(5.0, 0.5);
}

SkeletonScaleEstimator::SkeletonScaleEstimator(const VString& file_name)
    : bone_kind_matrix(BodySculpting::bone_kind_matrix())
{
    ratio_prior.set(5.0, 0.5);
    VFile file(file_name, VFile::binary_read);
    VArray means;
    VArray deviations;
    means.Read(file);
    deviations.Read(file);
    set_prior(means, deviations);
}

void SkeletonScaleEstimator::set_prior(const VArray& means, const VArray& deviations)
{
    // A diagonal covariance from the squared deviations.
    VArray variances(deviations);
    // Squared in the copy, since the Gaussian is given variances: a deviation of 0.3 becomes 0.09.
    for (int i = 0; i < variances.inq_no_elements(); ++i)
        variances(i) *= variances(i);
    prior.set(means, variances);
}

VArray SkeletonScaleEstimator::proportions(const VArray& kind_matrix, const VArray& p)
{
    return softmax(kind_matrix * p);
}

// The smallest scale at which no measured bone is longer than its full length. Proportions 0.1 and
// 0.2 with lengths 50 and 80 give 500 and 400, so the scale is 500 and the two shares are 1 and
// 0.8.
double SkeletonScaleEstimator::scale_of(const VArray& props, const VArray& lengths)
{
    double s = -std::numeric_limits<double>::max();
    bool measured = false;
    const int n = std::min(props.inq_no_elements(), lengths.inq_no_elements());
    for (int i = 0; i < n; ++i) {
        if (lengths(i) > 0.0) {
            s = std::max(s, lengths(i) / props(i));
            measured = true;
        }
    }
    // Without a measured bone there is nothing to scale by: no estimate
    // rather than a scale of -DBL_MAX.
    return measured ? s : 0.0;
}

double SkeletonScaleEstimator::inq_cost()
{
    if (!has_data)
        return -1.0;
    double log_posterior = prior.inq_one_log_prob(parameters);
    const VArray props = proportions(bone_kind_matrix, parameters);
    const double s = scale_of(props, bone_lengths);
    for (int i = 0; i < bone_lengths.inq_no_elements(); ++i) {
        const double l = bone_lengths(i);
        // The bone that sets the scale has a share of 1, where the Beta(5, 0.5) density is
        // unbounded; the cap at 0.999 keeps the cost finite. Unmeasured bones are skipped, which
        // also avoids dividing by a scale of 0.
        if (l > 0.0)
            log_posterior += ratio_prior.inq_log_prob(std::min(l / (s * props(i)), 0.999));
    }
    return -log_posterior;
}

SkeletonScaleEstimate SkeletonScaleEstimator::estimate(const Skeleton& skeleton)
{
    // inq_cost indexes the proportions by bone, so there must be one matrix row per bone.
    if (skeleton.inq_no_edges() != bone_kind_matrix.inq_no_rows()) {
        report_diagnostic("SkeletonScaleEstimator::estimate -- the skeleton does not have the standard bones\n");
        return SkeletonScaleEstimate();
    }
    set_random_seed(1);
    bone_lengths = skeleton.inq_edge_lengths();
    parameters = prior.inq_mean();
    // Must be set before the first inq_cost, which otherwise returns -1.
    has_data = true;

    set_options(-1, -1);
    add_parameter(parameters, 0.0);
    set_print_interval(-1);
    fd_step = 1e-6;
    // The cost is only piecewise smooth (the scale is a maximum over the bones, each share
    // is capped at 0.999): at its minimum the forward differences straddle a kink and the
    // line search ends on rounding error at the best point found. That is this cost's
    // normal end, not a failure to report; any other failure is still reported.
    rounding_error_ends_run = true;

    const double c0 = inq_cost();
    optimise();
    double c = inq_cost();
    // Restarts are tried only if the first run gained at least 0.01. Each one nudges the
    // parameters slightly and optimises again, until a round gains less than 0.01: costs of 12,
    // 10, 9.5 and 9.495 stop at the last one.
    if (c0 - c >= 0.01) {
        for (;;) {
            for (int i = 0; i < parameters.inq_no_elements(); ++i)
                parameters(i) += 0.001 * random_normal();
            optimise();
            const double c_next = inq_cost();
            if (c - c_next < 0.01)
                break;
            c = c_next;
        }
    }

    SkeletonScaleEstimate result;
    result.parameters = parameters;
    result.props = proportions(bone_kind_matrix, parameters);
    result.scale = scale_of(result.props, bone_lengths);
    result.foreshortening = VArray(bone_lengths.inq_no_elements(), 1);
    if (result.scale > 0.0)
        for (int i = 0; i < bone_lengths.inq_no_elements() && i < result.props.inq_no_elements(); ++i)
            result.foreshortening(i) = bone_lengths(i) / (result.props(i) * result.scale);
    return result;
}

// ---- Skeleton: running the estimator --------------------------------------------------

const SkeletonScaleEstimate& Skeleton::estimate_scale(bool force)
{
    // A skeleton with no measured bone keeps scale 0, so it is estimated again on each call.
    if (force || scale_estimate.scale == 0.0) {
        SkeletonScaleEstimator estimator;
        scale_estimate = estimator.estimate(*this);
    }
    return scale_estimate;
}

const SkeletonScaleEstimate& Skeleton::estimate_edge_scale(unsigned bone)
{
    if (scale_estimate.scale == 0.0)
        return estimate_scale(true);
    // A full estimate is run, but only this bone's share is taken from it; scale, props and the
    // other shares stay as they were.
    SkeletonScaleEstimator estimator;
    const SkeletonScaleEstimate fresh = estimator.estimate(*this);
    const int i = static_cast<int>(bone);
    if (i < fresh.foreshortening.inq_no_elements() && i < scale_estimate.foreshortening.inq_no_elements())
        scale_estimate.foreshortening(i) = fresh.foreshortening(i);
    return scale_estimate;
}

} // namespace BodySculpting
