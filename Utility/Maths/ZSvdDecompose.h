#pragma once

// sqrt(a^2 + b^2) without overflow or destructive underflow on the way.
double hypotenuse(double a, double b);

// The Golub-Reinsch singular value decomposition on working storage: a holds the m x n
// matrix column by column (column c at a + c * m) and is replaced by U (m x n); w
// receives the n singular values (not negative, in the order the diagonalisation leaves
// them, not sorted) and v the n x n matrix V, column by column, so that A = U W V^T. A
// value that does not converge within 30 sweeps is left as the sweeps leave it. Nothing
// is done for m or n below 1.
void svd_decompose(double* a, int m, int n, double* w, double* v);
