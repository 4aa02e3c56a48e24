#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"

namespace OrvixVisionLib {

// A segment described by the means of its RGB, HSV and CIELAB values (each
// on 0 ... 255 divided by 255), optionally their population deviations and
// the normalised centre of its bounding box. A column reads: means (RGB,
// HSV, LAB, each block only when its flag is set), deviations in the same
// order, then x and y.
class VSegmentDescriptorColorMULTI : public VSegmentDescriptorBase
{
public:
    // Presets 0 ... 3 (RGB; + LAB, HSV; + deviations; + location); another
    // number leaves every flag off.
    explicit VSegmentDescriptorColorMULTI(int preset = 1);
    ~VSegmentDescriptorColorMULTI() override;

    VString inq_component_sub_type() const override { return "VSegmentDescriptorColorMULTI"; }
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;

    // Another number than 0 ... 3 changes no flag; the length is recomputed.
    void set_preset(int preset);
    int update_descriptor_length();
    bool inq_use_rgb() const { return use_rgb; }
    bool inq_use_lab() const { return use_lab; }
    bool inq_use_hsv() const { return use_hsv; }
    bool inq_use_std() const { return use_std; }
    bool inq_use_location() const { return use_location; }

    bool precompute(const VArray& image) override;
    VArray inq_descriptor_binary_mask(const VSegmentation& mask) const override;
    // Empties the per-pixel features afterwards.
    VArray inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation) override;

private:
    int feature_rows() const { return 3 * (int(use_rgb) + int(use_hsv) + int(use_lab)); }

    bool use_rgb = false;
    bool use_lab = false;
    bool use_hsv = false;
    bool use_std = false;
    bool use_location = false;
    VArray pixel_features;
};

} // namespace OrvixVisionLib
