#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include <memory>

namespace OrvixVisionLib {

class VFile;

// The 8-bit image (type letter 'c', at most 3 dims [cols, rows, layers]) with
// its colour format: 0 none, 1 grey, 2 colour.
class VImage : public VArrayBase
{
public:
    VImage();
    VImage(int rows, int cols, int layers);
    VImage(const VImage& other);
    // A byte image converted from any array (rounded, saturated to 0..255);
    // colour format 2 for three layers, 1 for one, 0 otherwise.
    VImage(const VArrayBase& other);
    VImage(VImage&& other) noexcept;
    ~VImage() override;
    VImage& operator=(const VImage& other);
    VImage& operator=(VImage&& other) noexcept;

    char inq_type() const override { return 'c'; }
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

    unsigned char* inq_ptr(int row, int col) { return data.get() + col + row * dims[0]; }
    const unsigned char* inq_ptr(int row, int col) const { return data.get() + col + row * dims[0]; }
    int inq_colour_format() const { return colour_format; }
    void set_colour_format(int format) { colour_format = format; }

    // The image's own form: the three dims [cols, rows, layers], the pixel
    // bytes, then the colour format as an unsigned 32-bit integer.
    bool Write(VFile& file) const override;
    bool Read(VFile& file) override;

private:
    std::unique_ptr<unsigned char[]> data;
    int colour_format = 0;
};

} // namespace OrvixVisionLib
