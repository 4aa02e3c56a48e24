#pragma once

#include <cstdint>
#include <memory>

#include "Utility/KeyValue/ZObject.h"

class ZDoublePoint;
class ZKVD;
class ZObjectWriter;
class ZShortMatrixMN;
class ZStatusPanel;
class ZVector;

// The library's dense matrix of doubles: rows x columns elements, row-major and contiguous
// (element (i, j) at i * columns + j). A value type with deep copies; moving leaves the
// source empty (0 x 0, no array). An empty matrix has 0 rows, 0 columns and no array.
//
// It is a ZObject registered as "ZMatrix": to_kvd writes "nr" and "nc" (integers) and
// "data" (rows x columns floats, row-major), and the dictionary constructor reads them
// back, throwing ZKVDException for a missing or malformed entry.
//
// Shapes and indices handed to the operations are the caller's duty. The whole-matrix and
// row/column operations nevertheless test them (a few comparisons per call): a mismatch is
// a program-error report, after which the operation leaves its target unchanged or returns
// an empty result. Element access through operator() is not tested.
//
// The products open OpenMP parallel regions above the sizes given at each of them; they
// may be called from worker threads. One matrix must not be changed on two threads at
// once; concurrent reads are safe.
class ZMatrix : public ZObject
{
public:
    // Contents of the square constructor.
    enum InitKind : int32_t { INIT_IDENTITY = 0, INIT_ZERO = 1 };

    ZMatrix() = default;
    ZMatrix(int rows, int columns);                           // all 0
    ZMatrix(int rows, int columns, const double* values);     // rows x columns values, row-major
    // n x n: the identity, or zeros (any other kind gives zeros too).
    ZMatrix(int n, InitKind kind);
    // One column holding the vector's values.
    explicit ZMatrix(const ZVector& v);
    // From the key-value form; throws ZKVDException for a missing, mistyped or wrongly
    // counted entry and for a negative or oversized shape.
    explicit ZMatrix(const ZKVD& dictionary);
    ZMatrix(const ZMatrix& other);
    ZMatrix(ZMatrix&& other) noexcept;
    ZMatrix& operator=(const ZMatrix& other);
    ZMatrix& operator=(ZMatrix&& other) noexcept;
    ~ZMatrix() override;

    // "ZMatrix".
    const char* class_name() const override;
    // Files the class under "ZMatrix" in the class registry (register_utility_classes
    // calls it at start-up); calling it again does nothing.
    static void register_class();
    // A new dictionary with "nr", "nc" and "data"; the writer is not used.
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;

    int inq_rows() const { return rows; }
    int inq_columns() const { return columns; }
    bool is_square() const { return rows == columns; }
    double& operator()(int i, int j) { return elements[size_t(i) * size_t(columns) + size_t(j)]; }
    double operator()(int i, int j) const { return elements[size_t(i) * size_t(columns) + size_t(j)]; }
    // The first element of the row-major array (null for an empty matrix).
    double* data() { return elements.get(); }
    const double* data() const { return elements.get(); }

    // ---- shape, access and editing ----

    // Sets the shape and every element to 0; the array is only replaced when the new
    // element count exceeds the current one, so it may stay larger after shrinking.
    void resize(int rows, int columns);
    // Reallocates the array to exactly rows x columns, keeping the values.
    void shrink_to_fit();
    void fill(double value);
    void clear() { fill(0.0); }
    // Zeros, then 1 on the leading diagonal (min(rows, columns) entries).
    void set_identity();
    double inq_sum() const;
    // Row i (columns values) or column j (rows values); empty for an index out of range.
    ZVector inq_row(int i) const;
    ZVector inq_column(int j) const;
    // Copies the vector (at least columns, or rows, values) into row i or column j.
    void set_row(int i, const ZVector& v);
    void set_column(int j, const ZVector& v);
    void copy_row(int from, int to);
    // One more row before row i (0 .. rows) holding the first columns values of v.
    void insert_row(int i, const ZVector& v);
    // One more column before column j (0 .. columns); row r takes v[r].
    void insert_column(int j, const ZVector& v);
    // [this; m] (equal column counts; an empty matrix takes m's columns).
    void append_rows(const ZMatrix& m);
    // [this, m] (equal row counts; an empty matrix takes m's rows).
    void append_columns(const ZMatrix& m);
    // Removes rows (columns) first .. first + count - 1 in place; the array is not shrunk.
    void remove_rows(int first, int count);
    void remove_columns(int first, int count);
    // Copies m into the rectangle whose top-left element is (row, column).
    void set_block(const ZMatrix& m, int row, int column);
    // The n blocks along the diagonal of a zero matrix of (sum of rows) x (sum of columns).
    void set_block_diagonal(const ZMatrix* blocks, int n);
    // (m00 x + m01 y, m10 x + m11 y) from the leading 2 x 2 block.
    ZDoublePoint transform_2d(const ZDoublePoint& p) const;

    // ---- arithmetic ----

