// Creating transforms by type number or name, copying linear transforms of a
// kind known only at run time, and the random-sample-consensus fits.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSSim.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

const char* const size_message = "VTransform2DBase::compute_robust -- the two points vectors must be the same size\n";
const char* const shape_message = "VTransform2DBase:: compute robust -- needs two 2 x I arrays of same size";

bool matching_point_arrays(const VArrayBase& a, const VArrayBase& b)
{
    return a.inq_no_rows() == 2 && a.is_2d() && b.inq_no_rows() == 2 && b.is_2d() &&
           a.inq_no_cols() == b.inq_no_cols();
}

// The pairs in which both points are valid (all of them as they are when so).
void valid_pairs(const VPoint2DVec& source, const VPoint2DVec& target, VPoint2DVec& s, VPoint2DVec& t,
                 VArray* mask_out = nullptr)
{
    // When every point is valid, mask_out is left untouched. compute_robust depends on this: it
    // starts with an empty mask and takes one that is still empty to mean that the weights need no
    // cutting.
    if (source.inq_all_valid() && target.inq_all_valid()) {
        s = source;
        t = target;
        return;
    }
    // One mask serves both vectors, so index i still names the same pair after the cut. With valid
    // flags 1,1,0 in the source and 1,0,1 in the target, only pair 0 is kept.
    const VArray mask = VPoint2DVec::inq_common_valid_mask(source, target);
    s = source.inq_selected(mask);
    t = target.inq_selected(mask);
    if (mask_out != nullptr)
        *mask_out = mask;
}

} // namespace

// A number outside 0 to 6 gives a null pointer and no report, so callers must test the result. The
// numbers have to agree with what each class returns from inq_type, since clone picks its cast by
// them.
std::unique_ptr<VTransform2DBase> VTransform2DBase::new_transform(int type)
{
    switch (type) {
    case 0: return std::make_unique<VTransform2DEuc>();
    case 1: return std::make_unique<VTransform2DSim>();
    case 2: return std::make_unique<VTransform2DAff>();
    case 3: return std::make_unique<VTransform2DProj>();
    case 4: return std::make_unique<VTransform2DMLSEuc>();
    case 5: return std::make_unique<VTransform2DMLSAff>();
    case 6: return std::make_unique<VTransform2DMLSSim>();
    default: return nullptr;
    }
}

std::unique_ptr<VTransform2DBase> VTransform2DBase::new_transform(const VString& name)
{
    return new_transform(string_to_type(name));
}

std::vector<std::unique_ptr<VTransform2DBase>> VTransform2DBase::new_transform_array(int type, unsigned count)
{
    std::vector<std::unique_ptr<VTransform2DBase>> transforms;
    // An unknown type still yields count entries, each of them null, rather than an empty vector.
    for (unsigned i = 0; i < count; ++i)
        transforms.push_back(new_transform(type));
    return transforms;
}

std::unique_ptr<VTransform2DLinearBase> VTransform2DLinearBase::clone() const
{
    // The copy is made through the concrete type so that the matrix part held there is copied
    // along with the offset. The static_cast is valid only while a class returning 0, 1 or 2 from
    // inq_type really is the class named in that case; a new subclass reusing one of these numbers
    // would make the cast undefined.
    switch (inq_type()) {
    case 0: return std::make_unique<VTransform2DEuc>(static_cast<const VTransform2DEuc&>(*this));
    case 1: return std::make_unique<VTransform2DSim>(static_cast<const VTransform2DSim&>(*this));
    case 2: return std::make_unique<VTransform2DAff>(static_cast<const VTransform2DAff&>(*this));
    default: return nullptr;
    }
}

