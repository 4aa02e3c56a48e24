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
    if (name == "VPreProcChain")
        return std::make_shared<VPreProcChain>();
    if (name == "VDimRedBase")
        return VDimRedBase::new_instance(sub_type);
    report_diagnostic("VPipelineComponentFactory::read_component_from_xml -- unknown component family %s\n",
                      name.c_str());
    return nullptr;
}

} // namespace OrvixVisionLib
