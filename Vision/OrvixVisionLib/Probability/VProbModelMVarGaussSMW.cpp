/*
 * Evaluates a Gaussian whose covariance is diagonal plus low rank, working mainly with a K x K
 * matrix. Storing d, w and lambda runs update(), which derives g, f and log_det; the log densities
 * and the inverse covariance read those caches, whereas the covariance is built from d, w and
 * lambda directly. A new mean leaves the caches valid. Write stores the caches as well, and Read
 * takes them back after a shape check without recomputing them.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGaussSMW.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

constexpr double half_log_two_pi = 0.9189385332046727;

bool has_shape(const VArray& a, int rows, int cols)
{
    return a.inq_no_dims() <= 2 && a.inq_no_rows() == rows && a.inq_no_cols() == cols;
}

} // namespace

VProbModelMVarGaussSMW::VProbModelMVarGaussSMW(const VArray& mean_in, const VArray& d_in, const VArray& w_in,
                                               const VArray& lambda_in)
{
    set(mean_in, d_in, w_in, lambda_in);
}

bool VProbModelMVarGaussSMW::set(const VArray& mean_in, const VArray& d_in, const VArray& w_in,
                                 const VArray& lambda_in)
{
    mean = mean_in;
    return set(d_in, w_in, lambda_in);
}

bool VProbModelMVarGaussSMW::set(const VArray& d_in, const VArray& w_in, const VArray& lambda_in)
{
    d = d_in;
    w = w_in;
    lambda = lambda_in;
    update();
    return true;
}

bool VProbModelMVarGaussSMW::set(const VArray& mean_in)
{
    mean = mean_in;
    return true;
}

void VProbModelMVarGaussSMW::update()
{
    const VArray a = w.multiply_by_diagonal(d); // W diag(d), K x D
    VArray inner = a * w.inq_transpose();
    for (int k = 0; k < lambda.inq_no_elements(); ++k)
        inner(k, k) += lambda(k);
    g = inner.inq_inverse();
    f = a.inq_transpose();
    // The determinant lemma gives |Sigma| = |inner| / (prod d * prod lambda), so the entries of d
    // and lambda must be positive for the logs to be finite. With d = 2, W = 1 and lambda = 4,
    // inner is 6 and 6 / 8 = 0.75, which equals 1/2 + 1/4.
    double logs = 0.0;
    for (int j = 0; j < d.inq_no_elements(); ++j)
        logs += std::log(d(j));
    for (int k = 0; k < lambda.inq_no_elements(); ++k)
        logs += std::log(lambda(k));
    log_det = inner.inq_log_abs_det() - logs;
}

VArray VProbModelMVarGaussSMW::inq_covariance() const
{
    VArray scaled = w.premultiply_by_diagonal(lambda.inq_reciprocal()); // diag(1/lambda) W
    VArray sigma = w.inq_transpose() * scaled;
    for (int j = 0; j < d.inq_no_elements(); ++j)
        sigma(j, j) += 1.0 / d(j);
    return sigma;
}

double VProbModelMVarGaussSMW::inq_covariance(int row, int column) const
{
    // Builds the whole matrix to return one entry, so callers needing many entries do better with
    // the full form.
    return inq_covariance()(row, column);
}

VArray VProbModelMVarGaussSMW::inq_inverse_covariance() const
{
    // Sigma^-1 = diag(d) - F G F^T. For d = 2, W = 1, lambda = 4 this is 2 - 2 * 2 / 6 = 1.333,
    // the inverse of 0.75.
    VArray inverse = (f * g * f.inq_transpose()) * -1.0;
    for (int j = 0; j < d.inq_no_elements(); ++j)
        inverse(j, j) += d(j);
    return inverse;
}

double VProbModelMVarGaussSMW::inq_one_log_prob(const VArray& x) const
{
    const int dims = d.inq_no_elements();
    const int k = g.inq_no_rows();
    VArray v(dims, 1);
    double diagonal_term = 0.0;
    for (int j = 0; j < dims; ++j) {
        v(j) = x(j) - mean(j);
        diagonal_term += d(j) * v(j) * v(j);
    }
    // u = F^T v (K x 1), then u^T G u.
    VArray u(k, 1);
    for (int a = 0; a < k; ++a) {
        double s = 0.0;
        for (int j = 0; j < dims; ++j)
            s += f(j, a) * v(j);
        u(a) = s;
    }
    const double low_rank_term = g.inq_quadratic_product(u);
    // The low-rank term enters with a plus because the inverse covariance subtracts F G F^T from
    // diag(d).
    return -0.5 * diagonal_term + 0.5 * low_rank_term - dims * half_log_two_pi - 0.5 * log_det;
}

VArray VProbModelMVarGaussSMW::inq_log_prob(const VArray& data) const
{
    VArray result(1, data.inq_no_cols());
    for (int c = 0; c < data.inq_no_cols(); ++c)
        result(c) = inq_one_log_prob(data.inq_col(c));
    return result;
}

double VProbModelMVarGaussSMW::inq_total_log_prob(const VArray& data) const
{
    return inq_log_prob(data).inq_sum();
}

bool VProbModelMVarGaussSMW::Write(VFile& file) const
{
    return mean.Write(file) && d.Write(file) && w.Write(file) && lambda.Write(file) && g.Write(file) &&
           file.write(log_det) && f.Write(file);
}

bool VProbModelMVarGaussSMW::Read(VFile& file)
{
    // The order must match Write, with the log-determinant between g and f; the members are
    // assigned only once the checks have passed.
    VArray m, dd, ww, ll, gg, ff;
    double l = 0.0;
    if (!(m.Read(file) && dd.Read(file) && ww.Read(file) && ll.Read(file) && gg.Read(file) && file.read(l) &&
          ff.Read(file)))
        return false;
    const int dims = m.inq_no_rows();
    const int k = ll.inq_no_rows();
    // An all-empty set passes without the shape test, so a default-constructed model can be read
    // back.
    const bool empty = m.is_empty() && dd.is_empty() && ww.is_empty() && ll.is_empty() && gg.is_empty() &&
                       ff.is_empty();
    const bool shaped = has_shape(m, dims, 1) && has_shape(dd, dims, 1) && has_shape(ww, k, dims) &&
                        has_shape(ll, k, 1) && has_shape(gg, k, k) && has_shape(ff, dims, k);
    if (!empty && !shaped) {
        report_diagnostic("VProbModelMVarGaussSMW::Read -- the stored arrays do not have matching shapes\n");
        return false;
    }
    mean = std::move(m);
    d = std::move(dd);
    w = std::move(ww);
    lambda = std::move(ll);
    g = std::move(gg);
    log_det = l;
    f = std::move(ff);
    return true;
}

} // namespace OrvixVisionLib
