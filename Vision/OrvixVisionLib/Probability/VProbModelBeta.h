#pragma once

namespace OrvixVisionLib {

// The beta distribution on (0, 1) with its log normaliser
// log Gamma(alpha + beta) - log Gamma(alpha) - log Gamma(beta), kept up to
// date by set.
class VProbModelBeta
{
public:
    VProbModelBeta() = default;
    VProbModelBeta(double alpha_in, double beta_in) { set(alpha_in, beta_in); }

    void set(double alpha_in, double beta_in);
    double inq_alpha() const { return alpha; }
    double inq_beta() const { return beta; }
    double inq_log_norm() const { return log_norm; }

    // (alpha - 1) log x + (beta - 1) log(1 - x) + log_norm, for x in (0, 1).
    double inq_log_prob(double x) const;
    // X / (X + Y) of gamma draws X ~ (alpha, 1) and Y ~ (beta, 1), drawn
    // again while both are below 1e-8.
    double inq_sample() const;

private:
    double alpha = 0.0;
    double beta = 0.0;
    double log_norm = 0.0;
};

} // namespace OrvixVisionLib