int VTransform2DBase::robust_sample_size(int sample_size, int pairs) const
{
    // A sample_size of 0 asks for the transform's own minimum. The result 0 is the failure value
    // both searches test for, so a sample size that passes lies between 1 and pairs. A request for
    // 4 with 3 pairs is reported and gives 0.
    const int n = sample_size != 0 ? sample_size : inq_min_no_points();
    if (n <= 0) {
        report_diagnostic("VTransform2DBase:: this type of transformation cannot be used with RANSAC without "
                          "specifying min number of points \n");
        return 0;
    }
    // A sample cannot hold more pairs than there are.
    if (n > pairs) {
        report_diagnostic("VTransform2DBase::compute_robust -- the sample is larger than the number of points\n");
        return 0;
    }
    return n;
}

double VTransform2DBase::robust_search(const VPoint2DVec& source, const VPoint2DVec& target, double threshold,
                                       int iterations, int sample_size, const VArray* weights)
{
    // Passing the sample size check also proves count is at least 1, which keeps the division at
    // the end defined. An empty input stops here with 0.0.
    const int count = source.size();
    const int n = robust_sample_size(sample_size, count);
    if (n == 0)
        return 0.0;
    VArray best_mask(1, count);
    int best = 0;
    VRandPerm permutation;
    // Each round fits this object itself to a small sample and counts how many of all the pairs
    // that fit explains. The object is overwritten every time, so after the loop it holds the last
    // sample's fit, not the best one; only best_mask remembers the winner.
    for (int k = 0; k < iterations; ++k) {
        permutation.reshuffle(count);
        VPoint2DVec s(n);
        VPoint2DVec t(n);
        VArray index(n, 1);
        for (int i = 0; i < n; ++i) {
            // The same m indexes source, target and weight row, which keeps each pair together
            // with its own weight.
            const int m = permutation.inq(i);
            s[i] = source[m];
            t[i] = target[m];
            index(i) = m;
        }
        if (weights != nullptr)
            compute(s, t, weights->inq_rows_by_index(index));
        else
            compute(s, t);
        const VPoint2DVec mapped = apply(source);
        // A new mask is needed each round because the loop below only writes ones; marks from an
        // earlier sample would otherwise be counted into the winning set.
        VArray mask(1, count);
        int inliers = 0;
        // The distance must be strictly below the threshold, so a threshold of 0 accepts nothing,
        // not even an exact match. A mapped point that comes out as NaN fails the comparison and
        // counts as an outlier.
        for (int i = 0; i < count; ++i)
            if (mapped[i].inq_dist(target[i]) < threshold) {
                mask(i) = 1;
                ++inliers;
            }
        // Only a strict gain replaces the mask, so among samples with equal counts the earliest
        // stays.
        if (inliers > best) {
            best = inliers;
            best_mask = mask;
        }
    }
    // With three or more inliers the transform is fitted again to all of them, which replaces the
    // last sample's fit. With fewer, or when iterations is 0, it becomes the identity. The
    // returned share does not depend on this branch: 2 inliers of 10 leave the identity and return
    // 0.2.
    if (best < 3) {
        set_identity();
    } else {
        const VPoint2DVec s = source.inq_selected(best_mask);
        const VPoint2DVec t = target.inq_selected(best_mask);
        if (weights != nullptr)
            compute(s, t, weights->inq_rows(best_mask));
        else
            compute(s, t);
    }
    return static_cast<double>(best) / count;
}

double VTransform2DBase::compute_robust(const VPoint2DVec& source, const VPoint2DVec& target, double threshold,
                                        int iterations, int sample_size, const VArray* weights)
{
    // The sizes are checked before valid_pairs because the pairs are matched by index, and the
    // weights are checked against the uncut source because they are cut with the same mask later.
    if (source.size() != target.size() || (weights != nullptr && weights->inq_no_elements() != source.size())) {
        report_diagnostic("%s", size_message);
        return 0.0;
    }
    VPoint2DVec s;
    VPoint2DVec t;
    VArray mask;
    // The share that comes back is counted over the valid pairs, not over the input. With 10
    // pairs, 2 of them invalid, and 6 inliers it is 6 / 8 = 0.75. When no pair is valid, the
    // sample size check reports it and the result is 0.0.
    valid_pairs(source, target, s, t, &mask);
    if (weights == nullptr || mask.is_empty())
        return robust_search(s, t, threshold, iterations, sample_size, weights);
    // The rows are cut to the surviving pairs so that row i still weighs pair i. The local array
    // outlives the call that takes its address.
    const VArray kept = weights->inq_rows(mask);
    return robust_search(s, t, threshold, iterations, sample_size, &kept);
}

