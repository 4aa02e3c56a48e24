#pragma once

#include "Utility/Maths/ZMatrix.h"

class ZVector;

// Cholesky factorisation A = L L^T of a square symmetric positive-definite matrix, with L
// lower triangular (zeros above the diagonal). Used to solve and invert normal equations
// and as a positive-definiteness test.
//
// Only the diagonal and the lower triangle of A are read. The factorisation fails when a
// pivot (the diagonal element minus the squares of the row so far) is not above 0, and
// when the matrix is singular up to rounding: when the estimated reciprocal condition
// (1-norm) of the matrix scaled to a unit diagonal is not above n x machine epsilon. A
// failed factorisation leaves a 0 x 0 factor, and solve and inq_inverse refuse to work
// until a factorisation succeeds.
class ZCholeskyDecomposition
{
public:
    ZCholeskyDecomposition() = default;

    // Factorises a; false (factor 0 x 0) when a is not square or not positive definite.
    bool decompose(const ZMatrix& a);
    // Solves A x = b into x; false, x unchanged, unless a factorisation has succeeded and
    // b and x both hold n values (x is not resized).
    bool solve(const ZVector& b, ZVector& x) const;
    // result := A^-1, n x n and exactly symmetric; false, result unchanged, unless a
    // factorisation has succeeded.
    bool inq_inverse(ZMatrix& result) const;

    // L (n x n), or 0 x 0 when no factorisation has succeeded.
    const ZMatrix& inq_factor() const { return factor; }
    bool is_decomposed() const { return decomposed; }
    // Estimated reciprocal 1-norm condition of the matrix scaled to a unit diagonal (0
    // when no factorisation has succeeded).
    double inq_reciprocal_condition() const { return reciprocal_condition; }

private:
    void fail();
    // Solves A x = b in place on n values.
    void substitute(double* x) const;

    ZMatrix factor;
    bool decomposed = false;
    double reciprocal_condition = 0.0;
};