    // Element-wise over this matrix's elements; the other matrix has the same shape.
    ZMatrix& operator+=(const ZMatrix& b);
    ZMatrix& operator-=(const ZMatrix& b);
    void multiply_elements(const ZMatrix& b);
    void divide_elements(const ZMatrix& b);
    ZMatrix& operator*=(double x);
    ZMatrix operator+(const ZMatrix& b) const;
    ZMatrix operator-(const ZMatrix& b) const;
    ZMatrix operator*(double x) const;
    ZMatrix operator-() const;

    // this x b (b.rows == columns). Every element is summed over k in increasing order,
    // so the serial and the parallel path give the same bits. Parallel over row bands
    // when this matrix has more than 32 rows and more than 2 columns.
    ZMatrix operator*(const ZMatrix& b) const;
    ZMatrix& operator*=(const ZMatrix& b);
    // this x b with both factors and the sums in single precision when
    // columns + 8 rows > 300 (parallel over row bands), else operator*.
    ZMatrix multiply_float(const ZMatrix& b) const;
    // this x v (v.count == columns).
    ZVector multiply(const ZVector& v) const;
    // out := this x v (out is resized to rows).
    void multiply_into(const ZVector& v, ZVector& out) const;
    // this x v summed over the columns whose v entry is neither 0 nor NaN, in column
    // order; parallel over row bands.
    ZVector multiply_parallel(const ZVector& v) const;
    // this x b^T (b.columns == columns): rows x b.rows.
    ZMatrix right_multiply_transposed(const ZMatrix& b) const;
    // b^T x this (b.rows == rows): b.columns x columns. Parallel over result rows when b has
    // more than 16 columns and this matrix more than 4 rows.
    ZMatrix left_multiply_transposed(const ZMatrix& b) const;
    // this x this^T and this^T x this, computed once per lower-triangle element and
    // mirrored, so exactly symmetric.
    ZMatrix times_own_transpose() const;
    ZMatrix own_transpose_times() const;
    ZMatrix inq_transpose() const;
    void transpose();

    // ---- inverses and decompositions ----

    // result := this^-1 through the LU decomposition with scaled partial pivoting. False,
    // with result unchanged, for a matrix that is not square or is singular (a pivot that
    // vanishes relative to its row, see ZLUDecomposition::is_singular).
    bool inq_inverse(ZMatrix& result) const;
    // The same in place; the matrix is unchanged on failure.
    bool invert();
    // Moore-Penrose inverse (columns x rows): the inverse of a square matrix, else through
    // the normal equations, (A^T A)^-1 A^T with more rows than columns and A^T (A A^T)^-1
    // otherwise. False, with result unchanged, when the matrix is singular or rank
    // deficient (the Cholesky factor of the normal matrix fails, or one of its pivots
    // vanishes relative to its diagonal element). A panel that asks to cancel makes it
    // return true with result unchanged.
    bool inq_pseudo_inverse(ZMatrix& result, ZStatusPanel* panel = nullptr) const;
    bool pseudo_invert();
    // count x rows: row i is column i divided by its squared length, or zeros when that is
    // not above 1e-10 times the squared length of column 0. A negative count takes every
    // column; a count above the column count is a program error and is cut to it.
    void inq_orthogonal_pseudo_inverse(ZMatrix& result, int count = -1) const;
    void inq_orthogonal_pseudo_inverse(int count, ZMatrix& result) const;
    // Eigenvalues (descending) and unit eigenvectors (in columns, same order) of a
    // symmetric matrix, from its lower triangle. An empty matrix leaves both outputs
    // untouched, as does a cancellation through the panel; a matrix that is not square is a
    // program error. Throws ZException ("ZMATH", 3) when an eigenvalue does not converge.
    void eigen(ZMatrix& vectors, ZVector& values, ZStatusPanel* panel = nullptr) const;
    // Classical Gram-Schmidt over the columns; a column that depends on the earlier ones
    // comes out non-finite (divided by a zero length).
    ZMatrix inq_orthonormal_columns() const;
    // The real values of a 16-bit fixed-point matrix: each element times 2^-shift.
    void set_from_short(const ZShortMatrixMN& s, int shift);
    // Singular value decomposition A = U W V^T of this m x n matrix: u becomes m x n, v
    // n x n, and the n singular values (not negative) go on the diagonal of w, which keeps
    // its shape and other elements when it has at least n rows and columns and otherwise
    // becomes an n x n zero matrix first. Column j of u and of v and w(j, j) form one
    // triple; the triples stay in the order the Golub-Reinsch diagonalisation leaves
    // them (not sorted). With fewer rows than columns n - m of the values are 0. False,
    // with every output element NaN, when the matrix holds a value that is not finite.
    bool svd(ZMatrix& u, ZMatrix& w, ZMatrix& v) const;

private:
    // Makes the array hold exactly n elements when it holds fewer (or n is 0 and it must
    // shrink); values are not kept.
    void reserve_elements(int64_t n);

    int32_t rows = 0;
    int32_t columns = 0;
    int32_t capacity = 0;                          // elements the array holds
    std::unique_ptr<double[]> elements;
};

ZMatrix operator*(double x, const ZMatrix& m);
