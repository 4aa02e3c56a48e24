// The operations of the multivariate Gaussian that derive a new distribution
// from it: conditionals, marginals, products, linear transforms, the KL
// divergence, derivatives and the ellipse of a 2-D Gaussian.
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DLinearBase.h"

#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

// The dimensions whose mask entry is non-zero (or zero), in increasing order.
std::vector<int> selected(const VArray& mask, bool non_zero)
{
    // Entries are compared with exact zero, so 0.5 or -1 selects a dimension just as 1 does.
    // Calling it once with true and once with false splits the dimensions into two disjoint lists
    // that together cover the mask: (1, 0, 1) gives {0, 2} and {1}.
    std::vector<int> dims;
    for (int i = 0; i < mask.inq_no_elements(); ++i)
        if ((mask(i) != 0.0) == non_zero)
            dims.push_back(i);
    return dims;
}

std::vector<int> range_of(int first, int count)
{
    // The indices are consecutive, so range_of(2, 3) is {2, 3, 4}; a count of zero gives an empty
    // list.
    std::vector<int> dims;
    for (int i = 0; i < count; ++i)
        dims.push_back(first + i);
    return dims;
}

// The block of the matrix at the given rows and columns.
VArray block(const VArray& m, const std::vector<int>& rows, const std::vector<int>& cols)
{
    // Row r and column c of the result follow the order of the two lists, not the order in m.
    // Callers pass increasing lists, which keeps the dimensions of the derived Gaussians in their
    // original order.
    VArray b(static_cast<int>(rows.size()), static_cast<int>(cols.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < cols.size(); ++c)
            b(static_cast<int>(r), static_cast<int>(c)) = m(rows[r], cols[c]);
    return b;
}

VArray entries(const VArray& v, const std::vector<int>& at)
{
    // The result is a column even when v is a row, which lets masks and values of either
    // orientation be used while means stay D x 1.
    VArray e(static_cast<int>(at.size()), 1);
    for (std::size_t k = 0; k < at.size(); ++k)
        e(static_cast<int>(k)) = v(at[k]);
    return e;
}

// Sum_uo Sum_oo^-1 of a full covariance (general inverse).
VArray conditional_gain(const VArray& sigma, const std::vector<int>& u, const std::vector<int>& o)
{
    // The result has one row per entry of u and one column per entry of o. The caller must make
    // sure that o is not empty, and the observed block has to be invertible; both callers test for
    // empty lists first.
    return block(sigma, u, o) * block(sigma, o, o).inq_inverse();
}

} // namespace

// Marginalising a Gaussian only drops entries of the mean and the matching rows and columns of the
// covariance, so no integration is needed. A single variance applies to whichever dimensions
// remain and is copied as it is.
VProbModelMVarGauss VProbModelMVarGauss::select_dimensions(const std::vector<int>& kept) const
{
    VProbModelMVarGauss g;
    g.mean = entries(mean, kept);
    g.covariance_type = covariance_type;
    switch (covariance_type) {
    case full: g.covariance = block(covariance, kept, kept); break;
    case diagonal: g.covariance = entries(covariance, kept); break;
    case spherical: g.covariance = covariance; break;
    default: return VProbModelMVarGauss();
    }
    // The inverse of a sub-block is in general not the sub-block of the inverse, so it has to be
    // computed afresh. The log-determinant changes even for the spherical type: keeping 2 of 3
    // dimensions turns 3 log s^2 into 2 log s^2.
    g.update_inverse_and_log_det();
    return g;
}

