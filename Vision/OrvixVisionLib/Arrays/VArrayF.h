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
// dims), the single-precision sibling of VArray. Copies are deep; a move
// hands the buffer over and leaves the source cleared (dims all 0).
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
    bool allocate(int n) override;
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

    // ---- sums with another array into a result -------------------------------
    // result = this + other element by element (result resized to this
    // array's shape; other of any element type, read as float). An other
    // array with fewer elements is reported and result is left alone.
    void add(const VArrayBase& other, VArrayBase& result) const;
    // result (rows x cols x 1) = (this[0] + x, this[1] + y), the further
    // elements of the first layer copied unchanged; an array of fewer than
    // two elements is reported.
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

    // Element by element with an array of any element type, its values
    // converted to float first. The other array must hold at least len
    // elements (otherwise reported: the copying form gives the empty array,
    // the compound form changes nothing).
    VArrayF operator+(const VArrayBase& b) const;
    VArrayF& operator+=(const VArrayBase& b);
    // (this[0] + p.x, this[1] + p.y) in float; the further elements of the
    // first layer are copied unchanged.
    VArrayF operator+(const VPoint2D& p) const;

private:
    std::size_t offset(int row, int col, int layer) const
    {
        return static_cast<std::size_t>(col) +
               static_cast<std::size_t>(dims[0]) * (static_cast<std::size_t>(row) +
                                                    static_cast<std::size_t>(dims[1]) * static_cast<std::size_t>(layer));
    }

    std::unique_ptr<float[]> data;
};

// The smallest and the largest element of a float array.
void float_min_max(const VArrayF& array, float& smallest, float& largest);

} // namespace OrvixVisionLib
