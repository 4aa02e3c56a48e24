#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelBase.h"

namespace OrvixVisionLib {

class VFile;

// A Gaussian over D dimensions whose covariance is a diagonal part plus a
// rank-K part, Sigma = diag(1 / d) + W^T diag(1 / lambda) W, so that its
// inverse (Sherman-Morrison-Woodbury) and determinant come from a K x K
// matrix. Shapes: mean and d D x 1, W K x D, lambda K x 1. The cached G =
// (diag(lambda) + W diag(d) W^T)^-1 (K x K), F = diag(d) W^T (D x K) and the
// log-determinant always belong to the current d, W and lambda. The setters
// do not check shapes.
class VProbModelMVarGaussSMW : public VProbModelBase
{
public:
    VProbModelMVarGaussSMW() = default;
    VProbModelMVarGaussSMW(const VArray& mean_in, const VArray& d_in, const VArray& w_in, const VArray& lambda_in);

    bool set(const VArray& mean_in, const VArray& d_in, const VArray& w_in, const VArray& lambda_in);
    // d, W and lambda with the mean unchanged.
    bool set(const VArray& d_in, const VArray& w_in, const VArray& lambda_in);
    // The mean alone (nothing is recomputed).
    bool set(const VArray& mean_in);

    const VArray& inq_mean() const { return mean; }
    const VArray& inq_d() const { return d; }
    const VArray& inq_w() const { return w; }
    const VArray& inq_lambda() const { return lambda; }
    double inq_log_det() const { return log_det; }

    // The D x D covariance and its inverse, formed in full.
    VArray inq_covariance() const;
    double inq_covariance(int row, int column) const;
    VArray inq_inverse_covariance() const;

    // Log densities without forming a D x D matrix.
    double inq_one_log_prob(const VArray& x) const;
    VArray inq_log_prob(const VArray& data) const;
    double inq_total_log_prob(const VArray& data) const;

    // mean, d, W, lambda, G, the log-determinant (a double) and F. Read
    // answers the conjunction of the element reads and refuses (reported,
    // model unchanged) arrays whose shapes do not belong together.
    bool Write(VFile& file) const;
    bool Read(VFile& file);

private:
    // G, F and the log-determinant from d, W and lambda.
    void update();

    VArray mean;
    VArray d;
    VArray w;
    VArray lambda;
    VArray g;
    double log_det = 0.0;
    VArray f;
};

} // namespace OrvixVisionLib
