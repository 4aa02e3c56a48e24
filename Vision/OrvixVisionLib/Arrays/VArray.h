#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixBase.h"

#include <QtContainerFwd>

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

class QImage;

namespace OrvixVisionLib {

class VFile;
class VString;

// The n-dimensional array of doubles (type letter 'd', five stored dims), the
// library's matrix and vector type: parameter vectors, matrices, images of
// doubles and 2 x N point sets. Copies are deep; a move hands the buffer over
// and leaves the source cleared (dims all 0).
//
// Element (row r, column c, layer l) lies at c + cols * (r + rows * l); a
// vector of n values made by the constructors below is a column, n x 1.
class VArray : public VArrayMatrixBase
{
public:
    // ---- construction ----------------------------------------------------
    // The default empty state: dims [0, 1, 1, 1, 1].
    VArray();
    // rows x cols (x layers), zero-filled.
    VArray(int rows, int cols);
    VArray(int rows, int cols, int layers);
    VArray(const VArray& other);
    // A deep copy of an array of any element type, converted to double.
    VArray(const VArrayBase& other);
    VArray(VArray&& other) noexcept;
    // The arrays side by side: their columns one after another, rows and
    // layers those of the first. An empty list or no columns gives the
    // cleared state; arrays whose rows or layers differ from the first's are
    // refused with a report (cleared state).
    explicit VArray(std::vector<VArray> arrays);
    // From raw buffers in storage order; the buffer must hold at least as many
    // values as the array has elements. (count): a column of count values.
    VArray(int rows, int cols, const double* values);
    VArray(const double* values, int count);
    VArray(const double* values, int rows, int cols);
    VArray(const int* values, int count);
    VArray(const int* values, int rows, int cols);
    VArray(const unsigned* values, int count);
    VArray(const unsigned* values, int rows, int cols);
    VArray(const float* values, int count);
    VArray(const float* values, int rows, int cols);
    VArray(const float* values, int rows, int cols, int layers);
    VArray(const unsigned char* values, int count);
    VArray(const unsigned char* values, int rows, int cols);
    // Columns of the container's values (a set in ascending order, bools as
    // 1 and 0); an empty container gives 0 rows x 1 column.
    explicit VArray(const std::vector<int>& values);
    explicit VArray(const std::vector<unsigned>& values);
    explicit VArray(const std::vector<float>& values);
    explicit VArray(const std::vector<double>& values);
    explicit VArray(const std::set<double>& values);
    explicit VArray(const std::vector<bool>& values);
    explicit VArray(QVector<double> values);
    // The matrix's channels as layers, three channels reversed (OpenCV's
    // blue, green, red become red, green, blue).
    explicit VArray(const cv::Mat& mat);
    ~VArray() override;

    // ---- the operations of the base ----------------------------------------
    char inq_type() const override { return 'd'; }
    const void* inq_data() const override { return data.get(); }
    void* inq_data() override { return data.get(); }
    bool zeros(int rows, int cols, int layers) override;
    bool ones(int rows, int cols, int layers) override;
    bool allocate(int n) override;
    void free_data() override;
    void clear() override;
    void convert_from_cv_mat(const cv::Mat& mat) override;
    int inq_max_no_dims() const override { return 5; }
    void sqrt() override;
    void abs() override;
    bool eye(int rows, int cols) override;
    void square() override;

