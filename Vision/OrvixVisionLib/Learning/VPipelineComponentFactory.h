#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace OrvixVisionLib {

class VPipelineComponentBase;
class VXmlNode;

// Turns a component element into a new, empty component: "component_name"
// picks the family (compared exactly, letter case included) and the
// family's creator picks the concrete type from "component_sub_type". The
// families are a registry: each registers its creator under its family
// name; the families of this library register when the process-wide
// factory is first made. Only the element's two attributes are read: the
// configuration and learned parameters are read by the caller
// (VPipelineComponentBase::read_component).
class VPipelineComponentFactory
{
public:
    // The creator of a family: a new component for the sub-type text, or null
    // for a type the family does not know (the family reports it).
    using Creator = std::function<std::shared_ptr<VPipelineComponentBase>(const VString& sub_type)>;

    // A factory holding this library's families.
    VPipelineComponentFactory();
    virtual ~VPipelineComponentFactory();

    // Null, with "VPipelineComponentBase::read_component_from_xml -- cannot
    // read object <name> from the Xml file\n", for an unregistered family or
    // a sub-type its creator refuses. The element's own name is not examined.
    virtual std::shared_ptr<VPipelineComponentBase> read_component_from_xml(const VXmlNode& component_element) const;

    // Adds the family, or replaces its creator.
    void register_creator(const VString& component_name, Creator creator);
    bool is_registered(const VString& component_name) const;

    // The process-wide factory, made on first use and kept until the end.
    static std::shared_ptr<VPipelineComponentFactory> inq_factory();

private:
    mutable std::mutex mutex;
    std::map<VString, Creator> creators;
};

} // namespace OrvixVisionLib
