#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"

namespace OrvixVisionLib {

// A segment described by the normalised histogram of its quantised colours:
// one joint histogram over the three channels (bins^3 rows) or three
// separate channel histograms (3 bins rows). precompute quantises every
// pixel once; both descriptor operations then count bin indices.
class VSegmentDescriptorColorHistogram : public VSegmentDescriptorBase
{
public:
    // Preset 1: joint histogram; any other: separate histograms. 16 bins.
    explicit VSegmentDescriptorColorHistogram(int preset = 1);
    ~VSegmentDescriptorColorHistogram() override;

    VString inq_component_sub_type() const override { return "VSegmentDescriptorColorHistogram"; }
    VXmlNode write_config_to_xml() const override;
    // A bin count outside 1 ... 256 is reported and the setting kept.
    bool read_config_from_xml(const VXmlNode& node) override;

    // Refuses (reported, false) counts outside 1 ... 256.
    bool set_no_bins_per_channel(int n);
    int inq_no_bins_per_channel() const { return no_bins_per_channel; }
    // Sets the flag to (v == 1) and returns it; the length is not updated.
    bool set_use_joint_histogram(int v);
    bool inq_use_joint_histogram() const { return use_joint_histogram; }
    int update_descriptor_length();
    VArrayInt inq_bin_map() const { return bin_map; }
    // The histogram bin of an 8-bit value: min(b - 1, trunc(v b / 256)).
    int inq_bin(double value) const;

    bool precompute(const VArray& image) override;
    VArray inq_descriptor_binary_mask(const VSegmentation& mask) const override;
    // A failed precompute (an image without three layers) gives the empty
    // array, never counts of an earlier image's bins.
    VArray inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation) override;

    static constexpr int max_bins_per_channel = 256;

private:
    int32_t no_bins_per_channel = 16;
    bool use_joint_histogram = true;
    VArrayInt bin_map;
};

} // namespace OrvixVisionLib
