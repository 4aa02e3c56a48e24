#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VSegmentation;

// The family of segment descriptors: learnable components that turn the
// pixels of one segment of an image into a fixed-length column. A descriptor
// is given the image (precompute), then asked for one column per segment of
// a superpixel map or one column for the pixels of a 0/1 mask. An empty
// array stands for a failure (reported).
class VSegmentDescriptorBase : public VPipelineComponentBase
{
public:
    VSegmentDescriptorBase() = default;
    ~VSegmentDescriptorBase() override;

    VString inq_component_name() const override { return "VSegmentDescriptorBase"; }

    virtual int inq_descriptor_length() const { return descriptor_length; }
    // Loads the dictionaries from the files when from_files is set, learns
    // them from the images otherwise.
    virtual bool train(std::vector<VString> files, bool from_files);
    // Stores the image size and whatever the descriptor needs per pixel.
    virtual bool precompute(const VArray& image) = 0;
    // One column of descriptor_length values for the pixels whose mask value
    // is 1. Only reads the descriptor's state, so masks can be described on
    // several threads at once.
    virtual VArray inq_descriptor_binary_mask(const VSegmentation& mask) const = 0;
    // descriptor_length x no_segments: precompute, then one binary-mask
    // column per segment (segments in parallel).
    virtual VArray inq_descriptor_superpixel_map(const VArray& image, const VSegmentation& segmentation);
    virtual bool inq_is_trained() const { return true; }
    virtual bool learn_dictionary(std::vector<VString> files);
    virtual bool load_dictionary_from_file(std::vector<VString> files);

    bool set_image_size(const VArrayBase& image);
    int inq_image_width() const { return image_width; }
    int inq_image_height() const { return image_height; }
    // The mask has the image's size and its largest value is exactly 1;
    // otherwise reported, false.
    bool is_valid_mask(const VSegmentation& mask) const;
    // (number of words) x no_segments counts of the words sampled every
    // grid_step_size pixels; a negative word is reported and ends its row.
    VArray histogram_over_BoW(const VSegmentation& segmentation, const VArray& word_map, int no_words) const;

    double inq_power_normalization_coefficient() const { return power_normalization_coefficient; }
    void set_power_normalization_coefficient(double c) { power_normalization_coefficient = c; }
    bool inq_use_log_mapping() const { return use_log_mapping; }
    void set_use_log_mapping(bool v) { use_log_mapping = v; }
    int inq_grid_step_size() const { return grid_step_size; }
    // Steps below 1 are reported and refused.
    bool set_grid_step_size(int step);

    // The six class names, in the factory's order.
    static const std::vector<VString>& inq_valid_types();
    // A new descriptor of the class named exactly (letter case included) by
    // sub_type; another name is reported and gives null.
    static std::shared_ptr<VSegmentDescriptorBase> new_instance(const VString& sub_type);

protected:
    int32_t descriptor_length = 0;
    int32_t image_width = 0;
    int32_t image_height = 0;
    double power_normalization_coefficient = 1.0;
    bool use_log_mapping = false;
    int32_t grid_step_size = 1;
};

} // namespace OrvixVisionLib