// Uses mu_u + G (x_o - mu_o) for the mean and Sigma_uu - G Sigma_ou for the covariance, where G is
// the conditional gain. With zero mean, variances 4 and covariance 2, observing the second
// dimension at 3 gives G = 2 / 4 = 0.5, mean 0.5 * 3 = 1.5 and variance 4 - 0.5 * 2 = 3. x_o must
// run parallel to o, entry k belonging to dimension o[k].
VProbModelMVarGauss VProbModelMVarGauss::condition_full(const std::vector<int>& u, const std::vector<int>& o,
                                                        const std::vector<double>& x_o, VArray* conditional_mean,
                                                        VArray* conditional_covariance) const
{
    // With nothing left to describe the answer is the empty Gaussian, and the two optional outputs
    // are not written.
    if (u.empty())
        return VProbModelMVarGauss();
    VArray mu_c = entries(mean, u);
    VArray sigma_c = block(covariance, u, u);
    // Without observed dimensions there is no block to invert, and the result is simply the
    // marginal over u.
    if (!o.empty()) {
        const VArray gain = conditional_gain(covariance, u, o);
        VArray deviation(static_cast<int>(o.size()), 1);
        for (std::size_t k = 0; k < o.size(); ++k)
            deviation(static_cast<int>(k)) = x_o[k] - mean(o[k]);
        mu_c += gain * deviation;
        // The covariance shrinks by an amount that depends on which dimensions are observed but
        // not on their values.
        sigma_c -= gain * block(covariance, o, u);
    }
    // The optional copies must be taken before the moves below, which give up the contents of mu_c
    // and sigma_c.
    if (conditional_mean)
        *conditional_mean = mu_c;
    if (conditional_covariance)
        *conditional_covariance = sigma_c;
    VProbModelMVarGauss g;
    g.mean = std::move(mu_c);
    g.covariance = std::move(sigma_c);
    g.covariance_type = full;
    g.update_inverse_and_log_det();
    return g;
}

// ---- conditionals ----------------------------------------------------------------

VProbModelMVarGauss VProbModelMVarGauss::inq_conditional_distribution(const VArray& observed, const VArray& values,
                                                                      bool full_size) const
{
    const int d = inq_no_dims();
    // Testing both the largest extent and the number of elements accepts a row or a column of D
    // entries and rejects other shapes.
    if (observed.inq_largest_extent() != d || values.inq_largest_extent() != d ||
        observed.inq_no_elements() != d || values.inq_no_elements() != d) {
        report_diagnostic("VProbModelMVarGauss::inq_conditional_distribution -- input vector is not the right size\n");
        return VProbModelMVarGauss();
    }
    const std::vector<int> o = selected(observed, true);
    const std::vector<int> u = selected(observed, false);
    switch (covariance_type) {
    case full: {
        std::vector<double> x_o;
        // Only the values of observed dimensions are read, so the other entries may hold anything.
        // predict_missing relies on this when it passes x with its missing entries still in place.
        for (int i : o)
            x_o.push_back(values(i));
        VArray mu_c;
        VArray sigma_c;
        VProbModelMVarGauss conditional = condition_full(u, o, x_o, &mu_c, &sigma_c);
        if (!full_size)
            return conditional;
        // All D dimensions, the observed ones fixed at their values.
        VArray full_mean(d, 1);
        VArray full_cov(d, d);
        // The small positive variance stands in for zero, which would make the matrix singular and
        // leave it without an inverse or a finite log-determinant. Entries linking observed and
        // unobserved dimensions are not assigned, so their independence rests on a new VArray
        // starting at zero.
        for (int i : o) {
            full_mean(i) = values(i);
            full_cov(i, i) = 1e-7;
        }
        // Position a in the conditional result belongs to dimension u[a] of the full space. When
        // everything is observed u is empty, this loop does nothing, and mu_c and sigma_c are
        // never read.
        for (std::size_t a = 0; a < u.size(); ++a) {
            full_mean(u[a]) = mu_c(static_cast<int>(a));
            for (std::size_t b = 0; b < u.size(); ++b)
                full_cov(u[a], u[b]) = sigma_c(static_cast<int>(a), static_cast<int>(b));
        }
        VProbModelMVarGauss g;
        g.set(full_mean, full_cov);
        return g;
    }
    case diagonal:
    // Dimensions are uncorrelated in these two types, so observing some tells nothing about the
    // rest and the values are not used. The comparison turns the mask of observed dimensions into
    // one of the unobserved.
    case spherical: return inq_marginal_distribution(observed == 0.0);
    default: return VProbModelMVarGauss();
    }
}

