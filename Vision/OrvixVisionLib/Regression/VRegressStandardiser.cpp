#include "Vision/OrvixVisionLib/Regression/VRegressStandardiser.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <cmath>
#include <limits>

namespace OrvixVisionLib {

void VRegressStandardiser::standardise_rows(const VArray& data, VArray& means, VArray& scales, VArray& out)
{
    const int rows = data.inq_no_rows();
    const int cols = data.inq_no_cols();
    means = VArray(rows, 1);
    scales = VArray(rows, 1);
    out = VArray(rows, cols);
    for (int r = 0; r < rows; ++r) {
        double mean = 0.0;
        for (int j = 0; j < cols; ++j)
            mean += data(r, j);
        mean /= cols;
        double spread = 0.0;
        for (int j = 0; j < cols; ++j)
            spread += (data(r, j) - mean) * (data(r, j) - mean);
        spread = std::sqrt(spread / cols);
        if (!(spread > 0.0))
            spread = 1.0;
        means(r) = mean;
        scales(r) = spread;
        for (int j = 0; j < cols; ++j)
            out(r, j) = (data(r, j) - mean) / spread;
    }
}

bool VRegressStandardiser::has_shape(const VArray& array, int rows, int cols)
{
    return array.inq_no_rows() == rows && array.inq_no_cols() == cols &&
           array.inq_no_elements() == static_cast<long long>(rows) * cols;
}

bool VRegressStandardiser::all_positive(const VArray& array)
{
    for (int i = 0; i < array.inq_no_elements(); ++i)
        if (!(array(i) > 0.0))
            return false;
    return true;
}

uint32_t VRegressStandardiser::to_count(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

} // namespace OrvixVisionLib
