/*
 * Turns regressors into XML and back. Saving builds one node tree from the configuration and
 * parameter writers that derived classes supply, then stores it as a document. Reading goes two
 * ways: Load fills an existing object and insists on a matching type and a strict child order,
 * while LoadVRegressBase asks a factory for a new object chosen by the stored type and then fills
 * it. Both ways rely on the element names and the "type" property written here, so a change to one
 * side must be matched in the others.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegressBase::~VRegressBase() = default;

bool VRegressBase::save(const VString& file_name) const
{
    report_message_vstring("Saving regressor");
    VXmlDoc doc;
    doc.append_node(write_regressor_node(file_name));
    doc.save(file_name);
    return true;
}

VXmlNode VRegressBase::write_regressor_node(const VString& file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor");
    node.add_property("type", inq_component_sub_type());
    // The configuration has to be added before the parameters, because Load finds both by
    // position: first child, then its next sibling.
    node.add_child(write_config_to_xml());
    const VXmlNode params = write_params_to_xml(file_name);
    if (!params.is_null())
        node.add_child(params);
    return node;
}

bool VRegressBase::Load(const VString& file_name)
{
    VXmlDoc doc;
    if (!doc.load(file_name)) {
        report_message_vstring("VRegressBase::Load - Could not load Xml document");
        return false;
    }
    const VXmlNode root = doc.inq_root();
    if (root.is_null() || root.inq_name() != "regressor") {
        report_message_vstring("VRegressBase::Load - Cannot find classifier tag in Xml file");
        return false;
    }
    VString type;
    if (!root.inq_prop_val("type", type)) {
        report_message_vstring("VRegressBase::load - Could not read regressor type");
        return false;
    }
    // The file's type was written from inq_component_sub_type(), so an object can reload its own
    // file only if inq_opt_object_name() gives the same string.
    const VString own_type = inq_opt_object_name();
    if (type != own_type) {
        report_message_vstring("VRegressBase::load - regressor type is not %s", own_type.c_str());
        return false;
    }
    const VXmlNode config = root.inq_first_child();
    if (config.is_null() || config.inq_name() != "regressor_config") {
        report_message_vstring("VRegressBase::load - Cannot find regressor config field");
        return false;
    }
    // The result is held until the parameter element has been checked, so a missing element is
    // reported even when the configuration failed to read. Parameters are read only after a
    // successful configuration.
    const bool config_read = read_config_from_xml(config);
    const VXmlNode params = config.inq_next_sibling();
    if (params.is_null() || params.inq_name() != "regressor_params") {
        report_message_vstring("VRegressBase::load - Cannot find classifier parameter field");
        return false;
    }
    if (!config_read)
        return false;
    return read_params_from_xml(params);
}

std::shared_ptr<VRegressBase> VRegressBase::LoadVRegressBase(const VXmlNode& node)
{
    if (node.is_null() || node.inq_name() != "regressor") {
        report_diagnostic("VRegressBase::LoadVRegressBase -- expecting regressor node");
        return nullptr;
    }
    VString type;
    if (!node.inq_prop_val("type", type))
        return nullptr;
    // The concrete class follows from the type string alone, before any child element is looked
    // at.
    std::shared_ptr<VRegressBase> regressor = VRegressSinglePredBase::new_instance(type);
    if (!regressor)
        return nullptr;
    if (type.contains("_Multi")) {
        // The wrappers' parameter element carries their own name: the second
        // child is read whatever it is called; the configuration is not.
        const VXmlNode first = node.inq_first_child();
        if (!first.is_null()) {
            const VXmlNode second = first.inq_next_sibling();
            if (!second.is_null())
                regressor->read_params_from_xml(second);
        }
    } else {
        // Children are matched by name here, so their order is free and other elements are passed
        // over, unlike in Load.
        for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling()) {
            const VString name = child.inq_name();
            if (name == "regressor_config")
                regressor->read_config_from_xml(child);
            else if (name == "regressor_params")
                regressor->read_params_from_xml(child);
        }
    }
    return regressor;
}

std::shared_ptr<VRegressBase> VRegressBase::LoadVRegressBase(const VString& file_name)
{
    VXmlDoc doc;
    if (!doc.load(file_name)) {
        report_diagnostic("VRegressBase::LoadVRegressBase - Could not load xml document");
        return nullptr;
    }
    // A document without a usable root needs no check here, since the node overload rejects a null
    // node.
    return LoadVRegressBase(doc.inq_root());
}

} // namespace OrvixVisionLib
