#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT2Scale.h"
#include "Vision/OrvixVisionLib/Features/VTopoScaleBase.h"

#include <array>
#include <cstdint>

namespace OrvixVisionLib {

// A grey image as eight orientation channels of Sobel gradient magnitude,
// kept as integral images, so that a SIFT-like descriptor of a square region
// of any size and position costs four reads per cell and orientation.
//
// Descriptors are 4 x 4 cells of 8 orientations (128 values, cell-major),
// L1-normalised over all cells and orientations. Box corners are clamped into
// [0, rows - 2] x [0, cols - 2] and read bilinearly (interpolate) or at
// their truncated positions. Before compute, or after compute of an image
// under 2 x 2 pixels, every descriptor value is 0.
class VTopoScaleSift : public VTopoScaleBase
{
public:
    VTopoScaleSift();
    // The other's channels, each row reversed when mirror is set; the
    // descriptor settings and interpolate are copied, the name is not.
    VTopoScaleSift(const VTopoScaleSift& other, bool mirror);
    ~VTopoScaleSift() override;

    VString inq_component_sub_type() const override { return "VTopoScaleSift2Scale"; }
    // "VTopoScaleSift" without properties.
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode&) override { return true; }

    // image: one layer of grey levels. True when it holds an element.
    bool compute(const VArray& image) override;
    using VTopoScaleBase::inq_descriptor;
    // The descriptor of the default region size at the pixel.
    VArray inq_descriptor(int x, int y) const override;
    int inq_descriptor_length() const override { return 128; }
    using VTopoScaleBase::inq_scaled_descriptor;
    VArray inq_scaled_descriptor(double x, double y, double size) const override;
    VArray inq_scaled_descriptor(int x, int y, double size) const override;
    // The rectangle about extent's centre that regions of the size fit in
    // (empty: nothing fills extent).
    VRect inq_valid_rect(double size) const override;

    // The values of the cells_per_side x cells_per_side cells of the region
    // (8 a cell); a mask, when given, holds one byte a cell and orientation
    // ((g n + c) 8 + k) and selects the values written without changing the
    // normaliser. Returns the number of values written.
    int inq_cell_histograms(double x, double y, double size, double* out, int cells_per_side, int stride,
                            const std::uint8_t* mask) const;
    VArray inq_descriptor_mirrored(double x, double y, double size, bool mirror) const;
    // The 4 x 4 x 8 descriptor of the region mirrored left to right.
    static bool mirror_descriptor(double* values);

    void set_descriptor_region(int height, int width, bool fixed, int sub_x, int sub_y, bool flip);
    void set_descriptor_size(double size);
    // The default region size.
    int inq_default_size() const;

    bool interpolate = true;

private:
    // The box sum of channel k between the corners.
    double box_sum(int k, double y0, double x0, double y1, double x1) const;

    std::array<VArray, 8> channels;
    VArray extent;
    VRegionDescriptorSIFT2Scale descriptor;
};

} // namespace OrvixVisionLib