VProbModelMVarGauss VProbModelMVarGauss::condition_on_block(const VArray& values, bool leading) const
{
    const int d = inq_no_dims();
    // At most D - 1 values are accepted so that at least one dimension remains to be described.
    if (!values.is_vector() || values.inq_no_elements() > d - 1) {
        report_diagnostic("VProbModelMVarGauss:: inq_conditional_distribution_first_n -- input values invalid\n");
        return VProbModelMVarGauss();
    }
    const int m = values.inq_no_elements();
    const int n = d - m;
    // Copies the elements as one contiguous run, so a row and a column of values are treated
    // alike.
    const std::vector<double> x(values.inq_data_ptr(), values.inq_data_ptr() + m);
    switch (covariance_type) {
    case full:
        // With D = 5 and two values, n is 3: the leading case describes {0, 1, 2} given {3, 4},
        // the trailing case {2, 3, 4} given {0, 1}. The values are in dimension order in both
        // cases.
        return leading ? condition_full(range_of(0, n), range_of(n, m), x)
                       : condition_full(range_of(m, n), range_of(0, m), x);
    case diagonal:
    case spherical: return leading ? inq_marginal_distribution_first_n(n) : inq_marginal_distribution_last_n(n);
    default: return VProbModelMVarGauss();
    }
}

VProbModelMVarGauss VProbModelMVarGauss::inq_conditional_distribution_first_n(const VArray& values) const
{
    return condition_on_block(values, true);
}

VProbModelMVarGauss VProbModelMVarGauss::inq_conditional_distribution_last_n(const VArray& values) const
{
    return condition_on_block(values, false);
}

VArray VProbModelMVarGauss::inq_conditional_product_matrix(const VArray& observed) const
{
    const int d = inq_no_dims();
    if (!observed.is_vector() || observed.inq_no_elements() != d) {
        report_diagnostic("VProbModelMVarGauss::inq_conditional_product_matrix -- input should be vector of same "
                          "dimensionality as Gaussian\n");
        return VArray();
    }
    VArray result = VArray::eye_array(d);
    // With nothing observed there is no gain to compute, and stopping here keeps an empty block
    // from being inverted. The same holds below when everything is observed.
    if (observed.inq_sum() == 0.0)
        return result;
    const std::vector<int> o = selected(observed, true);
    const std::vector<int> u = selected(observed, false);
    if (u.empty())
        return result;
    // The D x D form is used so that one path serves the three types. For diagonal and spherical
    // covariances the off-diagonal block is zero, hence so is the gain, and the result stays the
    // identity.
    const VArray gain = conditional_gain(inq_full_covariance(), u, o);
    // Multiplying the result by a deviation from the mean whose unobserved entries are zero leaves
    // the observed entries alone and puts the conditional deviation in the unobserved ones.
    for (std::size_t a = 0; a < u.size(); ++a)
        for (std::size_t b = 0; b < o.size(); ++b)
            result(u[a], o[b]) = gain(static_cast<int>(a), static_cast<int>(b));
    return result;
}

VArray VProbModelMVarGauss::predict_missing(const VArray& x, const VArray& missing) const
{
    const int d = inq_no_dims();
    bool valid = x.is_vector() && x.inq_no_elements() == d && missing.is_same_size(x) &&
                 missing.inq_no_elements() == d;
    // The mask must hold exactly 0 or 1, which is stricter than the non-zero test used elsewhere.
    // The loop stops at the first bad entry and is skipped when the shapes already failed, so
    // missing(i) is never read out of range.
    for (int i = 0; valid && i < d; ++i)
        valid = missing(i) == 0.0 || missing(i) == 1.0;
    if (!valid) {
        report_diagnostic("VProbModelMVarGauss::predict_missing -- expects a data vector of same size as Gaussian "
                          "and binary vector indicating missing values");
        return VArray();
    }
    const VArray present = missing == 0.0;
    // With every entry missing there is nothing to condition on, and the best prediction is the
    // mean itself.
    if (present.inq_sum() == 0.0)
        return mean;
    const VProbModelMVarGauss c = inq_conditional_distribution(present, x, false);
    VArray result(x);
    // The conditional mean holds only the missing dimensions, in increasing order, so k advances
    // only on a missing entry. For missing = (0, 1, 1), entries 1 and 2 take c.mean(0) and
    // c.mean(1). With nothing missing, c is never read and x comes back as it was.
    int k = 0;
    for (int i = 0; i < d; ++i)
        if (missing(i) != 0.0)
            result(i) = c.mean(k++);
    return result;
}

