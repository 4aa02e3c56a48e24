/*
 * Writes, reads and creates classifiers through their virtual methods, so that no concrete class
 * has to know the file format around it. Saving wraps what write_config_to_xml and
 * write_params_to_xml return in one "classifier" element; reading checks that element and hands
 * its children back to the matching readers. Load fills an existing object and insists on its own
 * sub-type, whereas load_classifier picks the class from a table of legacy names. new_instance and
 * inq_valid_types join the binary and the multi-class families, and create_classifier is the table
 * lookup that factories can share.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBase.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyBayesian.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VClassifyBase::~VClassifyBase() = default;

// The height of the result is no_labels, so training or loading must have set it before this call.
void VClassifyBase::classify_columns(const VArray& data)
{
    const int cols = data.inq_no_cols();
    // Cleared before the loop because classify_one returns an empty array for a sample it rejects;
    // that column then holds zeros and not the values of an earlier call.
    class_probabilities.zeros(static_cast<int>(no_labels), cols, 1);
    for (int i = 0; i < cols; ++i) {
        const VArray r = classify_one(data.inq_col(i));
        class_probabilities.set_col(i, r);
    }
}

bool VClassifyBase::save(const VString& file_name) const
{
    report_message("Saving classifier");
    VXmlDoc doc;
    doc.append_node(write_classifier_node(file_name));
    doc.save(file_name);
    return true;
}

VXmlNode VClassifyBase::write_classifier_node(const VString& file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier");
    node.add_property("type", inq_component_sub_type());
    const VXmlNode config = write_config_to_xml();
    const VXmlNode params = write_params_to_xml(file_name);
    // Load finds the children by position, the configuration first and the parameters as its next
    // sibling, so this order is part of the file format.
    node.add_child(config);
    // A classifier without parameters, such as an untrained Bayesian one, returns a null node, and
    // the element then holds the configuration alone.
    if (!params.is_null())
        node.add_child(params);
    return node;
}

VXmlNode VClassifyBase::write_classifier_node() const
{
    // No XML file is written here, but the name still matters: write_params_to_xml derives side
    // files from it, for example classifier.bin for the Bayesian classifier.
    return write_classifier_node("classifier.xml");
}

bool VClassifyBase::Load(const VString& file_name)
{
    VXmlDoc doc;
    if (!doc.load(file_name)) {
        report_diagnostic("VClassifyBase::Load - Could not load Xml document");
        return false;
    }
    const VXmlNode root = doc.inq_root();
    if (root.is_null() || root.inq_name() != "classifier") {
        report_diagnostic("VClassifyBase::Load - Cannot find classifier tag in Xml file");
        return false;
    }
    VString type;
    if (!root.inq_prop_val("type", type)) {
        report_diagnostic("VClassifyBase::Load - Could not read classifier type");
        return false;
    }
    // The comparison is made on the name as stored, without the lower-casing that load_classifier
    // applies.
    const VString own_type = inq_component_sub_type();
    if (type != own_type) {
        report_diagnostic("VClassifyBase::Load - Classifier type is not %s", own_type.c_str());
        return false;
    }
    const VXmlNode config = root.inq_first_child();
    if (config.is_null() || config.inq_name() != "classifier_config") {
        report_diagnostic("VClassifyBase::Load - Cannot find classifier config field");
        return false;
    }
    // The configuration is read before the parameters because parameter readers may rely on it:
    // the bagging reader compares its number of children with no_classifiers. From here on, a
    // false result can leave the new configuration in the object.
    const bool ok = read_config_from_xml(config);
    const VXmlNode params = config.inq_next_sibling();
    if (params.is_null() || params.inq_name() != "classifier_params") {
        report_diagnostic("VClassifyBase::Load - Cannot find classifier parameter field");
        return false;
    }
    return ok && read_params_from_xml(params);
}

std::shared_ptr<VClassifyBase> VClassifyBase::load_classifier(const VXmlNode& node)
{
    if (node.is_null() || node.inq_name() != "classifier") {
        report_diagnostic("VClassifyBase::load_classifier -- expecting classifier node");
        return nullptr;
    }
    VString type;
    if (!node.inq_prop_val("type", type))
        return nullptr;
    // The legacy names of the four classifiers that older files carry.
    static const std::vector<detail::ClassifierEntry> legacy = {
        {"vbinclasslogreg", [] { return std::shared_ptr<VClassifyBase>(std::make_shared<VClassifyLogReg>()); }},
        {"vbinclasslogboostarctan",
         [] { return std::shared_ptr<VClassifyBase>(std::make_shared<VClassifyLogBoostArcTan>()); }},
        {"vbinclasslogboostrbfproj",
         [] { return std::shared_ptr<VClassifyBase>(std::make_shared<VClassifyLogBoostRBFProj>()); }},
        {"vbinclassbayesian", [] { return std::shared_ptr<VClassifyBase>(std::make_shared<VClassifyBayesian>()); }},
    };
    // The table holds lower-case names, so "VBinClassLogReg" in a file finds the first entry.
    const VString lower = type.inq_lower();
    std::shared_ptr<VClassifyBase> classifier;
    for (const detail::ClassifierEntry& entry : legacy) {
        if (lower != entry.name)
            continue;
        if (!entry.create) {
            report_diagnostic("VObjDetBase:: new instance -- proposed type is not valid\n");
            return nullptr;
        }
        classifier = entry.create();
    }
    if (!classifier)
        return nullptr;
    // Children are recognised by name and not by position, unlike in Load; a child with another
    // name is passed over.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling()) {
        const VString name = child.inq_name();
        if (name == "classifier_config")
            classifier->read_config_from_xml(child);
        else if (name == "classifier_params")
            classifier->read_params_from_xml(child);
    }
    return classifier;
}

std::shared_ptr<VClassifyBase> VClassifyBase::load_classifier(const VString& file_name)
{
    VXmlDoc doc;
    if (!doc.load(file_name)) {
        report_diagnostic("VClassifyBase::load_classifier - Could not load Xml document");
        return nullptr;
    }
    return load_classifier(doc.inq_root());
}

std::vector<VString> VClassifyBase::inq_valid_types()
{
    std::vector<VString> names = VClassifyBinaryBase::inq_valid_types();
    for (const VString& name : VClassifyMultiClassBase::inq_valid_types())
        names.push_back(name);
    return names;
}

std::shared_ptr<VClassifyBase> VClassifyBase::new_instance(const VString& sub_type)
{
    // The binary family is asked first, so a name known to both families gives the binary class.
    std::shared_ptr<VClassifyBase> classifier = VClassifyBinaryBase::new_instance(sub_type);
    if (classifier)
        return classifier;
    return VClassifyMultiClassBase::new_instance(sub_type);
}

namespace detail {

std::shared_ptr<VClassifyBase> create_classifier(const std::vector<ClassifierEntry>& entries,
                                                 const VString& sub_type,
                                                 const char* message)
{
    if (!sub_type.is_in(entry_names(entries))) {
        report_diagnostic("%s", message);
        return nullptr;
    }
    const VString lower = sub_type.inq_lower();
    for (const ClassifierEntry& entry : entries) {
        // The first entry that matches in lower case decides, so two names differing in case alone
        // would both create the class of the earlier one.
        if (VString(entry.name).inq_lower() != lower)
            continue;
        // Leaving the loop instead of returning leads an entry without a creator to the same
        // report as an unknown name.
        if (!entry.create)
            break;
        return entry.create();
    }
    report_diagnostic("%s", message);
    return nullptr;
}

std::vector<VString> entry_names(const std::vector<ClassifierEntry>& entries)
{
    std::vector<VString> names;
    names.reserve(entries.size());
    for (const ClassifierEntry& entry : entries)
        names.emplace_back(entry.name);
    return names;
}

} // namespace detail

} // namespace OrvixVisionLib
