/*
 * Fits a weighted mixture of Gaussians by expectation maximisation, and evaluates, conditions,
 * samples and stores it. Fitting and labelling rest on a table of log weight plus log density per
 * component and sample: normalising its columns gives responsibilities, summing them gives the
 * likelihood. fit_em starts components from k-means centres and one diagonal Gaussian over all the
 * data, then run_em alternates responsibilities with mean, covariance and weight updates until a
 * stopping rule holds. That overall Gaussian also sets the variance floor, so it must be fitted
 * before the updates. Mode search and prediction of missing entries build on the conditional
 * mixtures and the density gradient.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace OrvixVisionLib {

namespace {

// Lowest log density a component contributes in inq_one_log_prob; it also fills entries absent
// from a component's row in weighted_log_densities.
constexpr double log_floor = -100000.0;
constexpr double responsibility_floor = 1e-6;

// Raises every responsibility to at least the floor (no renormalisation), so
// that no component's total is 0.
void floor_responsibilities(VArray& r)
{
    double* p = r.inq_data_ptr();
    // The negated comparison also catches NaN, which fails >= and so becomes the floor. A column
    // (1, 0) turns into (1, 0.000001), so columns may sum to slightly more than 1.
    for (int i = 0; i < r.inq_no_elements(); ++i)
        if (!(p[i] >= responsibility_floor))
            p[i] = responsibility_floor;
}

VArray equal_probabilities(unsigned int k)
{
    VArray p(static_cast<int>(k), 1);
    for (unsigned int i = 0; i < k; ++i)
        p(static_cast<int>(i)) = 1.0 / k;
    return p;
}

VArray column(const VArray& data, int n)
{
    const int d_count = data.inq_no_rows();
    VArray c(d_count, 1);
    for (int d = 0; d < d_count; ++d)
        c(d) = data(d, n);
    return c;
}

// The covariance shape of a type: D x D, D x 1 or 1 x 1.
VArray covariance_of_shape(int type, int d_count)
{
    // update_gaussians accumulates straight onto the returned array, so it relies on new arrays
    // starting at zero.
    if (type == VProbModelMVarGauss::full)
        return VArray(d_count, d_count);
    if (type == VProbModelMVarGauss::diagonal)
        return VArray(d_count, 1);
    return VArray(1, 1);
}

} // namespace

VProbModelMixGauss::VProbModelMixGauss() = default;

VProbModelMixGauss::VProbModelMixGauss(int no_dims, int no_gaussians, int cov_type_in) : cov_type(cov_type_in)
{
    // A negative count is clamped to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number; the loop below then adds no component either.
    weights.set(equal_probabilities(static_cast<unsigned int>(std::max(no_gaussians, 0))));
    for (int i = 0; i < no_gaussians; ++i)
        gaussians.emplace_back(no_dims, cov_type_in);
}

VProbModelMixGauss::VProbModelMixGauss(const VProbModelMixGauss& other) = default;
VProbModelMixGauss& VProbModelMixGauss::operator=(const VProbModelMixGauss& other) = default;
VProbModelMixGauss::VProbModelMixGauss(VProbModelMixGauss&& other) noexcept = default;
VProbModelMixGauss& VProbModelMixGauss::operator=(VProbModelMixGauss&& other) noexcept = default;
VProbModelMixGauss::~VProbModelMixGauss() = default;

// ---- evaluation ------------------------------------------------------------------------

double VProbModelMixGauss::inq_one_log_prob(const VArray& x, double min_weight) const
{
    if (gaussians.empty()) {
        report_diagnostic("VProbModelMixGauss::inq_one_log_prob -- no Gaussians present\n");
        return -1e30;
    }
    if (x.inq_no_rows() != inq_no_dims()) {
        report_diagnostic("VProbModelMixGauss::inq_one_log_prob -- data dimensionality is wrong\n");
        return -1e30;
    }
    // With one component its own density is the answer: neither the stored weight nor min_weight
    // is applied.
    if (gaussians.size() == 1)
        return gaussians.front().inq_one_log_prob(x);
    const int k_count = static_cast<int>(gaussians.size());
    const VArray& w = weights.inq_probabilities();
    const VArray& log_w = weights.inq_log_probabilities();
    std::vector<double> v(static_cast<std::size_t>(k_count));
    // Lower than any value the loop can store, since those are raised to log_floor, so the first
    // component replaces it.
    double m = -1e100;
    for (int i = 0; i < k_count; ++i) {
        // A component that has no weight entry or falls below min_weight is not evaluated at all;
        // it counts as log_floor, which saves the cost of its density.
        const bool weighted = i < w.inq_no_elements() && w(i) >= min_weight;
        double vi = weighted ? gaussians[static_cast<std::size_t>(i)].inq_one_log_prob(x) + log_w(i) : log_floor;
        // Written as a negation so that a NaN density is replaced too, not just a very low one.
        if (!(vi >= log_floor))
            vi = log_floor;
        v[static_cast<std::size_t>(i)] = vi;
        m = std::max(m, vi);
    }
    // The largest term is factored out before exponentiating, because the raw exponentials can
    // underflow. For v = -1000 and -1001 both exp(v) are 0 in a double, but the shifted sum is 1 +
    // 0.3679, and -1000 + log(1.3679) = -999.687.
    double s = 0.0;
    for (double vi : v)
        s += std::exp(vi - m);
    return m + std::log(s);
}

double VProbModelMixGauss::inq_prob(const VArray& x) const
{
    // The -1e30 returned for an empty mixture or a wrong dimension becomes a density of 0 here.
    return std::exp(inq_one_log_prob(x, 1e-10));
}

VArray VProbModelMixGauss::inq_log_prob(const VArray& data) const
{
    if (gaussians.empty()) {
        report_diagnostic("VProbModelMixGauss::inq_log_prob -- no Gaussians present\n");
        return VArray();
    }
    if (data.inq_no_rows() != inq_no_dims()) {
        report_diagnostic("VProbModelMixGauss::inq_log_prob -- data dimensionality is wrong\n");
        return VArray();
    }
    if (gaussians.size() == 1)
        return gaussians.front().inq_log_prob(data);
    const int n = data.inq_no_cols();
    VArray result(1, n);
    // An exception must not leave the body of an OpenMP loop, so each iteration runs through
    // failure.run and rethrow_if_failed is called after the loop has ended. Each iteration writes
    // its own element of result, so no locking is needed.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i)
        failure.run([&] {
            result(i) = inq_one_log_prob(column(data, i), 1e-10);
        });
    failure.rethrow_if_failed();
    return result;
}

double VProbModelMixGauss::inq_sum_log_prob(const VArray& data) const
{
    return inq_log_prob(data).inq_sum();
}

VArray VProbModelMixGauss::weighted_log_densities(const VArray& data) const
{
    // Builds the K x N table behind the responsibilities, labels and likelihood. A component
    // scores all samples in one call and fills just its own row, which lets the loop run over
    // components in parallel.
    const int k_count = static_cast<int>(gaussians.size());
    const int n = data.inq_no_cols();
    VArray r(k_count, n);
    const VArray& log_w = weights.inq_log_probabilities();
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < k_count; ++i)
        failure.run([&] {
            const VArray row = gaussians[static_cast<std::size_t>(i)].inq_log_prob(data);
            // A component without a weight entry gets log weight 0, that is, a factor of 1.
            const double lw = i < log_w.inq_no_elements() ? log_w(i) : 0.0;
            for (int c = 0; c < n; ++c)
                r(i, c) = (c < row.inq_no_elements() ? row(c) : log_floor) + lw;
        });
    failure.rethrow_if_failed();
    return r;
}

VArray VProbModelMixGauss::weighted_log_densities_missing(const VArray& data, const VArray& missing) const
{
    const int k_count = static_cast<int>(gaussians.size());
    const int n = data.inq_no_cols();
    VArray r(k_count, n);
    const VArray& log_w = weights.inq_log_probabilities();
    // Same table as weighted_log_densities, but built sample by sample, since every sample brings
    // its own mask column. In the mask 0 marks a present entry, as in update_gaussians_missing.
    for (int c = 0; c < n; ++c) {
        const VArray x = column(data, c);
        const VArray m = column(missing, c);
        for (int i = 0; i < k_count; ++i)
            r(i, c) = gaussians[static_cast<std::size_t>(i)].inq_one_log_prob(x, m) +
                      (i < log_w.inq_no_elements() ? log_w(i) : 0.0);
    }
    return r;
}

VArray VProbModelMixGauss::inq_component(const VArray& data) const
{
    if (gaussians.empty()) {
        report_diagnostic("VProbModelMixGauss::inq_component -- no Gaussians present\n");
        return VArray();
    }
    if (data.inq_no_rows() != inq_no_dims()) {
        report_diagnostic("VProbModelMixGauss::inq_component -- data dimensionality is wrong\n");
        return VArray();
    }
    const VArray r = weighted_log_densities(data);
    const int n = data.inq_no_cols();
    VArray labels(1, n);
    for (int c = 0; c < n; ++c) {
        // The largest weighted log density also has the largest responsibility, so no normalising
        // is needed. A tie keeps the lower index, and a NaN in row 0 leaves the label at 0 because
        // every comparison with it is false.
        int best = 0;
        for (int i = 1; i < r.inq_no_rows(); ++i)
            if (r(i, c) > r(best, c))
                best = i;
        labels(c) = best;
    }
    return labels;
}

VArray VProbModelMixGauss::inq_component_probs(const VArray& x) const
{
    VArray p(static_cast<int>(gaussians.size()), 1);
    // These are the plain component densities: the mixture weights are left out and the values are
    // not normalised, unlike in inq_responsibilities.
    for (std::size_t i = 0; i < gaussians.size(); ++i)
        p(static_cast<int>(i)) = std::exp(gaussians[i].inq_one_log_prob(x));
    return p;
}

VArray VProbModelMixGauss::inq_responsibilities(const VArray& data) const
{
    // The columns are normalised in the log domain first and floored afterwards, so the floor is
    // relative to a column sum of 1.
    VArray r = weighted_log_densities(data).inq_exp_sum_norm_col();
    floor_responsibilities(r);
    return r;
}

VArray VProbModelMixGauss::inq_responsibilities_missing(const VArray& data, const VArray& missing) const
{
    VArray r = weighted_log_densities_missing(data, missing).inq_exp_sum_norm_col();
    floor_responsibilities(r);
    return r;
}

double VProbModelMixGauss::inq_log_likelihood(const VArray& data) const
{
    // Sums over components within each sample, takes the log, then adds the samples. Unlike
    // inq_sum_log_prob this skips no light component, and it applies the weight even when there is
    // only one.
    return weighted_log_densities(data).inq_exp_sum_log_col().inq_sum();
}

double VProbModelMixGauss::inq_log_likelihood_missing(const VArray& data, const VArray& missing) const
{
    return weighted_log_densities_missing(data, missing).inq_exp_sum_log_col().inq_sum();
}

double VProbModelMixGauss::inq_lower_bound(const VArray& data, const VArray& responsibilities) const
{
    const VArray r = weighted_log_densities(data);
    double total = 0.0;
    for (int i = 0; i < r.inq_no_rows() && i < responsibilities.inq_no_rows(); ++i)
        for (int c = 0; c < r.inq_no_cols() && c < responsibilities.inq_no_cols(); ++c) {
            const double rin = responsibilities(i, c);
            // Adds r * (log(w p) - log r). For one sample with w p of 0.2 and 0.6 and
            // responsibilities 0.25 and 0.75, both brackets are log 0.8 and the total is log 0.8,
            // the exact log likelihood; other responsibilities summing to 1 give less. Entries
            // must be above 0, as 0 times infinity would make the total NaN; the floored output of
            // inq_responsibilities meets this.
            total += rin * (r(i, c) - std::log(rin));
        }
    return total;
}

int VProbModelMixGauss::inq_nearest_component(const VArray& x) const
{
    // Index 0 is also the answer for an empty mixture, so callers must check for components
    // themselves if that matters.
    int best = 0;
    double best_distance = 1e300;
    for (std::size_t i = 0; i < gaussians.size(); ++i) {
        const VArray& m = gaussians[i].inq_mean();
        // The distance is the sum of absolute differences to the mean, ignoring covariance and
        // weight. If the lengths differ, only the leading entries both have are compared.
        double d = 0.0;
        for (int k = 0; k < m.inq_no_elements() && k < x.inq_no_elements(); ++k)
            d += std::fabs(m(k) - x(k));
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int VProbModelMixGauss::inq_nearest_component_kl(const VProbModelMVarGauss& g) const
{
    int best = 0;
    double best_distance = 1e300;
    for (std::size_t i = 0; i < gaussians.size(); ++i) {
        // The divergence is not symmetric: it is asked of the component with g as the argument,
        // and swapping the two could pick another component.
        const double d = gaussians[i].inq_kl_divergence(g);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

VArray VProbModelMixGauss::inq_dprob_dx(const VArray& x) const
{
    VArray g(inq_no_dims(), 1);
    const VArray& w = weights.inq_probabilities();
    for (std::size_t i = 0; i < gaussians.size(); ++i) {
        const VArray gi = gaussians[i].inq_dprob_dx(x);
        // The mixture density is a weighted sum, so its gradient is the same weighted sum of
        // component gradients. A component without a weight entry adds nothing.
        const double wi = static_cast<int>(i) < w.inq_no_elements() ? w(static_cast<int>(i)) : 0.0;
        for (int d = 0; d < g.inq_no_elements() && d < gi.inq_no_elements(); ++d)
            g(d) += wi * gi(d);
    }
    return g;
}

VArray VProbModelMixGauss::inq_dprob_dmean(unsigned int i, const VArray& x) const
{
    if (i >= gaussians.size() || static_cast<int>(i) >= weights.inq_probabilities().inq_no_elements()) {
        report_diagnostic("VProbModelMixGauss::inq_dprob_dmean -- index out of range\n");
        return VArray();
    }
    // The mean of component i appears only in the term w_i * p_i(x), so the mixture's derivative
    // is the component's derivative times its weight.
    return gaussians[i].inq_dprob_dmean(x) * weights.inq_probabilities()(static_cast<int>(i));
}

VArray VProbModelMixGauss::inq_dlikelihood_dcov(unsigned int i, const VArray& data) const
{
    if (i >= gaussians.size() || static_cast<int>(i) >= weights.inq_probabilities().inq_no_elements()) {
        report_diagnostic("VProbModelMixGauss::inq_dlikelihood_dcov -- index out of range\n");
        return VArray();
    }
    return gaussians[i].inq_dlikelihood_dcov(data) * weights.inq_probabilities()(static_cast<int>(i));
}

// ---- access -----------------------------------------------------------------------------

VProbModelMVarGauss VProbModelMixGauss::inq_gaussian(unsigned int i) const
{
    if (i >= gaussians.size()) {
        report_diagnostic("VProbModelMixGauss::inq_gaussian -- index out of range\n");
        return VProbModelMVarGauss();
    }
    return gaussians[i];
}

VProbModelMVarGauss* VProbModelMixGauss::inq_p_gaussian(unsigned int i)
{
    if (i >= gaussians.size()) {
        report_diagnostic("VProbModelMixGauss::inq_p_gaussian -- index out of range\n");
        return nullptr;
    }
    // Points into the vector, so it stays valid only until the components are replaced, as by a
    // fit, Read or an assignment. Changes made through it bypass the covariance type check in
    // set_gaussian.
    return &gaussians[i];
}

VArray VProbModelMixGauss::inq_mean(unsigned int i) const
{
    if (i >= gaussians.size()) {
        report_diagnostic("VProbModelMixGauss::inq_mean -- index out of range\n");
        return VArray();
    }
    return gaussians[i].inq_mean();
}

void VProbModelMixGauss::set_gaussian(unsigned int i, const VProbModelMVarGauss& g)
{
    if (i >= gaussians.size()) {
        report_diagnostic("VProbModelMixGauss::set_gaussian -- index out of range\n");
        return;
    }
    // Compared with the type the mixture was declared with; on a mismatch the stored component is
    // kept.
    if (g.inq_covariance_type() != cov_type) {
        report_diagnostic("%s", "VProbModelMixGauss::set_gaussian -- type of Gaussian is incorrect");
        return;
    }
    gaussians[i] = g;
}

void VProbModelMixGauss::set_weights(const VProbModelCat& w)
{
    // The number of categories has to stay the same, so that weight i goes on belonging to
    // component i.
    if (w.inq_no_categories() != weights.inq_no_categories()) {
        report_diagnostic("%s", "VProbModelMixGauss::set_weights -- the size of the weights does not match the number of Gaussians");
        return;
    }
    weights = w;
}

void VProbModelMixGauss::translate(const VArray& offset)
{
    // Only the components move; global_gaussian keeps its mean, which the variance floor does not
    // use.
    for (VProbModelMVarGauss& g : gaussians)
        g.translate(offset);
}

// ---- fitting ----------------------------------------------------------------------------

double VProbModelMixGauss::variance_floor() const
{
    // The floor is min_eigenvalue scaled by the smallest variance in the data, so it follows the
    // units of the data. Overall variances of 4 and 0.5 give 0.5 * min_eigenvalue. Before any fit
    // there is no covariance, and min_eigenvalue is used unscaled.
    const VArray& v = global_gaussian.inq_covariance();
    if (v.is_empty())
        return min_eigenvalue;
    double f = 1e300;
    const int d_count = global_gaussian.inq_no_dims();
    // The single-value case must be tested first: one shared variance serves every dimension, so
    // indexing it by d would run past its end.
    for (int d = 0; d < d_count; ++d)
        f = std::min(f, (v.inq_no_elements() == 1 ? v(0) : v.is_vector() ? v(d) : v(d, d)) * min_eigenvalue);
    return f;
}

void VProbModelMixGauss::start_components(const VArray& centres, unsigned int k, unsigned int type)
{
    // Treating every element as a variance is right because both callers fit global_gaussian as
    // diagonal; on a full matrix this would raise the off-diagonal entries as well. It keeps a
    // constant dimension from starting with variance 0.
    VArray v = global_gaussian.inq_covariance();
    for (int d = 0; d < v.inq_no_elements(); ++d)
        v(d) = std::max(v(d), min_eigenvalue);
    global_gaussian.set_covariance(v);
    gaussians.clear();
    for (unsigned int i = 0; i < k; ++i) {
        // Each component starts with the spread of the whole data set and differs from the others
        // only in its mean. If k-means supplied too few centres, or centres of another dimension,
        // the component keeps the overall mean.
        VProbModelMVarGauss g = global_gaussian;
        if (static_cast<int>(i) < centres.inq_no_cols() && centres.inq_no_rows() == g.inq_no_dims())
            g.set(column(centres, static_cast<int>(i)));
        else
            report_diagnostic("VDimRedKMeans::inq_cluster_center -- index is out of range\n");
        // The type changes after the mean is set, so the diagonal covariance copied from
        // global_gaussian is what gets converted to the requested shape.
        g.set_covariance_type(static_cast<int>(type));
        gaussians.push_back(std::move(g));
    }
}

void VProbModelMixGauss::initialise_em(const VArray& data, const VArray& sample_weights, unsigned int k,
                                       unsigned int type)
{
    weights.set(equal_probabilities(k));
    gaussians.clear();
    if (sample_weights.is_empty())
        global_gaussian.fit_ml(data, VProbModelMVarGauss::diagonal, 0.0);
    else
        global_gaussian.fit_ml(data, sample_weights, VProbModelMVarGauss::diagonal, 0.0);
    VDimRedKMeans kmeans;
    kmeans.no_clusters = static_cast<int>(k);
    kmeans.max_iterations = 50;
    // The clustering sees the samples unweighted; sample_weights affect the overall Gaussian here
    // and the component updates in run_em.
    kmeans.train(data);
    start_components(kmeans.inq_cluster_centers(), k, type);
}

void VProbModelMixGauss::initialise_em_missing(const VArray& data, const VArray& missing, unsigned int k,
                                               unsigned int type)
{
    weights.set(equal_probabilities(k));
    gaussians.clear();
    // Follows initialise_em, with the mask handed both to the overall fit and to the clustering,
    // so that neither takes missing entries for data.
    global_gaussian.fit_ml_missing(data, missing, VProbModelMVarGauss::diagonal, 0.0);
    VDimRedKMeans kmeans;
    kmeans.no_clusters = static_cast<int>(k);
    kmeans.max_iterations = 10;
    kmeans.train(data, missing);
    start_components(kmeans.inq_cluster_centers(), k, type);
}

VArray VProbModelMixGauss::regularise_covariance(const VArray& sigma) const
{
    VArray lambda;
    const VArray e = sigma.eigenvectors(&lambda, 0);
    // With no eigenvalues to work from, the matrix is returned as it came.
    if (lambda.is_empty())
        return sigma;
    double smallest = lambda(0);
    for (int k = 1; k < lambda.inq_no_elements(); ++k)
        smallest = std::min(smallest, lambda(k));
    // A matrix that already meets the limit is returned untouched, which avoids the rounding of a
    // rebuild.
    if (smallest >= min_eigenvalue)
        return sigma;
    const int n = sigma.inq_no_rows();
    VArray result(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            // Rebuilds the matrix as the sum of lambda * e * e^T, with eigenvectors in the rows of
            // e and small eigenvalues raised to the limit. If min_eigenvalue were 0.01, [[1, 1],
            // [1, 1]] with eigenvalues 2 and 0 would become [[1.005, 0.995], [0.995, 1.005]].
            for (int k = 0; k < lambda.inq_no_elements(); ++k)
                s += e(k, i) * std::max(lambda(k), min_eigenvalue) * e(k, j);
            result(i, j) = s;
        }
    return result;
}

void VProbModelMixGauss::update_gaussians(const VArray& data, const VArray& responsibilities)
{
    if (gaussians.empty())
        return;
    const int type = gaussians.front().inq_covariance_type();
    const int d_count = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // Computed once before the parallel loop, since it depends on global_gaussian alone and is the
    // same for every component.
    const double floor = variance_floor();
    const int k_count = static_cast<int>(gaussians.size());
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int c = 0; c < k_count; ++c)
        failure.run([&] {
            // Element (c, i) is read as p[c * n + i], so this depends on arrays being stored row
            // by row without gaps; data is read in the same way below.
            const double* r = responsibilities.inq_data_ptr() + static_cast<std::ptrdiff_t>(c) * n;
            // The total divides the mean and the covariance, so it must not be 0. The
            // responsibility floor gives at least 1e-6 per sample before sample weights are
            // multiplied in.
            double total = 0.0;
            for (int i = 0; i < n; ++i)
                total += r[i];
            VArray mean(d_count, 1);
            for (int d = 0; d < d_count; ++d) {
                const double* x = data.inq_data_ptr() + static_cast<std::ptrdiff_t>(d) * n;
                double s = 0.0;
                for (int i = 0; i < n; ++i)
                    s += r[i] * x[i];
                // Responsibility-weighted average. For r = (0.5, 1) and x = (2, 5) it is 6 / 1.5 =
                // 4.
                mean(d) = s / total;
            }
            VArray cov = covariance_of_shape(type, d_count);
            std::vector<double> y(static_cast<std::size_t>(d_count));
            // The covariance needs the finished mean, hence a second pass over the samples.
            // Continuing with r = (0.5, 1), x = (2, 5) and mean 4, the sum is 0.5 * 4 + 1 * 1 = 3,
            // and dividing by 1.5 gives variance 2.
            for (int i = 0; i < n; ++i) {
                for (int d = 0; d < d_count; ++d)
                    y[static_cast<std::size_t>(d)] = data(d, i) - mean(d);
                if (type == VProbModelMVarGauss::full) {
                    for (int j = 0; j < d_count; ++j)
                        for (int k = 0; k < d_count; ++k)
                            cov(j, k) += r[i] * y[static_cast<std::size_t>(j)] * y[static_cast<std::size_t>(k)];
                } else if (type == VProbModelMVarGauss::diagonal) {
                    for (int d = 0; d < d_count; ++d)
                        cov(d) += r[i] * y[static_cast<std::size_t>(d)] * y[static_cast<std::size_t>(d)];
                } else {
                    // One variance serves all dimensions, so the squared deviations are averaged
                    // over them; deviations 1 and 3 contribute (1 + 9) / 2 = 5 times r.
                    for (int d = 0; d < d_count; ++d)
                        cov(0) += r[i] * y[static_cast<std::size_t>(d)] * y[static_cast<std::size_t>(d)] / d_count;
                }
            }
            for (int e = 0; e < cov.inq_no_elements(); ++e)
                cov(e) /= total;
            // A full matrix is limited through its eigenvalues, and only if regularise_full is
            // set, because raising its entries one by one would not bound its variance in every
            // direction. The other types hold plain variances, which can be raised directly.
            if (type == VProbModelMVarGauss::full) {
                if (regularise_full)
                    cov = regularise_covariance(cov);
            } else {
                for (int e = 0; e < cov.inq_no_elements(); ++e)
                    cov(e) = std::max(cov(e), floor);
            }
            // Each iteration touches only its own component, so the parallel updates do not
            // collide. The mixture weights are left to update_weights.
            gaussians[static_cast<std::size_t>(c)].set(mean, cov);
        });
    failure.rethrow_if_failed();
}

void VProbModelMixGauss::update_gaussians_missing(const VArray& data, const VArray& missing,
                                                  const VArray& responsibilities)
{
    if (gaussians.empty())
        return;
    const int type = gaussians.front().inq_covariance_type();
    const int d_count = data.inq_no_rows();
    const int n = data.inq_no_cols();
    const double floor = variance_floor();
    for (std::size_t c = 0; c < gaussians.size(); ++c) {
        const int row = static_cast<int>(c);
        // A dimension never observed keeps mean 0 and unit variance: no
        // estimate exists for it.
        VArray mean(d_count, 1);
        for (int d = 0; d < d_count; ++d) {
            // Each dimension has its own divisor w, counting only the samples where it is present,
            // so a gap neither pulls the mean towards 0 nor discards the sample's other entries.
            double s = 0.0, w = 0.0;
            for (int i = 0; i < n; ++i)
                if (missing(d, i) == 0.0) {
                    s += responsibilities(row, i) * data(d, i);
                    w += responsibilities(row, i);
                }
            mean(d) = w > 0.0 ? s / w : 0.0;
        }
        VArray full(d_count, d_count);
        for (int j = 0; j < d_count; ++j)
            for (int k = 0; k < d_count; ++k) {
                // Diagonal and single-variance types use only the diagonal, so the off-diagonal
                // sums are skipped.
                if (type != VProbModelMVarGauss::full && j != k)
                    continue;
                double s = 0.0, w = 0.0;
                // An entry uses just the samples in which both dimensions are present. A pair of
                // different dimensions with no such sample gets covariance 0.
                for (int i = 0; i < n; ++i)
                    if (missing(j, i) == 0.0 && missing(k, i) == 0.0) {
                        const double r = responsibilities(row, i);
                        s += r * (data(j, i) - mean(j)) * (data(k, i) - mean(k));
                        w += r;
                    }
                full(j, k) = w > 0.0 ? s / w : (j == k ? 1.0 : 0.0);
            }
        VArray cov = covariance_of_shape(type, d_count);
        if (type == VProbModelMVarGauss::full) {
            // Always regularised, whatever regularise_full says: the entries may rest on different
            // sets of samples, and such a matrix can have negative eigenvalues even when each
            // entry is a sound estimate.
            cov = regularise_covariance(full);
        } else if (type == VProbModelMVarGauss::diagonal) {
            for (int d = 0; d < d_count; ++d)
                cov(d) = std::max(full(d, d), floor);
        } else {
            double s = 0.0;
            for (int d = 0; d < d_count; ++d)
                s += full(d, d);
            // The shared variance is the mean of the per-dimension variances, where each was
            // divided by its own observed weight first.
            cov(0) = std::max(s / d_count, floor);
        }
        gaussians[c].set(mean, cov);
    }
}

void VProbModelMixGauss::update_weights(const VArray& responsibilities)
{
    const int k_count = responsibilities.inq_no_rows();
    const int n = responsibilities.inq_no_cols();
    VArray w(k_count, 1);
    for (int i = 0; i < k_count; ++i) {
        double s = 0.0;
        for (int c = 0; c < n; ++c)
            s += responsibilities(i, c);
        // The new weight is the mean responsibility: a component with responsibilities adding up
        // to 30 over 100 samples gets 0.3. Needs at least one sample, which both public fits check
        // for.
        w(i) = s / n;
    }
    weights.set(w);
}

int VProbModelMixGauss::run_em(const VArray& data, const VArray* missing, const VArray& sample_weights,
                               int& iterations)
{
    const int n = data.inq_no_cols();
    // Sample weights take part only as a 1 x n row. Any other shape is silently ignored here and
    // the fit goes on unweighted.
    const bool weighted = !sample_weights.is_empty() && sample_weights.inq_no_cols() == n &&
                          sample_weights.inq_no_elements() == n;
    iterations = 0;
    // So low that the first likelihood test counts as an improvement and the loop goes on.
    double previous_likelihood = -1e30;
    VArray previous(static_cast<int>(gaussians.size()), n);
    while (true) {
        // Responsibilities come from the parameters of the previous pass, or from the start values
        // on the first, and must be complete before any component is changed.
        const VArray r = missing ? inq_responsibilities_missing(data, *missing) : inq_responsibilities(data);
        if (missing) {
            update_gaussians_missing(data, *missing, r);
        } else if (weighted) {
            VArray rw = r;
            for (int i = 0; i < rw.inq_no_rows(); ++i)
                for (int c = 0; c < n; ++c)
                    rw(i, c) *= sample_weights(c);
            update_gaussians(data, rw);
        } else {
            update_gaussians(data, r);
        }
        // Takes r rather than rw because update_weights divides by the number of samples, which
        // suits columns that sum to about 1.
        update_weights(r);
        ++iterations;
        // Tested after the updates, so one full pass takes place even if max_iterations is 0. The
        // return value names the rule that ended the run: 0 for the iteration limit, 1 for the
        // likelihood, 2 for the responsibilities.
        if (iterations >= max_iterations)
            return 0;
        // A tolerance of 0 or less switches the rule off and saves the extra likelihood
        // evaluation. With tolerance 0.5, a rise from -1000 to -999.8 is only 0.2 and ends the
        // run. A fall or a NaN ends it too, since neither compares as greater.
        if (log_likelihood_tolerance > 0.0 && iterations >= min_iterations) {
            const double l = missing ? inq_log_likelihood_missing(data, *missing) : inq_log_likelihood(data);
            if (l - previous_likelihood > log_likelihood_tolerance)
                previous_likelihood = l;
            else
                return 1;
        }
        // Stops when no responsibility has moved by more than the tolerance. previous is stored
        // only when this test runs, so its first run compares with the starting array, not with
        // the pass before.
        if (responsibility_tolerance > 0.0 && iterations > min_iterations) {
            bool same = r.inq_no_rows() == previous.inq_no_rows() && r.inq_no_cols() == previous.inq_no_cols();
            for (int e = 0; same && e < r.inq_no_elements(); ++e)
                if (std::fabs(r(e) - previous(e)) > responsibility_tolerance)
                    same = false;
            if (same)
                return 2;
            previous = r;
        }
    }
}

void VProbModelMixGauss::fit_em(const VArray& data, unsigned int no_gaussians, unsigned int type)
{
    // An empty weight array means unweighted, both when the overall Gaussian is fitted and in
    // run_em.
    fit_em(data, VArray(), no_gaussians, type);
}

void VProbModelMixGauss::fit_em(const VArray& data, const VArray& sample_weights, unsigned int no_gaussians,
                                unsigned int type)
{
    // Refused before anything is changed, so an existing model survives the call.
    if (no_gaussians == 0 || data.inq_no_cols() == 0) {
        report_diagnostic("VProbModelMixGauss::fit_em -- no data or no components to fit\n");
        return;
    }
    initialise_em(data, sample_weights, no_gaussians, type);
    int iterations = 0;
    run_em(data, nullptr, sample_weights, iterations);
}

void VProbModelMixGauss::fit_em_missing(const VArray& data, const VArray& missing, unsigned int no_gaussians,
                                        unsigned int type)
{
    // The mask must match the data entry for entry, because the updates index both with the same
    // row and column.
    if (no_gaussians == 0 || data.inq_no_cols() == 0 || missing.inq_no_rows() != data.inq_no_rows() ||
        missing.inq_no_cols() != data.inq_no_cols()) {
        report_diagnostic("VProbModelMixGauss::fit_em_missing -- the data, the mask or the component count is unusable\n");
        return;
    }
    initialise_em_missing(data, missing, no_gaussians, type);
    int iterations = 0;
    // The empty array means no sample weights; run_em would not apply any in the missing-data
    // branch.
    const int rule = run_em(data, &missing, VArray(), iterations);
    if (rule == 0)
        report_message("Exceeded maximum iterations, terminating after %d iterations.\n", iterations);
    else if (rule == 1)
        report_message("Log likelihood not improved enough, terminating after %d iterations.\n", iterations);
    else
        report_message("Responsibilities not changed enough, terminating after %d iterations. \n", iterations);
}

// ---- derived mixtures ---------------------------------------------------------------------

VProbModelMixGauss VProbModelMixGauss::inq_marginal_distribution(const VArray& keep) const
{
    int kept = 0;
    for (int d = 0; d < keep.inq_no_elements(); ++d)
        if (keep(d) != 0.0)
            ++kept;
    // Takes the type from the actual components where there are any, because set_gaussian on the
    // result refuses a Gaussian of a type other than the one the result was built with.
    const int type = gaussians.empty() ? cov_type : gaussians.front().inq_covariance_type();
    VProbModelMixGauss result(kept, static_cast<int>(gaussians.size()), type);
    for (std::size_t i = 0; i < gaussians.size(); ++i)
        result.set_gaussian(static_cast<unsigned int>(i), gaussians[i].inq_marginal_distribution(keep));
    // Dropping dimensions integrates each component separately, so the mixture weights carry over
    // unchanged.
    result.set_weights(weights);
    return result;
}

VProbModelMixGauss VProbModelMixGauss::inq_conditional_distribution(const VArray& given, const VArray& values) const
{
    int unknown = 0;
    VArray missing(given.inq_no_elements(), 1);
    for (int d = 0; d < given.inq_no_elements(); ++d) {
        // The component density expects the opposite mask: given = (1, 0, 1) becomes missing = (0,
        // 1, 0), with one unknown dimension left for the result.
        missing(d) = given(d) != 0.0 ? 0.0 : 1.0;
        if (given(d) == 0.0)
            ++unknown;
    }
    const int k_count = static_cast<int>(gaussians.size());
    const int type = gaussians.empty() ? cov_type : gaussians.front().inq_covariance_type();
    VProbModelMixGauss result(unknown, k_count, type);
    const VArray x = values.inq_reshape_to_column();
    // The new weight of a component is proportional to its weight times its
    // density of the known entries.
    VArray score(k_count, 1);
    const VArray& log_w = weights.inq_log_probabilities();
    for (int i = 0; i < k_count; ++i) {
        const VProbModelMVarGauss& g = gaussians[static_cast<std::size_t>(i)];
        result.set_gaussian(static_cast<unsigned int>(i), g.inq_conditional_distribution(given, x, false));
        // Kept as a log so that tiny densities do not underflow before normalising. Weights 0.5
        // and 0.5 with known-part densities 0.2 and 0.6 end up as 0.25 and 0.75.
        score(i) = g.inq_one_log_prob(x, missing) + (i < log_w.inq_no_elements() ? log_w(i) : 0.0);
    }
    VProbModelCat w;
    w.set(score.inq_exp_sum_norm_col());
    result.set_weights(w);
    return result;
}

VProbModelMixGauss VProbModelMixGauss::inq_conditional_distribution_given_last(const VArray& values) const
{
    const int d_count = inq_no_dims();
    const int l = values.inq_no_elements();
    VArray given(d_count, 1);
    // Starting from the first component's mean gives x its full length; the entries not
    // overwritten below are marked as not given.
    VArray x = gaussians.empty() ? VArray(d_count, 1) : gaussians.front().inq_mean();
    for (int k = 0; k < l && k < d_count; ++k) {
        // With 5 dimensions and 2 values, k = 0 and 1 mark entries 3 and 4, and the values keep
        // their order.
        given(d_count - l + k) = 1.0;
        x(d_count - l + k) = values(k);
    }
    return inq_conditional_distribution(given, x);
}

VProbModelMixGauss VProbModelMixGauss::inq_conditional_distribution_given_first(const VArray& values) const
{
    const int d_count = inq_no_dims();
    const int l = values.inq_no_elements();
    VArray given(d_count, 1);
    VArray x = gaussians.empty() ? VArray(d_count, 1) : gaussians.front().inq_mean();
    // The known values take the leading positions, so the result covers the trailing dimensions.
    for (int k = 0; k < l && k < d_count; ++k) {
        given(k) = 1.0;
        x(k) = values(k);
    }
    return inq_conditional_distribution(given, x);
}

// Replaces the whole object, not just its components: the new mixture is built afresh, so fitting
// settings and global_gaussian return to their defaults. The same holds for the two variants
// below.
void VProbModelMixGauss::condition(const VArray& given, const VArray& values)
{
    *this = inq_conditional_distribution(given, values);
}

void VProbModelMixGauss::condition_given_last(const VArray& values)
{
    *this = inq_conditional_distribution_given_last(values);
}

void VProbModelMixGauss::condition_given_first(const VArray& values)
{
    *this = inq_conditional_distribution_given_first(values);
}

// ---- mode, prediction, sampling -------------------------------------------------------------

double VProbModelMixGaussOptimise::inq_cost()
{
    VArray x;
    inq_opt_param(0, x);
    // The mode is the maximum of the density while the optimiser lowers a cost, hence the minus
    // sign; compute_gradient flips its sign to match.
    return -mixture->inq_prob(x);
}

void VProbModelMixGaussOptimise::compute_gradient()
{
    VArray x;
    inq_opt_param(0, x);
    set_opt_param_gradient(0, mixture->inq_dprob_dx(x) * -1.0);
}

VArray VProbModelMixGauss::find_local_mode(const VArray& start) const
{
    // The optimiser evaluates this mixture through a pointer, so the mixture must stay alive and
    // unchanged during the search; as a local object the optimiser ends first.
    VProbModelMixGaussOptimise optimiser(*this);
    optimiser.set_options(100, -1);
    optimiser.set_print_interval(-1);
    VArray x = start;
    // The search works on the registered x, which begins as a copy of start and is returned once
    // optimise() is done.
    optimiser.add_parameter(x, 0.0);
    optimiser.optimise();
    return x;
}

VArray VProbModelMixGauss::inq_mode() const
{
    VArray result(inq_no_dims(), 1);
    // Each climb finds just a nearby peak, so one is started from every component mean and the
    // highest is kept. A candidate needs a density above 0 to count; if all of them underflow to
    // 0, the initial array is returned.
    double best = 0.0;
    for (const VProbModelMVarGauss& g : gaussians) {
        const VArray x = find_local_mode(g.inq_mean());
        const double p = inq_prob(x);
        if (p > best) {
            result = x;
            best = p;
        }
    }
    return result;
}

VArray VProbModelMixGauss::predict_missing(const VArray& x, const VArray& missing) const
{
    const int d_count = inq_no_dims();
    // x may be a row or a column, but the mask must have the same orientation. Mask entries other
    // than exactly 0 or 1 are refused, as they would be ambiguous when inverted below.
    bool usable = x.is_vector() && x.inq_no_elements() == d_count && d_count > 0 &&
                  missing.inq_no_rows() == x.inq_no_rows() && missing.inq_no_cols() == x.inq_no_cols();
    for (int d = 0; usable && d < missing.inq_no_elements(); ++d)
        usable = missing(d) == 0.0 || missing(d) == 1.0;
    if (!usable) {
        report_diagnostic("%s", "VProbModelMVarGauss::predict_missing -- expects a data vector of same size as Gaussian and binary vector indicating missing values");
        return VArray();
    }
    VArray given(d_count, 1);
    int known = 0;
    for (int d = 0; d < d_count; ++d)
        if (missing(d) == 0.0) {
            given(d) = 1.0;
            ++known;
        }
    // With nothing known there is nothing to condition on, so the mode of the whole mixture is the
    // prediction.
    if (known == 0)
        return inq_mode();
    const VArray m = inq_conditional_distribution(given, x.inq_reshape_to_column()).inq_mode();
    VArray result = x;
    // The conditional mode holds only the missing dimensions, in order, so it needs a counter of
    // its own. For missing = (1, 0, 1) and m = (4, 6), entry 0 becomes 4, entry 2 becomes 6 and
    // entry 1 keeps its known value.
    int next = 0;
    for (int d = 0; d < d_count; ++d)
        if (missing(d) != 0.0 && next < m.inq_no_elements())
            result(d) = m(next++);
    return result;
}

VArray VProbModelMixGauss::inq_sample(int n) const
{
    if (gaussians.empty()) {
        report_diagnostic("%s", "VProbModelMixGauss::inq_sample -- no Gaussians are set");
        return VArray();
    }
    const int d_count = inq_no_dims();
    const int k_count = static_cast<int>(gaussians.size());
    // Drawing caches a component's factor, so the draws use copies.
    std::vector<VProbModelMVarGauss> components = gaussians;
    const VArray& w = weights.inq_probabilities();
    VArray samples(d_count, std::max(n, 0));
    for (int c = 0; c < n; ++c) {
        const double u = random_uniform(0.0, 1.0);
        // Falls back to the last component when rounding leaves the summed weights at or below u,
        // so the index is valid in every case.
        int index = k_count - 1;
        double cumulative = 0.0;
        // Picks a component with probability equal to its weight by walking the running sum. With
        // weights 0.2, 0.3, 0.5 and u = 0.4, the sums 0.2 and 0.5 lead to index 1.
        for (int i = 0; i < k_count; ++i) {
            cumulative += i < w.inq_no_elements() ? w(i) : 0.0;
            if (u < cumulative) {
                index = i;
                break;
            }
        }
        const VArray x = components[static_cast<std::size_t>(index)].inq_sample();
        for (int d = 0; d < d_count && d < x.inq_no_elements(); ++d)
            samples(d, c) = x(d);
    }
    return samples;
}

// ---- files -----------------------------------------------------------------------------------

bool VProbModelMixGauss::Write(VFile& file) const
{
    // The order of the fields is the file format and must match Read. Once a write fails, ok keeps
    // the later ones from running.
    bool ok = file.write(static_cast<int>(gaussians.size()));
    for (const VProbModelMVarGauss& g : gaussians)
        ok = ok && g.Write(file);
    ok = ok && global_gaussian.Write(file);
    ok = ok && file.write(static_cast<int>(cov_type));
    ok = ok && weights.Write(file);
    ok = ok && file.write(min_eigenvalue);
    ok = ok && file.write(static_cast<int>(max_iterations));
    ok = ok && file.write(static_cast<int>(min_iterations));
    ok = ok && file.write(log_likelihood_tolerance);
    ok = ok && file.write(responsibility_tolerance);
    ok = ok && file.write(static_cast<int>(regularise_full ? 1 : 0));
    return ok;
}

bool VProbModelMixGauss::Read(VFile& file)
{
    int k = 0;
    if (!file.read(k))
        return false;
    // Each component's form takes well over 8 bytes, so a count beyond the
    // bytes present is corrupt.
    if (k < 0 || static_cast<std::int64_t>(k) * 8 > file.inq_bytes_left()) {
        report_diagnostic("VProbModelMixGauss::Read -- component count %d does not fit the file\n", k);
        return false;
    }
    // Reading into a separate model means that a failure at any point leaves this one as it was,
    // although the file position has moved on.
    VProbModelMixGauss read;
    for (int i = 0; i < k; ++i) {
        VProbModelMVarGauss g;
        if (!g.Read(file))
            return false;
        read.gaussians.push_back(std::move(g));
    }
    // Write stores these settings as int, so they are read as int and converted when assigned
    // below.
    int type = 0, max_it = 0, min_it = 0, regularise = 0;
    if (!read.global_gaussian.Read(file) || !file.read(type) || !read.weights.Read(file) ||
        !file.read(read.min_eigenvalue) || !file.read(max_it) || !file.read(min_it) ||
        !file.read(read.log_likelihood_tolerance) || !file.read(read.responsibility_tolerance) ||
        !file.read(regularise))
        return false;
    // The weights must match the components one to one, both in the category count and in the
    // stored probabilities.
    if (static_cast<int>(read.weights.inq_no_categories()) != k ||
        read.weights.inq_probabilities().inq_no_elements() < k) {
        report_diagnostic("VProbModelMixGauss::Read -- %d weights for %d components\n",
                          static_cast<int>(read.weights.inq_no_categories()), k);
        return false;
    }
    // Methods here size their arrays once for all components, so a mixture of differing dimensions
    // is refused. With no components the loop does not run, so front() is not called on an empty
    // vector.
    for (const VProbModelMVarGauss& g : read.gaussians)
        if (g.inq_no_dims() != read.gaussians.front().inq_no_dims()) {
            report_diagnostic("VProbModelMixGauss::Read -- components of different dimensions\n");
            return false;
        }
    read.cov_type = type;
    read.max_iterations = max_it;
    read.min_iterations = min_it;
    read.regularise_full = regularise != 0;
    *this = std::move(read);
    return true;
}

bool VProbModelMixGauss::Write(const VString& file_name) const
{
    VFile file(file_name, 1);
    const bool ok = Write(file);
    file.close();
    return ok;
}

bool VProbModelMixGauss::Read(const VString& file_name)
{
    VFile file(file_name, 0);
    const bool ok = Read(file);
    file.close();
    return ok;
}

// ---- int-vector helpers -------------------------------------------------------------------------

std::vector<int> to_int_vector(const VArray& array)
{
    std::vector<int> v;
    v.reserve(static_cast<std::size_t>(array.inq_no_elements()));
    // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2. Values must fit
    // in an int.
    for (int i = 0; i < array.inq_no_elements(); ++i)
        v.push_back(static_cast<int>(array(i)));
    return v;
}

std::vector<int> index_vector(int n)
{
    // Gives 0 to n - 1, or an empty vector when n is 0 or negative.
    std::vector<int> v;
    append_indices(v, n);
    return v;
}

void append_indices(std::vector<int>& v, int n)
{
    // The length is taken before anything is added, so the numbering continues from it whatever
    // values v holds: (5, 5) with n = 3 becomes (5, 5, 2, 3, 4).
    const int size = static_cast<int>(v.size());
    for (int i = 0; i < n; ++i)
        v.push_back(size + i);
}

void reset_indices(std::vector<int>& v, int n)
{
    // Clearing first makes the numbering restart at 0; the vector keeps its capacity, so repeated
    // resets of similar size need no new allocation.
    v.clear();
    append_indices(v, n);
}

} // namespace OrvixVisionLib
