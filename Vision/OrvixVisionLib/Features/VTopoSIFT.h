#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/VTopoBase.h"

namespace OrvixVisionLib {

// A SIFT descriptor at every pixel: no_sub_blocks x no_sub_blocks sub-blocks
// of no_pixels_per_sub_block pixels around the pixel, each a histogram of
// no_orientations bins of gradient magnitude, scaled to unit length, clipped
// at 0.2 and scaled again. The gradients (the convolver's 3 x 3 derivative
// kernels on the grey image) are computed once per image; sub-blocks
// starting outside the image count nothing, those running past the right or
// bottom edge are cut there.
class VTopoSIFT : public VTopoBase
{
public:
    VTopoSIFT();
    ~VTopoSIFT() override;

    VString inq_component_sub_type() const override { return "VTopoSIFT"; }
    // "VRegionDescriptionSIFTParams" with the three sizes.
    VXmlNode write_config_to_xml() const override;
    // Sizes that are not positive or too large (orientations above 255) are
    // reported and keep their values. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool compute(const VArray& image) override;
    using VTopoBase::inq_descriptor;
    VArray inq_descriptor(int x, int y) const override;
    int inq_descriptor_length() const override { return descriptor_length; }

    // descriptor_length x (cols rows): column x + y cols is the descriptor of
    // pixel (x, y). Empty before the first compute. The pixels are spread over
    // OpenMP threads.
    VArray inq_all_descriptors() const;
    // 0: pixels per sub-block, 1: sub-blocks, 2: orientations; -1 otherwise.
    int inq_parameter(int index) const;
    // Sets the same setting (a value outside its range is reported and kept)
    // and answers half_width.
    int set_parameter(int index, int value);

    int no_pixels_per_sub_block = 4;
    int no_sub_blocks = 4;
    int no_orientations = 8;
    int half_width = 8;
    int descriptor_length = 128;
    int map_width = 0;
    int map_height = 0;
    VArray magnitudes;
    VImage orientations;

private:
    void derive();
    // The histogram of pixel (x, y), inside the map, into h.
    void histogram(int x, int y, double* h) const;
};

} // namespace OrvixVisionLib
