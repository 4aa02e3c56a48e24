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

    // A new default descriptor of the class named exactly (letter case
    // included) by sub_type. A name outside the family is reported and gives
    // null.
    static std::shared_ptr<VRegionDescriptorBase> new_instance(const VString& sub_type);
    // The class names of the family, in the factory's order.
    static const std::vector<VString>& inq_valid_sub_types();

    // The region as the descriptors see it: one grey layer (three layers
    // through rgb_to_gray), resampled by the affine map of its rectangle onto
    // the region size when its size differs, mirrored left-right when
    // flip_x is set. Inputs that cannot be made grey (neither one nor three
    // layers) and a region size without pixels give the empty array.
    VArray prepare_region_image(const VArray& image) const;

    int inq_region_width() const { return region_width; }
    int inq_region_height() const { return region_height; }
    bool inq_flip_x() const { return flip_x_flag; }
    bool inq_fixed_size() const { return fixed_size; }

    // The largest region side and cell or block size a file may set.
    static constexpr int max_region_side = 16384;

protected:
    // Reading an int (unsigned) setting that sizes a buffer or a loop: a value
    // outside low ... high is reported with who and the key, and the field
    // keeps its value; an absent or empty attribute leaves it too.
    static void read_bounded(const VXmlNode& node, const char* key, int& field, int low, int high, const char* who);
    static void read_bounded(const VXmlNode& node, const char* key, unsigned int& field, unsigned int low,
                             unsigned int high, const char* who);
    // The region size keys of the family ("region_width", "region_height"),
    // each 0 ... max_region_side.
    void read_region_size(const VXmlNode& node, const char* who);
    // Blocks of `block` pixels that share the fraction `overlap` with their
    // neighbour across `extent` pixels: trunc((extent - block overlap) /
    // ((1 - overlap) block)), the numerator and 1 - overlap in single
    // precision (the overlap rounded to single precision first). 0 for a
    // block size of 0, an overlap outside [0, 1) or a block wider than the
    // extent.
    static int derive_block_count(int extent, unsigned int block, double overlap);
    // An overlap fraction a block grid accepts: finite, in [0, 1).
    static bool is_valid_overlap(double overlap) { return overlap >= 0.0 && overlap < 1.0; }

    bool flip_x_flag = false;
    bool fixed_size = false;
    int32_t region_width = 0;
    int32_t region_height = 0;
};

} // namespace OrvixVisionLib
