/*
 * Writes a component as a "VPipelineComponent" element and builds components back from such
 * elements. The configuration is written as the first child and the learned parameters as the
 * second, and read_component relies on that order. Reading starts at the process-wide factory,
 * which makes the object from the two name properties; the object's own virtual readers then fill
 * it. Hyper-parameters use a separate form of the element, with the parameters as direct children
 * and no configuration.
 */
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VPipelineComponentBase::~VPipelineComponentBase() = default;

VXmlNode VPipelineComponentBase::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    return VXmlNode(doc, "VPipelineComponent");
}

bool VPipelineComponentBase::read_params_from_xml(const VXmlNode&)
{
    return true;
}

std::shared_ptr<VOptObject> VPipelineComponentBase::inq_shared_this()
{
    return shared_from_this();
}

VXmlNode VPipelineComponentBase::write_config_node() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VPipelineComponent");
    node.add_property("component_name", inq_component_name());
    node.add_property("component_sub_type", inq_component_sub_type());
    // Has to be the first child added: read_component takes the first child as the configuration
    // and its next sibling as the learned parameters.
    node.add_child(write_config_to_xml());
    return node;
}

VXmlNode VPipelineComponentBase::write_component_node(const VString& xml_file_name) const
{
    VXmlNode node = write_config_node();
    node.add_child(write_params_to_xml(xml_file_name));
    return node;
}

VXmlNode VPipelineComponentBase::write_opt_params_node()
{
    VXmlDoc doc;
    VXmlNode node(doc, "VPipelineComponent");
    node.add_property("component_name", inq_component_name());
    node.add_property("component_sub_type", inq_component_sub_type());
    node.add_property("number_parameters", static_cast<int>(no_opt_parameters));
    // Needs a component owned by a shared pointer, so one on the stack cannot be written this way.
    // Unless a subclass overrides inq_shared_this, self is this object.
    const auto self = inq_shared_this();
    for (uint32_t i = 0; i < self->no_opt_parameters && i < self->opt_parameters.size(); ++i)
        node.add_child(self->opt_parameters[i].write_to_xml(node));
    return node;
}

bool VPipelineComponentBase::read_opt_params_node(const VXmlNode& component_element)
{
    return read_opt_params(component_element, "VPipelineComponentBase::read_opt_params_node");
}

std::shared_ptr<VPipelineComponentBase> VPipelineComponentBase::read_component(const VXmlNode& component_element,
                                                                               bool read_params)
{
    const VXmlNode config = component_element.inq_first_child();
    // Checked before the factory is asked, so an element without children creates no object.
    if (config.is_null()) {
        report_diagnostic("VPipelineComponentBase::read_component -- the component element holds no configuration\n");
        return nullptr;
    }
    auto component = VPipelineComponentFactory::inq_factory()->read_component_from_xml(component_element);
    if (!component)
        return nullptr;
    component->read_config_from_xml(config);
    if (read_params) {
        const VXmlNode params = config.inq_next_sibling();
        if (!params.is_null())
            component->read_params_from_xml(params);
    }
    return component;
}

std::shared_ptr<VPipelineComponentBase>
VPipelineComponentBase::read_component_with_opt_params(const VXmlNode& component_element)
{
    // No configuration is read here: the children of this form are hyper-parameters, and the
    // component otherwise stays as its creator made it.
    auto component = VPipelineComponentFactory::inq_factory()->read_component_from_xml(component_element);
    if (component)
        component->read_opt_params_node(component_element);
    return component;
}

VString VPipelineComponentBase::side_file_name(const VString& xml_file_name, const VString& suffix)
{
    // The extension is a dot after the last slash that does not begin the
    // last path component.
    const std::string name = xml_file_name.to_std_string();
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    // Comparing with start rejects dots in folders and leading dots: "a.b/model" has start 4 and
    // dot 1, and ".xml" has both at 0, so in each case the suffix is appended. Only '/' ends a
    // folder name.
    const bool has_extension = dot != std::string::npos && dot > start;
    const VString side = has_extension ? VString(name.substr(0, dot)) + suffix : xml_file_name + suffix;
    // A name whose own extension is the suffix's (model.bin with ".bin") would
    // give the XML file's name back: append instead.
    return side == xml_file_name ? xml_file_name + suffix : side;
}

} // namespace OrvixVisionLib
