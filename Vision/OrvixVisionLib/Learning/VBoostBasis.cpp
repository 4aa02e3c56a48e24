/*
 * Stateless arithmetic for boosted models. A caller checks the bank with is_valid_rbf_bank, lays
 * out its centres and evaluates them one at a time; the row statistics supply means and spreads
 * for scaling samples.
 */
#include "Vision/OrvixVisionLib/Learning/VBoostBasis.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <cmath>

namespace OrvixVisionLib {

bool VBoostBasis::is_valid_rbf_bank(unsigned int n_rbf, double range, double width)
{
    return n_rbf >= min_rbf && n_rbf <= max_rbf && std::isfinite(range) && range > 0.0 && std::isfinite(width) &&
           width > 0.0;
}

std::vector<double> VBoostBasis::rbf_centres(unsigned int n_rbf, double range)
{
    std::vector<double> centres;
    // Also keeps n_rbf - 1 from being 0 or wrapping around below.
    if (n_rbf < min_rbf)
        return centres;
    centres.resize(n_rbf);
    // Both ends are included: 5 centres over a range of 2 are spaced 1 apart, at -2, -1, 0, 1 and
    // 2.
    const double spacing = 2.0 * range / (n_rbf - 1);
    for (unsigned int r = 0; r < n_rbf; ++r)
        centres[r] = r * spacing - range;
    return centres;
}

// Gives 1 at the centre and about 0.61 one width away. The width must not be 0, which
// is_valid_rbf_bank ensures.
double VBoostBasis::rbf_value(double z, double centre, double width)
{
    const double u = z - centre;
    return std::exp(-0.5 * u * u / (width * width));
}

void VBoostBasis::row_statistics(const VArray& data, std::vector<double>& means, std::vector<double>& sigmas)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    means.assign(static_cast<std::size_t>(d), 0.0);
    sigmas.assign(static_cast<std::size_t>(d), 0.0);
    if (n == 0)
        return;
    for (int j = 0; j < d; ++j) {
        const double* row = data.inq_data_ptr() + static_cast<std::size_t>(j) * n;
        double sum = 0.0;
        // Tracked by exact comparison, since a tiny non-zero sigma would slip past the factor ==
        // 0.0 test in VBoostSampleSet::coordinate.
        bool constant = true;
        for (int i = 0; i < n; ++i) {
            sum += row[i];
            constant = constant && row[i] == row[0];
        }
        const double mean = sum / n;
        double variance = 0.0;
        for (int i = 0; i < n; ++i)
            variance += (row[i] - mean) * (row[i] - mean);
        means[static_cast<std::size_t>(j)] = mean;
        // A constant row has no spread at all, even where the rounded mean
        // differs from its value in the last bit.
        sigmas[static_cast<std::size_t>(j)] = constant ? 0.0 : std::sqrt(variance / n);
    }
}

// For a very negative a the exponential overflows to infinity and the result is 0, not NaN.
double VBoostBasis::logistic(double a)
{
    return 1.0 / (1.0 + std::exp(-a));
}

} // namespace OrvixVisionLib