// ---- marginals ----------------------------------------------------------------------

VProbModelMVarGauss VProbModelMVarGauss::inq_marginal_distribution(const VArray& mask) const
{
    if (mask.inq_largest_extent() != inq_no_dims() || mask.inq_no_elements() != inq_no_dims()) {
        report_diagnostic("VProbModelMVarGauss::inq_marginal_distribution -- input vector is not the right size\n");
        return VProbModelMVarGauss();
    }
    return select_dimensions(selected(mask, true));
}

VProbModelGauss VProbModelMVarGauss::inq_marginal_distribution(int index) const
{
    if (index < 0 || index >= inq_no_dims()) {
        report_diagnostic("VProbModelMVarGauss::inq_marginal_distribution -- index is out of range\n");
        return VProbModelGauss();
    }
    switch (covariance_type) {
    case full: return VProbModelGauss(mean(index), covariance(index, index));
    case diagonal: return VProbModelGauss(mean(index), covariance(index));
    case spherical: return VProbModelGauss(mean(index), covariance(0));
    default: return VProbModelGauss();
    }
}

VProbModelMVarGauss VProbModelMVarGauss::inq_marginal_distribution_first_n(int n) const
{
    // Asking for all D dimensions is refused as well as zero or fewer. condition_on_block stays
    // within this range for one or more values, since n is then between 1 and D - 1.
    if (n <= 0 || n >= inq_no_dims()) {
        report_diagnostic("VProbModelMVarGauss::inq_marginal_distribution_first_n - index is out of range\n");
        return VProbModelMVarGauss();
    }
    return select_dimensions(range_of(0, n));
}

VProbModelMVarGauss VProbModelMVarGauss::inq_marginal_distribution_last_n(int n) const
{
    if (n <= 0 || n >= inq_no_dims()) {
        report_diagnostic("VProbModelMVarGauss::inq_marginal_distribution_last_n - index is out of range\n");
        return VProbModelMVarGauss();
    }
    // For D = 5 and n = 2 the range starts at 3 and selects {3, 4}.
    return select_dimensions(range_of(inq_no_dims() - n, n));
}

// ---- products and transforms ------------------------------------------------------------

VProbModelMVarGauss VProbModelMVarGauss::inq_multiply(const VProbModelMVarGauss& other) const
{
    double unused = 0.0;
    return inq_multiply(other, unused);
}

