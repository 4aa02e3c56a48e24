/*
 * Converts between two descriptions of a set's curves: points in the image, and knot distances
 * held in a Gaussian model. An edit is first turned into a parameter and a distance on its curve,
 * then becomes either a constraint or a changed mean in the working model. update_curves carries
 * the solved distances back, giving the curves new splines and new constrained points. Those
 * stored points are also the source from which rebuild_constraints restores the constraints, so
 * the two must be kept in step. Changes that do not end in update_curves leave the curves as they
 * were until it is called. The functions at the end store and restore the original priors.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace OrvixVisionLib;

namespace BodySculpting {

BodyCurveSetPositioner::BodyCurveSetPositioner(BodyCurveSet* owner_in) : owner(owner_in) {}

// Only the owner differs from the other positioner. Parameter records are matched to the owner's
// curves by index, so the new owner needs the same curves in the same order.
BodyCurveSetPositioner::BodyCurveSetPositioner(const BodyCurveSetPositioner& other, BodyCurveSet* owner_in)
    : owner(owner_in), model(other.model), original(other.original), params(other.params)
{
}

BodyCurveSetPositioner::~BodyCurveSetPositioner() = default;

bool BodyCurveSetPositioner::add_curve(SkeletonEdge* bone, const BodyCurveParams& params_in)
{
    // The record and the curve are appended together to keep their indices equal. The working
    // model is not resized here.
    params.push_back(params_in);
    owner->add_curve(bone, params_in);
    return true;
}

// ---- queries ----------------------------------------------------------------------------

VProbModelMVarGauss BodyCurveSetPositioner::inq_gaussian() const
{
    return model.inq_gauss();
}

VProbModelMVarGauss BodyCurveSetPositioner::inq_original_gaussian() const
{
    return original.inq_gauss();
}

VArray BodyCurveSetPositioner::inq_curve_mean(int i) const
{
    const int first = inq_first_knot(i);
    const int count = inq_no_spline_positions(i);
    const VArray& mean = model.inq_gauss().inq_mean();
    VArray values(count, 1);
    // The second bound stops the loop before a prior is installed, when the mean has fewer
    // elements than the curve has knots.
    for (int k = 0; k < count && first + k < mean.inq_no_elements(); ++k)
        values(k) = mean(first + k);
    return values;
}

int BodyCurveSetPositioner::inq_no_splines(int i) const
{
    if (i < 0 || i >= inq_no_curve_params()) {
        report_diagnostic("BodyCurveSetPositioner::inq_no_splines -- index out of range\n");
        return 0;
    }
    return params[static_cast<std::size_t>(i)].no_splines;
}

int BodyCurveSetPositioner::inq_no_spline_positions(int i) const
{
    if (i < 0 || i >= inq_no_curve_params()) {
        report_diagnostic("BodyCurveSetPositioner::inq_no_spline_positions -- index out of range\n");
        return 0;
    }
    return params[static_cast<std::size_t>(i)].no_splines + 1;
}

// Curves of 3, 4 and 2 splines have 4, 5 and 3 knots and so start at 0, 4 and 9. Passing the
// number of curves gives the total, here 12, without a report, as only the curves before i are
// looked up.
int BodyCurveSetPositioner::inq_first_knot(int i) const
{
    int first = 0;
    for (int j = 0; j < i; ++j)
        first += inq_no_spline_positions(j);
    return first;
}

int BodyCurveSetPositioner::inq_no_constraints() const
{
    int count = 0;
    for (int k = 0; k < model.inq_no_knots(); ++k)
        count += model.inq_constraint_set(k) ? 1 : 0;
    return count;
}

bool BodyCurveSetPositioner::has_constraint(int i, int a, int b) const
{
    // The comparison includes zero because a constraint exactly on the curve's first knot gives
    // 0.0, while -1.0 means none.
    return inq_first_constraint(i, a, b) >= 0.0;
}

double BodyCurveSetPositioner::inq_first_constraint(int i, int a, int b) const
{
    const int first = inq_first_knot(i);
    // The number of splines n is also the last local knot index, so a range of -1 to 9 on a curve
    // with n = 4 covers knots 0 to 4. A constraint on local knot 2 with offset 0.4 is returned as
    // 2.4.
    const int last = std::min(b, inq_no_splines(i));
    for (int k = std::max(a, 0); k <= last && first + k < model.inq_no_knots(); ++k)
        if (model.inq_constraint_set(first + k))
            return k + model.inq_constraint_offset(first + k);
    return -1.0;
}

std::vector<int> BodyCurveSetPositioner::segment_counts() const
{
    std::vector<int> counts;
    for (const BodyCurveParams& p : params)
        counts.push_back(p.no_splines);
    return counts;
}

// ---- changes --------------------------------------------------------------------------------

void BodyCurveSetPositioner::set_gaussian(const VProbModelMVarGauss& gaussian)
{
    // A model that already has knots keeps its layout and takes only the Gaussian. An empty one
    // gets its layout from the parameter records, so the curves must be added before the first
    // prior.
    if (is_set_up())
        model.set_gauss(gaussian);
    else
        model.set(segment_counts(), gaussian);
}

void BodyCurveSetPositioner::set_mean(const VArray& mean)
{
    model.set_mean(mean);
}

void BodyCurveSetPositioner::store_original()
{
    original = model;
}

void BodyCurveSetPositioner::refresh_model()
{
    // A copy of the prior is passed so that set does not read from the Gaussian inside the very
    // model it is resetting.
    if (is_set_up())
        model.set(segment_counts(), VProbModelMVarGauss(model.inq_gauss()));
}

void BodyCurveSetPositioner::revert_curve_mean(int i)
{
    // The same knot range is read from one model and written to the other, so their sizes must
    // agree. An original that was never stored has no knots and is reported here once the working
    // model has some.
    if (original.inq_no_knots() != model.inq_no_knots()) {
        report_diagnostic("BodyCurveSetPositioner::revert_curve_mean -- no original prior of this size\n");
        return;
    }
    model.set_mean(original.inq_gauss().inq_mean(), inq_first_knot(i), inq_no_splines(i));
}

// Unlike the ranged form, this does not update the curves. They still hold their constrained
// points, so calling rebuild_constraints before update_curves would bring the constraints back.
void BodyCurveSetPositioner::clear_constraints()
{
    model.clear_all_constraints();
}

void BodyCurveSetPositioner::clear_constraints(int i, int a, int b)
{
    const int first = inq_first_knot(i);
    const int last = std::min(b, inq_no_splines(i));
    for (int k = std::max(a, 0); k <= last && first + k < model.inq_no_knots(); ++k)
        model.clear_constraint(first + k);
    // Besides redrawing, this rewrites the points stored on the curves, so a later rebuild does
    // not restore the constraints just removed.
    update_curves();
}

void BodyCurveSetPositioner::clear_image_point(const VPoint2D& p, const BodyCurve* curve)
{
    const int index = curve == nullptr ? -1 : curve->inq_index_in_set();
    if (index < 0)
        return;
    const VPoint2D tv = curve->inq_curve_coordinates(p);
    const double t = std::clamp(tv.x, 0.0, static_cast<double>(inq_no_splines(index)));
    // A constraint belongs to the knot at or below its parameter: with n = 4, a parameter of 2.7
    // clears local knot 2 and 4.0 clears the last knot.
    const int knot = inq_first_knot(index) + static_cast<int>(std::floor(t));
    if (knot < model.inq_no_knots())
        model.clear_constraint(knot);
    update_curves();
}

// The index is not checked here; callers must pass one that is valid for both the owner's curves
// and the parameter records.
VPoint2D BodyCurveSetPositioner::clamped_coordinates(const VPoint2D& p, int index) const
{
    const BodyCurve* curve = owner->inq_curves()[static_cast<std::size_t>(index)];
    const VPoint2D tv = curve->inq_curve_coordinates(p);
    double t = tv.x;
    // Only values just below a knot are snapped: 2.995 becomes 3, while 2.98 and 3.004 stay as
    // they are.
    if (std::ceil(t) - t < 0.01)
        t = std::ceil(t);
    const BodyCurveParams& p_in = params[static_cast<std::size_t>(index)];
    return VPoint2D(std::clamp(t, 0.0, static_cast<double>(p_in.no_splines)), std::clamp(tv.y, 0.0, p_in.max_dist));
}

bool BodyCurveSetPositioner::set_image_point(const VPoint2D& p, const BodyCurve* curve, int radius, int limit,
                                             double weight)
{
    if (!p.valid)
        return false;
    const int index = curve == nullptr ? -1 : curve->inq_index_in_set();
    // An index only has meaning within its own set, so a curve of another set is refused even if
    // its index would fit here.
    if (index < 0 || curve->inq_set() != owner || index >= inq_no_curve_params()) {
        report_diagnostic("BodyCurveSetPositioner::set_image_point -- cannot find curve index\n");
        return false;
    }
    // The bump form does not use radius and limit; they matter only when the weight is zero or
    // negative.
    return weight > 0.0 ? set_bump_at(p, index, weight) : set_constraint_at(p, index, radius, limit);
}

bool BodyCurveSetPositioner::set_image_point(const VPoint2D& p, int curve_index, int radius, int limit)
{
    if (!p.valid)
        return false;
    // A negative index becomes a very large unsigned one, so rejecting it depends on inq_curve
    // returning null for it.
    if (owner->inq_curve(static_cast<unsigned>(curve_index)) == nullptr || curve_index >= inq_no_curve_params()) {
        show_message_box("BodyCurveSetPositioner::set_image_point -- edited curve %d is NULL", curve_index);
        return false;
    }
    return set_constraint_at(p, curve_index, radius, limit);
}

// Both (k, j) and (j, k) are cleared to keep the covariance symmetric, while the block among the
// selected knots, variances included, is kept. With first = 4, count = 5 and 12 knots, rows 4 to 8
// lose columns 0 to 3 and 9 to 11. The values are indexed by global knot, not from the start of
// the range.
void BodyCurveSetPositioner::decouple_knots(VArray& mean, VArray& covariance, int first, int count,
                                            const VArray& values) const
{
    const int k_total = mean.inq_no_elements();
    for (int k = first; k < first + count; ++k) {
        mean(k) = values(k);
        for (int j = 0; j < k_total; ++j) {
            if (j >= first && j < first + count)
                continue;
            covariance(k, j) = 0.0;
            covariance(j, k) = 0.0;
        }
    }
}

namespace {

// The same shape and the same bits in every element (signed zeros and NaNs included).
bool same_bits(const VArray& a, const VArray& b)
{
    // The shape is compared first so that one byte count is right for both arrays. Empty arrays
    // skip memcmp, which needs valid pointers even for a length of zero.
    return a.is_same_size(b) && a.inq_no_elements() == b.inq_no_elements() &&
           (a.inq_no_elements() == 0 ||
            std::memcmp(a.inq_data_ptr(), b.inq_data_ptr(), sizeof(double) * std::size_t(a.inq_no_elements())) == 0);
}

} // namespace

// Freezes the other edited curves at their solved shape, restores the constraints from the points
// stored on the curves, then adds the new one. Without a prior there is nothing to constrain, and
// the call still returns true.
bool BodyCurveSetPositioner::set_constraint_at(const VPoint2D& p, int index, int radius, int limit)
{
    const VPoint2D td = clamped_coordinates(p, index);
    if (!is_set_up()) {
        update_curves();
        return true;
    }
    // The other curves that carry placed points keep their shape exactly:
    // their knots take the solved values and lose their correlation with the
    // rest, so this edit cannot move them.
    const std::vector<BodyCurve*> curves = owner->inq_curves();
    // The solved distances must be read before the prior and the constraints are changed below,
    // since they are the shape the frozen curves have to keep.
    const VArray solved = model.inq_knot_positions();
    VArray mean = model.inq_gauss().inq_mean();
    VArray covariance = model.inq_gauss().inq_full_covariance();
    bool frozen = false;
    for (int j = 0; j < inq_no_curve_params() && j < static_cast<int>(curves.size()); ++j) {
        // Curves without placed points stay correlated with the edited one, so they still follow
        // the edit.
        if (j == index || curves[static_cast<std::size_t>(j)]->inq_constrained_points().empty())
            continue;
        decouple_knots(mean, covariance, inq_first_knot(j), inq_no_spline_positions(j), solved);
        frozen = true;
    }
    if (frozen) {
        // Every drag step after the first decouples the same curves again, so the
        // covariance is the model's own bit for bit and only the mean moves: the model's
        // inverse and log-determinant are those a new Gaussian would compute (an O(k^3)
        // step), and are kept.
        const VProbModelMVarGauss& present = model.inq_gauss();
        // The type is tested as well because the array compared against is the full matrix. A
        // mismatch costs only the recomputation in the other branch.
        if (present.inq_covariance_type() == VProbModelMVarGauss::full && same_bits(present.inq_covariance(), covariance)) {
            VProbModelMVarGauss moved(present);
            moved.set(mean);
            model.set_gauss(moved);
        } else {
            model.set_gauss(VProbModelMVarGauss(mean, covariance));
        }
    }
    // Earlier constraints are set again from the curves' stored points, so those must be up to
    // date from the last update_curves. The new constraint has to follow, as the rebuild begins by
    // clearing them all.
    rebuild_constraints();
    double mean_value = 0.0;
    for (int k = 0; k < mean.inq_no_elements(); ++k)
        mean_value += mean(k);
    mean_value /= std::max(mean.inq_no_elements(), 1);
    // The parameter is global: local 2.4 on a curve starting at knot 4 is 6.4. Clamping to n keeps
    // it on this curve, since the next one starts at first + n + 1. The last argument is 0.02
    // times the average of the mean, so 0.02 for a mean of ones.
    model.set_constraint(inq_first_knot(index) + td.x, td.y, radius, limit, 0.3 * (1.0 / 15.0) * mean_value);
    update_curves();
    return true;
}

bool BodyCurveSetPositioner::set_bump_at(const VPoint2D& p, int index, double weight)
{
    const VPoint2D td = clamped_coordinates(p, index);
    if (!is_set_up()) {
        update_curves();
        return true;
    }
    const BodyCurve* curve = owner->inq_curves()[static_cast<std::size_t>(index)];
    const int first = inq_first_knot(index);
    const int n = inq_no_splines(index);
    const double t = td.x;
    const double d = td.y;
    model.reset_constraint_values();
    const double length = curve->inq_bone() == nullptr ? 0.0 : curve->inq_bone()->inq_length();
    // The width is in knots: weight 1 on a bone of length 20 gives 0.5, so a knot one step from t
    // moves by exp(-2), about 0.14 of the change. A length of zero makes the width infinite and
    // every knot of the curve moves by the full change.
    const double g = weight * 10.0 / length;
    const VArray knots = model.inq_knot_positions();
    const double v = model.inq_position(first + t);

    // The curve's knots move by a Gaussian bump of d - v around t, the knot
    // below t takes d exactly at t, and a spline through them gives the new
    // knot values.
    VArray values(1, n + 1);
    VArray offsets(1, n + 1);
    for (int j = 0; j <= n; ++j)
        values(j) = knots(first + j) + std::exp(-(j - t) * (j - t) / (2.0 * g * g)) * (d - v);
    const int at = static_cast<int>(std::floor(t));
    // This value belongs at t rather than at the knot itself, which is why its offset is set
    // below. For t = 2.4, entry 2 holds d with offset 0.4, and the spline is then sampled at whole
    // knots to get the new mean.
    values(at) = d;
    const double fraction = t - at;
    if (fraction >= 0.01 && at < n)
        offsets(at) = fraction;
    const VCubicSplineCurve1D spline(values, offsets, false);
    // The mean starts from the solved distances of the whole set, so the other curves' present
    // shape goes into the prior too. If the spline does not come back with n segments, this curve
    // also keeps its solved values.
    VArray mean(knots.inq_no_elements(), 1);
    for (int k = 0; k < knots.inq_no_elements(); ++k)
        mean(k) = knots(k);
    if (spline.inq_no_splines() == n)
        for (int j = 0; j <= n; ++j)
            mean(first + j) = spline.inq_position(j);
    model.set_mean(mean);
    model.reset_constraint_values();
    update_curves();
    return true;
}

// Decoupling every curve in turn leaves a block-diagonal covariance: knots within a curve still
// move together, but a later constraint on one curve no longer shifts another.
void BodyCurveSetPositioner::freeze_curves()
{
    if (!is_set_up())
        return;
    const VArray solved = model.inq_knot_positions();
    VArray mean = model.inq_gauss().inq_mean();
    VArray covariance = model.inq_gauss().inq_full_covariance();
    for (int i = 0; i < inq_no_curve_params(); ++i)
        decouple_knots(mean, covariance, inq_first_knot(i), inq_no_spline_positions(i), solved);
    model.set_gauss(VProbModelMVarGauss(mean, covariance));
}

void BodyCurveSetPositioner::absorb_constraints()
{
    if (!is_set_up())
        return;
    // Read before the constraints are cleared, because afterwards the knots would fall back to the
    // old mean. The covariance is left alone.
    const VArray solved = model.inq_knot_positions();
    VArray mean(solved.inq_no_elements(), 1);
    for (int k = 0; k < solved.inq_no_elements(); ++k)
        mean(k) = solved(k);
    model.set_mean(mean);
    model.clear_all_constraints();
}

void BodyCurveSetPositioner::rebuild_constraints()
{
    if (!is_set_up())
        return;
    model.clear_all_constraints();
    const std::vector<BodyCurve*> curves = owner->inq_curves();
    for (int i = 0; i < static_cast<int>(curves.size()) && i < inq_no_curve_params(); ++i) {
        const BodyCurve* c = curves[static_cast<std::size_t>(i)];
        const VPoint2DVec& points = c->inq_constrained_points();
        for (int k = 0; k < points.size(); ++k) {
            const VPoint2D td = c->inq_curve_coordinates(points[k]);
            // Restored constraints take a fixed radius of 1, limit of 0 and the largest double,
            // whatever values the point was first placed with.
            if (td.valid)
                model.set_constraint(inq_first_knot(i) + td.x, td.y, 1, 0, std::numeric_limits<double>::max());
        }
    }
}

void BodyCurveSetPositioner::update_curves()
{
    if (!is_set_up())
        return;
    // Both arrays are fetched before the parallel loop because the model solves lazily, and a
    // solve started by several workers at once would race on shared state.
    const VArray parameters = model.inq_knot_parameters();
    const VArray values = model.inq_positions_at_knot_parameters();
    if (values.inq_no_elements() != model.inq_no_knots())
        return;
    const std::vector<BodyCurve*> curves = owner->inq_curves();
    const int curve_count = std::min(static_cast<int>(curves.size()), inq_no_curve_params());
    // Each curve's spline is fitted on its own (a dense solve per curve, the slow part of
    // a slider step): the curves are fitted on the OpenMP workers.
    ZParallelFailure failure;
#pragma omp parallel for schedule(dynamic, 1) if (curve_count > 1)
    // Each iteration writes only to its own curve and reads the shared arrays and constraint
    // flags, so the order in which the curves finish does not matter.
    for (int i = 0; i < curve_count; ++i)
        failure.run([&] {
            BodyCurve* c = curves[static_cast<std::size_t>(i)];
            const int first = inq_first_knot(i);
            const int count = inq_no_spline_positions(i);
            VPoint2DVec points;
            VArray fractions(1, count);
            for (int k = 0; k < count; ++k) {
                // The parameter is global. With first = 4 and a value of 6.4, the point is taken
                // at local parameter 2.4 and the fraction is 0.4.
                const double parameter = parameters(first + k);
                points.append_point(c->inq_point_at(VPoint2D(parameter - first, values(first + k))));
                fractions(k) = parameter - std::floor(parameter);
            }
            c->set_spline(VCubicSplineCurve2D(points, fractions, false));
            VPoint2DVec constrained;
            for (int k = 0; k < count; ++k) {
                if (!model.inq_constraint_set(first + k))
                    continue;
                // An offset of exactly 1.0 puts the constraint on the next knot, so that knot's
                // point is stored: local knot 2 with offset 1.0 gives points[3]. The last knot has
                // no successor and uses its own point.
                const bool at_next = model.inq_constraint_offset(first + k) == 1.0 && k + 1 < count;
                constrained.append_point(points[at_next ? k + 1 : k]);
            }
            c->set_constrained_points(constrained);
        });
    // An exception may not leave an OpenMP region, so failures are held in the loop and thrown
    // again here on the calling thread.
    failure.rethrow_if_failed();
}

// The original prior is written, so bends and freezes made only in the working model are not
// stored. No count of sets goes into the stream; the reader must be given as many sets in the same
// order.
void write_positioner_priors(ZWStream& stream, const std::vector<BodyCurveSet*>& sets)
{
    for (const BodyCurveSet* set : sets)
        set->inq_positioner()->inq_original_gaussian().Write(stream);
}

bool read_positioner_priors(ZRStream& stream, const std::vector<BodyCurveSet*>& sets, const char* method)
{
    // All priors are read and checked here before any positioner is touched, so a failure at the
    // last set leaves the first unchanged. The stream, however, stays wherever reading stopped.
    std::vector<VProbModelMVarGauss> priors(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!priors[i].Read(stream)) {
            report_diagnostic("%s -- the prior of curve set %d cannot be read\n", method, static_cast<int>(i));
            return false;
        }
        const int dims = priors[i].inq_no_dims();
        if (dims != 0 && dims != sets[i]->inq_no_knots()) {
            report_diagnostic("%s -- a prior of %d dimensions for curve set %d of %d knots\n", method, dims,
                              static_cast<int>(i), sets[i]->inq_no_knots());
            return false;
        }
        if (!priors[i].inq_mean().inq_is_finite() || !priors[i].inq_covariance().inq_is_finite()) {
            report_diagnostic("%s -- the prior of curve set %d holds a value that is not finite\n", method,
                              static_cast<int>(i));
            return false;
        }
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (priors[i].inq_no_dims() == 0)
            continue;
        BodyCurveSetPositioner* positioner = sets[i]->inq_positioner();
        // The working model must take the prior first, since store_original copies from it. The
        // curves are not redrawn here; that needs a later update_curves.
        positioner->set_gaussian(priors[i]);
        positioner->store_original();
    }
    return true;
}

} // namespace BodySculpting
