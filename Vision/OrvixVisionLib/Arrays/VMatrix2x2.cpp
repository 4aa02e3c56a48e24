#include "Vision/OrvixVisionLib/Arrays/VMatrix2x2.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/MatrixFunctions>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Two by two at most, held in place: Eigen runs the same algorithms as for VArray's
// row-major matrices (the sizes are run-time sizes for both) without a heap allocation.
using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor, 2, 2>;

bool all_finite(const double* m)
{
    return std::isfinite(m[0]) && std::isfinite(m[1]) && std::isfinite(m[2]) && std::isfinite(m[3]);
}

} // namespace

bool matrix_exp_2x2(double* m)
{
    if (!all_finite(m))
        return false;
    const SmallMatrix e = Eigen::Map<const SmallMatrix>(m, 2, 2).exp();
    std::copy(e.data(), e.data() + 4, m);
    return true;
}

bool matrix_log_2x2(double* m)
{
    if (!all_finite(m))
        return false;
    const double d0 = m[0] - 1, d1 = m[1], d2 = m[2], d3 = m[3] - 1;
    if (d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3 < 0.16) {
        // VArray::inq_matrix_log_series(5) for two by two, operation for operation.
        const double x[4] = {m[0] - 1.0, m[1] - 0.0, m[2] - 0.0, m[3] - 1.0};
        double result[4] = {x[0], x[1], x[2], x[3]};
        double term[4] = {x[0], x[1], x[2], x[3]};
        for (int k = 1; k <= 5; ++k) {
            const double t[4] = {term[0] * x[0] + term[1] * x[2], term[0] * x[1] + term[1] * x[3],
                                 term[2] * x[0] + term[3] * x[2], term[2] * x[1] + term[3] * x[3]};
            const double c = (k % 2 == 1 ? -1.0 : 1.0) / (k + 1);
            for (int i = 0; i < 4; ++i) {
                term[i] = t[i];
                result[i] += c * term[i];
            }
        }
        std::copy(result, result + 4, m);
        return true;
    }
    const SmallMatrix l = Eigen::Map<const SmallMatrix>(m, 2, 2).log();
    std::copy(l.data(), l.data() + 4, m);
    return true;
}

} // namespace OrvixVisionLib
