#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VClassifyBinaryBase;

// The base of the one-against-all classifiers: one binary member per class,
// member i trained to tell class i (its class 1) from all others; a sample's
// class probabilities are the members' class-1 probabilities normalised to
// sum 1. With balanced_training each member sees all samples of its class
// and, of every other class, at most ceil(f / (K - 1)) chosen at random (f
// the size of its class). The prototype holds the members' configuration
// and is what the hyper-parameter search tunes. The concrete classes fix the
// member type; the classes are made by sub-type name.
//
// Files: "oaa_classifier_config" with "balanced_training" and the
// prototype's configuration element as its child; the parameter element is
// named after the sub-type, with "no_labels" and one child per member,
// member i written for the XML name with "_i.xml" for ".xml".
class VClassifyOAABase : public VClassifyMultiClassBase
{
public:
    // The most classes a classifier may hold.
    static constexpr int max_classes = 100000;

    VClassifyOAABase();
    // A deep copy: members and prototype are cloned, never shared.
    VClassifyOAABase(const VClassifyOAABase& other);
    ~VClassifyOAABase() override;

    // The prototype, so that the search tunes the members' settings.
    std::shared_ptr<VOptObject> inq_shared_this() override;

    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // An "oaa_classifier_config" element, or a member's own configuration
    // element (balanced_training then false); the prototype's answer.
    bool read_config_from_xml(const VXmlNode& node) override;
    // "no_labels" members read from the children in order; a missing or
    // out-of-range count, a child count that differs, or a member that
    // fails is reported and changes nothing (false).
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data d x N (finite) and labels that are exactly the classes 0 ... n - 1,
    // each present, n >= 2; false (reported, nothing changed) otherwise. The
    // members train concurrently (OpenMP), one class each; true when all did.
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    // Member i on data set i with label row i, in order, while the earlier
    // members trained; true when all did.
    bool train_classifier(const std::vector<VArray>& data_sets, const std::vector<VArray>& label_rows, int no_classes);
    // n x 1; members whose probabilities sum to 0 share equally (reported).
    // Without members, or when a member refuses the sample: reported, empty.
    VArray classify_one(const VArray& sample) override;
    // Member label's class-1 probability; -1 (reported) for a label outside
    // 0 ... n - 1 or a member that refuses the sample.
    double classify_one(const VArray& sample, int label);

    // A new member of the classifier's type with its defaults.
    virtual std::shared_ptr<VClassifyBinaryBase> new_member() const = 0;
    // Makes the prototype when there is none; true.
    bool create_prototype();
    // Replaces the members by n new ones configured like the prototype.
    bool create_members(int n);

    std::vector<std::shared_ptr<VClassifyBinaryBase>> members;
    std::shared_ptr<VClassifyBinaryBase> prototype;
    bool balanced_training = false;

    static std::vector<VString> inq_valid_types();
    // A new classifier of exactly that sub-type (letter case included); null,
    // reported, for any other name.
    static std::shared_ptr<VClassifyOAABase> new_instance(const VString& sub_type);

protected:
    // n new members configured like the prototype; empty when a value cannot
    // be copied.
    std::vector<std::shared_ptr<VClassifyBinaryBase>> make_members(int n) const;
    // The columns member `index` trains on (all, or the balanced choice) with
    // its 0/1 labels.
    void member_training_set(const VArray& data, const VArray& labels, int index, int no_classes, VArray& member_data,
                             VArray& member_labels) const;
};

} // namespace OrvixVisionLib
