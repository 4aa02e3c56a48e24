#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayMatrixBase.h"

#include <memory>

namespace OrvixVisionLib {

class VFile;

// The n-dimensional array of doubles (type letter 'd', at most 5 dims), the
// library's matrix and vector type. Copies are deep; a move leaves the
// source cleared.
class VArray : public VArrayMatrixBase
{
public:
    VArray();
    VArray(int rows, int cols);
    VArray(int rows, int cols, int layers);
    VArray(const VArray& other);
    VArray(VArray&& other) noexcept;
    ~VArray() override;
    VArray& operator=(const VArray& other);
    VArray& operator=(VArray&& other) noexcept;

    char inq_type() const override { return 'd'; }
    const void* inq_data() const override { return data.get(); }
    void* inq_data() override { return data.get(); }
    const double* inq_data_ptr() const { return data.get(); }
    double* inq_data_ptr() { return data.get(); }
    bool zeros(int rows, int cols, int layers) override;
    bool ones(int rows, int cols, int layers) override;
    bool allocate(int n) override;
    void free_data() override;
    void clear() override;
    int inq_max_no_dims() const override { return 5; }

    // Element access, unchecked: by linear index, (row, col) of layer 0 and
    // (row, col, layer).
    double& operator()(int index) { return data[static_cast<std::size_t>(index)]; }
    double operator()(int index) const { return data[static_cast<std::size_t>(index)]; }
    double& operator()(int row, int col) { return data[static_cast<std::size_t>(col + row * dims[0])]; }
    double operator()(int row, int col) const { return data[static_cast<std::size_t>(col + row * dims[0])]; }
    double& operator()(int row, int col, int layer)
    {
        return data[static_cast<std::size_t>(col + (row + layer * dims[1]) * dims[0])];
    }
    double operator()(int row, int col, int layer) const
    {
        return data[static_cast<std::size_t>(col + (row + layer * dims[1]) * dims[0])];
    }

    double inq_sum() const;
    double inq_mean() const;
    // The last element; reports and answers -1 for an empty array.
    double inq_last() const;
    void exp_elements();
    // The indices (as doubles) that put the elements in ascending order, in
    // an array of the same shape.
    VArray inq_sort_index() const;
    VArray operator/(double scalar) const;
    VArray& operator/=(double scalar);

    // The float form: 5, the five dims, then every element as a 32-bit float.
    bool read_as_float(VFile& file);
    bool write_as_float(VFile& file) const;

private:
    std::unique_ptr<double[]> data;
};

} // namespace OrvixVisionLib
