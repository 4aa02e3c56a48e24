#pragma once

namespace OrvixVisionLib {

// A = U W V^T for the m x n matrix a in row order: u (m x n) and v (n x n)
// in row order, w the n singular values in the order the diagonalisation
// leaves them. It runs the utility library's decomposition (ZMatrix::svd);
// a matrix holding a value that is not finite gives NaN outputs.
void svd(const double* a, int m, int n, double* u, double* w, double* v);

} // namespace OrvixVisionLib
