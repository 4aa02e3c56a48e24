#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VTopoBase.h"

namespace OrvixVisionLib {

// Seventeen filter responses per pixel over the CIE L*a*b* form of a colour
// image: the three channels blurred with sigma 1, 2 and 4 (0 ... 8),
// Laplacians of the first channel at sigma 1, 2, 4 (9 ... 11) and 8 (12),
// and x and y differences of the first channel at sigma 2 (13, 14) and 4
// (15, 16).
class VTopoFilterBank : public VTopoBase
{
public:
    VTopoFilterBank() = default;
    ~VTopoFilterBank() override;

    VString inq_component_sub_type() const override { return "VTopoFilterBank"; }
    // "VTopoDenseSift" without attributes.
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    // False when the image is not a three-layer colour image (reported).
    bool compute(const VArray& image) override;
    using VTopoBase::inq_descriptor;
    VArray inq_descriptor(int x, int y) const override;
    int inq_descriptor_length() const override { return no_filters; }
    // All responses, 17 rows x (cols rows) columns, column x + y cols.
    VArray inq_descriptor_full() const;

    int no_filters = 17;
    int image_width = 0;
    int image_height = 0;
    VArray responses;
};

} // namespace OrvixVisionLib
