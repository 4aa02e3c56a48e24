#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VFile;
class VString;

// A mixture of K multivariate Gaussians sharing one covariance type, with
// mixing weights held as a categorical model. Fitted by EM from k-means
// starts (plain, with sample weights, or with missing entries). Data are
// D x N arrays, one sample per column; vectors are D x 1 columns; masks over
// dimensions have one entry per dimension.
//
// The E-step, the plain M-step and the multi-component inq_log_prob run as
// OpenMP loops; concurrent const calls are safe, a fit, Read, assignment or
// setter must not overlap any other call on the same mixture.
class VProbModelMixGauss : public VProbModelBase
{
public:
    VProbModelMixGauss();
    // no_gaussians components of zero mean and unit covariance of the type,
    // equal weights.
    VProbModelMixGauss(int no_dims, int no_gaussians, int cov_type_in);
    VProbModelMixGauss(const VProbModelMixGauss& other);
    VProbModelMixGauss& operator=(const VProbModelMixGauss& other);
    VProbModelMixGauss(VProbModelMixGauss&& other) noexcept;
    VProbModelMixGauss& operator=(VProbModelMixGauss&& other) noexcept;
    ~VProbModelMixGauss() override;

    // ---- fitting -------------------------------------------------------------------
    void fit_em(const VArray& data, unsigned int no_gaussians, unsigned int type);
    // One non-negative weight per column (1 x N); weights of another count
    // leave the EM loop unweighted.
    void fit_em(const VArray& data, const VArray& sample_weights, unsigned int no_gaussians, unsigned int type);
    // missing has the data's shape; non-zero marks a missing entry.
    void fit_em_missing(const VArray& data, const VArray& missing, unsigned int no_gaussians, unsigned int type);

    // ---- evaluation ------------------------------------------------------------------
    // log p(x); -1e30 (reported) for an empty mixture or a wrong row count.
    // Components below min_weight count as log density -100000.
    double inq_one_log_prob(const VArray& x, double min_weight) const;
    double inq_prob(const VArray& x) const;
    VArray inq_log_prob(const VArray& data) const;
    double inq_sum_log_prob(const VArray& data) const;
    // 1 x N: the most probable weighted component of every column.
    VArray inq_component(const VArray& data) const;
    // K x 1 unweighted densities.
    VArray inq_component_probs(const VArray& x) const;
    // K x N responsibilities, floored at 1e-6.
    VArray inq_responsibilities(const VArray& data) const;
    VArray inq_responsibilities_missing(const VArray& data, const VArray& missing) const;
    double inq_log_likelihood(const VArray& data) const;
    double inq_log_likelihood_missing(const VArray& data, const VArray& missing) const;
    double inq_lower_bound(const VArray& data, const VArray& responsibilities) const;
    int inq_nearest_component(const VArray& x) const;
    int inq_nearest_component_kl(const VProbModelMVarGauss& g) const;
    VArray inq_dprob_dx(const VArray& x) const;
    VArray inq_dprob_dmean(unsigned int i, const VArray& x) const;
    VArray inq_dlikelihood_dcov(unsigned int i, const VArray& data) const;

    // ---- access ----------------------------------------------------------------------
    VProbModelMVarGauss inq_gaussian(unsigned int i) const;
    VProbModelMVarGauss* inq_p_gaussian(unsigned int i);
    VArray inq_mean(unsigned int i) const;
    int inq_no_dims() const { return gaussians.empty() ? 0 : gaussians.front().inq_no_dims(); }
    int inq_no_gaussians() const { return static_cast<int>(gaussians.size()); }
    int inq_cov_type() const { return cov_type; }
    VProbModelCat inq_weights() const { return weights; }
    void set_gaussian(unsigned int i, const VProbModelMVarGauss& g);
    void set_weights(const VProbModelCat& w);
    void translate(const VArray& offset);

    // ---- derived mixtures ----------------------------------------------------------------
    VProbModelMixGauss inq_marginal_distribution(const VArray& keep) const;
    // Over the unknown dimensions (given == 0); the weights become
    // proportional to w_i times component i's density of the known entries.
    VProbModelMixGauss inq_conditional_distribution(const VArray& given, const VArray& values) const;
    VProbModelMixGauss inq_conditional_distribution_given_last(const VArray& values) const;
    VProbModelMixGauss inq_conditional_distribution_given_first(const VArray& values) const;
    void condition(const VArray& given, const VArray& values);
    void condition_given_last(const VArray& values);
    void condition_given_first(const VArray& values);

    // ---- mode, prediction, sampling --------------------------------------------------------
    VArray find_local_mode(const VArray& start) const;
    // The best local maximum reached from the component means.
    VArray inq_mode() const;
    VArray predict_missing(const VArray& x, const VArray& missing) const;
    VArray inq_sample(int n) const;

    // ---- files ---------------------------------------------------------------------------
    // Reading replaces the mixture only when the whole form was read and
    // belongs together (K and the weight count agree, counts fit in the
    // bytes present); otherwise false and the mixture is unchanged.
    bool Write(VFile& file) const;
    bool Read(VFile& file);
    bool Write(const VString& file_name) const;
    bool Read(const VString& file_name);

    std::vector<VProbModelMVarGauss> gaussians;
    int32_t cov_type = 0;
    VProbModelCat weights;
    double min_eigenvalue = 0.01;
    VProbModelMVarGauss global_gaussian;
    int32_t max_iterations = 1000;
    int32_t min_iterations = 20;
    double log_likelihood_tolerance = 0.0;
    double responsibility_tolerance = 0.001;
    bool regularise_full = true;

private:
    void initialise_em(const VArray& data, const VArray& sample_weights, unsigned int k, unsigned int type);
    void initialise_em_missing(const VArray& data, const VArray& missing, unsigned int k, unsigned int type);
    // Fills the components from the global Gaussian and k-means centres.
    void start_components(const VArray& centres, unsigned int k, unsigned int type);
    void update_gaussians(const VArray& data, const VArray& responsibilities);
    void update_gaussians_missing(const VArray& data, const VArray& missing, const VArray& responsibilities);
    VArray regularise_covariance(const VArray& sigma) const;
    double variance_floor() const;
    void update_weights(const VArray& responsibilities);
    // The K x N log densities plus log weights, per component, of the data.
    VArray weighted_log_densities(const VArray& data) const;
    VArray weighted_log_densities_missing(const VArray& data, const VArray& missing) const;
    // The EM loop; the stopping rule (0 iterations, 1 log-likelihood, 2
    // responsibilities) and the iteration count.
    int run_em(const VArray& data, const VArray* missing, const VArray& sample_weights, int& iterations);
};

// Adapts a mixture to the non-linear optimiser for the mode search: the cost
// is -p(x) over parameter 0 (the point x).
class VProbModelMixGaussOptimise : public VOptNonLin
{
public:
    explicit VProbModelMixGaussOptimise(const VProbModelMixGauss& mixture_in) : mixture(&mixture_in) {}
    double inq_cost() override;
    void compute_gradient() override;

private:
    const VProbModelMixGauss* mixture;
};

// Int-vector helpers.
// One entry per element in storage order, truncated toward zero.
std::vector<int> to_int_vector(const VArray& array);
// 0, 1, ..., n - 1 (empty for n <= 0).
std::vector<int> index_vector(int n);
// Appends size, size + 1, ..., size + n - 1.
void append_indices(std::vector<int>& v, int n);
// v becomes 0 ... n - 1.
void reset_indices(std::vector<int>& v, int n);

} // namespace OrvixVisionLib
