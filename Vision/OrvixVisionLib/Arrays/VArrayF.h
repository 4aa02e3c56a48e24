#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixBase.h"

#include <cstddef>
#include <memory>

namespace OrvixVisionLib {

class VArray;
class VArrayInt;
class VImage;
class VPoint2D;

// The n-dimensional array of 32-bit floats (type letter 'f', five stored
// dims), the single-precision sibling of VArray: the same layout, empty
// states and matrix operations, for models that keep their parameters in
// floats. Copies are deep; a move hands the buffer over and leaves the source
// cleared (dims all 0).
//
// Element (row r, column c, layer l) lies at c + cols * (r + rows * l).
class VArrayF : public VArrayMatrixBase
{
public:
    // The default empty state: dims [0, 1, 1, 1, 1].
    VArrayF();
    // rows x cols x layers, zero-filled.
    VArrayF(int rows, int cols, int layers);
    VArrayF(const VArrayF& other);
    // A deep copy of an array of any element type, each value converted to
    // the nearest float.
    VArrayF(const VArrayBase& other);
    VArrayF(VArrayF&& other) noexcept;
    ~VArrayF() override;

    VArrayF& operator=(const VArrayF& other);
    VArrayF& operator=(const VArrayBase& other);
    VArrayF& operator=(VArrayF&& other) noexcept;

    // ---- the operations of the base ----------------------------------------
    char inq_type() const override { return 'f'; }
    const void* inq_data() const override { return data.get(); }
    void* inq_data() override { return data.get(); }
    bool zeros(int rows, int cols, int layers) override;
    bool ones(int rows, int cols, int layers) override;
    // Unlike the other arrays this one sets len to n, and a request for no
    // elements still holds a (zero-length) buffer and answers true.
    [[nodiscard]] bool allocate(int n) override;
    void free_data() override;
    void clear() override;
    void convert_from_cv_mat(const cv::Mat& mat) override;
    int inq_max_no_dims() const override { return 5; }
    void sqrt() override;
    void abs() override;
    bool eye(int rows, int cols) override;
    void square() override;

    // ---- element access (unchecked) ----------------------------------------
    float* inq_data_ptr() { return data.get(); }
    const float* inq_data_ptr() const { return data.get(); }
    float& operator()(int index) { return data[static_cast<std::size_t>(index)]; }
    float operator()(int index) const { return data[static_cast<std::size_t>(index)]; }
    float& operator()(int row, int col) { return data[offset(row, col, 0)]; }
    float operator()(int row, int col) const { return data[offset(row, col, 0)]; }
    float& operator()(int row, int col, int layer) { return data[offset(row, col, layer)]; }
    float operator()(int row, int col, int layer) const { return data[offset(row, col, layer)]; }
    float* inq_data_ptr(int index) { return data.get() + index; }
    const float* inq_data_ptr(int index) const { return data.get() + index; }
    float* inq_data_ptr(int row, int col) { return data.get() + offset(row, col, 0); }
    const float* inq_data_ptr(int row, int col) const { return data.get() + offset(row, col, 0); }
    float* inq_data_ptr(int row, int col, int layer) { return data.get() + offset(row, col, layer); }
    const float* inq_data_ptr(int row, int col, int layer) const { return data.get() + offset(row, col, layer); }

    // ---- sums with another array into a result -------------------------------
    // result = this + other element by element (result resized to this
    // array's shape; other of any element type, read as float). An other
    // array with fewer elements is reported and result is left alone.
    void add(const VArrayBase& other, VArrayBase& result) const;
    // result (rows x cols x 1) = (this[0] + x, this[1] + y); an array of
    // fewer than two elements is reported.
    void add(const VPoint2D& point, VArrayBase& result) const;
    // this += other element by element, other read by its type letter or,
    // for the typed overloads, without the dispatch.
    void add_in_place(const VArrayBase& other);
    void add_in_place(const VImage& other);
    void add_in_place(const VArrayInt& other);
    void add_in_place(const VArrayF& other);
    void add_in_place(const VArray& other);
    // The rows x rows correlation matrix of the rows about the given row
    // means and standard deviations (divisor cols - 1), computed in float in
    // a parallel loop over the rows; the lower triangle mirrors the upper.
    void inq_row_correlation(const VArrayBase& means, const VArrayBase& deviations, VArrayBase& result) const;
    VArrayF inq_row_correlation(const VArrayBase& means, const VArrayBase& deviations) const;