VProbModelMVarGauss VProbModelMVarGauss::inq_multiply(const VProbModelMVarGauss& other, double& log_scale) const
{
    const int d = inq_no_dims();
    if (other.inq_no_dims() != d) {
        report_diagnostic("VProbModelMVarGauss::inq_multiply -- input Gaussian does not match in size\n");
        return VProbModelMVarGauss();
    }
    const auto is_diagonal_or_spherical = [](int t) { return t == diagonal || t == spherical; };
    // The result takes the simplest type that can hold both factors: two sphericals stay
    // spherical, a spherical with a diagonal becomes diagonal, and anything else is full. Both
    // factors are converted as copies, so that their arrays have equal shapes and can be added
    // entry by entry.
    int type = full;
    if (covariance_type == spherical && other.covariance_type == spherical)
        type = spherical;
    else if (is_diagonal_or_spherical(covariance_type) && is_diagonal_or_spherical(other.covariance_type))
        type = diagonal;
    VProbModelMVarGauss a(*this);
    VProbModelMVarGauss b(other);
    a.set_covariance_type(type);
    b.set_covariance_type(type);

    VProbModelMVarGauss g;
    g.covariance_type = type;
    // Multiplying Gaussian densities adds their precisions, and the new mean is the
    // precision-weighted average of the two means. For N(0, 1) and N(4, 3) the precision is 1 +
    // 1/3 = 4/3, the variance 0.75 and the mean 0.75 * (4 / 3 + 0) = 1.
    const VArray precision = a.inverse_covariance + b.inverse_covariance;
    g.inverse_covariance = precision;
    if (type == full) {
        g.covariance = precision.inq_inverse_sym_def();
        g.mean = g.covariance * (b.inverse_covariance * b.mean + a.inverse_covariance * a.mean);
        g.log_det = g.covariance.inq_log_det();
    } else {
        g.covariance = precision;
        g.mean = VArray(d, 1);
        for (int i = 0; i < precision.inq_no_elements(); ++i)
            g.covariance(i) = 1.0 / precision(i);
        for (int i = 0; i < d; ++i) {
            // The spherical type has a single stored variance, so index 0 serves all dimensions of
            // the mean.
            const int k = type == diagonal ? i : 0;
            g.mean(i) = g.covariance(k) *
                        (b.inverse_covariance(k) * b.mean(i) + a.inverse_covariance(k) * a.mean(i));
        }
        g.log_det = 0.0;
        if (type == diagonal)
            for (int i = 0; i < d; ++i)
                g.log_det += std::log(g.covariance(i));
        else
            g.log_det = d * std::log(g.covariance(0));
    }
    // The log of the integral of the product: N(mu_b; mu_a, Sigma_a + Sigma_b).
    VProbModelMVarGauss scale;
    // Both covariances have the common type by now, so their sum keeps its shape and set picks a
    // matching type. On a size mismatch the method has already returned, and log_scale is left
    // untouched.
    scale.set(a.mean, a.covariance + b.covariance);
    log_scale = scale.inq_log_prob(b.mean)(0);
    return g;
}

VProbModelMVarGauss VProbModelMVarGauss::inq_linear_transform(const VArray& a, const VArray& b) const
{
    const int d = inq_no_dims();
    if (a.inq_no_dims() > 2 || !a.is_square() || a.inq_no_rows() != d || !b.is_col_vector() ||
        b.inq_no_rows() != d) {
        report_diagnostic(
            "VProbModelMVarGauss::inq_linear_transform -- transformation is of incompatible size\n");
        return VProbModelMVarGauss();
    }
    VProbModelMVarGauss copy(*this);
    // The product with A on both sides needs a D x D matrix, and a rotation or shear generally
    // turns a diagonal covariance into a full one. Working on a copy leaves this Gaussian's type
    // unchanged.
    copy.make_full();
    VProbModelMVarGauss g;
    g.set(a * copy.mean + b, a * copy.covariance * a.inq_transpose());
    return g;
}

VProbModelMVarGauss VProbModelMVarGauss::inq_linear_transform(const VTransform2DLinearBase& transform) const
{
    return inq_linear_transform(transform.inq_linear_part(), transform.inq_translation());
}

void VProbModelMVarGauss::change_of_variables(const VArray& a, const VArray& mu, const VArray& sigma, VArray& m,
                                              VArray& v, VArray& c)
{
    if (!a.is_tall() || a.inq_no_rows() != mu.inq_no_rows() || !mu.is_col_vector() || !sigma.is_square() ||
        sigma.inq_no_rows() != mu.inq_no_rows()) {
        report_diagnostic("VProbModelMVarGauss::change of variables - input parameters invalid\n");
        return;
    }
    const VArray sigma_inverse = sigma.inq_inverse();
    const VArray at = a.inq_transpose();
    const VArray c_new = (at * sigma_inverse * a).inq_inverse_sym_def();
    const VArray m_new = c_new * at * sigma_inverse;
    m = m_new;
    // mu is read here after m has been written, so m must not be the same array as mu. The other
    // inputs are no longer needed once the outputs are assigned.
    v = m_new * mu * -1.0;
    c = c_new;
}