    // ---- factories -------------------------------------------------------
    // The like forms take rows, cols and layers of an array of at most three
    // dims (otherwise reported, empty result). create_array leaves the
    // elements undefined.
    static VArray create_array(const VArrayBase& like);
    static VArray create_array(int n);
    static VArray create_array(int rows, int cols, int layers);
    static VArray zeros_array(const VArrayBase& like);
    static VArray zeros_array(int n);
    static VArray zeros_array(int rows, int cols, int layers);
    static VArray ones_array(const VArrayBase& like);
    static VArray ones_array(int n);
    static VArray ones_array(int rows, int cols, int layers);
    // The identity of a square two-dim array's size; n x n; rows x cols.
    static VArray eye_array(const VArrayBase& like);
    static VArray eye_array(int n);
    static VArray eye_array(int rows, int cols);
    // Uniform draws in [0, 1) and standard normal draws from the calling
    // thread's generator.
    static VArray rand_array(const VArrayBase& like);
    static VArray rand_array(int n);
    static VArray rand_array(int rows, int cols, int layers);
    static VArray randn_array(const VArrayBase& like);
    static VArray randn_array(int n);
    static VArray randn_array(int rows, int cols, int layers);
    // The reproducible sequence of the seed, values in [0, 1).
    static VArray rand_seeded_array(int rows, int cols, double seed);
    // 0, 1, ..., n - 1 as a row (a column).
    static VArray index_array(int n);
    static VArray index_column_array(int n);
    // 2 x (nx * ny): column i + j * nx holds (x0 + i * xstep, y0 + j * ystep);
    // an axis of one point holds x0 (y0). x1 < x0 or y1 < y0 is reported.
    static VArray grid_xy_array(double x0, double x1, double y0, double y1, int nx, int ny);
    // (2 radius + 1) square separable Gaussian of standard deviation
    // radius / ratio, summing to 1.
    static VArray gaussian_array(int radius, double ratio);

    bool rand(int rows, int cols, int layers);
    bool randn(int rows, int cols, int layers);
    bool rand_seeded(int rows, int cols, double seed);

    // ---- element access (unchecked unless said) ----------------------------
    const double* inq_data_ptr() const { return data.get(); }
    double* inq_data_ptr() { return data.get(); }
    double& operator()(int index) { return data[static_cast<std::size_t>(index)]; }
    double operator()(int index) const { return data[static_cast<std::size_t>(index)]; }
    double& operator()(int row, int col) { return data[static_cast<std::size_t>(col + row * dims[0])]; }
    double operator()(int row, int col) const { return data[static_cast<std::size_t>(col + row * dims[0])]; }
    double& operator()(int row, int col, int layer)
    {
        return data[static_cast<std::size_t>(col) +
                    static_cast<std::size_t>(row + layer * dims[1]) * static_cast<std::size_t>(dims[0])];
    }
    double operator()(int row, int col, int layer) const
    {
        return data[static_cast<std::size_t>(col) +
                    static_cast<std::size_t>(row + layer * dims[1]) * static_cast<std::size_t>(dims[0])];
    }
    double inq_value(int row, int col) const;
    // Row (column) start of a two-dim array; other arrays are reported and
    // give null. A column's elements are cols apart.
    double* inq_row_ptr(int row);
    const double* inq_row_ptr(int row) const;
    double* inq_col_ptr(int col);
    const double* inq_col_ptr(int col) const;
    // The last element; reports and answers -1 for an empty array.
    double inq_last() const;
    // The first index whose element equals value (a NaN on either side also
    // matches); -1 when there is none.
    int find(double value) const;
    // Linear interpolation along the linear index. Positions outside
    // 0..len - 1 are reported and answered 0; the clamped form first clamps
    // the position into that range.
    double inq_lin(double x) const;
    double inq_lin_clamped(double x) const;
    // The bilinear value at (row, col) clamped into the array.
    double inq_bilinear_clamped(double row, double col, int layer) const;
    // A column of the five stored dims (cols, rows, layers, 1, 1).
    VArray inq_dims() const;
    // The array as an 8-bit QImage, values clamped to 0..255.
    QImage inq_q_image() const;

    // ---- linear indices and subscripts -------------------------------------
    int inq_sub2ind(int row, int col, int layer) const;
    int inq_sub2ind(int row, int col, int layer, int d3) const;
    int inq_sub2ind(int row, int col, int layer, int d3, int d4) const;
    // Subscripts given row first (row, col, layer, ...).
    int inq_sub2ind(std::vector<int> subs) const;
    // The subscripts of a linear index, row first, at least two of them.
    std::vector<int> inq_ind2sub(int index) const;

