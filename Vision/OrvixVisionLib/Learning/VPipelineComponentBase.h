#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptObject.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

class VXmlNode;

// A learnable component: hyper-parameters through VOptObject, XML
// persistence as one "VPipelineComponent" element naming its family
// ("component_name") and concrete type ("component_sub_type") with a
// configuration child and an optional learned-parameters child.
class VPipelineComponentBase : public VOptObject
{
public:
    VPipelineComponentBase() = default;
    ~VPipelineComponentBase() override;

    // The sub-type name.
    VString inq_opt_object_name() const override { return inq_component_sub_type(); }
    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool inq_opt_parameters_valid() const override { return true; }
    bool init_opt_parameters() override { return true; }

    virtual VString inq_component_name() const = 0;
    virtual VString inq_component_sub_type() const = 0;
    virtual VXmlNode write_config_to_xml() const = 0;
    // A new "VPipelineComponent" element; components write their learned
    // parameters (and side files named after xml_file_name).
    virtual VXmlNode write_params_to_xml(const VString& xml_file_name) const;
    virtual bool read_config_from_xml(const VXmlNode& node) = 0;
    virtual bool read_params_from_xml(const VXmlNode& node);
    // A further owner of this component; throws std::bad_weak_ptr when the
    // component is not owned by a shared pointer.
    virtual std::shared_ptr<VOptObject> inq_shared_this();

    // "VPipelineComponent" with "component_name", "component_sub_type" and
    // the configuration as its child.
    VXmlNode write_config_node() const;
    // The same with the learned parameters as a second child.
    VXmlNode write_component_node(const VString& xml_file_name) const;

    int32_t pipeline_index = 0;
};

} // namespace OrvixVisionLib
