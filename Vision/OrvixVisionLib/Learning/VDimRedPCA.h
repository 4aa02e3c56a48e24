#pragma once

#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"

namespace OrvixVisionLib {

// The principal-component reducer (sub-type "VDimRedPCA"). Its computation
// is not available yet: training and projection report that and give no
// result.
class VDimRedPCA : public VDimRedBase
{
public:
    VDimRedPCA() = default;
    ~VDimRedPCA() override;

    VString inq_component_sub_type() const override { return "VDimRedPCA"; }
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Reported; 1e30 (the failure value of training).
    double train(const VArray& data) override;
    // Reported; the empty array.
    VArray project(const VArray& data) override;
};

} // namespace OrvixVisionLib