    // ---- arithmetic --------------------------------------------------------
    VArrayF operator+(float x) const;
    VArrayF operator-(float x) const;
    VArrayF operator*(float x) const;
    // Multiplies by the float 1 / x, formed once.
    VArrayF operator/(float x) const;
    VArrayF& operator+=(float x);
    VArrayF& operator-=(float x);
    VArrayF& operator*=(float x);
    VArrayF& operator/=(float x);
    // Element by element with an array of any element type, its values
    // converted to float first. The other array must hold at least len
    // elements (otherwise reported: the copying forms give the empty array,
    // the compound forms change nothing).
    VArrayF operator+(const VArrayBase& b) const;
    VArrayF operator-(const VArrayBase& b) const;
    VArrayF& operator+=(const VArrayBase& b);
    VArrayF& operator-=(const VArrayBase& b);
    // For a two-element array: (this[0] + p.x, this[1] + p.y) in float; the
    // further elements of a larger array are copied unchanged.
    VArrayF operator+(const VPoint2D& p) const;
    // The matrix product this x m (rows of this by cols of m). A float m
    // goes through Eigen's float product; for a double m every term is
    // formed in double, rounded to float and summed in float. Other element
    // types, and inner extents that disagree (reported), give the empty
    // array.
    VArrayF operator*(const VArrayMatrixBase& m) const;
    // m-transposed x this: (cols of m) x (cols of this), sums in float; the
    // row counts must agree (otherwise reported, empty).
    VArrayF inq_transposed_product(const VArrayMatrixBase& m) const;
    // Same size and no pair of elements of which one is below or above the
    // other: NaN never makes two arrays differ.
    bool operator==(const VArrayF& b) const;
    bool operator!=(const VArrayF& b) const { return !(*this == b); }
    // Same size and every difference, widened to double, at most tolerance.
    bool is_equal(const VArrayF& b, double tolerance) const;

    // ---- copies with an operation applied -----------------------------------
    VArrayF inq_clamped_below(float x) const;
    VArrayF inq_clamped_to_byte_range() const;
    VArrayF inq_inverse() const;
    VArrayF inq_inverse_sym_def() const;
    VArrayF inq_pointwise_product(const VArrayBase& b) const;
    VArrayF inq_pointwise_quotient(const VArrayBase& b) const;
    // The eigenvalues of this square symmetric matrix, descending, as a
    // column. A matrix that is not square raises OpenCV's error.
    VArrayF inq_eigenvalues() const;
    // inq_row_correlation: element (i, j) is the sum over k of
    // (x(i, k) - m[i]) (x(j, k) - m[j]) / (s[i] s[j] (cols - 1)), in float.
    // Vectors with fewer than rows elements are reported, empty result.
    VArrayF inq_correlation(const VArrayBase& means, const VArrayBase& stds) const;
    static VArrayF eye_array(int rows, int cols);

    // ---- reductions --------------------------------------------------------
    // Every element widened to double and added in storage order.
    double inq_sum() const;
    // The smallest (largest) element; 0 for an empty array.
    float inq_min() const;
    float inq_max() const;
    // Sums along dim (0 over the rows: 1 x cols x layers, 1 over the
    // columns: rows x 1 x layers, 2 over the layers: rows x cols x 1), each
    // accumulated in double and stored as float; another dim gives the empty
    // array.
    VArrayF inq_sum_along(int dim) const;
    void sum_along(int dim);
    // The same three shapes accumulated directly in float (so the last bits
    // may differ from inq_sum_along). Arrays of more than three dims are
    // reported and give the empty array.
    VArrayF sum0() const;
    VArrayF sum1() const;
    VArrayF sum2() const;
    VArrayF inq_max_along(int dim) const;
    VArrayF inq_min_along(int dim) const;
    VArrayF inq_mean_along(int dim) const;
    // Population variances (standard deviations) along dim about the given
    // means, or about inq_mean_along(dim).
    VArrayF inq_var_along(int dim, const VArrayF& mean) const;
    VArrayF inq_var_along(int dim) const;
    VArrayF inq_std_along(int dim) const;
    VArrayF inq_std_along(int dim, const VArrayF& mean) const;

    // ---- selections (indices unchecked, as the typed families take them) ----
    VArrayF inq_col(int col) const;
    VArrayF inq_row(int row) const;
    VArrayF inq_layer(int layer) const;
    VArrayF inq_cols(int first, int last) const;
    VArrayF inq_rows(int first, int last) const;
    VArrayF inq_cols(const VArrayBase& mask) const;
    VArrayF inq_rows(const VArrayBase& mask) const;
    void select_rows(const VArrayBase& mask);

private:
    std::size_t offset(int row, int col, int layer) const
    {
        return static_cast<std::size_t>(col) +
               static_cast<std::size_t>(dims[0]) * (static_cast<std::size_t>(row) +
                                                    static_cast<std::size_t>(dims[1]) * static_cast<std::size_t>(layer));
    }
    // A copy with every element f(element).
    template <class F>
    VArrayF mapped(F f) const;
    // The sums of sum0 / sum1 / sum2, accumulated in float.
    VArrayF float_sums(int dim, const char* name) const;

    std::unique_ptr<float[]> data;
};

// The smallest and the largest element of a float array.
void float_min_max(const VArrayF& array, float& smallest, float& largest);

} // namespace OrvixVisionLib
