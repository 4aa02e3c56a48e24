#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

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
    node.add_child(write_config_to_xml());
    return node;
}

VXmlNode VPipelineComponentBase::write_component_node(const VString& xml_file_name) const
{
    VXmlNode node = write_config_node();
    node.add_child(write_params_to_xml(xml_file_name));
    return node;
}

} // namespace OrvixVisionLib
