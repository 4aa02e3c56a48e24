#pragma once

// The open spline fit with offsets written out as one dense system, as a reference for the
// fits that solve it another way.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <vector>

// The equations in the order below, the tolerance 1e-10 on every diagonal place, solved by
// the dense LU: 4 (N - 1) coefficients (a, b, c, d of each segment), or the empty array
// when the dense LU finds the system singular.
inline OrvixVisionLib::VArray dense_open_with_offsets(const std::vector<double>& q, const std::vector<double>& t)
{
    const int count = static_cast<int>(q.size());
    const int n = count - 1;
    OrvixVisionLib::VArray m(4 * n, 4 * n), rhs(4 * n, 1);
    for (int k = 0; k < n; ++k) { // values inside the segments
        const double u = t[static_cast<std::size_t>(k)];
        m(k, 4 * k) += u * u * u;
        m(k, 4 * k + 1) += u * u;
        m(k, 4 * k + 2) += u;
        m(k, 4 * k + 3) += 1;
        rhs(k) = q[static_cast<std::size_t>(k)];
    }
    for (int j = 0; j < 4; ++j) // the last value at the end
        m(n, 4 * (n - 1) + j) += 1;
    rhs(n) = q[static_cast<std::size_t>(n)];
    for (int k = 0; k + 1 < n; ++k) { // joins of value, slope and curvature
        for (int j = 0; j < 4; ++j)
            m(count + k, 4 * k + j) += 1;
        m(count + k, 4 * k + 7) -= 1;
        m(2 * count - 2 + k, 4 * k) += 3;
        m(2 * count - 2 + k, 4 * k + 1) += 2;
        m(2 * count - 2 + k, 4 * k + 2) += 1;
        m(2 * count - 2 + k, 4 * k + 6) -= 1;
        m(3 * count - 4 + k, 4 * k) += 6;
        m(3 * count - 4 + k, 4 * k + 1) += 2;
        m(3 * count - 4 + k, 4 * k + 5) -= 2;
    }
    m(4 * n - 2, 1) += 2; // natural ends
    m(4 * n - 1, 4 * (n - 1)) += 6;
    m(4 * n - 1, 4 * (n - 1) + 1) += 2;
    for (int i = 0; i < 4 * n; ++i)
        m(i, i) += 1e-10;
    return OrvixVisionLib::VArray::solve_least_squares(m, rhs);
}

