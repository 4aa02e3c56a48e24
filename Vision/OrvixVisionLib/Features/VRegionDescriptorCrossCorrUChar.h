#pragma once

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrBase.h"

#include <vector>

namespace OrvixVisionLib {

// Cross-correlation templates kept as 8-bit crops: templates[i] is the
// window under rectangle i. The learned state goes to a side file beside the
// XML parameters (the XML file's name with "_CC" before the extension
// "bin"): region height and width (int32), the first template's layers and
// the template count (uint32), the rectangles (count, then five doubles each)
// and the templates (count, then each as a byte-image record).
class VRegionDescriptorCrossCorrUChar : public VRegionDescriptorCrossCorrBase
{
public:
    VRegionDescriptorCrossCorrUChar() = default;
    VRegionDescriptorCrossCorrUChar(const VRegionDescriptorCrossCorrUChar& other) = default;
    ~VRegionDescriptorCrossCorrUChar() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorCrossCorrUChar"; }
    // "VRegionDescriptorCrossCorrUCharParams" with "filename"; the side file
    // is written at once (an untrained descriptor writes neither).
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    // Draws no_features rectangles (widths from the width range) over
    // single-layer examples of one size and keeps the crops under them.
    bool train(const std::vector<VArray>& examples) override;
    using VRegionDescriptorBase::train;
    // Mirrors the templates and the rectangles left-right.
    bool flip_x() override;
    // Reads a side file of this class. A missing file gives false (reported);
    // one that cannot be opened throws VException. Rectangles outside the
    // region less the search radius, templates that do not match their
    // rectangles and short files are refused (reported, false, unchanged).
    bool load(const VString& file_name) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;

    // Writes the side file; false when nothing is learned or a write fails.
    bool save_templates(const VString& file_name) const;
    // Takes the templates of a side file of the whole-image class (checked as
    // that class checks it), each crop rounded to bytes.
    bool load_from_image_templates(const VString& file_name);
    const std::vector<VImage>& inq_templates() const { return templates; }

private:
    std::vector<VImage> templates;
};

} // namespace OrvixVisionLib
