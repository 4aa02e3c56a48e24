#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class ZIntVector;
class ZShortVector;

namespace OrvixVisionLib {

// The n-dimensional array of 32-bit ints (type letter 'i', at most three
// dims [cols, rows, layers]): label images, integer histograms, index lists
// and small integer tables. Element (row r, column c, layer l) lies at
// c + cols * (r + rows * l).
//
// Empty states: a new array has dims [0, 1, 1]; clear and the failed shape
// operations leave [0, 0, 0]. Copies are deep; a move leaves the source
// cleared.
//
// The checked accessors report an index outside the array ("VArrayInt::inq(n)
// - out of bounds" and the like) and answer 0 or false; indices are compared
// as unsigned numbers, so negative ones fail. Integer arithmetic wraps at 32
// bits.
class VArrayInt : public VArrayBase
{
public:
    // ---- construction ----------------------------------------------------
    VArrayInt();
    // A deep copy of any element type: floating values rounded half away
    // from zero (and saturated to the int range).
    VArrayInt(const VArrayBase& other);
    VArrayInt(const VArrayInt& other);
    VArrayInt(VArrayInt&& other) noexcept;
    // Zero-filled.
    VArrayInt(int rows, int cols);
    VArrayInt(int rows, int cols, int layers);
    // rows x cols ints copied from values.
    VArrayInt(const int* values, int rows, int cols);
    // A column of the values (a set in ascending order).
    explicit VArrayInt(const std::vector<int>& values);
    explicit VArrayInt(const std::set<int>& values);
    // A 1 x n row of the vector's values (16-bit values sign-extended).
    explicit VArrayInt(const ZIntVector& vector);
    explicit VArrayInt(const ZShortVector& vector);
    // The map's rows taken bottom-up: grey maps one layer, four-channel maps
    // three layers R, G, B; 16-bit samples are kept as they are.
    explicit VArrayInt(const ZGeneralPixelMap& map);
    // (int) size.y rows x (int) size.x cols of zeros: size is width, height.
    explicit VArrayInt(const VPoint2D& size);
    ~VArrayInt() override;

    VArrayInt& operator=(const VArrayInt& other);
    VArrayInt& operator=(VArrayInt&& other) noexcept;
    VArrayInt& operator=(const VArrayBase& other);

    static VArrayInt ones_array(int rows, int cols, int layers);
    static VArrayInt ones_array(const VArrayBase& like);
    static VArrayInt zeros_array(int rows, int cols, int layers);
    static VArrayInt zeros_array(const VArrayBase& like);
    // Resizes and fills every element, in index order, with a uniform
    // integer in [low, high] from a Mersenne-Twister engine seeded afresh
    // with its default seed on every call: the same arguments always give
    // the same values.
    bool rand_int(int rows, int cols, int layers, int low, int high);

    // ---- the operations of the base ----------------------------------------
    char inq_type() const override { return 'i'; }
    const void* inq_data() const override { return data.get(); }
    void* inq_data() override { return data.get(); }
    bool zeros(int rows, int cols, int layers) override;
    bool ones(int rows, int cols, int layers) override;
    [[nodiscard]] bool allocate(int n) override;
    void free_data() override;
    void clear() override;
    void convert_from_cv_mat(const cv::Mat& mat) override;
    int inq_max_no_dims() const override { return 3; }

    // ---- element access ----------------------------------------------------
    // Checked: element n.
    int inq(int n) const;
    // Unchecked: element (row, col) of the first layer.
    int inq(int row, int col) const { return data[offset(row, col, 0)]; }
    // Checked.
    int inq(int row, int col, int layer) const;
    bool set(int n, int value);
    bool set(int row, int col, int value);
    bool set(int row, int col, int layer, int value);
    bool add(int n, int value);
    bool add(int row, int col, int value);
    bool add(int row, int col, int layer, int value);
    int* inq_ptr(int n) { return data.get() + n; }
    const int* inq_ptr(int n) const { return data.get() + n; }
    int* inq_ptr(int row, int col) { return data.get() + offset(row, col, 0); }
    const int* inq_ptr(int row, int col) const { return data.get() + offset(row, col, 0); }
    int* inq_ptr(int row, int col, int layer) { return data.get() + offset(row, col, layer); }
    const int* inq_ptr(int row, int col, int layer) const { return data.get() + offset(row, col, layer); }
    bool copy_data(int* destination) const;
    bool set_data(const int* source);
    // The first n elements; n above len is refused.
    bool set_data(const int* source, int n);

    // ---- index conversions -------------------------------------------------
    // s0 + s1 * cols + s2 * cols * rows of subscripts [col, row, layer];
    // more than three are reported and give 0.
    int inq_sub_to_ind(const std::vector<int>& subscripts) const;
    int inq_sub_to_ind(int row, int col, int layer) const { return static_cast<int>(offset(row, col, layer)); }
    // One subscript per dimension in use, [col, row, layer]; empty for an
    // empty array.
    std::vector<int> inq_ind_to_sub(int index) const;
    // (index mod cols, index div cols), valid.
    VPoint2D inq_ind_to_point(int index) const;

