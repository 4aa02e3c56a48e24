/*
 * Trains an ensemble of binary classifiers, each on its own random part of the samples, and
 * averages their probabilities for class 1. new_member supplies the member objects, and
 * make_members copies the settings of the prototype into each of them. Training and parameter
 * reading both start from such a fresh list, so settings changed on the prototype take effect
 * there and not in existing members. The configuration must be read before the parameters, because
 * it fixes how many members are expected. load_members is a separate route that fills the ensemble
 * with logistic regression members from numbered binary files.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBaggingBase.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

std::shared_ptr<VClassifyBinaryBase> clone_member(const std::shared_ptr<VClassifyBinaryBase>& member)
{
    // clone returns the root class, so the result is cast back to the binary one; a null member
    // stays null.
    return member ? std::dynamic_pointer_cast<VClassifyBinaryBase>(member->clone()) : nullptr;
}

bool is_valid_proportion(double proportion)
{
    // Zero is excluded and 1 included; 1 trains each member on the full set of samples.
    return std::isfinite(proportion) && proportion > 0.0 && proportion <= 1.0;
}

} // namespace

// The prototype and the members are cloned and not shared, so training or tuning the copy leaves
// the other ensemble as it was.
VClassifyBinaryBaggingBase::VClassifyBinaryBaggingBase(const VClassifyBinaryBaggingBase& other)
    : VClassifyBinaryBase(other),
      prototype(clone_member(other.prototype)),
      no_classifiers(other.no_classifiers),
      prop_data_train(other.prop_data_train)
{
    members.reserve(other.members.size());
    for (const auto& member : other.members)
        members.push_back(clone_member(member));
}

VClassifyBinaryBaggingBase::~VClassifyBinaryBaggingBase() = default;

std::shared_ptr<VOptObject> VClassifyBinaryBaggingBase::inq_shared_this()
{
    // Once there is a prototype, it stands in for the ensemble as the object to optimise; values
    // set on it reach the members at the next make_members.
    if (prototype)
        return prototype;
    return VClassifyBinaryBase::inq_shared_this();
}

bool VClassifyBinaryBaggingBase::create_prototype()
{
    // An existing prototype is kept, since it may already carry settings.
    if (!prototype)
        prototype = new_member();
    return true;
}

std::vector<std::shared_ptr<VClassifyBinaryBase>> VClassifyBinaryBaggingBase::make_members(int n) const
{
    std::vector<std::shared_ptr<VClassifyBinaryBase>> list;
    // A negative n would turn into a huge size in the cast, so it is raised to 0 first.
    list.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        auto member = new_member();
        // An empty list signals that a member refused the settings. Callers notice it by comparing
        // the length with the number they asked for, so a request for 0 members still counts as
        // success. Without a prototype the members keep their defaults.
        if (prototype && !member->take_config_values(*prototype))
            return {};
        list.push_back(std::move(member));
    }
    return list;
}

bool VClassifyBinaryBaggingBase::create_members(int n)
{
    members = make_members(n);
    // The old members are already gone when this is false. A negative n asks for no members and
    // gives true.
    return static_cast<int>(members.size()) == std::max(n, 0);
}

VXmlNode VClassifyBinaryBaggingBase::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type() + "_config");
    node.add_property("no_classifiers", static_cast<unsigned int>(std::max(no_classifiers, 0)));
    node.add_property("prop_data_train", prop_data_train);
    // The reader looks for the member configuration in the first child, so nothing may be added
    // before it.
    if (prototype)
        node.add_child(prototype->write_config_to_xml());
    return node;
}

bool VClassifyBinaryBaggingBase::read_config_from_xml(const VXmlNode& node)
{
    // The current settings serve as fallback for properties that the element lacks.
    unsigned int count = static_cast<unsigned int>(std::max(no_classifiers, 0));
    double proportion = prop_data_train;
    node.inq_prop_val("no_classifiers", count);
    node.inq_prop_val("prop_data_train", proportion);
    // The upper limit is tested while the count is still unsigned, so the later cast to int cannot
    // give a negative number.
    if (count > static_cast<unsigned int>(max_members) || !is_valid_proportion(proportion)) {
        report_diagnostic("%s::read_config_from_xml -- no_classifiers must be at most %d and prop_data_train in (0, 1]\n",
                          inq_component_sub_type().c_str(), max_members);
        return false;
    }
    create_prototype();
    // The prototype reads its part before the two settings below are stored, so a failure here
    // leaves both of them unchanged.
    if (!prototype->read_config_from_xml(node.inq_first_child()))
        return false;
    no_classifiers = static_cast<int>(count);
    prop_data_train = proportion;
    return true;
}

VXmlNode VClassifyBinaryBaggingBase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type() + "_params");
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Each member gets a file name of its own, from which it derives its side files: member 2
        // of model.xml works with model_2.xml. With a common name the members would overwrite each
        // other's files.
        const VString member_file = side_file_name(xml_file_name, VString::format("_%d.xml", static_cast<int>(i)));
        node.add_child(members[i]->write_params_to_xml(member_file));
    }
    return node;
}

bool VClassifyBinaryBaggingBase::read_params_from_xml(const VXmlNode& node)
{
    int children = 0;
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        ++children;
    // The element must hold exactly as many children as the configuration announced; this also
    // keeps the index i below inside the list.
    if (children != no_classifiers) {
        report_diagnostic("%s::read_params_from_xml -- the element holds %d members, not %d\n",
                          inq_component_sub_type().c_str(), children, no_classifiers);
        return false;
    }
    std::vector<std::shared_ptr<VClassifyBinaryBase>> list = make_members(no_classifiers);
    if (static_cast<int>(list.size()) != no_classifiers)
        return false;
    int i = 0;
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling(), ++i) {
        if (!list[static_cast<std::size_t>(i)]->read_params_from_xml(child)) {
            report_diagnostic("%s::read_params_from_xml -- member %d could not be read\n", inq_component_sub_type().c_str(),
                              i);
            return false;
        }
    }
    no_labels = 2;
    // The list replaces the members after the last child was read, so a damaged element leaves the
    // former ensemble in place.
    members = std::move(list);
    return true;
}

bool VClassifyBinaryBaggingBase::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    const int n = data.inq_no_cols();
    if (data.is_empty() || !labels.is_vector() || labels.inq_no_elements() != n || !is_valid_proportion(prop_data_train) ||
        no_classifiers < 0) {
        report_diagnostic("%s::train_classifier -- the data must have one label per column and prop_data_train lie in "
                          "(0, 1]\n",
                          inq_component_sub_type().c_str());
        return false;
    }
    (void)no_classes;
    std::vector<std::shared_ptr<VClassifyBinaryBase>> list = make_members(no_classifiers);
    if (static_cast<int>(list.size()) != no_classifiers)
        return false;
    // Labels may come as a row or a column; as a 1 x n row they can be picked by the same column
    // indices as the data.
    const VArray label_row(1, n, labels.inq_data_ptr());
    // m - 1 = trunc(n p - 1): 80 of 100 samples for 0.8, 8 of 10 for 0.85.
    const int m = static_cast<int>(std::trunc(n * prop_data_train - 1.0)) + 1;
    bool ok = true;
    for (int i = 0; i < no_classifiers; ++i) {
        report_message("Training classifier %d of %d\n", i + 1, no_classifiers);
        const VRandPerm permutation(n);
        // Both ends of the range count, so this takes m indices: 10 samples at 0.85 give
        // trunc(7.5) + 1 = 8, the positions 0 to 7. m is at least 1 because n p - 1 stays above
        // -1. A permutation holds each index once, so no sample repeats within a member, though
        // members may share samples.
        const VArray chosen = permutation.inq(0, m - 1);
        // After the first failure the loop runs on without training the remaining members.
        if (ok)
            ok = list[static_cast<std::size_t>(i)]->train_classifier(data.inq_cols_by_index(chosen),
                                                                     label_row.inq_cols_by_index(chosen), 2);
    }
    // Unlike in read_params_from_xml, the new list is taken over even when ok is false, so a
    // failed training does not keep the previous ensemble.
    members = std::move(list);
    return ok;
}

VArray VClassifyBinaryBaggingBase::classify_one(const VArray& sample)
{
    if (members.empty()) {
        report_diagnostic("%s::classify_one -- the ensemble has no members\n", inq_component_sub_type().c_str());
        return VArray();
    }
    double sum = 0.0;
    for (const auto& member : members) {
        const VArray r = member->classify_one(sample);
        // Element 1 is read below, so a shorter result must stop here. One failing member rejects
        // the sample; the mean is not taken over fewer members.
        if (r.inq_no_elements() < 2) {
            report_diagnostic("%s::classify_one -- a member could not classify the sample\n",
                              inq_component_sub_type().c_str());
            return VArray();
        }
        sum += r(1);
    }
    // Members giving 0.9, 0.6 and 0.3 for class 1 sum to 1.8, so p is 0.6 and the result is (0.4,
    // 0.6).
    const double p = sum / static_cast<double>(members.size());
    VArray result(2, 1);
    result(0) = 1.0 - p;
    result(1) = p;
    return result;
}

bool VClassifyBinaryBaggingBase::load_members(const VString& directory, const VString& base_name, int count)
{
    if (count < 0 || count > max_members) {
        report_diagnostic("VClassifyBinaryBaggingBase::load_members -- %d members cannot be loaded\n", count);
        return false;
    }
    members.clear();
    // The count is stored as well, so that later training or parameter reading expects the same
    // number of members.
    no_classifiers = count;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        // The parts are joined without a separator, so directory has to end with one: "models/"
        // and "face" give "models/face_0.bin".
        const VString file_name = directory + base_name + VString::format("_%d.bin", i);
        auto member = std::make_shared<VClassifyLogReg>();
        if (ok)
            ok = member->load(file_name);
        // Members after a failed load are still added, in their default state, so the list has
        // count entries even when the result is false.
        members.push_back(std::move(member));
    }
    return ok;
}

} // namespace OrvixVisionLib
