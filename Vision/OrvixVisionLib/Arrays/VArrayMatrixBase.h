#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include <memory>

namespace OrvixVisionLib {

// The abstract base of the two floating-point arrays, VArray (doubles, 'd')
// and VArrayF (floats, 'f'): the matrix layer they share. It adds no data.
//
// Row i of a matrix is the run of cols elements at i * cols. The row
// operations visit the rows of the first layer only and read a vector
// argument by linear index, element i belonging to row i whatever the
// vector's shape; a vector of fewer elements than there are rows is refused
// with a report and nothing changes. Values move between the element types
// by the ordinary conversions.
class VArrayMatrixBase : public VArrayBase
{
public:
    ~VArrayMatrixBase() override;

    // Every element of row i becomes x + v[i] (x * v[i]).
    virtual void add_to_rows(const VArrayMatrixBase& v);
    virtual void multiply_rows(const VArrayMatrixBase& v);
    // Transposes every layer in place. A single row or column only swaps its
    // first two extents; dims beyond the third are dropped.
    virtual void transpose();
    // Replaces a square two-dim matrix by its inverse (closed forms for 2 x 2
    // and 3 x 3, LU with partial pivoting otherwise; a single element by its
    // reciprocal). Other shapes are reported and answered false, the array
    // unchanged; so is a singular matrix (exactly, or up to rounding by the LU
    // decomposition's condition estimate) and one whose inverse would hold an
    // element that is not finite.
    virtual bool inverse();
    // The same routine, meant for symmetric positive-definite matrices.
    virtual bool inverse_sym_def();
    // Every element of row i becomes (x - m[i]) / s[i].
    virtual void standardise_rows(const VArrayMatrixBase& m, const VArrayMatrixBase& s);
    // Every element of row i becomes x - v[i].
    virtual void subtract_from_rows(const VArrayMatrixBase& v);
    virtual void sqrt() = 0;
    virtual void abs() = 0;
    // round_down, round_up and round_to_int (halves away from zero) of every
    // element, kept as integral values.
    virtual void floor();
    virtual void ceil();
    virtual void round();
    // round, then every element clamped into 0..255.
    virtual void fit_to_byte_range();
    // rows x cols x 1 with 1 where row == col and 0 elsewhere.
    virtual bool eye(int rows, int cols) = 0;
    virtual void square() = 0;

    // this[k] /= other[k]; refused with a report when other holds fewer
    // elements than this array.
    void pointwise_divide(const VArrayMatrixBase& other);
    // This array becomes the means (population variances, standard
    // deviations) of src along dim: 0 over the rows (1 x cols x layers), 1
    // over the columns (rows x 1 x layers), 2 over the layers (rows x cols x
    // 1). Any other dim leaves this array unchanged.
    void set_mean_along(const VArrayMatrixBase& src, int dim);
    void set_variance_along(const VArrayMatrixBase& src, int dim);
    void set_std_along(const VArrayMatrixBase& src, int dim);
    // This array takes src's shape; element (i, j) of the first layer becomes
    // src(i, j) - v[i] ((src(i, j) - m[i]) / s[i]); further layers are 0.
    void set_rows_minus(const VArrayMatrixBase& src, const VArrayMatrixBase& v);
    void set_rows_standardised(const VArrayMatrixBase& src, const VArrayMatrixBase& m, const VArrayMatrixBase& s);
    // Element (j, i) = element (i, j) for every i < j of a square matrix.
    void copy_upper_triangle_to_lower();
    // Every element becomes 1 / (1 + e^-x).
    void sigmoid();

    // A new, empty (or rows x cols x layers, zero-filled) matrix array of the
    // named element type: "double" a VArray, "float" a VArrayF; null for
    // other names.
    static std::unique_ptr<VArrayMatrixBase> create(const VString& type_name);
    static std::unique_ptr<VArrayMatrixBase> create(const VString& type_name, int rows, int cols, int layers);

protected:
    explicit VArrayMatrixBase(int max_no_dims);
    VArrayMatrixBase(const VArrayMatrixBase&) = default;
    VArrayMatrixBase& operator=(const VArrayMatrixBase&) = default;

private:
    // True when the vector holds a value for each of n rows; reports otherwise.
    static bool covers_rows(const VArrayBase& vector, int n, const char* operation);
};

// Ownership of a matrix array: moves the array into the result when it is a
// VArrayMatrixBase, destroys it otherwise (the result is then empty). The
// argument is empty afterwards.
std::unique_ptr<VArrayMatrixBase> dynamic_matrix_cast(std::unique_ptr<VArrayBase>&& array);

} // namespace OrvixVisionLib