double VProbModelMVarGauss::inq_kl_divergence(const VProbModelMVarGauss& other) const
{
    // Expanding both covariances lets the two Gaussians have different types. They must have the
    // same dimension, which is not checked. The stored log-determinants can be used directly
    // because they describe the whole matrix for each type.
    const VArray sigma_t = inq_full_covariance();
    const VArray other_inverse = other.inq_full_covariance().inq_inverse_sym_def();
    const int d = mean.inq_no_elements();
    double trace = 0.0;
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j)
            trace += other_inverse(i, j) * sigma_t(j, i);
    const VArray difference = other.mean - mean;
    const double quadratic = other_inverse.inq_quadratic_product(difference);
    // For N(0, 1) against N(2, 4) the trace is 0.25, the quadratic term 1 and the log-determinant
    // difference -log 4, giving 0.5 * (0.25 + 1 - 1 + 1.386), about 0.82. Swapping the two
    // Gaussians gives another value.
    return 0.5 * (trace + quadratic - d - (log_det - other.log_det));
}

// ---- derivatives ----------------------------------------------------------------------------

double VProbModelMVarGauss::density_scale_at(const VArray& x) const
{
    // Far from the mean the exponential underflows to zero, and the derivatives built on it become
    // zero too.
    return std::exp(inq_one_log_prob(x));
}

VArray VProbModelMVarGauss::inq_dprob_dx(const VArray& x) const
{
    const double p = density_scale_at(x);
    // The derivative is p Sigma^-1 (mean - x), which points towards higher density. With mean 0,
    // variance 4 and x = 2 it is -2 * 0.25 * p = -0.5 p.
    const VArray towards_mean = mean - x;
    switch (covariance_type) {
    case full: return inverse_covariance * towards_mean * p;
    case diagonal: return towards_mean.inq_pointwise_product(inverse_covariance) * p;
    case spherical: return towards_mean * (p * inverse_covariance(0));
    default: return VArray();
    }
}

VArray VProbModelMVarGauss::inq_dprob_dmean(const VArray& x) const
{
    VArray g = inq_dprob_dx(x);
    // The density depends on x and the mean only through their difference, so one derivative is
    // the negative of the other.
    return g.is_empty() ? g : g * -1.0;
}

namespace {

// S = sum_k (x_k - mu)(x_k - mu)^T.
VArray scatter(const VArray& data, const VArray& mean)
{
    VArray centred(data);
    // Centring happens on a copy. The sum is not divided by the number of samples, and the
    // formulas below bring in n themselves.
    centred.subtract_from_rows(mean);
    return centred * centred.inq_transpose();
}

} // namespace

VArray VProbModelMVarGauss::inq_dprob_dcov(const VArray& data) const
{
    const double n = data.inq_no_cols();
    switch (covariance_type) {
    case full: {
        const VArray s = scatter(data, mean);
        // This is the derivative of the log-likelihood, 0.5 Sigma^-1 S Sigma^-1 - 0.5 n Sigma^-1.
        // It vanishes when Sigma equals S / n, the maximum-likelihood covariance.
        return (inverse_covariance * s * inverse_covariance) * 0.5 - inverse_covariance * (0.5 * n);
    }
    case diagonal: {
        const VArray s = scatter(data, mean);
        VArray g(covariance.inq_no_rows(), 1);
        for (int i = 0; i < g.inq_no_elements(); ++i) {
            const double lambda = inverse_covariance(i);
            // Only the diagonal of the scatter matters here. With n = 2 and s = 4, a variance of 1
            // gives 2 - 1 = 1, so the likelihood grows with the variance; at a variance of 2 the
            // terms are 0.5 and 0.5 and cancel.
            g(i) = 0.5 * lambda * lambda * s(i, i) - 0.5 * n * lambda;
        }
        return g;
    }
    default:
        report_diagnostic("VProbModelMVarGauss::inq_dprob_dcov -- only implemented for full and diagonal cases\n");
        return VArray();
    }
}

