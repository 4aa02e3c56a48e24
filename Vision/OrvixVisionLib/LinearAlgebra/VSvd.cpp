/*
 * Passes a row-order matrix to ZMatrix::svd and copies the factors into buffers the caller owns
 * and sizes.
 */
#include "Vision/OrvixVisionLib/LinearAlgebra/VSvd.h"

#include "Utility/Maths/ZMatrix.h"

#include <algorithm>

namespace OrvixVisionLib {

void svd(const double* a, int m, int n, double* u, double* w, double* v)
{
    // An empty matrix leaves u, w and v untouched.
    if (m <= 0 || n <= 0)
        return;
    const ZMatrix matrix(m, n, a);
    ZMatrix left, values, right;
    matrix.svd(left, values, right);
    std::copy(left.data(), left.data() + static_cast<long>(m) * n, u);
    std::copy(right.data(), right.data() + static_cast<long>(n) * n, v);
    // The singular values come back on a matrix diagonal.
    for (int j = 0; j < n; ++j)
        w[j] = values(j, j);
}

} // namespace OrvixVisionLib
