#pragma once

#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

namespace OrvixVisionLib {

class VArray;
class VImage;

// Sharpening of an 8-bit image held in an array by unsharp masking with a
// threshold: the image is blurred with a Gaussian, the difference between
// image and blur is added back scaled by amount (8-bit saturated), and
// pixels whose difference from the blur is below threshold keep their value.
// With only_y_channel a three-layer RGB image is sharpened in one layer of
// its YCrCb form (layer 2, Cb). A learnable component with a configuration
// ("VUnsharpMask") and no learned parameters; nothing is written to disk.
class VUnsharpMask : public VPipelineComponentBase
{
public:
    VUnsharpMask() = default;
    VUnsharpMask(double blur_sigma_in, double threshold_in, double amount_in, bool only_y_channel_in);
    ~VUnsharpMask() override;

    VString inq_component_name() const override { return "VUnsharpMask"; }
    VString inq_component_sub_type() const override { return "VUnsharpMask"; }
    // "VUnsharpMask" with "blur_sigma", "threshold", "amount" ("%f") and
    // "only_y_channel" ("true"/"false").
    VXmlNode write_config_to_xml() const override;
    // The same attributes; an absent one leaves the setting; true.
    bool read_config_from_xml(const VXmlNode& node) override;

    // The sharpened array (whole numbers 0 ... 255) of the input's shape.
    // Input values are brought to bytes first. Inputs of other than 1 or 3
    // layers (3 with only_y_channel) are reported and give the empty array.
    VArray apply(const VArray& input) const;

    double blur_sigma = 1.0;
    double threshold = 5.0;
    double amount = 1.0;
    bool only_y_channel = false;
};

// apply of a VUnsharpMask with these settings.
VArray unsharp_mask(const VArray& input, double blur_sigma, double threshold, double amount, bool only_y_channel);
// The same on an image (through its array form).
VImage unsharp_mask(const VImage& input, double blur_sigma, double threshold, double amount, bool only_y_channel);

} // namespace OrvixVisionLib
