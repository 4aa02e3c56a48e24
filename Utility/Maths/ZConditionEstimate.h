#pragma once

#include <functional>

// An estimate of the 1-norm of the inverse of an n x n matrix B, from a few solves with B
// and with its transpose (Hager's method as refined by Higham, the estimator behind
// LAPACK's condition numbers). Each function overwrites its n values x with B^-1 x or
// B^-T x. The estimate is a lower bound, in practice within a small factor of the true
// norm; it takes at most about ten solves.
//
// The decompositions use it to judge whether a matrix is singular up to rounding: its
// reciprocal condition 1 / (|B|_1 |B^-1|_1) is then at the level of machine epsilon.
double estimate_inverse_norm1(int n, const std::function<void(double*)>& solve,
                              const std::function<void(double*)>& solve_transposed);
