#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelBase.h"

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VEllipse;
class VFile;
class VPoint2DVec;
class VProbModelGauss;
class VTransform2DLinearBase;

// The multivariate normal distribution over D dimensions. Data sets are D x N
// arrays, one sample per column; masks are vectors with one entry per
// dimension whose non-zero entries select a dimension.
//
// The covariance is kept in one of three shapes, chosen by its type: full (a
// D x D matrix), diagonal (a D x 1 column of variances) or spherical (a 1 x 1
// array holding the one variance). The inverse covariance (same shape) and
// the log-determinant (of the whole D x D covariance, so D log s^2 for the
// spherical type) always belong to the current covariance: every operation
// that changes the covariance recomputes them. Evaluation uses only the mean,
// the inverse and the log-determinant, so a Gaussian set through
// set_inverse_covariance can be evaluated but not sampled or converted.
//
// The lower Cholesky factor of a full covariance is cached by the first draw
// and dropped by every change of the covariance; a Gaussian may be evaluated
// from several threads only while nobody draws from it.
//
// Failures are reported ("VProbModelMVarGauss::method -- text") and answered
// with the empty Gaussian (D = 0), an empty array or the value the method
// names; the Gaussian itself is then unchanged.
class VProbModelMVarGauss : public VProbModelBase
{
public:
    enum CovarianceType : int { full = 0, diagonal = 1, spherical = 2 };

    // ---- construction ------------------------------------------------------
    // The empty Gaussian: empty arrays, log-determinant 0, type full, D = 0.
    VProbModelMVarGauss();
    // Zero mean and unit covariance of the type (another type value leaves
    // the covariance empty).
    VProbModelMVarGauss(int no_dims, int type);
    // As set(mean, covariance).
    VProbModelMVarGauss(const VArray& mean_in, const VArray& covariance_in);
    // As fit_ml(data, type, 0).
    VProbModelMVarGauss(const VArray& data, int type);
    // The fit of the points as a 2 x N array.
    VProbModelMVarGauss(const VPoint2DVec& points, int type);
    // Mean every element mean_value; covariance amplitude exp(-(i - j)^2 / (2
    // length_scale^2)) plus amplitude noise on the diagonal.
    VProbModelMVarGauss(int no_dims, double mean_value, double amplitude, double length_scale, double noise);
    // Read from the file (the empty Gaussian when that fails).
    explicit VProbModelMVarGauss(VFile& file);

    // ---- state ---------------------------------------------------------------
    int inq_no_dims() const { return mean.is_empty() ? 0 : mean.inq_no_rows(); }
    int inq_covariance_type() const { return covariance_type; }
    const VArray& inq_mean() const { return mean; }
    const VArray& inq_covariance() const { return covariance; }
    const VArray& inq_inverse_covariance() const { return inverse_covariance; }
    double inq_log_det() const { return log_det; }
    // The cached Cholesky factor (empty until the first draw of a full Gaussian).
    const VArray& inq_cholesky() const { return cholesky; }
    // The covariance as a D x D matrix whatever the type (empty when there is
    // no covariance).
    VArray inq_full_covariance() const;

    // ---- setting -------------------------------------------------------------
    // A mean that is not a column vector is reported and nothing changes; the
    // covariance then goes through set_covariance, whose failure is only
    // reported. Always true.
    bool set(const VArray& mean_in, const VArray& covariance_in);
    // The mean alone; false (reported) when it is not a column vector.
    bool set(const VArray& mean_in);
    // The shape chooses the type: one element spherical, a D x 1 column
    // diagonal, a D x D matrix full; any other shape is reported, false.
    bool set_covariance(const VArray& covariance_in);
    // Empties the covariance, keeps the inverse and the log-determinant of the
    // covariance it stands for; type full.
    bool set_inverse_covariance(const VArray& inverse_in, double log_det_in);
    // 0 make_full, 1 make_diagonal, 2 make_spherical; other values do nothing.
    void set_covariance_type(int type);
    void make_full();
    // A full covariance keeps only its diagonal (the inverse becomes the
    // reciprocals of that diagonal).
    void make_diagonal();
    // The variance becomes the mean of the variances.
    void make_spherical();
    void translate(const VArray& offset);

