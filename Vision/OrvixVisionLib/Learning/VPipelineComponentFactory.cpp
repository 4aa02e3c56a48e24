/*
 * Maps family names to creator functions and uses them to make components from XML elements. The
 * constructor fills the table with the library's families, and register_creator can extend or
 * change it later. A lookup reads the family and sub-type from the element, fetches the creator
 * under the mutex and runs it after the mutex is released. inq_factory hands out one shared
 * instance, which the static readers of VPipelineComponentBase use.
 */
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VImageAlignBase.h"
#include "Vision/OrvixVisionLib/Features/VKeypointBase.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBase.h"
#include "Vision/OrvixVisionLib/Features/VKeypointMatcher.h"
#include "Vision/OrvixVisionLib/Features/VPointTrack.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"
#include "Vision/OrvixVisionLib/Features/VTopoBase.h"
#include "Vision/OrvixVisionLib/Features/VWordsBase.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"
#include "Vision/OrvixVisionLib/Learning/VPreProcChain.h"
#include "Vision/OrvixVisionLib/Learning/VUnsharpMask.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentBase.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentDescriptorBase.h"
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

// A name registered here must equal what the family's inq_component_name returns, because
// write_config_node stores that text and the lookup compares it exactly. The family's header must
// be included too, since converting its pointer to the base pointer needs the complete class.
VPipelineComponentFactory::VPipelineComponentFactory()
{
    // Shape models and Procrustes alignment.
    register_creator("VShapeBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VShapeBase::new_instance(sub_type);
    });
    // A single class like those at the end of the list: whatever sub-type the element carries, the
    // result is a VProcrustes.
    register_creator("VProcrustes",
                     [](const VString&) -> std::shared_ptr<VPipelineComponentBase> { return std::make_shared<VProcrustes>(); });
    register_creator("VDimRedBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VDimRedBase::new_instance(sub_type);
    });
    register_creator("VRegressSinglePredBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VRegressSinglePredBase::new_instance(sub_type);
    });
    register_creator("VRegressMultiPredBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VRegressMultiPredBase::new_instance(sub_type);
    });
    register_creator("VClassifyBinaryBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VClassifyBinaryBase::new_instance(sub_type);
    });
    register_creator("VClassifyMultiClassBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VClassifyMultiClassBase::new_instance(sub_type);
    });
    register_creator("VClassifyOAABase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VClassifyOAABase::new_instance(sub_type);
    });
    register_creator("VRegionDescriptorBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VRegionDescriptorBase::new_instance(sub_type);
    });
    register_creator("VTopoBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VTopoBase::new_instance(sub_type);
    });
    register_creator("VKeypointBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VKeypointBase::new_instance(sub_type);
    });
    register_creator("VImageAlignBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VImageAlignBase::new_instance(sub_type);
    });
    register_creator("VKeypointDescriptorBase",
                     [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
                         return VKeypointDescriptorBase::new_instance(sub_type);
                     });
    register_creator("VSegmentBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VSegmentBase::new_instance(sub_type);
    });
    register_creator("VSegmentDescriptorBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VSegmentDescriptorBase::new_instance(sub_type);
    });
    register_creator("VWordsBase", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
        return VWordsBase::new_instance(sub_type);
    });
    // Single classes: the sub-type is not looked at.
    register_creator("VPreProcChain",
                     [](const VString&) -> std::shared_ptr<VPipelineComponentBase> { return std::make_shared<VPreProcChain>(); });
    register_creator("VKeypointMatcher", [](const VString&) -> std::shared_ptr<VPipelineComponentBase> {
        return std::make_shared<VKeypointMatcher>();
    });
    register_creator("VPointTrack",
                     [](const VString&) -> std::shared_ptr<VPipelineComponentBase> { return std::make_shared<VPointTrack>(); });
    register_creator("VUnsharpMask",
                     [](const VString&) -> std::shared_ptr<VPipelineComponentBase> { return std::make_shared<VUnsharpMask>(); });
}

VPipelineComponentFactory::~VPipelineComponentFactory() = default;

void VPipelineComponentFactory::register_creator(const VString& component_name, Creator creator)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Replacing an entry affects later lookups only; a lookup that has already copied the old
    // creator still runs that one.
    creators[component_name] = std::move(creator);
}

// Entries are added or replaced but not removed, so once the answer is true it stays true for this
// factory.
bool VPipelineComponentFactory::is_registered(const VString& component_name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return creators.find(component_name) != creators.end();
}

std::shared_ptr<VPipelineComponentBase> VPipelineComponentFactory::read_component_from_xml(const VXmlNode& node) const
{
    VString name;
    VString sub_type;
    node.inq_prop_val("component_name", name);
    node.inq_prop_val("component_sub_type", sub_type);
    // The creator is copied out so that it can run without the lock. std::mutex is not recursive:
    // a creator that itself registered a family or read a nested component from this factory would
    // otherwise block on the lock its own thread holds.
    Creator creator;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = creators.find(name);
        if (it != creators.end())
            creator = it->second;
    }
    std::shared_ptr<VPipelineComponentBase> component;
    // Empty both when the family is unknown and when an empty function was registered; calling it
    // would throw std::bad_function_call.
    if (creator)
        component = creator(sub_type);
    // One report serves an unknown family and a refused sub-type alike, and it names only the
    // family.
    if (!component)
        report_diagnostic("VPipelineComponentBase::read_component_from_xml -- cannot read object %s from the Xml file\n",
                          name.c_str());
    return component;
}

std::shared_ptr<VPipelineComponentFactory> VPipelineComponentFactory::inq_factory()
{
    // A local static is initialised once even when several threads arrive together. The
    // constructor must therefore not call inq_factory itself, directly or through a family:
    // re-entering the initialisation is undefined behaviour. The creators registered there are
    // stored, not run, during construction.
    static const std::shared_ptr<VPipelineComponentFactory> factory = std::make_shared<VPipelineComponentFactory>();
    return factory;
}

} // namespace OrvixVisionLib