double VTransform2DBase::compute_robust(const VArrayBase& source, const VArrayBase& target, double threshold,
                                        int iterations, int sample_size, const VArray* weights)
{
    if (!matching_point_arrays(source, target)) {
        report_diagnostic("%s", shape_message);
        return 0.0;
    }
    return compute_robust(VPoint2D::array_to_point_vector(VArray(source)),
                          VPoint2D::array_to_point_vector(VArray(target)), threshold, iterations, sample_size,
                          weights);
}

double VTransform2DBase::compute_robust(const VPoint2DVec& source, const VPoint2DVec& target,
                                        const VArrayBase& thresholds, int iterations, int sample_size)
{
    if (source.size() != target.size()) {
        report_diagnostic("%s", size_message);
        return 0.0;
    }
    VPoint2DVec s;
    VPoint2DVec t;
    valid_pairs(source, target, s, t);
    return compute_robust(VPoint2D::point_vector_to_array(s), VPoint2D::point_vector_to_array(t), thresholds,
                          iterations, sample_size);
}

double VTransform2DBase::compute_robust(const VArrayBase& source_in, const VArrayBase& target_in,
                                        const VArrayBase& thresholds_in, int iterations, int sample_size)
{
    if (!matching_point_arrays(source_in, target_in) || !matching_point_arrays(source_in, thresholds_in)) {
        report_diagnostic("%s", shape_message);
        return 0.0;
    }
    const VArray source(source_in);
    const VArray target(target_in);
    const VArray thresholds(thresholds_in);
    const int count = source.inq_no_cols();
    const int n = robust_sample_size(sample_size, count);
    if (n == 0)
        return 0.0;
    const VPoint2DVec source_points = VPoint2D::array_to_point_vector(source);
    const VPoint2DVec target_points = VPoint2D::array_to_point_vector(target);
    VArray best_mask(1, count);
    int best = 0;
    VRandPerm permutation;
    // Once a fit explains every pair no later sample can gain, so the search stops early. The
    // overload with a single threshold runs all its iterations.
    for (int k = 0; k < iterations && best < count; ++k) {
        permutation.reshuffle(count);
        VPoint2DVec s(n);
        VPoint2DVec t(n);
        for (int i = 0; i < n; ++i) {
            s[i] = source_points[permutation.inq(i)];
            t[i] = target_points[permutation.inq(i)];
        }
        compute(s, t);
        // The cast selects the array overload of apply, so the prediction comes back with x in row
        // 0 and y in row 1, like target and thresholds.
        const VArray predicted = apply(static_cast<const VArrayBase&>(source));
        VArray mask(1, count);
        int inliers = 0;
        // Each pair has its own tolerance in x and in y, and both must hold, so the accepted area
        // is a box and its edge counts as inside. With thresholds (2, 0.5), a deviation of (2,
        // 0.5) is an inlier and (1.5, 0.6) is not.
        for (int i = 0; i < count; ++i)
            if (std::fabs(target(0, i) - predicted(0, i)) <= thresholds(0, i) &&
                std::fabs(target(1, i) - predicted(1, i)) <= thresholds(1, i)) {
                mask(i) = 1;
                ++inliers;
            }
        if (inliers > best) {
            best = inliers;
            best_mask = mask;
        }
    }
    compute(static_cast<const VArrayBase&>(source.inq_cols(best_mask)),
            static_cast<const VArrayBase&>(target.inq_cols(best_mask)));
    return static_cast<double>(best) / count;
}

} // namespace OrvixVisionLib