    // ---- fitting ---------------------------------------------------------------
    // Maximum-likelihood fits dividing by N (the weighted fit by the unbiased
    // factor S1 / (S1^2 - S2), or by S1 when all the weight lies on one column
    // and there is no spread to correct); reg is added to every variance.
    // Weights that do not sum to a positive value are reported (unchanged).
    void fit_ml(const VArray& data, int type, double reg);
    void fit_ml(const VArray& data, const VArray& weights, int type, double reg);
    // Non-zero entries of missing (the data's shape) mark missing entries;
    // every sum runs over the present entries only.
    void fit_ml_missing(const VArray& data, const VArray& missing, int type, double reg);
    void fit_ml_missing_weighted(const VArray& data, const VArray& missing, const VArray& weights, int type,
                                 double reg);
    // The plain fit of the largest set of inliers (log density above the
    // threshold) found by fitting random subsets of subset_size columns, one
    // per iteration. A threshold of -1 becomes -log sum_d 2 (max_d - min_d).
    // A subset larger than the data, a subset of fewer than one column or no
    // iterations is refused (reported, unchanged).
    void fit_robust(const VArray& data, int subset_size, int iterations, int type, double reg, double threshold);

    // ---- evaluation --------------------------------------------------------------
    // 1 x N log densities of the columns; data of another row count is
    // reported: empty array.
    VArray inq_log_prob(const VArray& data) const;
    // The log density of a D x 1 column (unchecked).
    double inq_one_log_prob(const VArray& x) const;
    // The log density of the present entries (missing == 0) under the
    // marginal over them.
    double inq_one_log_prob(const VArray& x, const VArray& missing) const;
    double inq_total_log_prob(const VArray& data) const;
    // (x - mean)^T Sigma^-1 (x - mean) of one column, and of every column.
    double inq_mahalanobis_distance(const VArray& x) const;
    VArray inq_mahalanobis_distances(const VArray& data) const;

    // ---- sampling ------------------------------------------------------------------
    // D x 1 (D x n, one draw per column) from the calling thread's generator.
    // The first draw of a full Gaussian caches its Cholesky factor.
    VArray inq_sample();
    VArray inq_samples(unsigned int n);

    // ---- covariance products ----------------------------------------------------------
    VArray inq_covariance_times(const VArray& m) const;
    VArray inq_times_covariance(const VArray& m) const;
    // m (D x D) + Sigma.
    VArray inq_covariance_plus(const VArray& m) const;

