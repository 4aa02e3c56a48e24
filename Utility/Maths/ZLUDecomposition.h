#pragma once

#include <cstdint>

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZMatrix.h"

class ZVector;

// LU decomposition with scaled partial pivoting (Crout's method with implicit pivoting):
// P A = L U for a square matrix A, held in one matrix (the unit-lower factor L below the
// diagonal, its ones not stored, and U on and above it). It solves linear systems and
// gives the inverse and the determinant.
//
// Each row is weighed by the reciprocal of its largest absolute element, and the pivot of
// a column is the candidate with the largest weighed magnitude (the last one among equal
// candidates). A pivot that is exactly 0 is replaced by 1e-20 so that the decomposition
// always completes; the matrix is then singular. It is singular too when it is singular
// up to rounding: when the estimated reciprocal condition (1-norm) of the row-equilibrated
// matrix, the scaling the pivoting uses, is not above n x machine epsilon. A singular
// decomposition refuses to solve and to invert instead of giving huge values.
//
// A matrix that is not square is a program error and gives an empty, singular decomposition.
class ZLUDecomposition
{
public:
    explicit ZLUDecomposition(const ZMatrix& a);
    ~ZLUDecomposition();

    // x with A x = b; empty when the decomposition is singular or b does not hold n values.
    ZVector solve(const ZVector& b) const;
    // parity x product of the pivots, with its sign; 0 when a pivot was exactly 0.
    double inq_determinant() const;
    // out := A^-1 (n x n, column i solving for the i-th unit vector). False, with out
    // unchanged, when the decomposition is singular.
    bool inq_inverse(ZMatrix& out) const;

    bool is_singular() const { return singular; }
    // Estimated reciprocal 1-norm condition of the row-equilibrated matrix (0 when a pivot
    // was exactly 0 or the matrix is not square).
    double inq_reciprocal_condition() const { return reciprocal_condition; }
    int inq_size() const { return lu.inq_rows(); }
    // The factors of the row-permuted matrix.
    const ZMatrix& inq_lu() const { return lu; }
    // Entry k: the row exchanged with row k at step k.
    const ZIntVector& inq_permutation() const { return permutation; }
    // +1 or -1, the sign of the permutation.
    int inq_parity() const { return parity; }

private:
    // Solves in place on x (n values) by forward and back substitution.
    void substitute(double* x) const;
    // Solves A^T y = x in place.
    void substitute_transposed(double* x) const;

    ZMatrix lu;
    ZIntVector permutation;
    int32_t parity = 1;
    double reciprocal_condition = 0.0;
    bool singular = false;
    bool zero_pivot = false;
};
