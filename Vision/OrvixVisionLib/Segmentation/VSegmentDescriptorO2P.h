#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"

#include <memory>

namespace OrvixVisionLib {

class VTopoSIFT;

// Second-order pooling: every pixel of a segment contributes a local feature
// vector (dense SIFT, RGB, HSV and CIELAB / 255, position inside the
// segment's box); the descriptor is the upper triangle of the average (or
// element-wise maximum) of their outer products, optionally mapped through
// the logarithm of its singular values, then power-normalised. The
// segment's position in the image can be appended.
class VSegmentDescriptorO2P : public VSegmentDescriptorBase
{
public:
    // Presets 0 (SIFT only) and 1 (everything); another number leaves every
    // feature off. Average pooling.
    explicit VSegmentDescriptorO2P(int preset = 0);
    ~VSegmentDescriptorO2P() override;

    VString inq_component_sub_type() const override { return "VSegmentDescriptorO2P"; }
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override { return descriptor_length; }

    bool precompute(const VArray& image) override;
    // Every masked pixel, without grid sampling.
    VArray inq_descriptor_binary_mask(const VSegmentation& mask) const override;
    // The pixels of each segment sampled on the grid of grid_step_size, the
    // segments pooled in parallel. Neither uses nor changes the precomputed
    // features.
    VArray inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation) override;

    void set_preset(int preset);
    void create_sift();
    int update_descriptor_length();
    int inq_local_feature_length() const;
    // The pooled, power-normalised upper triangle of the local features
    // (one column per pixel); empty for a coefficient outside (0, 1].
    VArray pool(const VArray& features) const;

    bool use_sift = false;
    bool use_pixel_location = false;
    bool use_location = false;
    bool use_RGB = false;
    bool use_HSV = false;
    bool use_LAB = false;
    bool use_average_pooling = true;

private:
    VArray pixel_features;
    VArray pixel_coordinates;
    std::shared_ptr<VTopoSIFT> sift;
};

} // namespace OrvixVisionLib