    // ---- derived distributions ------------------------------------------------------------
    // The distribution of the unobserved dimensions given the values of the
    // observed ones (full_size: over all D dimensions, the observed ones fixed
    // with variance 1e-7). Diagonal and spherical Gaussians give the marginal
    // over the unobserved dimensions.
    VProbModelMVarGauss inq_conditional_distribution(const VArray& observed, const VArray& values,
                                                     bool full_size) const;
    // The leading dimensions given the values of the trailing ones (first_n),
    // the trailing given the leading (last_n).
    VProbModelMVarGauss inq_conditional_distribution_first_n(const VArray& values) const;
    VProbModelMVarGauss inq_conditional_distribution_last_n(const VArray& values) const;
    // The identity with the gain Sigma_uo Sigma_oo^-1 in the rows of the
    // unobserved and the columns of the observed dimensions.
    VArray inq_conditional_product_matrix(const VArray& observed) const;
    // x with its missing entries replaced by their conditional mean.
    VArray predict_missing(const VArray& x, const VArray& missing) const;
    VProbModelMVarGauss inq_marginal_distribution(const VArray& mask) const;
    // The marginal of one dimension; out of range: reported, (0, 1).
    VProbModelGauss inq_marginal_distribution(int index) const;
    VProbModelMVarGauss inq_marginal_distribution_first_n(int n) const;
    VProbModelMVarGauss inq_marginal_distribution_last_n(int n) const;
    // The normalised product; log_scale receives the log of the integral of
    // the product of the two densities.
    VProbModelMVarGauss inq_multiply(const VProbModelMVarGauss& other) const;
    VProbModelMVarGauss inq_multiply(const VProbModelMVarGauss& other, double& log_scale) const;
    // The distribution of A x + b (A D x D, b D x 1).
    VProbModelMVarGauss inq_linear_transform(const VArray& a, const VArray& b) const;
    VProbModelMVarGauss inq_linear_transform(const VTransform2DLinearBase& transform) const;
    // For x = A h + e with e ~ N(mu, Sigma): C = (A^T Sigma^-1 A)^-1, M = C
    // A^T Sigma^-1, v = -M mu. Invalid shapes are reported and leave the
    // outputs untouched.
    static void change_of_variables(const VArray& a, const VArray& mu, const VArray& sigma, VArray& m, VArray& v,
                                    VArray& c);
    // KL(this || other), both covariances taken as full matrices.
    double inq_kl_divergence(const VProbModelMVarGauss& other) const;
    // Derivatives of the density at x with respect to x and to the mean.
    VArray inq_dprob_dx(const VArray& x) const;
    VArray inq_dprob_dmean(const VArray& x) const;
    // The derivative of the total log-likelihood of the data with respect to
    // the covariance entries (full and diagonal types only).
    VArray inq_dprob_dcov(const VArray& data) const;
    VArray inq_dlikelihood_dcov(const VArray& data) const;
    // d log-likelihood / d theta for a covariance with dSigma/dtheta = M; 1e30
    // (reported) unless the type is full and M has the covariance's size.
    double compute_log_prob_cov_param_deriv(const VArray& data, const VArray& m) const;
    // One standard deviation along each principal axis of a 2-D full Gaussian.
    VEllipse inq_2d_gauss_as_ellipse() const;

    // Companions that replace this Gaussian by the derived one.
    void conditional_distribution(const VArray& observed, const VArray& values);
    void conditional_distribution_first_n(const VArray& values);
    void conditional_distribution_last_n(const VArray& values);
    void marginal_distribution(const VArray& mask);
    void marginal_distribution_first_n(int n);
    void marginal_distribution_last_n(int n);
    void linear_transform(const VArray& a, const VArray& b);
    void linear_transform(const VTransform2DLinearBase& transform);
    void multiply(const VProbModelMVarGauss& other);
    void multiply(const VProbModelMVarGauss& other, double& log_scale);

    // ---- persistence ----------------------------------------------------------------
    // File form: mean, covariance and inverse in the array's file form, then
    // the log-determinant as a double. Stream form: the same arrays in their
    // big-endian stream form (32-bit floats), the log-determinant as a float.
    // Reading infers the type from the covariance's shape and refuses (false,
    // reported, Gaussian unchanged) a form that ends early or whose shapes do
    // not belong together.
    bool Write(VFile& file) const;
    bool Read(VFile& file);
    bool Write(ZWStream& stream) const;
    bool Read(ZRStream& stream);

private:
    // Whether columns of `rows` entries can be measured against this model.
    bool can_measure(int rows) const;
    // Inverse and log-determinant of the current covariance and type.
    void update_inverse_and_log_det();
    // Takes the read arrays when their shapes belong together.
    bool take_read_form(VArray& mean_in, VArray& covariance_in, VArray& inverse_in, double log_det_in);
    // The Gaussian over the selected dimensions (keeps the type).
    VProbModelMVarGauss select_dimensions(const std::vector<int>& kept) const;
    // Conditioning of a full Gaussian: the dimensions u given x_o at o.
    VProbModelMVarGauss condition_full(const std::vector<int>& u, const std::vector<int>& o,
                                       const std::vector<double>& x_o, VArray* conditional_mean = nullptr,
                                       VArray* conditional_covariance = nullptr) const;
    // The leading (or trailing) dimensions given the values of the others.
    VProbModelMVarGauss condition_on_block(const VArray& values, bool leading) const;
    double density_scale_at(const VArray& x) const;

    VArray mean;
    VArray covariance;
    VArray inverse_covariance;
    double log_det = 0.0;
    VArray cholesky;
    int covariance_type = full;
};

} // namespace OrvixVisionLib
