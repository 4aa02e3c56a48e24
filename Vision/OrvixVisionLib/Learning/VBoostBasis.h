#pragma once

#include <vector>

namespace OrvixVisionLib {

class VArray;

// Arithmetic shared by the stage-wise boosted models (the RBF-projection and
// arc-tangent classifiers and regressors): the fixed bank of Gaussian radial
// basis functions a projection is fed through, the per-dimension statistics
// that standardise the samples, and the logistic function.
class VBoostBasis
{
public:
    // The smallest and largest bank the models accept: fewer than two centres
    // have no spacing.
    static constexpr unsigned int min_rbf = 2;
    static constexpr unsigned int max_rbf = 10000;

    // Whether a bank of n_rbf centres over [-range, range] with this width
    // can be built: n_rbf in min_rbf ... max_rbf, range and width finite and
    // above 0.
    static bool is_valid_rbf_bank(unsigned int n_rbf, double range, double width);
    // c_r = r (2 range / (n_rbf - 1)) - range for r = 0 ... n_rbf - 1; empty
    // for fewer than two centres.
    static std::vector<double> rbf_centres(unsigned int n_rbf, double range);
    // exp(-0.5 (z - centre)^2 / width^2).
    static double rbf_value(double z, double centre, double width);

    // Per row of a d x n data set: the mean and the population standard
    // deviation (squared deviations divided by n) over the n columns; exactly
    // 0 for a row whose values are all equal.
    static void row_statistics(const VArray& data, std::vector<double>& means, std::vector<double>& sigmas);

    // 1 / (1 + exp(-a)).
    static double logistic(double a);
};

} // namespace OrvixVisionLib
