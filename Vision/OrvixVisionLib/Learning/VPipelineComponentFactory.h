#pragma once

#include <memory>

namespace OrvixVisionLib {

class VPipelineComponentBase;
class VXmlNode;

// Turns a "VPipelineComponent" element into a new, empty component of the
// family named by "component_name" and the type named by
// "component_sub_type". Only what is read here is used: the configuration
// and learned parameters are read by the caller.
class VPipelineComponentFactory
{
public:
    // Null (reported) for an unknown family or a type its family refuses.
    static std::shared_ptr<VPipelineComponentBase> read_component_from_xml(const VXmlNode& node);
};

} // namespace OrvixVisionLib
