/*
 * Fits, stores, evaluates, samples and serialises a D-dimensional Gaussian whose covariance is
 * held as a D x D matrix, a D x 1 column of variances or one shared variance. The setters and fits
 * store the mean and covariance and then derive the inverse and the log determinant, which are all
 * that a density needs besides the mean. The Cholesky factor is a separate cache, emptied when the
 * covariance changes and filled by the first draw that needs it. Data arrays hold one observation
 * per column. The covariance type tells every reader how to index the arrays, so type, covariance,
 * inverse and log determinant have to change together.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace OrvixVisionLib {

namespace {

// ln 2 pi as the full-covariance evaluation uses it (eleven decimals) and in
// full double precision.
constexpr double log_two_pi_short = 1.83787706641;
constexpr double log_two_pi = 1.8378770664093453;

// The D x D matrix with the vector's entries on its diagonal.
VArray diagonal_matrix(const VArray& v)
{
    const int d = v.inq_no_elements();
    VArray m(d, d);
    for (int i = 0; i < d; ++i)
        m(i, i) = v(i);
    return m;
}

VArray reciprocals(const VArray& v)
{
    // The copy only supplies the shape, so a D x 1 column stays a column and a 1 x 1 stays 1 x 1.
    // A zero variance becomes infinity.
    VArray r(v);
    for (int i = 0; i < r.inq_no_elements(); ++i)
        r(i) = 1.0 / v(i);
    return r;
}

// The log determinant of a diagonal covariance: variances 2 and 3 give ln 2 + ln 3 = ln 6. Summing
// logs avoids the overflow or underflow a long product of variances could run into. A zero entry
// gives minus infinity.
double sum_of_logs(const VArray& v)
{
    double s = 0.0;
    for (int i = 0; i < v.inq_no_elements(); ++i)
        s += std::log(v(i));
    return s;
}

// The row means of the data over the columns (D x 1).
VArray row_means(const VArray& data)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    VArray mu(d, 1);
    for (int r = 0; r < d; ++r) {
        double s = 0.0;
        for (int c = 0; c < n; ++c)
            s += data(r, c);
        // Without columns this is 0 / 0, so the mean of empty data is NaN.
        mu(r) = s / n;
    }
    return mu;
}

} // namespace

// ---- construction ------------------------------------------------------------

VProbModelMVarGauss::VProbModelMVarGauss() = default;

VProbModelMVarGauss::VProbModelMVarGauss(int no_dims, int type) : covariance_type(type)
{
    // A negative dimension is treated as 0 instead of reaching the array constructors.
    const int d = no_dims > 0 ? no_dims : 0;
    mean = VArray(d, 1);
    switch (type) {
    case full:
        covariance = VArray::eye_array(d);
        inverse_covariance = covariance;
        // The identity is its own inverse and its own Cholesky factor, so all three can share one
        // value and the first draw needs no factorisation. log_det is not assigned here; a unit
        // covariance has log determinant 0.
        cholesky = covariance;
        break;
    case diagonal:
        covariance = VArray::ones_array(d, 1, 1);
        inverse_covariance = covariance;
        break;
    case spherical:
        covariance = VArray::ones_array(1, 1, 1);
        inverse_covariance = covariance;
        break;
    default: break;
    }
}

VProbModelMVarGauss::VProbModelMVarGauss(const VArray& mean_in, const VArray& covariance_in)
{
    set(mean_in, covariance_in);
}

// No regulariser is applied. A full covariance fitted to n columns has rank at most n - 1, so it
// needs more than D columns to be invertible.
VProbModelMVarGauss::VProbModelMVarGauss(const VArray& data, int type)
{
    fit_ml(data, type, 0.0);
}

VProbModelMVarGauss::VProbModelMVarGauss(const VPoint2DVec& points, int type)
{
    fit_ml(VArray(points), type, 0.0);
}

VProbModelMVarGauss::VProbModelMVarGauss(int no_dims, double mean_value, double amplitude, double length_scale,
                                         double noise)
{
    const int d = no_dims > 0 ? no_dims : 0;
    VArray mu = VArray::ones_array(d, 1, 1) * mean_value;
    // The squared-exponential covariance.
    VArray sigma(d, d);
    // Covariance falls with the distance between indices, and the noise, scaled by the amplitude,
    // is added on the diagonal only. With amplitude 2, length scale 1 and noise 0.1 the diagonal
    // is 2 + 0.2 = 2.2 and direct neighbours get 2 exp(-0.5), about 1.213. A length scale of 0
    // makes the diagonal 0 / 0.
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j)
            sigma(i, j) = amplitude * std::exp(-static_cast<double>((i - j) * (i - j)) /
                                               (2.0 * length_scale * length_scale)) +
                          (i == j ? amplitude * noise : 0.0);
    set(mu, sigma);
}

VProbModelMVarGauss::VProbModelMVarGauss(VFile& file)
{
    // Read changes the members only once everything has been read and its shapes accepted, so
    // after a failure the model is still the default one.
    Read(file);
}

// Expands the compact forms to D x D without changing the model. After set_inverse_covariance the
// stored covariance is empty, and so is the answer.
VArray VProbModelMVarGauss::inq_full_covariance() const
{
    const int d = inq_no_dims();
    switch (covariance_type) {
    case full: return covariance;
    case diagonal: return diagonal_matrix(covariance);
    case spherical:
        return covariance.is_empty() ? VArray() : VArray::eye_array(d) * covariance(0);
    default: return VArray();
    }
}

// ---- setting ---------------------------------------------------------------------

bool VProbModelMVarGauss::set(const VArray& mean_in, const VArray& covariance_in)
{
    if (!mean_in.is_col_vector()) {
        report_diagnostic("VProbModelMVarGauss::set -- new mean is not column vector");
        return true;
    }
    mean = mean_in;
    // The mean has to be stored first, because set_covariance checks the shape against the current
    // dimension and the spherical log determinant uses the length of the mean.
    set_covariance(covariance_in);
    return true;
}

bool VProbModelMVarGauss::set(const VArray& mean_in)
{
    if (!mean_in.is_col_vector()) {
        report_diagnostic("VProbModelMVarGauss::set -- new mean is not column vector");
        return false;
    }
    // The inverse, log determinant and Cholesky factor do not depend on the mean, so they stay
    // valid. The covariance is not checked against the new mean; a mean of another length must be
    // followed by set_covariance.
    mean = mean_in;
    return true;
}

bool VProbModelMVarGauss::set_covariance(const VArray& covariance_in)
{
    const int d = inq_no_dims();
    int type = -1;
    // The shape alone selects the type. For D = 3, a 1 x 1 is spherical, a 3 x 1 diagonal and a 3
    // x 3 full, while a 1 x 3 row is refused. The single element is tested first, so a
    // one-dimensional model becomes spherical although its covariance would also pass as a column
    // or a square.
    if (covariance_in.inq_no_elements() == 1)
        type = spherical;
    else if (covariance_in.is_col_vector() && covariance_in.inq_no_rows() == d)
        type = diagonal;
    else if (covariance_in.is_square() && covariance_in.inq_no_rows() == d)
        type = full;
    if (type < 0) {
        report_diagnostic("VProbModelMVarGauss::set - covariance does not match mean\n");
        return false;
    }
    covariance = covariance_in;
    covariance_type = type;
    update_inverse_and_log_det();
    return true;
}

// Must run after the mean, covariance and covariance_type are in place, since it branches on the
// type and reads the other two.
void VProbModelMVarGauss::update_inverse_and_log_det()
{
    // The old factor belongs to the previous covariance. It is only dropped here, and inq_sample
    // computes a new one if a full model is sampled.
    cholesky = VArray();
    switch (covariance_type) {
    case full:
        inverse_covariance = covariance.inq_inverse_sym_def();
        log_det = covariance.inq_log_det();
        break;
    case diagonal:
        inverse_covariance = reciprocals(covariance);
        log_det = sum_of_logs(covariance);
        break;
    case spherical:
        inverse_covariance = reciprocals(covariance);
        // The D equal variances contribute one log each: variance 4 in three dimensions gives 3 ln
        // 4, about 4.159.
        log_det = std::log(covariance(0)) * mean.inq_no_elements();
        break;
    default: break;
    }
}

// Defines a full model by its inverse alone. log_det_in is the log determinant of the covariance,
// not of the inverse: for an inverse with 0.25 twice on its diagonal and zeros elsewhere it is ln
// 16. Shapes are not checked, so the inverse must be D x D for the current mean.
bool VProbModelMVarGauss::set_inverse_covariance(const VArray& inverse_in, double log_det_in)
{
    // Emptied so that no covariance from an earlier setting remains beside the new inverse.
    // Densities still work, but the operations that read the covariance itself have nothing to
    // use.
    covariance = VArray();
    inverse_covariance = inverse_in;
    log_det = log_det_in;
    covariance_type = full;
    cholesky = VArray();
    return true;
}

// Going to full keeps the distribution, while going from full to diagonal drops the correlations
// and going to spherical also averages the variances. An unknown type changes nothing.
void VProbModelMVarGauss::set_covariance_type(int type)
{
    switch (type) {
    case full: make_full(); break;
    case diagonal: make_diagonal(); break;
    case spherical: make_spherical(); break;
    default: break;
    }
}

void VProbModelMVarGauss::make_full()
{
    const int d = inq_no_dims();
    // The distribution stays the same and only its storage grows, so log_det needs no update and
    // the inverse can be expanded instead of recomputed.
    if (covariance_type == diagonal) {
        covariance = diagonal_matrix(covariance);
        inverse_covariance = diagonal_matrix(inverse_covariance);
    } else if (covariance_type == spherical) {
        covariance = VArray::eye_array(d) * covariance(0);
        inverse_covariance = VArray::eye_array(d) * inverse_covariance(0);
    }
    covariance_type = full;
    cholesky = VArray();
}

void VProbModelMVarGauss::make_diagonal()
{
    const int d = inq_no_dims();
    // Dropping the correlations changes the distribution, so the inverse and log determinant come
    // from the variances and not from the old inverse. For rows (2, 1) and (1, 2) the new inverse
    // entries are 0.5, whereas the old inverse has 2/3 on its diagonal, and the log determinant
    // moves from ln 3 to ln 4.
    if (covariance_type == full) {
        VArray variances(d, 1);
        for (int i = 0; i < d; ++i)
            variances(i) = covariance(i, i);
        covariance = variances;
        inverse_covariance = reciprocals(variances);
        log_det = sum_of_logs(variances);
    } else if (covariance_type == spherical) {
        // Repeating the one variance D times describes the same distribution, so log_det stays as
        // it is.
        covariance = VArray::ones_array(d, 1, 1) * covariance(0);
        inverse_covariance = VArray::ones_array(d, 1, 1) * inverse_covariance(0);
    }
    covariance_type = diagonal;
    cholesky = VArray();
}

void VProbModelMVarGauss::make_spherical()
{
    // A full model is first reduced to its variances; make_diagonal also changes covariance_type,
    // which is what lets the next branch run.
    if (covariance_type == full)
        make_diagonal();
    if (covariance_type == diagonal) {
        // The shared variance is the mean of the variances, that is the trace divided by D.
        // Variances 1 and 3 give 2, and in two dimensions the log determinant becomes 2 ln 2.
        const double variance = covariance.inq_mean();
        covariance = VArray(1, 1);
        covariance(0) = variance;
        // Set before the update, which would otherwise treat the single variance as a diagonal and
        // take one log instead of D.
        covariance_type = spherical;
        update_inverse_and_log_det();
    }
    covariance_type = spherical;
    cholesky = VArray();
}

void VProbModelMVarGauss::translate(const VArray& offset)
{
    // Moving the mean leaves the covariance and everything derived from it valid.
    mean += offset;
}

// ---- fitting -----------------------------------------------------------------------

namespace {

// The factor that turns a weighted sum of squared deviations (weights summing
// to s1 > 0, their squares to s2) into a variance: the unbiased s1 / (s1^2 -
// s2). When all the weight lies on one column, s1^2 - s2 is 0 and the
// deviations are all 0: there is no spread to correct, and the maximum
// likelihood factor 1 / s1 gives the zero variance (plus the regulariser),
// the same as the plain fit of that single column.
double weighted_variance_factor(double s1, double s2)
{
    // Equal weights reproduce the usual n - 1 divisor: three weights of 1 give 3 / (9 - 3) = 1/2.
    // Scaling all weights by a constant does not alter the resulting variance, because the factor
    // shrinks as the weighted sum grows.
    const double spread = s1 * s1 - s2;
    return spread > 0.0 ? s1 / spread : 1.0 / s1;
}

} // namespace

// Divides by n, not n - 1: a row holding 1 and 3 has mean 2 and variance 1. The weighted overload
// with weights 1 and 1 uses the unbiased factor and gives 2. reg is added to the variances only,
// after the division.
void VProbModelMVarGauss::fit_ml(const VArray& data, int type, double reg)
{
    if (data.inq_no_dims() > 2) {
        report_diagnostic("VProbModeMVarGauss::fit_ml -- data is more than two dimensional\n");
        return;
    }
    covariance_type = type;
    cholesky = VArray();
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    mean = row_means(data);
    // The deviations are taken in a copy, so the caller's data stay as they are.
    VArray centred(data);
    centred.subtract_from_rows(mean);
    switch (type) {
    case full: {
        VArray sigma(d, d);
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j) {
                double s = 0.0;
                for (int c = 0; c < n; ++c)
                    s += centred(i, c) * centred(j, c);
                sigma(i, j) = s / n + (i == j ? reg : 0.0);
            }
        covariance = sigma;
        break;
    }
    case diagonal: {
        VArray variances(d, 1);
        for (int i = 0; i < d; ++i) {
            double s = 0.0;
            for (int c = 0; c < n; ++c)
                s += centred(i, c) * centred(i, c);
            variances(i) = s / n + reg;
        }
        covariance = variances;
        break;
    }
    case spherical: {
        double s = 0.0;
        // The linear index visits every deviation of every dimension, since they all share one
        // variance.
        for (int k = 0; k < centred.inq_no_elements(); ++k)
            s += centred(k) * centred(k);
        covariance = VArray(1, 1);
        // The cast makes the product a double, so a large D times n cannot overflow an int. The
        // result equals the mean of the per-dimension variances, in line with make_spherical.
        covariance(0) = s / (static_cast<double>(d) * n) + reg;
        break;
    }
    // With an unknown type the mean and type have already been replaced, but no covariance is
    // computed; the evaluations then take their default branches.
    default: return;
    }
    update_inverse_and_log_det();
}

void VProbModelMVarGauss::fit_ml(const VArray& data, const VArray& weights, int type, double reg)
{
    if (data.inq_no_dims() > 2) {
        report_diagnostic("VProbModeMVarGauss::fit_ml -- data is more than two dimensional\n");
        return;
    }
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (!weights.is_vector() || weights.inq_no_elements() != n) {
        report_diagnostic("VProbModelMVarGauss::fit_ml -- the weights must be a vector of one weight per column\n");
        return;
    }
    double s1 = 0.0;
    double s2 = 0.0;
    for (int c = 0; c < n; ++c) {
        s1 += weights(c);
        s2 += weights(c) * weights(c);
    }
    // Written as a negation so that a NaN sum is refused too. The sum divides the mean below, and
    // weighted_variance_factor requires it to be positive.
    if (!(s1 > 0.0)) {
        report_diagnostic("VProbModelMVarGauss::fit_ml -- the weights do not sum to a positive value\n");
        return;
    }
    // Members change only from here on, so data or weights refused above leave the previous model
    // intact.
    covariance_type = type;
    cholesky = VArray();
    mean = VArray(d, 1);
    for (int r = 0; r < d; ++r) {
        double s = 0.0;
        for (int c = 0; c < n; ++c)
            s += weights(c) * data(r, c);
        mean(r) = s / s1;
    }
    VArray centred(data);
    centred.subtract_from_rows(mean);
    // Every pair of dimensions uses the same columns and weights here, so one factor serves the
    // whole covariance.
    const double f = weighted_variance_factor(s1, s2);
    const auto weighted_product = [&](int i, int j) {
        double s = 0.0;
        for (int c = 0; c < n; ++c)
            s += weights(c) * centred(i, c) * centred(j, c);
        return s;
    };
    switch (type) {
    case full:
        covariance = VArray(d, d);
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j)
                covariance(i, j) = f * weighted_product(i, j) + (i == j ? reg : 0.0);
        break;
    case diagonal:
        covariance = VArray(d, 1);
        for (int i = 0; i < d; ++i)
            covariance(i) = f * weighted_product(i, i) + reg;
        break;
    case spherical: {
        double s = 0.0;
        for (int i = 0; i < d; ++i)
            s += weighted_product(i, i);
        covariance = VArray(1, 1);
        // The factor corrects each dimension's sum, and dividing by d then averages the corrected
        // variances.
        covariance(0) = f * s / d + reg;
        break;
    }
    default: return;
    }
    update_inverse_and_log_det();
}

namespace {

// The present mask of a missing mask and the D x D counts of columns in
// which both dimensions are present; the smallest count.
double pair_counts(const VArray& missing, VArray& present, VArray& counts)
{
    const int d = missing.inq_no_rows();
    const int n = missing.inq_no_cols();
    present = VArray(d, n);
    // Only an exact 0 in the mask means present; every other value, NaN included, counts as
    // missing.
    for (int k = 0; k < present.inq_no_elements(); ++k)
        present(k) = missing(k) == 0.0 ? 1.0 : 0.0;
    counts = VArray(d, d);
    double smallest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) {
            double s = 0.0;
            // The product of two 0 or 1 flags is 1 only where both are present. With three
            // columns, the first dimension missing in the last and the second missing in the
            // first, the diagonal counts are 2 and the pair's count is 1.
            for (int c = 0; c < n; ++c)
                s += present(i, c) * present(j, c);
            counts(i, j) = s;
            smallest = std::min(smallest, s);
        }
    return smallest;
}

} // namespace

void VProbModelMVarGauss::fit_ml_missing(const VArray& data, const VArray& missing, int type, double reg)
{
    if (data.inq_no_dims() > 2) {
        report_diagnostic("VProbModeMVarGauss::fit_ml_missing -- data is more than two dimensional\n");
        return;
    }
    if (!data.is_same_size(missing) || data.inq_no_elements() != missing.inq_no_elements()) {
        report_diagnostic("VProbModelMVarGauss::fit_ml_missing -- data and missing matrix must be the same size\n");
        return;
    }
    VArray present;
    VArray counts;
    const double smallest = pair_counts(missing, present, counts);
    // Each pair of dimensions needs a shared column, because counts(i, j) is a divisor in the full
    // fit. The smallest count covers the pairs off the diagonal as well, so the same condition
    // applies to diagonal and spherical fits.
    if ((reg > 0.0 && smallest <= 1.0) || smallest < 1.0) {
        report_diagnostic(
            "VProbModelMVarGauss::fit_ml_missing -- too much data missing to estimate with maximum likelihood");
        return;
    }
    covariance_type = type;
    cholesky = VArray();
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    mean = VArray(d, 1);
    for (int r = 0; r < d; ++r) {
        double s = 0.0;
        // Each dimension is averaged over its own present columns. Entries marked missing are
        // skipped, not multiplied by 0, so a NaN stored there does not spread into the sums.
        for (int c = 0; c < n; ++c)
            if (present(r, c) != 0.0)
                s += data(r, c);
        mean(r) = s / counts(r, r);
    }
    const auto present_product = [&](int i, int j) {
        double s = 0.0;
        for (int c = 0; c < n; ++c)
            if (present(i, c) != 0.0 && present(j, c) != 0.0)
                s += (data(i, c) - mean(i)) * (data(j, c) - mean(j));
        return s;
    };
    switch (type) {
    case full:
        // Each entry uses the columns its two dimensions share, but deviations from means taken
        // over all present values of each dimension. As entries can come from different columns,
        // the matrix need not be positive definite, even before the inverse is taken.
        covariance = VArray(d, d);
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j)
                covariance(i, j) = present_product(i, j) / counts(i, j) + (i == j ? reg : 0.0);
        break;
    case diagonal:
        covariance = VArray(d, 1);
        for (int i = 0; i < d; ++i)
            covariance(i) = present_product(i, i) / counts(i, i) + reg;
        break;
    case spherical: {
        double s = 0.0;
        double count = 0.0;
        for (int i = 0; i < d; ++i) {
            s += present_product(i, i);
            count += counts(i, i);
        }
        covariance = VArray(1, 1);
        // Divides by the total number of present values, so dimensions with more data weigh more:
        // sums 4 over 4 values and 6 over 2 give 10 / 6, not the average of 1 and 3.
        covariance(0) = s / count + reg;
        break;
    }
    default: return;
    }
    update_inverse_and_log_det();
}

void VProbModelMVarGauss::fit_ml_missing_weighted(const VArray& data, const VArray& missing, const VArray& weights,
                                                  int type, double reg)
{
    if (data.inq_no_dims() > 2) {
        report_diagnostic("VProbModeMVarGauss::fit_ml_missing_weighted -- data is more than two dimensional\n");
        return;
    }
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // The weights must be a 1 x n row here, while the weighted fit_ml also takes a column.
    if (!data.is_same_size(missing) || data.inq_no_elements() != missing.inq_no_elements() ||
        weights.inq_no_cols() != n || weights.inq_no_elements() != n) {
        report_diagnostic("VProbModelMVarGauss::fit_ml_missing_weighted -- input dimensions wrong\n");
        return;
    }
    VArray present;
    VArray counts;
    const double smallest = pair_counts(missing, present, counts);
    if ((reg > 0.0 && smallest <= 1.0) || smallest < 1.0) {
        report_diagnostic("VProbModelMVarGauss::fit_ml_missing_weighted -- too much data missing to estimate with "
                          "maximum likelihood");
        return;
    }
    covariance_type = type;
    cholesky = VArray();
    mean = VArray(d, 1);
    for (int r = 0; r < d; ++r) {
        double s = 0.0;
        double w = 0.0;
        for (int c = 0; c < n; ++c)
            if (present(r, c) != 0.0) {
                // The divisor is the weight of this dimension's present columns only; using the
                // total weight would pull the mean towards 0 wherever values are missing.
                s += weights(c) * data(r, c);
                w += weights(c);
            }
        mean(r) = s / w;
    }
    // s1, s2 and t over the columns where both dimensions are present.
    struct Sums {
        double s1 = 0.0;
        double s2 = 0.0;
        double t = 0.0;
    };
    // The weight sums are gathered for each pair, because different pairs can share different
    // columns and so need different variance factors.
    const auto pair_sums = [&](int i, int j) {
        Sums sums;
        for (int c = 0; c < n; ++c)
            if (present(i, c) != 0.0 && present(j, c) != 0.0) {
                const double w = weights(c);
                sums.s1 += w;
                sums.s2 += w * w;
                sums.t += w * (data(i, c) - mean(i)) * (data(j, c) - mean(j));
            }
        return sums;
    };
    // A pair whose common columns carry no weight has no evidence: 0.
    const auto estimate = [](const Sums& s) {
        return s.s1 > 0.0 ? weighted_variance_factor(s.s1, s.s2) * s.t : 0.0;
    };
    switch (type) {
    case full:
        covariance = VArray(d, d);
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j)
                covariance(i, j) = estimate(pair_sums(i, j)) + (i == j ? reg : 0.0);
        break;
    case diagonal:
        covariance = VArray(d, 1);
        for (int i = 0; i < d; ++i)
            covariance(i) = estimate(pair_sums(i, i)) + reg;
        break;
    case spherical: {
        // The sums of all dimensions are pooled before the single correction. Two complete
        // dimensions with two columns of weight 1 give s1 = 4 and s2 = 4, so the factor is 4 / 12
        // = 1/3, as for four values with one degree of freedom removed.
        Sums pooled;
        for (int i = 0; i < d; ++i) {
            const Sums s = pair_sums(i, i);
            pooled.s1 += s.s1;
            pooled.s2 += s.s2;
            pooled.t += s.t;
        }
        covariance = VArray(1, 1);
        covariance(0) = estimate(pooled) + reg;
        break;
    }
    default: return;
    }
    update_inverse_and_log_det();
}

// Repeatedly fits the model to a random subset of columns, counts the columns whose log density
// exceeds the threshold, and finally refits to the largest such set. The model itself serves as
// the working copy, so its earlier parameters are lost.
void VProbModelMVarGauss::fit_robust(const VArray& data, int subset_size, int iterations, int type, double reg,
                                     double threshold)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (data.inq_no_dims() > 2 || subset_size < 1 || subset_size > n || iterations < 1) {
        report_diagnostic("VProbModelMVarGauss::fit_robust -- the subset size must lie between 1 and the number of "
                          "columns, with at least one iteration\n");
        return;
    }
    // The value -1.0 asks for an automatic threshold and so cannot serve as a threshold itself.
    // The spread adds twice the range of each dimension: ranges 3 and 7 give 20, hence a threshold
    // of -ln 20, about -2.996.
    if (threshold == -1.0) {
        double spread = 0.0;
        for (int r = 0; r < d; ++r) {
            // Column 0 exists because the check above requires 1 <= subset_size <= n.
            double lo = data(r, 0);
            double hi = data(r, 0);
            for (int c = 1; c < n; ++c) {
                lo = std::min(lo, data(r, c));
                hi = std::max(hi, data(r, c));
            }
            spread += 2.0 * (hi - lo);
        }
        threshold = -std::log(spread);
    }
    int best = -1;
    std::vector<int> best_set;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // Taking the first subset_size entries of a permutation gives distinct columns, so no
        // column is drawn twice within a subset.
        const VRandPerm permutation(n);
        fit_ml(data.inq_cols_by_index(permutation.inq(0, subset_size - 1)), type, reg);
        const VArray log_probs = inq_log_prob(data);
        std::vector<int> inliers;
        for (int c = 0; c < log_probs.inq_no_elements(); ++c)
            if (log_probs(c) > threshold || std::isnan(log_probs(c)))
                inliers.push_back(c);
        // best starts at -1, so the first iteration is accepted even with no inliers; later ones
        // must be strictly larger, which keeps the earliest of equal sets.
        if (static_cast<int>(inliers.size()) > best) {
            best = static_cast<int>(inliers.size());
            std::printf("Best inliers = %d of %d\n", best, n);
            std::fflush(stdout);
            best_set = std::move(inliers);
        }
    }
    VArray chosen(d, static_cast<int>(best_set.size()));
    for (int k = 0; k < static_cast<int>(best_set.size()); ++k)
        for (int r = 0; r < d; ++r)
            chosen(r, k) = data(r, best_set[static_cast<std::size_t>(k)]);
    // After the loop the model holds the last subset's fit, not the best one, so this refit to the
    // chosen columns is what sets the result.
    fit_ml(chosen, type, reg);
}

// ---- evaluation ----------------------------------------------------------------------

// A model without an inverse (never set or fitted), or columns of another length, has no
// distance: NaN rather than a read outside the inverse.
bool VProbModelMVarGauss::can_measure(int rows) const
{
    return rows == inq_no_dims() && !inverse_covariance.is_empty();
}

// Answers squared distances, one per column, without taking the root. For a diagonal model,
// deviations 2 and 3 with inverse entries 0.25 and 1 give 1 + 9 = 10.
VArray VProbModelMVarGauss::inq_mahalanobis_distances(const VArray& data) const
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    VArray q(1, n);
    if (!can_measure(d)) {
        for (int c = 0; c < n; ++c)
            q(c) = std::numeric_limits<double>::quiet_NaN();
        return q;
    }
    std::vector<double> v(static_cast<std::size_t>(d));
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < d; ++r)
            v[static_cast<std::size_t>(r)] = data(r, c) - mean(r);
        double s = 0.0;
        switch (covariance_type) {
        case full:
            for (int i = 0; i < d; ++i) {
                double row_sum = 0.0;
                for (int j = 0; j < d; ++j)
                    row_sum += inverse_covariance(i, j) * v[static_cast<std::size_t>(j)];
                s += v[static_cast<std::size_t>(i)] * row_sum;
            }
            break;
        case diagonal:
            for (int i = 0; i < d; ++i)
                s += v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)] * inverse_covariance(i);
            break;
        case spherical:
            for (int i = 0; i < d; ++i)
                s += v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
            // The shared inverse variance is a common factor, so it is applied once after the sum.
            s *= inverse_covariance(0);
            break;
        default: s = std::numeric_limits<double>::quiet_NaN(); break;
        }
        q(c) = s;
    }
    return q;
}

// The same squared distance as the column version, computed without its temporary arrays; a change
// to one formula has to be made in both. x must be a column vector, as its row count is taken as
// its length.
double VProbModelMVarGauss::inq_mahalanobis_distance(const VArray& x) const
{
    // Summed in place: one vector is evaluated per pixel by the colour models.
    const int d = x.inq_no_rows();
    if (!can_measure(d))
        return std::numeric_limits<double>::quiet_NaN();
    double s = 0.0;
    switch (covariance_type) {
    case full:
        for (int i = 0; i < d; ++i) {
            double row_sum = 0.0;
            for (int j = 0; j < d; ++j)
                row_sum += inverse_covariance(i, j) * (x(j) - mean(j));
            s += (x(i) - mean(i)) * row_sum;
        }
        return s;
    case diagonal:
        for (int i = 0; i < d; ++i)
            s += (x(i) - mean(i)) * (x(i) - mean(i)) * inverse_covariance(i);
        return s;
    case spherical:
        for (int i = 0; i < d; ++i)
            s += (x(i) - mean(i)) * (x(i) - mean(i));
        return s * inverse_covariance(0);
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

VArray VProbModelMVarGauss::inq_log_prob(const VArray& data) const
{
    const int d = inq_no_dims();
    if (data.inq_no_rows() != d || data.inq_no_dims() > 2) {
        report_diagnostic(
            "VProbModelMVarGauss:: compute log prob -- data is not the correct dimension for the Gaussian");
        return VArray();
    }
    if (covariance_type < full || covariance_type > spherical)
        return VArray();
    VArray result = inq_mahalanobis_distances(data);
    // The normalising term is the same for every column, so it is computed once. For D = 1,
    // variance 1 and a point at the mean, the result is about -0.919.
    const double constant = 0.5 * (d * -log_two_pi_short - log_det);
    for (int c = 0; c < result.inq_no_elements(); ++c)
        result(c) = -0.5 * result(c) + constant;
    return result;
}

double VProbModelMVarGauss::inq_one_log_prob(const VArray& x) const
{
    const int d = x.inq_no_rows();
    switch (covariance_type) {
    // The same formula as the other branch, arranged differently and with the shorter constant.
    // The two constants differ by less than 1e-12 per dimension, so compare results across types
    // with a tolerance.
    case full: return (d * -log_two_pi_short - log_det - inq_mahalanobis_distance(x)) * 0.5;
    case diagonal:
    case spherical: return d * 0.5 * -log_two_pi - 0.5 * log_det - 0.5 * inq_mahalanobis_distance(x);
    default: return 0.0;
    }
}

double VProbModelMVarGauss::inq_one_log_prob(const VArray& x, const VArray& missing) const
{
    // With nothing missing the stored inverse can be used directly, without building a marginal
    // model.
    if (missing.inq_sum() == 0.0)
        return inq_one_log_prob(x);
    // Missing dimensions are integrated out by evaluating the marginal over the present ones. For
    // x = (5, 6, 7) with mask (0, 1, 0), the present mask is (1, 0, 1) and the compacted vector is
    // (5, 7).
    const VArray present = missing == 0.0;
    const VProbModelMVarGauss marginal = inq_marginal_distribution(present);
    VArray x_present(static_cast<int>(present.inq_sum()), 1);
    int k = 0;
    for (int i = 0; i < present.inq_no_elements(); ++i)
        if (present(i) != 0.0)
            x_present(k++) = x(i);
    return marginal.inq_one_log_prob(x_present);
}

double VProbModelMVarGauss::inq_total_log_prob(const VArray& data) const
{
    // Adding the log densities treats the columns as independent observations.
    return inq_log_prob(data).inq_sum();
}

// ---- sampling --------------------------------------------------------------------------

VArray VProbModelMVarGauss::inq_sample()
{
    const int d = inq_no_dims();
    VArray z(d, 1);
    for (int i = 0; i < d; ++i)
        z(i) = random_normal();
    switch (covariance_type) {
    case full:
        // The factor is kept for later draws, which is why sampling is not const. Code that
        // changes the covariance must empty it, or draws would follow the old distribution.
        if (cholesky.is_empty())
            cholesky = covariance.inq_is_cholesky();
        // A factor without D rows counts as a failed factorisation. The normals were already drawn
        // by then, so even a failed call advances the generator.
        if (cholesky.inq_no_rows() != d || d == 0) {
            report_diagnostic("VProbModelMVarGauss::inq_sample -- the covariance has no Cholesky factor\n");
            return VArray();
        }
        // Multiplying independent unit normals by a factor L gives covariance L times its
        // transpose, so the stored factor must be the lower one.
        return cholesky * z + mean;
    case diagonal:
        for (int i = 0; i < d; ++i)
            z(i) = std::sqrt(covariance(i)) * z(i) + mean(i);
        return z;
    case spherical:
        for (int i = 0; i < d; ++i)
            z(i) = std::sqrt(covariance(0)) * z(i) + mean(i);
        return z;
    default: return VArray();
    }
}

VArray VProbModelMVarGauss::inq_samples(unsigned int n)
{
    const int d = inq_no_dims();
    VArray samples(d, static_cast<int>(n));
    for (int c = 0; c < static_cast<int>(n); ++c) {
        const VArray x = inq_sample();
        // One failed draw abandons the whole batch, so the caller gets either n complete samples
        // or an empty array.
        if (x.inq_no_elements() != d)
            return VArray();
        for (int r = 0; r < d; ++r)
            samples(r, c) = x(r);
    }
    return samples;
}

// ---- covariance products ---------------------------------------------------------------

VArray VProbModelMVarGauss::inq_covariance_times(const VArray& m) const
{
    switch (covariance_type) {
    case full: return covariance * m;
    // A diagonal covariance on the left scales the rows of m, so no D x D matrix has to be built;
    // inq_times_covariance scales the columns instead.
    case diagonal: return m.premultiply_by_diagonal(covariance);
    case spherical: return m * covariance(0);
    default: return VArray();
    }
}

VArray VProbModelMVarGauss::inq_times_covariance(const VArray& m) const
{
    switch (covariance_type) {
    case full: return m * covariance;
    case diagonal: return m.multiply_by_diagonal(covariance);
    case spherical: return m * covariance(0);
    default: return VArray();
    }
}

VArray VProbModelMVarGauss::inq_covariance_plus(const VArray& m) const
{
    VArray result(m);
    switch (covariance_type) {
    case full: return m + covariance;
    case diagonal:
        // The compact forms have no entries off the diagonal, so only the diagonal of the copy
        // changes. The bounds keep the index inside m when it is not square.
        for (int i = 0; i < covariance.inq_no_elements() && i < m.inq_no_rows() && i < m.inq_no_cols(); ++i)
            result(i, i) += covariance(i);
        return result;
    case spherical:
        for (int i = 0; i < m.inq_no_rows() && i < m.inq_no_cols(); ++i)
            result(i, i) += covariance(0);
        return result;
    default: return VArray();
    }
}

// ---- persistence ------------------------------------------------------------------------

bool VProbModelMVarGauss::take_read_form(VArray& mean_in, VArray& covariance_in, VArray& inverse_in,
                                         double log_det_in)
{
    // The type is not stored with the data but inferred from the shapes. Nothing is assigned until
    // a type is found, so refused input leaves the model as it was.
    int type = -1;
    // Three empty arrays are what a model without parameters writes, so they are accepted and read
    // back as a full model.
    if (mean_in.is_empty() && covariance_in.is_empty() && inverse_in.is_empty()) {
        type = full;
    } else if (mean_in.is_col_vector()) {
        const int d = mean_in.inq_no_rows();
        const int count = covariance_in.inq_no_elements();
        // Tested first, as in set_covariance, so a one-dimensional model comes back as spherical
        // whatever type it had; the density is the same.
        if (count == 1 && inverse_in.inq_no_elements() == 1)
            type = spherical;
        else if (covariance_in.is_vector() && count == d && inverse_in.is_same_size(covariance_in))
            type = diagonal;
        else if (inverse_in.is_square() && inverse_in.inq_no_rows() == d &&
                 (count == 0 || (covariance_in.is_square() && covariance_in.inq_no_rows() == d)))
            type = full;
    }
    if (type < 0) {
        report_diagnostic("VProbModelMVarGauss::Read -- the mean and covariance shapes do not belong together\n");
        return false;
    }
    // The arrays are moved out of the caller's variables, so this must come after the last shape
    // check.
    mean = std::move(mean_in);
    covariance = std::move(covariance_in);
    inverse_covariance = std::move(inverse_in);
    log_det = log_det_in;
    covariance_type = type;
    // The factor is not part of the stored form, and one from the previous model would not fit the
    // new covariance.
    cholesky = VArray();
    return true;
}

bool VProbModelMVarGauss::Write(VFile& file) const
{
    // The order mean, covariance, inverse, log determinant is the format that Read relies on.
    // Writing stops at the first failure.
    return mean.Write(file) && covariance.Write(file) && inverse_covariance.Write(file) && file.write(log_det);
}

bool VProbModelMVarGauss::Read(VFile& file)
{
    // Reading into locals keeps the model unchanged if the file ends part way.
    VArray m;
    VArray c;
    VArray i;
    double l = 0.0;
    if (!m.Read(file) || !c.Read(file) || !i.Read(file) || !file.read(l))
        return false;
    return take_read_form(m, c, i, l);
}

bool VProbModelMVarGauss::Write(ZWStream& stream) const
{
    mean.Write(stream);
    covariance.Write(stream);
    inverse_covariance.Write(stream);
    // The stream form keeps log_det in single precision, about seven digits, while the VFile form
    // writes the double. The two forms are therefore not interchangeable, and log densities may
    // shift slightly after a stream round trip.
    return stream.write_float(static_cast<float>(log_det));
}

bool VProbModelMVarGauss::Read(ZRStream& stream)
{
    VArray m;
    VArray c;
    VArray i;
    float l = 0.0f;
    // Reads in the order written, with log_det as a float to match the stream form of Write; a
    // double here would consume the wrong number of bytes.
    if (!m.Read(stream) || !c.Read(stream) || !i.Read(stream) || !stream.read_float(l)) {
        report_diagnostic("VProbModelMVarGauss::Read -- the stream ended early or holds no Gaussian\n");
        return false;
    }
    return take_read_form(m, c, i, static_cast<double>(l));
}

} // namespace OrvixVisionLib
