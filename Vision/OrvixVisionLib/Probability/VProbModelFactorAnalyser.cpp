/*
 * Fits and queries a Gaussian whose covariance is phi phi^T plus a diagonal, without building or
 * inverting that D x D matrix. Both trainings centre the data, store mean, phi and sigma_sq, then
 * call compute_cached_terms, whose K x K inverse and log determinant serve the densities, the
 * gradient and inq_hidden. As these terms are derived, a change to phi or sigma_sq has to be
 * followed by a refresh; read_binary restores them from the file instead. The density and factor
 * queries compare shapes first and answer an empty array or -1e30 on a mismatch.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelFactorAnalyser.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <Eigen/Dense>

#include <cmath>
#include <numbers>

namespace OrvixVisionLib {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// A window onto the array's own storage, read row by row; the array must outlive the map and keep
// its size while the map is in use.
Eigen::Map<const RowMatrix> view(const VArray& a)
{
    return {a.inq_data_ptr(), a.inq_no_rows(), a.inq_no_cols()};
}

Eigen::Map<const Eigen::VectorXd> column(const VArray& a)
{
    return {a.inq_data_ptr(), a.inq_length()};
}

// Taking a RowMatrix forces products and inverses passed here into row-major storage, the order
// view reads back; a column-major matrix handed over through data() would arrive transposed.
VArray to_array(const RowMatrix& m)
{
    return VArray(static_cast<int>(m.rows()), static_cast<int>(m.cols()), m.data());
}

VArray to_column(const Eigen::VectorXd& v)
{
    return VArray(static_cast<int>(v.size()), 1, v.data());
}

// A 1 x 1 array passes too, which allows one-dimensional means and variances.
bool is_column(const VArray& a)
{
    return a.inq_no_dims() <= 2 && a.inq_no_cols() == 1 && !a.is_empty();
}

bool has_shape(const VArray& a, int rows, int cols)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == rows && a.inq_no_cols() == cols;
}

// The training data less their mean (columns are samples), after checking that k factors
// fit their dimensionality; both trainings start from it.
bool centred_training_data(const VArray& data, int k, Eigen::VectorXd& mu, RowMatrix& c)
{
    const int d = data.inq_no_rows();
    // K = D is refused as well: with D = 3 at most two factors are allowed. Data without samples
    // or with more than two dimensions end here under the same message, and mu and c are not
    // touched.
    if (k >= d || k < 1 || data.inq_no_dims() > 2 || data.inq_no_cols() == 0) {
        report_diagnostic("VProbModelFactorAnalyser::train -- the number of factors exceeds the data dimensionality\n");
        return false;
    }
    mu = view(data).rowwise().mean();
    c = view(data);
    c.colwise() -= mu;
    return true;
}

} // namespace

bool VProbModelFactorAnalyser::set(const VArray& mean_in, const VArray& phi_in, const VArray& sigma_sq_in)
{
    // Only the row counts are compared here; the setters check the rest one after another, so if
    // phi is refused the new mean is already stored.
    if (mean_in.inq_no_rows() != phi_in.inq_no_rows() || mean_in.inq_no_rows() != sigma_sq_in.inq_no_rows()) {
        report_diagnostic("VProbModelFactorAnalyser::set -- the parameter sizes are not compatible\n");
        return false;
    }
    return set_mean(mean_in) && set_phi(phi_in) && set_sigma_sq(sigma_sq_in);
}

bool VProbModelFactorAnalyser::set_mean(const VArray& mean_in)
{
    if (!is_column(mean_in)) {
        report_diagnostic("VProbModelFactorAnalyser::set_mean -- mean must be a column vector\n");
        return false;
    }
    mean = mean_in;
    return true;
}

bool VProbModelFactorAnalyser::set_phi(const VArray& phi_in)
{
    // Strictly more rows than columns are needed: 3 x 2 passes, 3 x 3 does not.
    if (phi_in.inq_no_dims() != 2 || phi_in.inq_no_rows() <= phi_in.inq_no_cols()) {
        report_diagnostic("VProbModelFactorAnalyser::set_phi -- phi must be a portrait matrix\n");
        return false;
    }
    phi = phi_in;
    return true;
}

bool VProbModelFactorAnalyser::set_sigma_sq(const VArray& sigma_sq_in)
{
    if (!is_column(sigma_sq_in)) {
        report_diagnostic("VProbModelFactorAnalyser::set_sigma_sq -- the noise variances must be a column vector\n");
        return false;
    }
    sigma_sq = sigma_sq_in;
    return true;
}

// Works through B = I + phi^T diag(sigma_sq)^-1 phi, which is only K x K. The covariance
// determinant is the product of the noise variances times det B, and the covariance inverse
// follows from B^-1 by the Woodbury identity. The variances must be above 0, since they are
// inverted and their logarithms taken.
void VProbModelFactorAnalyser::compute_cached_terms()
{
    const int d = phi.inq_no_rows();
    const int k = phi.inq_no_cols();
    const Eigen::VectorXd inverse = column(sigma_sq).cwiseInverse();
    const RowMatrix scaled = inverse.asDiagonal() * view(phi);
    const RowMatrix b = Eigen::MatrixXd::Identity(k, k) + view(phi).transpose() * scaled;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(b);
    // B is symmetric positive definite, so the product of its singular values is its determinant;
    // summing logarithms avoids overflow for many dimensions. For phi = (1, 0)^T and unit
    // variances B = 2 and log_det = log 2, matching the covariance diag(2, 1).
    log_det = column(sigma_sq).array().log().sum() + svd.singularValues().array().log().sum();
    posterior_covariance = to_array(b.inverse());
    inverse_noise = VArray(d, 1, inverse.data());
    scaled_loadings = to_array(scaled);
}

// Takes D and K from phi and compares shapes only; whether the values were computed from the
// present phi and sigma_sq is not examined.
bool VProbModelFactorAnalyser::cached_terms_fit() const
{
    const int d = phi.inq_no_rows();
    const int k = phi.inq_no_cols();
    return !phi.is_empty() && has_shape(mean, d, 1) && has_shape(posterior_covariance, k, k) &&
           has_shape(inverse_noise, d, 1) && has_shape(scaled_loadings, d, k) && has_shape(sigma_sq, d, 1);
}

bool VProbModelFactorAnalyser::has_model_rows(const VArray& x, const char* name) const
{
    // This comes before the row test because the mean's row count stands for the model's dimension
    // only once the shapes agree.
    if (!cached_terms_fit()) {
        report_diagnostic("VProbModelFactorAnalyser::%s -- the model is not trained or read\n", name);
        return false;
    }
    if (x.inq_no_dims() <= 2 && x.inq_no_rows() == mean.inq_no_rows())
        return true;
    report_diagnostic("VProbModelFactorAnalyser::%s -- the data do not have the dimension of the factor analyser\n",
                      name);
    return false;
}

// The posterior mean is posterior_covariance * scaled_loadings^T * (x - mean), the same product as
// in the expectation step of the iterative training. The K x D matrix is formed once and applied
// to all columns together.
VArray VProbModelFactorAnalyser::inq_hidden(const VArray& data) const
{
    if (data.inq_no_dims() > 2 || data.inq_no_rows() != phi.inq_no_rows() || !cached_terms_fit()) {
        report_diagnostic("VProbModelFactorAnalyser::inq_hidden -- dimensionality of observed variables is wrong");
        return VArray();
    }
    RowMatrix centred = view(data);
    centred.colwise() -= column(mean);
    const RowMatrix m = view(posterior_covariance) * view(scaled_loadings).transpose();
    return to_array(m * centred);
}

VArray VProbModelFactorAnalyser::inq_observed(const VArray& factors) const
{
    if (factors.inq_no_dims() > 2 || factors.inq_no_rows() != phi.inq_no_cols() || !cached_terms_fit()) {
        report_diagnostic("VProbModelFactorAnalyser::inq_observed -- dimensionality of hidden variables is wrong");
        return VArray();
    }
    RowMatrix x = view(phi) * view(factors);
    x.colwise() += column(mean);
    return to_array(x);
}

// The result is not the input in general, because part of each deviation is attributed to noise.
// With mean 0, phi = (1, 0)^T and unit variances, x = (2, 3) has the hidden value 0.5 * 2 = 1 and
// comes back as (1, 0).
VArray VProbModelFactorAnalyser::reconstruct(const VArray& data) const
{
    return inq_observed(inq_hidden(data));
}

double VProbModelFactorAnalyser::inq_one_log_prob(const VArray& x) const
{
    if (!has_model_rows(x, "inq_one_log_prob") || x.inq_no_cols() != 1)
        return -1e30;
    const Eigen::VectorXd d = column(x) - column(mean);
    // q is the squared distance under the noise alone and r the part the factors explain; q - r is
    // the Mahalanobis distance under the full covariance. With phi = (1, 0)^T, unit variances and
    // d = (2, 0), q = 4, u = 2 and r = 2 * 0.5 * 2 = 2, which leaves 2 = 2^2 / 2.
    const double q = (column(inverse_noise).array() * d.array().square()).sum();
    const Eigen::VectorXd u = view(scaled_loadings).transpose() * d;
    const double r = u.dot(view(posterior_covariance) * u);
    const double dims = static_cast<double>(mean.inq_no_rows());
    return -dims / 2.0 * std::log(2.0 * std::numbers::pi) - log_det / 2.0 - (q - r) / 2.0;
}

VArray VProbModelFactorAnalyser::inq_log_prob(const VArray& data) const
{
    if (!has_model_rows(data, "inq_log_prob"))
        return VArray();
    VArray result(1, data.inq_no_cols());
    for (int n = 0; n < data.inq_no_cols(); ++n)
        result(n) = inq_one_log_prob(data.inq_col(n));
    return result;
}

double VProbModelFactorAnalyser::inq_total_log_prob(const VArray& data) const
{
    return inq_log_prob(data).inq_sum();
}

VArray VProbModelFactorAnalyser::inq_gradient_log_prob(const VArray& x) const
{
    if (!has_model_rows(x, "inq_gradient_log_prob") || x.inq_no_cols() != 1)
        return VArray();
    const Eigen::VectorXd d = column(x) - column(mean);
    // Minus the inverse covariance times d, by the same identity as the density. The brackets
    // multiply from the right, so each step yields a vector and no D x D product arises. For phi =
    // (1, 0)^T, unit variances and d = (2, 0) this gives -((2, 0) - (1, 0)) = (-1, 0).
    const Eigen::VectorXd g =
        -(column(inverse_noise).cwiseProduct(d) -
          view(scaled_loadings) * (view(posterior_covariance) * (view(scaled_loadings).transpose() * d)));
    return to_column(g);
}

VArray VProbModelFactorAnalyser::inq_sample_noiseless() const
{
    return inq_observed(VArray::randn_array(phi.inq_no_cols(), 1, 1));
}

VArray VProbModelFactorAnalyser::inq_sample() const
{
    // The factors are drawn before the noise; swapping the two changes the samples a given
    // generator state yields.
    const VArray z = VArray::randn_array(phi.inq_no_cols(), 1, 1);
    const VArray e = VArray::randn_array(phi.inq_no_rows(), 1, 1);
    // sigma_sq holds variances, so the root scales the unit noise. The array from inq_observed is
    // a temporary that lives to the end of this statement, long enough because x is evaluated
    // within it.
    const Eigen::VectorXd x = column(inq_observed(z)) + column(sigma_sq).cwiseSqrt().cwiseProduct(column(e));
    return to_column(x);
}

// Infers the factors from the observed entries alone, then maps them back through phi. The cached
// posterior covers all D entries and cannot be used, so its K x K system is built anew from the
// unflagged rows.
VArray VProbModelFactorAnalyser::predict_missing_data(const VArray& x, const VArray& missing) const
{
    const int d = mean.inq_length();
    if (!cached_terms_fit() || !x.is_vector() || !missing.is_vector() || x.inq_length() != d ||
        missing.inq_length() != d) {
        report_diagnostic("VProbModelFactorAnalyser::predict_missing_data -- the data and missing indices arrays must "
                          "be vectors with same size as factor analyser mean\n");
        return VArray();
    }
    const int k = phi.inq_no_cols();
    // Starting from the identity, the factors' prior precision, keeps b invertible however few
    // entries are observed. With everything flagged, h stays 0 and the prediction is the mean.
    Eigen::MatrixXd b = Eigen::MatrixXd::Identity(k, k);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(k);
    for (int j = 0; j < d; ++j) {
        if (missing(j) != 0.0)
            continue;
        const Eigen::RowVectorXd phi_j = view(phi).row(j);
        const Eigen::RowVectorXd a_j = phi_j / sigma_sq(j);
        // Each observed entry adds its own term, since the noise is independent between entries.
        // For phi = (1, 1)^T, unit variances, mean 0 and x = (2, ?) with the second flagged, b =
        // 2, rhs = 2 and h = 1, so the second entry becomes 1.
        b += a_j.transpose() * phi_j;
        rhs += a_j.transpose() * (x(j) - mean(j));
    }
    const Eigen::VectorXd h = b.inverse() * rhs;
    const Eigen::VectorXd predicted = view(phi) * h + column(mean);
    // Starting from x keeps its row or column form and its observed values exactly; only flagged
    // entries are overwritten.
    VArray result = x;
    for (int j = 0; j < d; ++j)
        if (missing(j) != 0.0)
            result(j) = predicted(j);
    return result;
}

bool VProbModelFactorAnalyser::train(const VArray& data, int k, int max_iterations)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    Eigen::VectorXd mu;
    RowMatrix c;
    if (!centred_training_data(data, k, mu, c))
        return false;
    mean = to_column(mu);
    // Unit variances and random loadings give the first expectation step something to work on;
    // with phi = 0 the posterior means would be 0 and phi could never leave that point.
    sigma_sq = VArray::ones_array(d, 1, 1);
    phi = VArray::randn_array(d, k, 1);
    compute_cached_terms();
    double previous = inq_total_log_prob(data);
    // The data do not change between iterations, so the row sums of squares are taken once.
    const Eigen::VectorXd squares = c.rowwise().squaredNorm();
    for (int i = 0; i < max_iterations; ++i) {
        // Expectation: the factors' posterior means and second moments.
        const RowMatrix m = view(posterior_covariance) * view(scaled_loadings).transpose();
        const RowMatrix h = m * c;
        // The second moments summed over the samples: n times the shared posterior covariance plus
        // the outer products of the means.
        const RowMatrix e = static_cast<double>(n) * view(posterior_covariance) + h * h.transpose();
        // Maximisation.
        const RowMatrix a = c * h.transpose();
        const RowMatrix new_phi = a * e.inverse();
        // Only the diagonal of the residual scatter is needed, so the row sums of an elementwise
        // product replace a D x D matrix. It has this short form because new_phi already solves
        // the regression on e; the old phi would not do here.
        const Eigen::VectorXd new_sigma =
            (squares - new_phi.cwiseProduct(a).rowwise().sum()) / static_cast<double>(n);
        phi = to_array(new_phi);
        sigma_sq = to_column(new_sigma);
        // Must precede the likelihood and the next expectation step, both of which read the cached
        // terms.
        compute_cached_terms();
        const double likelihood = inq_total_log_prob(data);
        // The index test enforces four iterations, i = 0 to 3, before stopping. The negated
        // comparison also ends the loop when the likelihood is NaN. The latest parameters are kept
        // either way.
        if (i > 2 && !(likelihood - previous >= 1e-5))
            break;
        previous = likelihood;
    }
    return true;
}

bool VProbModelFactorAnalyser::train(const VArray& data, int k)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    Eigen::VectorXd mu;
    RowMatrix c;
    if (!centred_training_data(data, k, mu, c))
        return false;
    // The eigenvectors and eigenvalues of the scatter C C^T, through the
    // smaller of C C^T and C^T C.
    Eigen::MatrixXd u;
    Eigen::VectorXd lambda;
    // Both products share their non-zero eigenvalues, so the smaller one is decomposed: 1000
    // dimensions with 20 samples need a 20 x 20 matrix. For these symmetric, positive semidefinite
    // matrices the singular values are the eigenvalues, sorted from largest to smallest.
    if (d > n) {
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(c.transpose() * c, Eigen::ComputeFullU | Eigen::ComputeFullV);
        lambda = svd.singularValues();
        u = Eigen::MatrixXd::Zero(d, lambda.size());
        // An eigenvector v of C^T C becomes the unit eigenvector C v / sqrt(lambda) of C C^T.
        // Columns with eigenvalue 0 stay zero, which avoids the division.
        for (int i = 0; i < lambda.size(); ++i)
            if (lambda(i) > 0.0)
                u.col(i) = c * svd.matrixV().col(i) / std::sqrt(lambda(i));
    } else {
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(c * c.transpose(), Eigen::ComputeFullU);
        lambda = svd.singularValues();
        u = svd.matrixU();
    }
    const int computed = static_cast<int>(lambda.size());
    // The mean of the D - K discarded eigenvalues. When D > N those beyond lambda's length are 0,
    // so the divisor stays D - K. Eigenvalues 6, 2, 1, 0 with K = 1 give noise (2 + 1 + 0) / 3 = 1
    // and a first loading of length sqrt(6 - 1).
    const double noise = k < computed ? lambda.tail(computed - k).sum() / static_cast<double>(d - k) : 0.0;
    // Without remaining eigenvalues there is no noise variance to divide by.
    if (!(noise > 0.0)) {
        report_diagnostic("VProbModelFactorAnalyser::train -- %d factors leave no noise variance in %d samples\n", k,
                          n);
        return false;
    }
    RowMatrix new_phi(d, k);
    // The noise already accounts for its share of each direction, hence the subtraction; the clamp
    // keeps rounding from putting a negative number under the root.
    for (int j = 0; j < k; ++j)
        new_phi.col(j) = u.col(j) * std::sqrt(std::max(lambda(j) - noise, 0.0));
    // The members are assigned only after the last refusal, so a failed training keeps the former
    // model.
    mean = to_column(mu);
    phi = to_array(new_phi);
    sigma_sq = VArray(d, 1);
    for (int j = 0; j < d; ++j)
        sigma_sq(j) = noise;
    compute_cached_terms();
    report_diagnostic("PPCA Model: L = %f\n", inq_total_log_prob(data));
    return true;
}

bool VProbModelFactorAnalyser::save(const VString& file_name) const
{
    VFile file(file_name, 1);
    // The result is held so that the file is closed before returning, whether or not the writing
    // succeeded.
    const bool written = write_binary(file);
    file.close();
    return written;
}

bool VProbModelFactorAnalyser::load(const VString& file_name)
{
    VFile file(file_name, 0);
    const bool read = read_binary(file);
    file.close();
    return read;
}

// The order is the file format and must stay in step with read_binary, including the second
// log_det. The chain stops at the first failed write.
bool VProbModelFactorAnalyser::write_binary(VFile& file) const
{
    return mean.Write(file) && phi.Write(file) && file.write(log_det) && sigma_sq.Write(file) &&
           file.write(log_det) && posterior_covariance.Write(file) && inverse_noise.Write(file) &&
           scaled_loadings.Write(file);
}

bool VProbModelFactorAnalyser::read_binary(VFile& file)
{
    VArray new_mean, new_phi, new_sigma, new_posterior, new_inverse, new_scaled;
    double det = 0.0, det_again = 0.0;
    // Everything goes into locals first. det_again is read only to move past the second copy; the
    // first one is kept.
    if (!new_mean.Read(file) || !new_phi.Read(file) || !file.read(det) || !new_sigma.Read(file) ||
        !file.read(det_again) || !new_posterior.Read(file) || !new_inverse.Read(file) || !new_scaled.Read(file)) {
        report_diagnostic("VProbModelFactorAnalyser::read_binary -- the file is too short or damaged\n");
        return false;
    }
    // D comes from the mean and K from phi, and the other arrays are measured against these two.
    const int d = new_mean.inq_no_rows();
    const int k = new_phi.inq_no_cols();
    const bool agree = has_shape(new_mean, d, 1) && has_shape(new_phi, d, k) && has_shape(new_sigma, d, 1) &&
                       has_shape(new_posterior, k, k) && has_shape(new_inverse, d, 1) &&
                       has_shape(new_scaled, d, k);
    if (!agree) {
        report_diagnostic("VProbModelFactorAnalyser::read_binary -- the stored arrays do not agree in shape\n");
        return false;
    }
    mean = std::move(new_mean);
    phi = std::move(new_phi);
    log_det = det;
    sigma_sq = std::move(new_sigma);
    posterior_covariance = std::move(new_posterior);
    inverse_noise = std::move(new_inverse);
    scaled_loadings = std::move(new_scaled);
    return true;
}

} // namespace OrvixVisionLib
