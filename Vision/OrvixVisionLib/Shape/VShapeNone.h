#pragma once

#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"

namespace OrvixVisionLib {

// No shape prior: every landmark at its map's maximum; completion puts the
// missing points at the origin. Lets a pipeline run with the shape model off.
class VShapeNone : public VShapeBase
{
public:
    using VShapeBase::fit;
    using VShapeBase::train;

    VShapeNone() = default;
    ~VShapeNone() override;

    VString inq_component_sub_type() const override { return "VShapeNone"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    bool read_params_from_xml(const VXmlNode&) override { return true; }

    bool train(const VArray&) override { return true; }
    VPoint2DVec complete_shape(const VPoint2DVec& shape) override;
    VPoint2DVec fit(const VConfidenceMaps& maps) override;
    int inq_model_points() const override { return 0; }
};

} // namespace OrvixVisionLib
