/*
 * Supplies Gaussians over the knot distances of a curve set: learnt ones from a matrix with one
 * training body per column, and fixed ones built from knot counts alone. For a learnt one, a
 * skeleton is compared with the joints of the columns, the distances are made relative to the
 * nearest, and the set's knot rows are fitted with weights that fall with them. Both passes write
 * a column's joints into one shared template model, so calls on the same object must not overlap.
 * The template has to exist before the data are read, because it decides which row count is
 * accepted.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRFile.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

SkeletonSimilarity::SkeletonSimilarity(double decay_in) : decay(decay_in) {}

SkeletonSimilarity::~SkeletonSimilarity() = default;

// Mean distance between matching vertices after `other` has been laid onto the reference at
// `joints`, in units taken from the reference, so that place and picture size drop out. Vertices
// near the joints weigh more than remote ones. The result is not a number when the reference has
// no usable bone length or no vertex contributes; compute_gaussian treats that as far away.
double SkeletonSimilarity::inq_distance(const Skeleton& reference, const Skeleton& other,
                                        const std::vector<int>& joints)
{
    constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
    // Works on a copy because the positions are rescaled below; the copy is kept as a member and
    // assigned to on later calls.
    if (!normalised_reference)
        normalised_reference = std::make_unique<Skeleton>(reference);
    else
        *normalised_reference = reference;
    Skeleton& r = *normalised_reference;
    const int no_joints = static_cast<int>(r.inq_no_vertices());
    // The hop distances depend only on the structure: kept from the first
    // call, made again should a skeleton of another size come.
    if (static_cast<int>(hop_distances.size()) != no_joints) {
        // The joint count is the sole test for rebuilding, so skeletons of equal size given to one
        // object must also share their bone structure.
        hop_distances.clear();
        for (int j = 0; j < no_joints; ++j)
            hop_distances.push_back(r.inq_distance_array(j));
    }

    // The unit: the last valid bone's length over the number of valid bones.
    int no_valid = 0;
    // Overwritten by each valid bone, so the order of the edges decides which length remains. With
    // 12 valid bones and a last one 60 long the unit is 5, and that bone measures 12 after
    // scaling.
    double last_length = 0.0;
    for (const SkeletonEdge* bone : r.inq_edges())
        if (bone->is_valid()) {
            ++no_valid;
            last_length = (bone->inq_vertex2_position() - bone->inq_vertex1_position()).inq_norm();
        }
    const double unit = no_valid > 0 ? last_length / no_valid : 0.0;
    // The negated comparison also catches a unit that is not a number; dividing by such a unit or
    // by zero would spoil every position.
    if (!(unit > 0.0) || !std::isfinite(unit))
        return not_a_number;
    r.scale_positions(1.0 / unit);

    // The other skeleton aligned onto the normalised reference at the joints.
    VPoint2DVec from;
    VPoint2DVec to;
    // A joint missing from either skeleton is skipped in both lists, which keeps from[k] and to[k]
    // the same joint.
    for (int j : joints) {
        if (j < 0 || j >= no_joints || j >= static_cast<int>(other.inq_no_vertices()))
            continue;
        from.push_back(other.inq_vertex_position(static_cast<unsigned>(j)));
        to.push_back(r.inq_vertex_position(static_cast<unsigned>(j)));
    }
    Skeleton aligned(other);
    aligned.transform_positions(VTransform2DSim(from, to));

    double sum = 0.0;
    double weights = 0.0;
    const int n = std::min(no_joints, static_cast<int>(aligned.inq_no_vertices()));
    for (int i = 0; i < n; ++i) {
        // A vertex counts only if it hangs on a valid bone in both skeletons; otherwise its
        // position says nothing about the pose being compared.
        if (!r.inq_vertex(static_cast<unsigned>(i))->has_valid_edge() ||
            !aligned.inq_vertex(static_cast<unsigned>(i))->has_valid_edge())
            continue;
        // Hops to the nearest of the joints (unreachable joints count none).
        double hops = std::numeric_limits<double>::infinity();
        for (int j : joints)
            if (j >= 0 && j < no_joints && hop_distances[static_cast<std::size_t>(j)](i) >= 0.0)
                hops = std::min(hops, hop_distances[static_cast<std::size_t>(j)](i));
        // No joint reaches this vertex. With a decay of 0 the product 0 * infinity below would
        // turn the whole sum into a non-number.
        if (!std::isfinite(hops))
            continue;
        // The joints themselves get weight 1. With a decay of 0.5, a vertex two hops away gets
        // exp(-1), about 0.37.
        const double c = std::exp(-decay * hops);
        sum += c * (r.inq_vertex_position(static_cast<unsigned>(i)) -
                    aligned.inq_vertex_position(static_cast<unsigned>(i)))
                       .inq_norm();
        weights += c;
    }
    return weights > 0.0 ? sum / weights : not_a_number;
}

// The template comes first because read_data measures the expected row count on it. A failed read
// does not throw from here: it is reported and the array stays as constructed, and
// compute_gaussian answers an empty array with an empty Gaussian.
BodyCurveSetComputeStats::BodyCurveSetComputeStats(const VString& path, bool male_in, double decay_in,
                                                   double weight_scale_in)
    : male(male_in), decay(decay_in), weight_scale(weight_scale_in),
      similarity(std::make_unique<SkeletonSimilarity>(decay_in))
{
    make_template_body_model(*this);
    read_data(path);
}

// Every project reads both files: what is wrong with one is told once a run, naming the
// file (the two sexes' files are told alike otherwise).
void BodyCurveSetComputeStats::read_data(const VString& path)
{
    const std::string name = QFileInfo(path.to_qstring()).fileName().toStdString();
    if (!file_exists(path)) {
        report_once_for_file(path, "BodyCurveSetComputeStats::BodyCurveSetComputeStats -- Cannot read data file %s\n",
                             name.c_str());
        return;
    }
    // Read into a local array, so that a file that fails halfway or has the wrong shape leaves
    // this object's own data untouched.
    VArray data;
    bool read = false;
    try {
        ZRFile file;
        file.open(path.to_z_path());
        read = data.Read(file);
        file.close();
    } catch (const std::exception& e) {
        report_once_for_file(path,
                             "BodyCurveSetComputeStats::BodyCurveSetComputeStats -- Cannot read data file %s: %s\n",
                             name.c_str(), e.what());
        return;
    }
    if (!read || data.inq_no_dims() > 2) {
        report_once_for_file(path, "BodyCurveSetComputeStats::BodyCurveSetComputeStats -- Cannot read data file %s\n",
                             name.c_str());
        return;
    }
    // Only columns laid out like the template's body-model vector can be read
    // row by row; any other row count would send the reads past the data.
    const int rows = static_cast<int>(BodyModelVectoriser().inq_vector_length(*template_model));
    if (data.inq_no_rows() != rows) {
        report_once_for_file(path,
                             "BodyCurveSetComputeStats::BodyCurveSetComputeStats -- the data of %s have %d rows, the "
                             "body-model vector %d\n",
                             name.c_str(), data.inq_no_rows(), rows);
        return;
    }
    // Assigns the array base alone; the sex, the decay, the weight scale and the template model
    // keep their values.
    static_cast<VArray&>(*this) = std::move(data);
}

BodyCurveSetComputeStats::~BodyCurveSetComputeStats() = default;

VString BodyCurveSetComputeStats::inq_data_file(bool male_in)
{
    const ZFilePath file =
        ZFilePath::data_file(male_in ? "body_models_male_array.bin" : "body_models_female_array.bin");
    return VString(file.inq_full_path().to_qstring());
}

// Takes ownership and destroys the previous template, so pointers to its curve sets or skeleton
// must not be kept across this call.
void BodyCurveSetComputeStats::set_template_model(std::unique_ptr<BodyModel> model)
{
    template_model = std::move(model);
}

// Puts one training body's pose into the template: the first skeleton_rows rows of a column are
// its joint coordinates. Nothing is checked here, so the caller must have a template and a column
// in range.
void BodyCurveSetComputeStats::set_template_joints(int column)
{
    VArray xy(BodyModelVectoriser::skeleton_rows, 1);
    for (int r = 0; r < BodyModelVectoriser::skeleton_rows; ++r)
        xy(r) = (*this)(r, column);
    template_model->inq_skeleton().set_vertex_position_xy_vector(xy);
}

// The learnt prior for `set` in the pose of `skeleton`. The set belongs to the caller's model and
// is matched to its counterpart in the template; without a counterpart, data or template the
// result is an empty Gaussian.
VProbModelMVarGauss BodyCurveSetComputeStats::compute_gaussian(const Skeleton& skeleton, const BodyCurveSet& set)
{
    if (is_empty() || !template_model)
        return VProbModelMVarGauss();
    const int set_index = template_model->inq_curve_set_index(set);
    if (set_index < 0)
        return VProbModelMVarGauss();
    // The end joints of the set's own bones anchor the comparison, so bodies count as near when
    // they agree around this set rather than over the whole figure.
    const std::vector<int> joints = collect_edge_vertex_indices(set.collect_bones());

    const int n = inq_no_cols();
    VArray u(1, n);
    double smallest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        set_template_joints(i);
        const double d = similarity->inq_distance(skeleton, template_model->inq_skeleton(), joints);
        // Identical skeletons (and distances that are not numbers) count as far.
        u(i) = d >= 0.1 ? d : 1000.0;
        smallest = std::min(smallest, u(i));
    }
    // The nearest column becomes 1. Distances 0.5, 1.0 and 0.02 are stored as 0.5, 1.0 and 1000
    // and end as 1, 2 and 2000. The divisor is at least 0.1, and if all columns count as far they
    // all become 1 and weigh the same.
    for (int i = 0; i < n; ++i)
        u(i) /= smallest;
    return compute_weighted_gaussian(u, set_index);
}

// Fits the set's Gaussian from relative distances `u`, one per column with 1 for the nearest.
// Columns that lack a valid curve or hold an implausible knot are dropped whole, since the fit
// needs a value for every knot. An index, data or distance count that does not fit is reported and
// gives an empty Gaussian.
VProbModelMVarGauss BodyCurveSetComputeStats::compute_weighted_gaussian(const VArray& u, int set_index)
{
    const int n = inq_no_cols();
    const BodyCurveSet* set =
        template_model && set_index >= 0 && set_index < template_model->inq_no_curves()
            ? template_model->inq_curve(static_cast<unsigned>(set_index))
            : nullptr;
    if (!set || is_empty() || u.inq_no_elements() != n) {
        report_diagnostic("BodyCurveSetComputeStats::compute_weighted_gaussian -- no curve set %d or %d distances "
                          "for %d columns\n",
                          set_index, u.inq_no_elements(), n);
        return VProbModelMVarGauss();
    }
    const int no_knots = set->inq_no_knots();
    const BodyModelVectoriser vectoriser;
    VArray values(no_knots, n);
    std::vector<char> usable(static_cast<std::size_t>(n), 1);
    for (int i = 0; i < n; ++i) {
        // The joints go in before update_validity below, so that the curves are judged in this
        // column's pose and not in the previous one's.
        set_template_joints(i);
        int r = 0;
        for (int c = 0; c < set->inq_no_curves(); ++c) {
            BodyCurve* curve = set->inq_curve(static_cast<unsigned>(c));
            // A curve of n splines has n + 1 knots, both ends included.
            const int count = curve->inq_no_splines() + 1;
            curve->update_validity();
            const int first = curve->is_valid() ? vectoriser.inq_position_in_vector(*template_model, set_index, c) : -1;
            for (int k = 0; k < count; ++k) {
                // The 0.5 merely fills the cell: a curve without a position also marks the column
                // unusable, so the value does not reach the fit.
                const double v = first >= 0 ? (*this)(first + k, i) : 0.5;
                // The test below is written negated so that a value that is not a number drops the
                // column too; the small negative bound lets rounding around zero pass.
                values(r + k, i) = v;
                // Invalid curves and values out of range drop the column.
                if (first < 0 || !(v >= -0.000001 && v <= 10.0))
                    usable[static_cast<std::size_t>(i)] = 0;
            }
            // Advances past invalid curves as well, which keeps the later curves on their own rows
            // of the set.
            r += count;
        }
    }

    std::vector<int> kept;
    std::vector<double> weights;
    for (int i = 0; i < n; ++i)
        if (usable[static_cast<std::size_t>(i)]) {
            kept.push_back(i);
            // The nearest column has weight 1. With a weight scale of 2, a column half as far
            // again (u = 1.5) gets exp(-1), about 0.37.
            weights.push_back(std::exp(-weight_scale * (u(i) - 1.0)));
        }
    if (kept.size() > 300) {
        const int count = static_cast<int>(kept.size());
        VArray w(1, count, weights.data());
        const double threshold = w.inq_percentiles(1.0)(30000 / count);
        // Columns and weights are filtered in step, so that entry j of one still belongs to entry
        // j of the other.
        std::vector<int> above;
        std::vector<double> above_weights;
        for (int j = 0; j < count; ++j)
            if (weights[static_cast<std::size_t>(j)] > threshold) {
                above.push_back(kept[static_cast<std::size_t>(j)]);
                above_weights.push_back(weights[static_cast<std::size_t>(j)]);
            }
        kept = std::move(above);
        weights = std::move(above_weights);
    }
    if (kept.empty()) {
        report_diagnostic("BodyCurveSetComputeStats::compute_weighted_gaussian -- no usable training column\n");
        return VProbModelMVarGauss();
    }

    const int m = static_cast<int>(kept.size());
    VArray data(no_knots, m);
    VArray w(1, m);
    for (int j = 0; j < m; ++j) {
        for (int r = 0; r < no_knots; ++r)
            data(r, j) = values(r, kept[static_cast<std::size_t>(j)]);
        // The floor is applied after the thinning, which therefore sees the raw weights. With a
        // weight scale of 2, u = 4 gives about 0.0025 and is raised to 0.01, so remote bodies keep
        // a little influence on the spread.
        w(j) = std::max(weights[static_cast<std::size_t>(j)], 0.01);
    }
    VProbModelMVarGauss gaussian;
    gaussian.fit_ml(data, w, VProbModelMVarGauss::full, regulariser);
    return gaussian;
}

// The prior for a set without statistics: every knot at one unit distance, with curves in the
// given order. holds_neutral_curve_prior compares against this result bit for bit, so changing a
// constant or the order of the arithmetic stops it from recognising Gaussians made before the
// change.
VProbModelMVarGauss neutral_curve_prior(const std::vector<int>& knots_per_curve)
{
    // Within a curve the knots move together: a shared part (the whole curve nearer or
    // farther) and a part that fades over a few knots (a local bend); curves are
    // independent. Every knot keeps unit variance.
    constexpr double shared = 0.8;
    // What shared and local leave of the unit variance, 0.01, goes to the diagonal alone and keeps
    // the covariance positive definite. Neighbouring knots then have covariance 0.8 + 0.19 *
    // exp(-1/18), about 0.98, and knots ten apart about 0.80.
    constexpr double local = 0.19;
    constexpr double length_scale = 3.0;
    int no_knots = 0;
    for (const int n : knots_per_curve)
        no_knots += std::max(n, 0);
    VArray mean(no_knots, 1);
    VArray covariance(no_knots, no_knots);
    for (int i = 0; i < no_knots; ++i) {
        mean(i) = 1.0;
        for (int j = 0; j < no_knots; ++j)
            covariance(i, j) = 0.0;
    }
    int first = 0;
    for (const int n : knots_per_curve) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double d = i - j;
                covariance(first + i, first + j) =
                    shared + local * std::exp(-d * d / (2.0 * length_scale * length_scale)) + (i == j ? 1.0 - shared - local : 0.0);
            }
        // Moves to the curve's next diagonal block; the cells between blocks stay 0, which is what
        // makes the curves independent. A negative count is taken as no knots, as in the total
        // above.
        first += std::max(n, 0);
    }
    return VProbModelMVarGauss(mean, covariance);
}

// Knot counts in set order, the form in which the neutral priors take a set's layout.
std::vector<int> inq_knots_per_curve(const BodyCurveSet& set)
{
    std::vector<int> knots;
    for (const BodyCurve* c : set.inq_curves())
        knots.push_back(c->inq_no_splines() + 1);
    return knots;
}

// Whether the positioner's original Gaussian is exactly the one neutral_curve_prior builds for
// this layout. There is no tolerance: a single differing mean or covariance entry means no. The
// set must have a positioner.
bool holds_neutral_curve_prior(const BodyCurveSet& set)
{
    const VProbModelMVarGauss original = set.inq_positioner()->inq_original_gaussian();
    // The dimensions are compared first so that the element loops below stay inside both
    // Gaussians.
    if (original.inq_no_dims() == 0 || original.inq_no_dims() != set.inq_no_knots())
        return false;
    const VProbModelMVarGauss neutral = neutral_curve_prior(inq_knots_per_curve(set));
    const VArray& a = original.inq_mean();
    const VArray& b = neutral.inq_mean();
    for (int i = 0; i < a.inq_no_elements(); ++i)
        if (a(i) != b(i))
            return false;
    const VArray ca = original.inq_full_covariance();
    const VArray cb = neutral.inq_full_covariance();
    const int d = original.inq_no_dims();
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j)
            if (ca(i, j) != cb(i, j))
                return false;
    return true;
}

// The neutral prior for searching, with its mean at `distance`. Shift, ramp and bow of a curve
// share one eigenvalue and exceed its local bends, whose part is at most local * n. For curves of
// equal knot count these modes tie across the set, and a projection onto leading modes that also
// takes ties keeps them together.
VProbModelMVarGauss neutral_search_prior(const std::vector<int>& knots_per_curve, double distance)
{
    // Per curve: the orthonormal polynomial modes over the knots (the shift, the centred
    // ramp, the bow), each with the eigenvalue shared * n (a knot's shift variance is
    // `shared`); local bends from a squared-exponential kernel with those modes taken out
    // (P K P with P = I - sum of m m^T), so that the modes stay exact eigenvectors; and a
    // small independent part.
    constexpr double shared = 0.8;
    constexpr double local = 0.19;
    constexpr double nugget = 0.01;
    constexpr double length_scale = 3.0;
    int no_knots = 0;
    for (const int n : knots_per_curve)
        no_knots += std::max(n, 0);
    VArray mean(no_knots, 1);
    VArray covariance(no_knots, no_knots);
    for (int i = 0; i < no_knots; ++i) {
        mean(i) = distance;
        for (int j = 0; j < no_knots; ++j)
            covariance(i, j) = 0.0;
    }
    int first = 0;
    for (const int count : knots_per_curve) {
        const int n = std::max(count, 0);
        if (n == 0)
            continue;
        const auto size = static_cast<std::size_t>(n);
        // Gram-Schmidt on 1, x, x^2 over the centred knot numbers; a power that the
        // knots cannot tell from the lower ones (two knots have no bow) is left out.
        std::vector<std::vector<double>> modes;
        for (int power = 0; power < neutral_search_modes; ++power) {
            std::vector<double> m(size);
            // Centring makes the powers symmetric: five knots give -2 ... 2. Power 0 is 1 even at
            // the middle knot, where x is 0.
            for (std::size_t i = 0; i < size; ++i)
                m[i] = std::pow(static_cast<double>(i) - 0.5 * (n - 1), power);
            // Removes the modes found so far, one after the other from what remains. For five
            // knots the squares 4, 1, 0, 1, 4 lose their mean 2 and become 2, -1, -2, -1, 2.
            for (const std::vector<double>& e : modes) {
                double dot = 0.0;
                for (std::size_t i = 0; i < size; ++i)
                    dot += e[i] * m[i];
                for (std::size_t i = 0; i < size; ++i)
                    m[i] -= dot * e[i];
            }
            double norm = 0.0;
            for (const double v : m)
                norm += v * v;
            // The squared norm of x^power grows like n^(2 * power + 1), so the bound is relative
            // and works alike for short and long curves. Two knots have x^2 = 0.25 at both ends;
            // taking out the shift leaves 0 and the bow is skipped.
            if (!(norm > 1e-9 * std::pow(static_cast<double>(n), 2 * power + 1)))
                continue;
            for (double& v : m)
                v /= std::sqrt(norm);
            modes.push_back(std::move(m));
        }
        // P, then P K P.
        std::vector<double> p(size * size), k(size * size), pk(size * size, 0.0), pkp(size * size, 0.0);
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j) {
                double projected = 0.0;
                for (const std::vector<double>& e : modes)
                    projected += e[i] * e[j];
                // P takes the modes out of whatever it multiplies, so the local bends cannot add
                // to the variance of a shift, ramp or bow.
                p[i * size + j] = (i == j ? 1.0 : 0.0) - projected;
                const double d = static_cast<double>(i) - static_cast<double>(j);
                k[i * size + j] = std::exp(-d * d / (2.0 * length_scale * length_scale));
            }
        // Plain matrix products in row-major order; they accumulate, so pk and pkp have to start
        // at zero.
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t m = 0; m < size; ++m)
                for (std::size_t j = 0; j < size; ++j)
                    pk[i * size + j] += p[i * size + m] * k[m * size + j];
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t m = 0; m < size; ++m)
                for (std::size_t j = 0; j < size; ++j)
                    pkp[i * size + j] += pk[i * size + m] * p[m * size + j];
        // A normalised shift mode has entries 1 / sqrt(n), so a knot's variance from it is shared
        // * n / n. With five knots the eigenvalue is 4 and the knot's share 4 / 5 = 0.8. The
        // nugget adds 0.01 to each eigenvalue alike and leaves the eigenvectors as they are.
        const double eigenvalue = shared * n;
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j) {
                double leading = 0.0;
                for (const std::vector<double>& e : modes)
                    leading += e[i] * e[j];
                // The bends averaged with their transpose: the covariance is exactly
                // symmetric whatever the rounding of the products.
                const double bends = 0.5 * (pkp[i * size + j] + pkp[j * size + i]);
                covariance(first + static_cast<int>(i), first + static_cast<int>(j)) =
                    eigenvalue * leading + local * bends + (i == j ? nugget : 0.0);
            }
        first += n;
    }
    return VProbModelMVarGauss(mean, covariance);
}

// Builds the default body whose layout defines the rows of the data and hands it to `statistics`.
// The default joint positions are mere placeholders there: set_template_joints overwrites them
// before a column is evaluated.
void make_template_body_model(BodyCurveSetComputeStats& statistics)
{
    auto model = std::make_unique<BodyModel>(nullptr);
    model->inq_skeleton() = Skeleton::build_default(VRect(VPoint2D(100.0, 100.0), 25.0, 25.0, 0.0));
    // Has to follow the exchange of the skeleton, so that the curves refer to the new skeleton's
    // bones; the priority list below is likewise sized by the new edges.
    model->relink_curve_bones();
    model->set_curve_priority_list(std::vector<int32_t>(static_cast<std::size_t>(model->inq_skeleton().inq_no_edges()), 0));
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    // The sets are given the model's address, which stays valid because the move below passes on
    // the pointer and not the model itself.
    add_default_curve_sets(sets, model.get(), model->inq_skeleton(), inq_shoulder_turn_kind(*model));
    model->set_curve_sets(std::move(sets));
    statistics.set_template_model(std::move(model));
}

} // namespace BodySculpting
