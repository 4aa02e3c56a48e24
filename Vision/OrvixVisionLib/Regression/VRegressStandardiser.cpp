/*
 * Scales each row of a matrix to zero mean and unit spread for a fit, and checks array shapes,
 * signs and counts.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressStandardiser.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VBoostBasis.h"

#include <limits>
#include <vector>

namespace OrvixVisionLib {

// out must be a different array from data, because it is replaced before data is read. The row 2,
// 4, 6 has mean 4 and spread 1.633 and becomes -1.225, 0, 1.225.
void VRegressStandardiser::standardise_rows(const VArray& data, VArray& means, VArray& scales, VArray& out)
{
    const int rows = data.inq_no_rows();
    const int cols = data.inq_no_cols();
    // The same statistics as the boosted classifiers' standardisation.
    std::vector<double> row_means;
    std::vector<double> row_sigmas;
    VBoostBasis::row_statistics(data, row_means, row_sigmas);
    means = VArray(rows, 1);
    scales = VArray(rows, 1);
    out = VArray(rows, cols);
    for (int r = 0; r < rows; ++r) {
        const double mean = row_means[static_cast<std::size_t>(r)];
        const double sigma = row_sigmas[static_cast<std::size_t>(r)];
        const double spread = sigma > 0.0 ? sigma : 1.0;
        means(r) = mean;
        scales(r) = spread;
        for (int j = 0; j < cols; ++j)
            out(r, j) = (data(r, j) - mean) / spread;
    }
}

// The product is formed in long long, so large dimensions do not overflow int.
bool VRegressStandardiser::has_shape(const VArray& array, int rows, int cols)
{
    return array.inq_no_rows() == rows && array.inq_no_cols() == cols &&
           array.inq_no_elements() == static_cast<long long>(rows) * cols;
}

bool VRegressStandardiser::all_positive(const VArray& array)
{
    // The negated test also refuses NaN; an empty array passes.
    for (int i = 0; i < array.inq_no_elements(); ++i)
        if (!(array(i) > 0.0))
            return false;
    return true;
}

// Both limits are tested before the cast, which is undefined outside the target range: 2.9 gives
// 2, NaN gives 0 and infinity the largest count.
uint32_t VRegressStandardiser::to_count(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

} // namespace OrvixVisionLib
