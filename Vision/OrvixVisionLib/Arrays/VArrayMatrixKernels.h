#pragma once

#include <memory>

namespace OrvixVisionLib {

class VArrayBase;
class VArrayMatrixBase;

// The element loops behind the matrix operations of VArrayMatrixBase, for
// matrices of floats ('f') and doubles ('d'). Each kernel reads the type
// letters of its arrays and runs the instance for that combination; arrays
// of other types are left alone. The kernels check nothing: the matrix
// operations test the shapes first. Matrices are [cols, rows, layers] with
// element (r, c, l) at c + cols * (r + rows * l); a vector is read from the
// start of its buffer, element i belonging to row i.
//
// Precision: a kernel that changes a matrix in place computes in the
// matrix's precision (the vector converted to it first); a kernel that
// writes a result computes in the precision of its source and converts each
// value to the result's type; means and variances accumulate in double.
class VArrayMatrixKernels
{
public:
    // m(r, c) += v[r], *= v[r], -= v[r] over the first layer.
    static void add_vector_to_rows(VArrayBase& matrix, const VArrayBase& vector);
    static void multiply_rows_by_vector(VArrayBase& matrix, const VArrayBase& vector);
    static void subtract_vector_from_rows(VArrayBase& matrix, const VArrayBase& vector);
    // m(r, c) = (m(r, c) - mean[r]) / spread[r] over the first layer.
    static void standardise_rows(VArrayBase& matrix, const VArrayBase& mean, const VArrayBase& spread);
    // result takes the source's shape (resize_to_match); result(r, c) =
    // source(r, c) - v[r] over the first layer, v read in the source's type.
    // Further layers of the result are set to 0.
    static void subtract_vector_from_rows_into(const VArrayBase& source, const VArrayBase& vector,
                                               VArrayBase& result);
    // The same with (source(r, c) - mean[r]) / spread[r]; mean and spread
    // share one type, read as such.
    static void standardise_rows_into(const VArrayBase& source, const VArrayBase& mean, const VArrayBase& spread,
                                      VArrayBase& result);
    // result = the means along dim (0: 1 x cols x layers, 1: rows x 1 x
    // layers, 2: rows x cols x 1), each sum in double times 1 / n. Any other
    // dim does nothing.
    static void mean_along_dim(const VArrayBase& source, int dim, VArrayBase& result);
    // result = the population variances along dim about the given means (the
    // result of mean_along_dim for the same dim).
    static void variance_along_dim(const VArrayBase& source, const VArrayBase& mean, int dim, VArrayBase& result);
    // result = cols x rows x layers with every layer transposed.
    static void transpose_into(const VArrayBase& source, VArrayBase& result);
    // m[i] /= other[i] over the matrix's elements.
    static void divide_elements(VArrayBase& matrix, const VArrayBase& other);
    // m[i] = 1 / (e^-m[i] + 1) in the element's precision.
    static void logistic_in_place(VArrayBase& matrix);
    // The n x n row-major block replaced by its inverse: closed forms for n =
    // 2 and 3, LU decomposition with partial pivoting otherwise. A singular
    // block gives infinite or NaN entries.
    static void invert_small_matrix(float* block, int n);
    static void invert_small_matrix(double* block, int n);
    // Every element replaced by round_up, round_down or round_to_int of it
    // (halves away from zero), kept as an integral value.
    static void round_up_elements(VArrayBase& matrix);
    static void round_down_elements(VArrayBase& matrix);
    static void round_elements(VArrayBase& matrix);
    // A new zero-filled VArray ('d') or VArrayF ('f'); null for another letter.
    static std::unique_ptr<VArrayMatrixBase> new_matrix(char type, int rows, int cols, int layers);
};

} // namespace OrvixVisionLib
