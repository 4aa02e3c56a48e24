#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {

class VFile;
class VString;

// A Gaussian model of D-dimensional data with a low-rank-plus-diagonal
// covariance: x = mean + phi h + e, h ~ N(0, I_K), e ~ N(0, diag(sigma_sq)).
// Trained by expectation-maximisation (factor analysis) or in closed form
// with one shared noise variance (probabilistic PCA). Data hold one sample
// per column.
//
// log_det, posterior_covariance ((I + phi^T diag(sigma_sq)^-1 phi)^-1),
// inverse_noise and scaled_loadings (diag(sigma_sq)^-1 phi) are cached from
// phi and sigma_sq by training and reading; set leaves them as they were.
// Queries on a model whose cached terms do not fit it are reported.
class VProbModelFactorAnalyser
{
public:
    VProbModelFactorAnalyser() = default;

    // The three must have the same rows; then set_mean, set_phi and
    // set_sigma_sq, stopping at the first refusal (each reported).
    bool set(const VArray& mean_in, const VArray& phi_in, const VArray& sigma_sq_in);
    // A column.
    bool set_mean(const VArray& mean_in);
    // A portrait matrix (more rows than columns).
    bool set_phi(const VArray& phi_in);
    // A column.
    bool set_sigma_sq(const VArray& sigma_sq_in);

    // Expectation-maximisation from a random start (the thread's generator):
    // at least four iterations when max_iterations allows, then until the
    // likelihood gains less than 1e-5. False (reported, model unchanged)
    // unless K < D.
    bool train(const VArray& data, int k, int max_iterations);
    // Probabilistic PCA in closed form. False (reported, model unchanged)
    // unless K is below D and below the number of samples' eigenvalues.
    bool train(const VArray& data, int k);

    // K x N posterior means of the factors.
    VArray inq_hidden(const VArray& data) const;
    // D x N: phi factors + mean.
    VArray inq_observed(const VArray& factors) const;
    VArray reconstruct(const VArray& data) const;
    // log N(x; mean, phi phi^T + diag(sigma_sq)); -1e30 (reported) for a
    // column of the wrong size.
    double inq_one_log_prob(const VArray& x) const;
    // 1 x N.
    VArray inq_log_prob(const VArray& data) const;
    double inq_total_log_prob(const VArray& data) const;
    // D x 1 gradient of the log density at x.
    VArray inq_gradient_log_prob(const VArray& x) const;
    // A draw with noise, and one without.
    VArray inq_sample() const;
    VArray inq_sample_noiseless() const;
    // x with the entries flagged (non-zero) in missing replaced by their
    // conditional mean given the others.
    VArray predict_missing_data(const VArray& x, const VArray& missing) const;

    // mean, phi, log_det, sigma_sq, log_det again, posterior_covariance,
    // inverse_noise, scaled_loadings. Reading checks that the arrays agree in
    // shape and changes nothing otherwise (reported, false). An unopenable
    // file throws VException.
    bool save(const VString& file_name) const;
    bool load(const VString& file_name);
    bool write_binary(VFile& file) const;
    bool read_binary(VFile& file);

    VArray mean;
    VArray phi;
    VArray sigma_sq;
    double log_det = 1.0;
    VArray posterior_covariance;
    VArray inverse_noise;
    VArray scaled_loadings;

private:
    void compute_cached_terms();
    // The cached terms agree in shape with phi and mean.
    bool cached_terms_fit() const;
    // Reported under name when x does not have D rows.
    bool has_model_rows(const VArray& x, const char* name) const;
};

} // namespace OrvixVisionLib
