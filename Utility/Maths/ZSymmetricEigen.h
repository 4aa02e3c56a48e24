#pragma once

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

// Eigenvalues and eigenvectors of a real symmetric matrix: Householder reduction to
// tridiagonal form (tred2), then QL iterations with implicit shifts (tqli). Only the lower
// triangle of the matrix is read; the matrix itself is not changed.
//
// decompose does the reduction and keeps what the iterations need; the solve operations
// iterate on copies, so one reduction can be solved more than once. The eigenvalues come
// out in no particular order (argsort_descending orders them).
class ZSymmetricEigen
{
public:
    ZSymmetricEigen() = default;
    // Reduces with eigenvectors.
    explicit ZSymmetricEigen(const ZMatrix& a);

    // Reduces again, keeping what eigenvectors need, or only what eigenvalues need. A matrix
    // that is not square is a program error and leaves an empty reduction.
    void decompose(const ZMatrix& a);
    void decompose_values(const ZMatrix& a);

    // values[k] is an eigenvalue and column k of vectors (n x n) its unit eigenvector. Needs
    // a reduction made with eigenvectors (otherwise a program error, outputs unchanged).
    // Throws ZException ("ZMATH", 3) when an eigenvalue has not converged after 50
    // iterations; the outputs then hold intermediate values.
    void solve(ZMatrix& vectors, ZVector& values) const;
    // The eigenvalues only; the same failure.
    void solve_values(ZVector& values) const;

    bool inq_with_vectors() const { return with_vectors; }
    // The tridiagonal form: its diagonal and its sub-diagonal (element i couples rows i - 1
    // and i; element 0 is 0).
    const ZVector& inq_diagonal() const { return diagonal; }
    const ZVector& inq_off_diagonal() const { return off_diagonal; }

private:
    void reduce(const ZMatrix& a, bool vectors);
    // QL iterations on d and the sub-diagonal e, turning the columns of z when it is not null.
    static void iterate(ZVector& d, ZVector& e, ZMatrix* z);

    bool with_vectors = false;
    // The orthogonal matrix of the reflections (with vectors), or the worked-over input.
    ZMatrix q;
    ZVector diagonal;
    ZVector off_diagonal;
};

// The indices 0 .. n - 1 ordered so that the values they point to fall. Values that are
// not numbers come last; the order among equal values is that of their indices.
ZIntVector argsort_descending(const ZVector& values);
