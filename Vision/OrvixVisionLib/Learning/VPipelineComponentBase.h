#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptObject.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

class VXmlNode;

// A learnable component: hyper-parameters through VOptObject, XML
// persistence as one "VPipelineComponent" element naming its family
// ("component_name") and concrete type ("component_sub_type") with a
// configuration child and an optional learned-parameters child. Large
// learned parameters go to binary side files named after the XML file
// (side_file_name).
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
    // "VPipelineComponent" with "component_name", "component_sub_type",
    // "number_parameters" and one child per hyper-parameter.
    VXmlNode write_opt_params_node();
    // The hyper-parameters of such an element (VOptObject's reading rule).
    bool read_opt_params_node(const VXmlNode& component_element);

    // A new component made by the process-wide factory from the element,
    // with its configuration (first child) and, when read_params is set and
    // a second child exists, its learned parameters read. The readers'
    // answers do not change the result. Null when the factory makes nothing
    // or the element has no child (reported).
    static std::shared_ptr<VPipelineComponentBase> read_component(const VXmlNode& component_element,
                                                                  bool read_params);
    // A new component with the hyper-parameters of the element.
    static std::shared_ptr<VPipelineComponentBase> read_component_with_opt_params(const VXmlNode& component_element);

    // The side file of an XML file, in the XML file's folder: the final
    // extension of the file's name (its last path component) replaced by
    // suffix, or suffix appended when the name has none (model.xml and
    // model.dat give model_FA.bin for "_FA.bin", model gives model_FA.bin).
    // Dots in folder names and a hidden file's leading dot are no extension.
    // A result equal to the XML file's own name (model.bin with ".bin") has
    // suffix appended instead, so a side file never overwrites its XML file.
    static VString side_file_name(const VString& xml_file_name, const VString& suffix);

    int32_t pipeline_index = 0;
};

} // namespace OrvixVisionLib