VArray VProbModelMVarGauss::inq_dlikelihood_dcov(const VArray& data) const
{
    VArray g = inq_dprob_dcov(data);
    // The chain rule for the exponential turns the log-likelihood derivative into that of the
    // likelihood. The factor is the joint density of all columns, which can underflow to zero for
    // large data sets.
    return g.is_empty() ? g : g * std::exp(inq_total_log_prob(data));
}

double VProbModelMVarGauss::compute_log_prob_cov_param_deriv(const VArray& data, const VArray& m) const
{
    if (covariance_type != full || !m.is_same_size(covariance) ||
        m.inq_no_elements() != covariance.inq_no_elements()) {
        report_diagnostic("VProbModelMVarGauss::compute log prob cov param deriv -- Gaussian must be full and input "
                          "matrix must be same size as covariance\n");
        return 1e30;
    }
    const double n = data.inq_no_cols();
    const VArray s = scatter(data, mean);
    const VArray lml = inverse_covariance * m * inverse_covariance;
    double result = 0.0;
    // Each trace is computed as a sum of entry-by-entry products, which equals tr(Sigma^-1 M) and
    // tr(Sigma^-1 M Sigma^-1 S) because Sigma^-1 and S are symmetric. This avoids forming two
    // further matrix products.
    for (int k = 0; k < m.inq_no_elements(); ++k)
        result += -0.5 * n * inverse_covariance(k) * m(k) + 0.5 * lml(k) * s(k);
    return result;
}

VEllipse VProbModelMVarGauss::inq_2d_gauss_as_ellipse() const
{
    // Two dimensions alone are not enough: a diagonal covariance is stored as 2 x 1 and a
    // spherical one as 1 x 1, so those must go through make_full first.
    if (covariance.inq_no_rows() != 2 || covariance.inq_no_cols() != 2 || covariance.inq_no_dims() > 2) {
        report_diagnostic("VProbModelMVarGauss::inq_2d_gauss_as_ellipse: gaussian does not have 2 dimensions\n");
        return VEllipse();
    }
    // The eigenvalues are the variances along the principal axes, so 9 and 4 give semi-axes 3 and
    // 2.
    VArray values;
    const VArray vectors = covariance.eigenvectors(&values, 0);
    return VEllipse(VPoint2D(mean(0), mean(1)), std::sqrt(values(0)), std::sqrt(values(1)),
                    std::atan2(vectors(0, 1), vectors(0, 0)));
}

// ---- companions ------------------------------------------------------------------------------

void VProbModelMVarGauss::conditional_distribution(const VArray& observed, const VArray& values)
{
    *this = inq_conditional_distribution(observed, values, false);
}

// The derived Gaussian is complete before the assignment, so values may refer to this Gaussian's
// own arrays. The same order holds for the companions below.
void VProbModelMVarGauss::conditional_distribution_first_n(const VArray& values)
{
    *this = inq_conditional_distribution_first_n(values);
}

void VProbModelMVarGauss::conditional_distribution_last_n(const VArray& values)
{
    *this = inq_conditional_distribution_last_n(values);
}

void VProbModelMVarGauss::marginal_distribution(const VArray& mask)
{
    *this = inq_marginal_distribution(mask);
}

void VProbModelMVarGauss::marginal_distribution_first_n(int n)
{
    *this = inq_marginal_distribution_first_n(n);
}

void VProbModelMVarGauss::marginal_distribution_last_n(int n)
{
    *this = inq_marginal_distribution_last_n(n);
}

void VProbModelMVarGauss::linear_transform(const VArray& a, const VArray& b)
{
    *this = inq_linear_transform(a, b);
}

void VProbModelMVarGauss::linear_transform(const VTransform2DLinearBase& transform)
{
    *this = inq_linear_transform(transform);
}

// Multiplying a Gaussian by itself works, since inq_multiply copies both factors before this one
// is replaced.
void VProbModelMVarGauss::multiply(const VProbModelMVarGauss& other)
{
    *this = inq_multiply(other);
}

void VProbModelMVarGauss::multiply(const VProbModelMVarGauss& other, double& log_scale)
{
    *this = inq_multiply(other, log_scale);
}

} // namespace OrvixVisionLib
