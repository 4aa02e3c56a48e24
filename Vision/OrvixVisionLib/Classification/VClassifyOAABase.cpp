/*
 * Splits a K-class problem into K yes/no problems and joins the members' answers into one
 * probability column. Members come from the derived class through new_member and take their
 * settings from the prototype at that moment, so configure the prototype before training or
 * reading parameters; later changes to it do not reach members already made. Training from one
 * data set and reading parameters both build a separate list and move it into members only once
 * the input has passed the checks. Training from one set per class works on members directly.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTanOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProjOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegOAA.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// The one-against-all family, compared in this order.
const std::vector<detail::ClassifierEntry>& oaa_entries()
{
    // Built on the first call; C++ guarantees that a function-local static is initialised once
    // even when threads arrive together.
    static const std::vector<detail::ClassifierEntry> entries = {
        {"VClassifyLogBoostArcTanOAA", &detail::make_classifier<VClassifyLogBoostArcTanOAA>},
        {"VClassifyLogBoostRBFProjOAA", &detail::make_classifier<VClassifyLogBoostRBFProjOAA>},
        {"VClassifyLogRegOAA", &detail::make_classifier<VClassifyLogRegOAA>},
    };
    return entries;
}

// clone answers a base pointer, hence the cast back to the binary type. A null member stays null,
// which the copy constructor relies on when no prototype exists yet.
std::shared_ptr<VClassifyBinaryBase> clone_member(const std::shared_ptr<VClassifyBinaryBase>& member)
{
    return member ? std::dynamic_pointer_cast<VClassifyBinaryBase>(member->clone()) : nullptr;
}

// The columns of data whose label equals value, in data order.
std::vector<int> columns_with_label(const VArray& labels, double value)
{
    // The exact comparison of doubles is sound because train_classifier admits only whole-number
    // labels. Labels 0 2 0 1 with value 0 give columns 0 and 2; a class that does not occur gives
    // an empty list.
    std::vector<int> columns;
    for (int i = 0; i < labels.inq_no_elements(); ++i)
        if (labels(i) == value)
            columns.push_back(i);
    return columns;
}

} // namespace

VClassifyOAABase::VClassifyOAABase() = default;

VClassifyOAABase::VClassifyOAABase(const VClassifyOAABase& other)
    : VClassifyMultiClassBase(other), prototype(clone_member(other.prototype)), balanced_training(other.balanced_training)
{
    members.reserve(other.members.size());
    for (const auto& member : other.members)
        members.push_back(clone_member(member));
}

VClassifyOAABase::~VClassifyOAABase() = default;

std::shared_ptr<VOptObject> VClassifyOAABase::inq_shared_this()
{
    // Until create_prototype has run, the base's answer is passed on and a search does not reach
    // the members' settings.
    if (prototype)
        return prototype;
    return VClassifyMultiClassBase::inq_shared_this();
}

bool VClassifyOAABase::create_prototype()
{
    // The prototype is made on demand because new_member is pure virtual here and cannot be called
    // from this class's constructor. An existing prototype is kept together with its settings.
    if (!prototype)
        prototype = new_member();
    return true;
}

std::vector<std::shared_ptr<VClassifyBinaryBase>> VClassifyOAABase::make_members(int n) const
{
    std::vector<std::shared_ptr<VClassifyBinaryBase>> list;
    for (int i = 0; i < n; ++i) {
        auto member = new_member();
        // Without a prototype the members keep their defaults. One failed copy discards the whole
        // list instead of shortening it, so callers detect failure by comparing the size with n.
        if (prototype && !member->take_config_values(*prototype))
            return {};
        list.push_back(std::move(member));
    }
    return list;
}

bool VClassifyOAABase::create_members(int n)
{
    members = make_members(n);
    // A negative n makes no members and counts as success. After a failed copy the list is empty,
    // so n = 3 compares 0 with 3 and answers false; the previous members are gone by then.
    return static_cast<int>(members.size()) == std::max(n, 0);
}

VXmlNode VClassifyOAABase::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "oaa_classifier_config");
    node.add_property("balanced_training", balanced_training);
    if (prototype)
        node.add_child(prototype->write_config_to_xml());
    return node;
}

bool VClassifyOAABase::read_config_from_xml(const VXmlNode& node)
{
    // Both forms of the element are handed on to the prototype, so it has to exist first.
    create_prototype();
    if (node.inq_name() == "oaa_classifier_config") {
        node.inq_prop_val("balanced_training", balanced_training);
        return prototype->read_config_from_xml(node.inq_first_child());
    }
    // A member's own configuration element.
    balanced_training = false;
    return prototype->read_config_from_xml(node);
}

VXmlNode VClassifyOAABase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type());
    node.add_property("no_labels", no_labels);
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The index in the name gives each member its own file name, so that files written beside
        // the XML by different members do not overwrite each other.
        const VString member_file = side_file_name(xml_file_name, VString::format("_%d.xml", static_cast<int>(i)));
        node.add_child(members[i]->write_params_to_xml(member_file));
    }
    return node;
}

bool VClassifyOAABase::read_params_from_xml(const VXmlNode& node)
{
    // Starts outside the valid range, so a count that was not read fails the check below.
    int count = -1;
    node.inq_prop_val("no_labels", count);
    int children = 0;
    // The children are counted before any member is made, so a wrong count is refused without
    // building the list.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        ++children;
    if (count < 0 || count > max_classes || children != count) {
        report_diagnostic("%s::read_params_from_xml -- the element must give no_labels and hold that many members\n",
                          inq_component_sub_type().c_str());
        return false;
    }
    std::vector<std::shared_ptr<VClassifyBinaryBase>> list = make_members(count);
    if (static_cast<int>(list.size()) != count)
        return false;
    // The loop goes on after a failure so that each unreadable member is reported, not just the
    // first. Child i belongs to member i, which makes the order of the children the class
    // numbering.
    bool ok = true;
    int i = 0;
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling(), ++i) {
        if (!list[static_cast<std::size_t>(i)]->read_params_from_xml(child)) {
            report_diagnostic("%s::read_params_from_xml -- member %d could not be read\n", inq_component_sub_type().c_str(),
                              i);
            ok = false;
        }
    }
    if (!ok)
        return false;
    // Reached only when each child was read; until here the classifier still holds its former
    // members and no_labels.
    members = std::move(list);
    no_labels = static_cast<uint32_t>(count);
    return true;
}

void VClassifyOAABase::member_training_set(const VArray& data, const VArray& labels, int index, int no_classes,
                                           VArray& member_data, VArray& member_labels) const
{
    const int n = data.inq_no_cols();
    // Unbalanced, the member sees all columns and only the labels change: labels 0 2 1 with index
    // 2 become 0 1 0.
    if (!balanced_training) {
        member_data = data;
        member_labels = VArray(1, n);
        for (int i = 0; i < n; ++i)
            member_labels(i) = labels(i) == index ? 1.0 : 0.0;
        return;
    }
    // All positives, then of every other class at most the quota, chosen at
    // random when there are more.
    std::vector<int> chosen = columns_with_label(labels, index);
    // Taken before negatives are appended: f sets the quota and later marks where the positives
    // end.
    const int f = static_cast<int>(chosen.size());
    // Integer form of f / (K - 1) rounded up. With f = 10 and K = 4 it is (10 + 2) / 3 = 4 per
    // other class, so at most 12 negatives. K must be at least 2, or the divisor is zero or
    // negative.
    const int quota = (f + no_classes - 2) / (no_classes - 1);
    for (int j = 0; j < no_classes; ++j) {
        if (j == index)
            continue;
        const std::vector<int> negatives = columns_with_label(labels, j);
        const int w = static_cast<int>(negatives.size());
        if (quota < w) {
            // The first quota entries of a permutation of 0 ... w - 1 are distinct, so no column
            // is drawn twice.
            const VRandPerm permutation(w);
            for (int m = 0; m < quota; ++m)
                chosen.push_back(negatives[static_cast<std::size_t>(permutation.inq(m))]);
        } else {
            // A class with no more than quota samples goes in whole and is not topped up from
            // others, so the negatives may number fewer than f.
            chosen.insert(chosen.end(), negatives.begin(), negatives.end());
        }
    }
    const int total = static_cast<int>(chosen.size());
    VArray index_row(1, total);
    member_labels = VArray(1, total);
    for (int m = 0; m < total; ++m) {
        index_row(m) = chosen[static_cast<std::size_t>(m)];
        // The positives were put in first, so the position alone decides the label.
        member_labels(m) = m < f ? 1.0 : 0.0;
    }
    member_data = data.inq_cols_by_index(index_row);
}

bool VClassifyOAABase::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    const int n = data.inq_no_cols();
    // The order of the tests matters: no_classes is known to be in range before it sizes counts,
    // and the number of labels is known to match before they are indexed.
    bool valid = data.is_2d() && !data.is_empty() && data.inq_is_finite() && labels.is_vector() &&
                 labels.inq_no_elements() == n && no_classes >= 2 && no_classes <= max_classes;
    std::vector<int> counts(static_cast<std::size_t>(valid ? no_classes : 0), 0);
    for (int i = 0; valid && i < n; ++i) {
        const double v = labels(i);
        // NaN fails the first comparison. Only a whole number in range reaches the cast that
        // indexes counts.
        valid = v >= 0.0 && v < no_classes && v == std::trunc(v);
        if (valid)
            ++counts[static_cast<std::size_t>(v)];
    }
    // Labels 0 0 2 with three classes count 2 0 1 and are refused. A member therefore has at least
    // one positive, and the balanced quota is at least 1.
    valid = valid && std::find(counts.begin(), counts.end(), 0) == counts.end();
    if (!valid) {
        report_diagnostic("%s::train_classifier -- the labels must be the classes 0 ... n - 1 (n at least 2), each "
                          "present, one per column of finite data\n",
                          inq_component_sub_type().c_str());
        return false;
    }
    std::vector<std::shared_ptr<VClassifyBinaryBase>> list = make_members(no_classes);
    if (static_cast<int>(list.size()) != no_classes)
        return false;
    // char rather than bool, because std::vector<bool> packs its entries into shared words and
    // concurrent writes to neighbouring entries would be a data race.
    std::vector<char> trained(static_cast<std::size_t>(no_classes), 0);
    // One class per iteration; each trains only its own member and writes
    // only its own entry. Members draw from their thread's own generator.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (no_classes >= 2)
    for (int i = 0; i < no_classes; ++i)
        failure.run([&] {
            VArray member_data;
            VArray member_labels;
            member_training_set(data, labels, i, no_classes, member_data, member_labels);
            trained[static_cast<std::size_t>(i)] =
                list[static_cast<std::size_t>(i)]->train_classifier(member_data, member_labels, 2) ? 1 : 0;
        });
    // An exception must not leave an OpenMP loop body, so it is raised again here. This comes
    // before the move below, so a throw leaves the former members in place.
    failure.rethrow_if_failed();
    // The new members are installed even when one of them did not train; the return value tells
    // the caller.
    members = std::move(list);
    no_labels = static_cast<uint32_t>(no_classes);
    return std::find(trained.begin(), trained.end(), 0) == trained.end();
}

bool VClassifyOAABase::train_classifier(const std::vector<VArray>& data_sets,
                                        const std::vector<VArray>& label_rows,
                                        int no_classes)
{
    // A negative count is rejected before the cast to size_t could turn it into a huge number.
    // balanced_training plays no part in this overload: the caller has already chosen each
    // member's samples.
    if (no_classes < 0 || no_classes > max_classes || data_sets.size() != static_cast<std::size_t>(no_classes) ||
        label_rows.size() != data_sets.size()) {
        report_diagnostic("%s::train_classifier -- one data set and one label row per class are needed\n",
                          inq_component_sub_type().c_str());
        return false;
    }
    no_labels = static_cast<uint32_t>(no_classes);
    if (!create_members(no_classes))
        return false;
    bool ok = true;
    // Stops at the first member that fails; the members after it remain untrained.
    for (int i = 0; ok && i < no_classes; ++i)
        ok = members[static_cast<std::size_t>(i)]->train_classifier(data_sets[static_cast<std::size_t>(i)],
                                                                    label_rows[static_cast<std::size_t>(i)], 2);
    return ok;
}

double VClassifyOAABase::classify_one(const VArray& sample, int label)
{
    if (label < 0 || label >= static_cast<int>(members.size())) {
        report_diagnostic("VClassifyOAABase::classify_one -- input label is outside valid range\n");
        return -1.0;
    }
    const VArray r = members[static_cast<std::size_t>(label)]->classify_one(sample);
    // The raw answer of one member, not normalised, so the values for all labels need not sum to
    // 1. Fewer than two entries means the member refused the sample.
    return r.inq_no_elements() < 2 ? -1.0 : r(1);
}

VArray VClassifyOAABase::classify_one(const VArray& sample)
{
    const int n = static_cast<int>(members.size());
    if (n == 0) {
        report_diagnostic("%s::classify_one -- the classifier has no members\n", inq_component_sub_type().c_str());
        return VArray();
    }
    VArray out(n, 1);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const VArray r = members[static_cast<std::size_t>(i)]->classify_one(sample);
        if (r.inq_no_elements() < 2) {
            report_diagnostic("%s::classify_one -- member %d could not classify the sample\n",
                              inq_component_sub_type().c_str(), i);
            return VArray();
        }
        out(i) = r(1);
        sum += r(1);
    }
    // Written as a negated comparison so that a NaN sum is caught too. Four members that all
    // answer 0 give 0.25 each.
    if (!(sum > 0.0) || !std::isfinite(sum)) {
        report_diagnostic("%s::classify_one -- the members' probabilities sum to %f; the classes share equally\n",
                          inq_component_sub_type().c_str(), sum);
        for (int i = 0; i < n; ++i)
            out(i) = 1.0 / n;
        return out;
    }
    // Answers 0.9, 0.3 and 0.6 sum to 1.8 and become 0.5, 0.167 and 0.333.
    for (int i = 0; i < n; ++i)
        out(i) /= sum;
    return out;
}

// Holds the same names as oaa_entries in another order; a new classifier has to be entered in
// both.
std::vector<VString> VClassifyOAABase::inq_valid_types()
{
    // The order users are offered them.
    return {"VClassifyLogRegOAA", "VClassifyLogBoostArcTanOAA", "VClassifyLogBoostRBFProjOAA"};
}

std::shared_ptr<VClassifyOAABase> VClassifyOAABase::new_instance(const VString& sub_type)
{
    // The static cast is unchecked and relies on each type in oaa_entries deriving from
    // VClassifyOAABase.
    return std::static_pointer_cast<VClassifyOAABase>(detail::create_classifier(
        oaa_entries(), sub_type, "VClassifyOAABase::new_instance -- proposed type is not valid\n"));
}

} // namespace OrvixVisionLib
