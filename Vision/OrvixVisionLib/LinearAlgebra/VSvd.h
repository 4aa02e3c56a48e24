#pragma once

namespace OrvixVisionLib {

// sqrt(a^2 + b^2) without overflow or underflow on the way.
double hypotenuse(double a, double b);

// The Golub-Reinsch singular value decomposition on working storage:
// a holds the m x n matrix column by column (column c at a + c * m) and is
// replaced by U; w receives the n singular values (not negative, not sorted)
// and v the n x n matrix V, column by column. A non-converging value is
// left as the 30 sweeps leave it; nothing is reported.
void svd_decompose(double* a, int m, int n, double* w, double* v);

// A = U W V^T for the m x n matrix a in row order: u (m x n) and v (n x n)
// in row order, w the n singular values in the order the diagonalisation
// leaves them. The matrix-class decompositions are built on this.
void svd(const double* a, int m, int n, double* u, double* w, double* v);

} // namespace OrvixVisionLib