    // ---- bulk copies -------------------------------------------------------
    bool copy_data(double* destination) const;
    bool set_data(const double* source);
    // The first count elements; more than len is reported and refused.
    bool set_data(const double* source, int count);
    bool set_col_data(const double* source, int col);
    bool set_row_data(const double* source, int row);
    // n x 1 of the values.
    void from_qvector(QVector<double> values);
    QVector<double> to_qvector() const;

    // ---- debug output ------------------------------------------------------
    void print() const;
    void print(const VString& header) const;
    void print_size() const;

    // ---- statistics and element maths used across the library ---------------
    double inq_sum() const;
    double inq_mean() const;
    void exp_elements();
    // The indices (as doubles) that put the elements in ascending order, in
    // an array of the same shape.
    VArray inq_sort_index() const;

    // ---- operators ---------------------------------------------------------
    VArray& operator=(const VArray& other);
    // Deep copy of any element type converted to double.
    VArray& operator=(const VArrayBase& other);
    VArray& operator=(VArray&& other) noexcept;

    VArray operator+(double x) const;
    VArray operator-(double x) const;
    VArray operator*(double x) const;
    // Multiplies by 1 / x.
    VArray operator/(double x) const;
    VArray& operator+=(double x);
    VArray& operator-=(double x);
    VArray& operator*=(double x);
    VArray& operator/=(double x);

    // Element by element in this array's shape with any element type; the
    // other array must hold at least len elements (otherwise reported: the
    // copying forms give the empty array, the compound forms change nothing).
    VArray operator+(const VArrayBase& b) const;
    VArray operator-(const VArrayBase& b) const;
    VArray& operator+=(const VArrayBase& b);
    VArray& operator-=(const VArrayBase& b);
    // Element-wise quotient of arrays with all five extents equal; otherwise
    // reported, the empty array (the compound form clears this array).
    VArray operator/(const VArray& b) const;
    VArray& operator/=(const VArray& b);
    // this += factor * b.
    VArray& add_scaled(const VArray& b, double factor);
    // The matrix product rows x b.cols; b must have this array's column
    // count as its rows (otherwise reported, empty result; the compound form
    // leaves this array empty).
    VArray operator*(const VArrayMatrixBase& b) const;
    VArray& operator*=(const VArrayMatrixBase& b);

    // Masks of 1.0 where the relation holds and 0.0 elsewhere. The array forms
    // need arrays of the same size (otherwise reported, empty result).
    VArray operator<(const VArray& b) const;
    VArray operator<=(const VArray& b) const;
    VArray operator>(const VArray& b) const;
    VArray operator>=(const VArray& b) const;
    VArray operator&&(const VArray& b) const;
    VArray operator||(const VArray& b) const;
    VArray operator<(double x) const;
    VArray operator<=(double x) const;
    VArray operator>(double x) const;
    VArray operator>=(double x) const;
    VArray operator==(double x) const;
    VArray operator!=(double x) const;

    // Equal counts, equal five extents and equal elements.
    bool operator==(const VArray& b) const;
    bool operator!=(const VArray& b) const;
    // Same size and every difference at most tolerance.
    bool is_equal_within(const VArray& b, double tolerance) const;

    // ---- the float form ----------------------------------------------------
    // 5, the five dims, then every element as a 32-bit float.
    bool read_as_float(VFile& file);
    bool write_as_float(VFile& file) const;

private:
    // A new array of this array's shape with every element f(element).
    template <class F>
    VArray mapped(F f) const;
    // The shape of the constructors from buffers: rows x cols x layers,
    // elements converted from the values.
    template <class S>
    void fill_from(const S* values, int rows, int cols, int layers);

    std::unique_ptr<double[]> data;
};

} // namespace OrvixVisionLib
