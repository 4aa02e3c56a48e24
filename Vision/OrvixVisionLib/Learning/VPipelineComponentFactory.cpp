#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"
#include "Vision/OrvixVisionLib/Learning/VPreProcChain.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

std::shared_ptr<VPipelineComponentBase> VPipelineComponentFactory::read_component_from_xml(const VXmlNode& node)
{
    VString name;
    VString sub_type;
    node.inq_prop_val("component_name", name);
    node.inq_prop_val("component_sub_type", sub_type);
    std::shared_ptr<VPipelineComponentBase> component;
    if (name == "VPreProcChain")
        component = std::make_shared<VPreProcChain>();
    else if (name == "VDimRedBase")
        component = VDimRedBase::new_instance(sub_type);
    if (!component)
        report_diagnostic("VPipelineComponentBase::read_component_from_xml -- cannot read object %s from the Xml file\n",
                          name.c_str());
    return component;
}

} // namespace OrvixVisionLib
