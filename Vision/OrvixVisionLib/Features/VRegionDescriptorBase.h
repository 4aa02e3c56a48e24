#pragma once

#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VArrayBase;

// The family of region descriptors: learnable components that turn an image
// region of a configured size into a fixed-length column of doubles (the
// descriptor) for a classifier or regressor. An empty array stands for a
// missing descriptor. Every member is held by a shared pointer.
class VRegionDescriptorBase : public VPipelineComponentBase
{
public:
    VRegionDescriptorBase() = default;
    ~VRegionDescriptorBase() override;

    VString inq_component_name() const override { return "VRegionDescriptorBase"; }

    // The number of rows of every descriptor.
    virtual int inq_descriptor_length() const = 0;
    // The image as doubles, described by the double form.
    virtual VArray compute(const VArrayBase& image);
    // The descriptor column of the region image (cols = width, rows =
    // height, one layer per channel).
    virtual VArray compute(const VArray& image) = 0;
    // Learning from examples; false for descriptors that learn nothing.
    virtual bool train(const std::vector<VArray>& examples);
    virtual bool train(const VArray& example);
    // Toggles the mirroring of prepared regions; the new state.
    virtual bool flip_x();
    // Reads a side file; true for descriptors without one.
    virtual bool load(const VString& file_name);
    // The first argument is the height.
    virtual void set_region_size(int height, int width, bool fixed);
    virtual std::shared_ptr<VRegionDescriptorBase> clone() const = 0;
    // Reported; empty.
    virtual VArray inq_descriptor_parameters_summary() const;

    int inq_region_width() const { return region_width; }
    int inq_region_height() const { return region_height; }

protected:
    bool flip_x_flag = false;
    bool fixed_size = false;
    int32_t region_width = 0;
    int32_t region_height = 0;
};

} // namespace OrvixVisionLib
