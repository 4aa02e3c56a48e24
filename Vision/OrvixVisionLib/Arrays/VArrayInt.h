#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include <memory>

namespace OrvixVisionLib {

// The n-dimensional array of 32-bit ints (type letter 'i', at most 3 dims).
class VArrayInt : public VArrayBase
{
public:
    VArrayInt();
    VArrayInt(int rows, int cols);
    VArrayInt(const VArrayInt& other);
    // A deep copy of an array of any element type, floating values rounded
    // halves away from zero.
    VArrayInt(const VArrayBase& other);
    VArrayInt(VArrayInt&& other) noexcept;
    ~VArrayInt() override;
    VArrayInt& operator=(const VArrayInt& other);
    VArrayInt& operator=(VArrayInt&& other) noexcept;

    char inq_type() const override { return 'i'; }
    const void* inq_data() const override { return data.get(); }
    void* inq_data() override { return data.get(); }
    bool zeros(int rows, int cols, int layers) override;
    bool ones(int rows, int cols, int layers) override;
    bool allocate(int n) override;
    void free_data() override;
    void clear() override;
    // The matrix's channels as layers, three channels reversed.
    void convert_from_cv_mat(const cv::Mat& mat) override;
    int inq_max_no_dims() const override { return 3; }

    // Element n; out of range reports and answers 0.
    int inq(int n) const;
    // Sets element n; out of range reports and answers false.
    bool set(int n, int value);

private:
    std::unique_ptr<std::int32_t[]> data;
};

} // namespace OrvixVisionLib
