#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VFile;

// Cross-correlation templates cut from whole stored training images: template
// i is the window of template_images[template_index[i]] under rectangle i.
// The learned state goes to a side file beside the XML parameters (the XML
// file's name with "_CC" before the extension "bin"): the first image's rows,
// columns and layers and the image count (int32 each), the rectangles (count,
// then five doubles each), the indices (count, then uint32 each) and, per
// rectangle, the crop under it as a float array record.
class VRegionDescriptorCrossCorr : public VRegionDescriptorCrossCorrBase
{
public:
    VRegionDescriptorCrossCorr() = default;
    VRegionDescriptorCrossCorr(const VRegionDescriptorCrossCorr& other) = default;
    ~VRegionDescriptorCrossCorr() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorCrossCorr"; }
    // "VRegionDescriptorCrossCorrParams" with "filename"; the side file is
    // written at once. An untrained descriptor writes the node without a name
    // and no file.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // load of "filename"; the region size follows the first stored image.
    bool read_params_from_xml(const VXmlNode& node) override;
    using VRegionDescriptorBase::compute;
    // One value per rectangle; empty (reported) for an empty input or one of
    // another size than the learned region.
    VArray compute(const VArray& image) override;
    // Stores the examples (one size and layer, at least 2 R + min_height in each
    // direction) and draws no_features rectangles, widths from the height
    // range. False (reported) otherwise.
    bool train(const std::vector<VArray>& examples) override;
    using VRegionDescriptorBase::train;
    // Mirrors the stored images and the rectangles left-right.
    bool flip_x() override;
    // Reads a side file. A missing file is reported and gives false; one that
    // cannot be opened throws VException. Indices outside the stored images,
    // rectangles outside the region less the search radius, crops that do
    // not match their rectangles and short files are refused (reported,
    // false, the descriptor left as it was).
    bool load(const VString& file_name) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    // Writes the side file; false when there is nothing learned or a write
    // fails.
    bool save(const VString& file_name) const;
    const std::vector<uint32_t>& inq_template_index() const { return template_index; }
    const std::vector<VArray>& inq_template_images() const { return template_images; }

    // The side file of an XML parameter file.
    static VString side_file_of(const VString& xml_file_name);

    // The most pixels the stored images a side file references may hold.
    static constexpr long long max_loaded_elements = 1LL << 25;

private:
    std::vector<uint32_t> template_index;
    std::vector<VArray> template_images;
};

} // namespace OrvixVisionLib