    // ---- whole-array queries -------------------------------------------------
    int inq_max() const;
    int inq_min() const;
    int inq_sum() const;
    // The first largest (smallest) element as (index mod cols, index div
    // cols); an array without a buffer is reported, invalid point.
    VPoint2D inq_max_position() const;
    VPoint2D inq_min_position() const;
    bool inq_is_binary() const;
    bool is_in_range(int low, int high) const;
    bool operator==(const VArrayInt& other) const;
    bool operator!=(const VArrayInt& other) const { return !(*this == other); }
    // (last - first + 1) x 1 counts: e <= first in bin 0, e >= last in the
    // last bin, e - first otherwise (first and last swapped when reversed).
    VArrayInt inq_integer_histogram(int first, int last) const;
    VArrayInt inq_integer_histogram() const;
    // Labels (1, 2, ...) of the connected non-zero regions of an 8-bit copy
    // of the array (values saturated to 0..255), with four neighbours for
    // connectivity 4 and eight otherwise; count receives the number of
    // regions when given. Only the first layer is labelled; regions are
    // numbered in the raster order of their first pixel.
    VArrayInt inq_connected_components(int connectivity, int* count) const;
    void print() const;

    // ---- arithmetic and comparison ---------------------------------------------
    VArrayInt operator+(int v) const;
    VArrayInt operator-(int v) const;
    VArrayInt operator*(int v) const;
    // Element by element with an array of any type (its values truncated);
    // the other array must hold at least len elements (otherwise reported,
    // empty result / nothing changed).
    VArrayInt operator+(const VArrayBase& other) const;
    VArrayInt operator-(const VArrayBase& other) const;
    VArrayInt& operator+=(int v);
    VArrayInt& operator-=(int v);
    VArrayInt& operator*=(int v);
    VArrayInt& operator+=(const VArrayBase& other);
    VArrayInt& operator-=(const VArrayBase& other);
    // Masks of 1 and 0.
    VArrayInt operator==(int v) const;
    VArrayInt operator!=(int v) const;
    VArrayInt operator<(int v) const;
    VArrayInt operator<=(int v) const;
    VArrayInt operator>(int v) const;
    VArrayInt operator>=(int v) const;
    VArrayInt operator==(double x) const;
    VArrayInt operator!=(double x) const;
    VArrayInt operator<(double x) const;
    VArrayInt operator<=(double x) const;
    VArrayInt operator>(double x) const;
    VArrayInt operator>=(double x) const;
    VArrayInt inq_abs() const;
    void abs();
    VArrayInt inq_clamp(int low, int high) const;
    VArrayInt inq_clamp_above(int value) const;
    VArrayInt inq_clamp_below(int value) const;
    VArrayInt inq_pointwise_product(const VArrayBase& other) const;
    VArrayInt inq_flip_x() const;
    VArrayInt inq_flip_y() const;

    // ---- shape, selection and joining ----------------------------------------
    // A copy with new extents and the same linear order; a different element
    // count is reported and gives an empty array ([0, 0, 0]).
    VArrayInt reshape(int rows, int cols, int layers) const;
    using VArrayBase::resize;
    // In place, elements kept; a different element count is reported and
    // changes nothing.
    [[nodiscard]] bool resize(int rows, int cols, int layers);
    VArrayInt inq_reshape_to_column() const;
    VArrayInt inq_reshape_to_row() const;
    void reshape_to_column();
    void reshape_to_row();
    // Rows r0..r1 and columns c0..c1 of the first layer; an invalid range is
    // reported and gives an empty array ([0, 0, 0]).
    VArrayInt inq_sub_array(int r0, int r1, int c0, int c1) const;
    // A block of the region's size, or a vector with one value per layer.
    bool set_sub_array(int r0, int r1, int c0, int c1, const VArrayBase& block);
    bool set_sub_array(int r0, int r1, int c0, int c1, int value);
    bool set_cols(int first, int last, const VArrayBase& block);
    bool set_rows(int first, int last, const VArrayBase& block);
    bool set_layer(int layer, VArrayInt plane);
    VArrayInt inq_col(int col) const;
    VArrayInt inq_cols(int first, int last) const;
    VArrayInt inq_cols(const VArrayBase& mask) const;
    VArrayInt inq_row(int row) const;
    VArrayInt inq_rows(int first, int last) const;
    VArrayInt inq_rows(const VArrayBase& mask) const;
    VArrayInt inq_layer(int layer) const;
    VArrayInt inq_max(int dim) const;
    VArrayInt inq_min(int dim) const;
    VArrayInt inq_sum(int dim) const;
    VArrayInt inq_concat_below(const VArrayBase& other) const;
    VArrayInt inq_concat_right(const VArrayBase& other) const;
    VArrayInt inq_concat_right(int value) const;
    VArrayInt inq_concat_above(VArrayInt other) const;
    VArrayInt inq_concat_left(VArrayInt other) const;
    void concat_below(const VArrayBase& other);
    void concat_above(const VArrayBase& other);
    void concat_right(const VArrayBase& other);
    void concat_left(const VArrayBase& other);
    void concat_right(int value);

private:
    std::size_t offset(int row, int col, int layer) const
    {
        return static_cast<std::size_t>(col) +
               static_cast<std::size_t>(dims[0]) * (static_cast<std::size_t>(row) +
                                                    static_cast<std::size_t>(dims[1]) * static_cast<std::size_t>(layer));
    }
    bool inside(int row, int col, int layer) const;
    template <class F>
    VArrayInt mapped(F f) const;
    // zeros and ones: rows x cols x layers, every element value.
    bool resize_filled(int rows, int cols, int layers, std::int32_t value);

    std::unique_ptr<std::int32_t[]> data;
};

} // namespace OrvixVisionLib
