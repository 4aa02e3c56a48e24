#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// A binary classifier made of members of one binary type, each trained on its
// own random subset (prop_data_train of the samples, drawn without
// replacement); a sample's class-1 probability is the mean of the members'.
// The prototype holds the members' configuration and is what the
// hyper-parameter search tunes; every new member takes its configuration
// values. The concrete classes fix the member type.
class VClassifyBinaryBaggingBase : public VClassifyBinaryBase
{
public:
    // The most members an ensemble may hold.
    static constexpr int max_members = 100000;

    VClassifyBinaryBaggingBase() = default;
    // A deep copy: members and prototype are cloned, never shared.
    VClassifyBinaryBaggingBase(const VClassifyBinaryBaggingBase& other);
    ~VClassifyBinaryBaggingBase() override;

    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    // The prototype, so that the search tunes the members' settings.
    std::shared_ptr<VOptObject> inq_shared_this() override;

    // "<sub-type>_config" with "no_classifiers", "prop_data_train" and the
    // prototype's configuration element as its child.
    VXmlNode write_config_to_xml() const override;
    // "<sub-type>_params" with one child per member held, member i written
    // for the XML name with its final ".xml" replaced by "_i.xml".
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Reads the two values (absent ones keep theirs) and gives the first
    // child to the prototype; a count above max_members or a proportion
    // outside (0, 1] is refused (reported, false, nothing changed).
    bool read_config_from_xml(const VXmlNode& node) override;
    // New members read from the children in order; the element must hold
    // exactly no_classifiers children. Any failure is reported and changes
    // nothing.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Trains no_classifiers new members on random subsets of the columns;
    // after the first member that fails the later ones stay untrained. The
    // labels are a vector of one value per column.
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    using VClassifyBinaryBase::train_classifier;
    // [1 - p, p], p the mean class-1 probability of the members held; empty
    // (reported) without members or when a member refuses the sample.
    VArray classify_one(const VArray& sample) override;

    // Logistic members read from directory + base_name + "_<i>.bin",
    // i = 0 ... count - 1 (the texts joined as given): the list always ends
    // with count members; after the first file that cannot be read the later
    // members stay untrained and the answer is false. A count below 0 or
    // above max_members is refused (reported, false, nothing changed).
    bool load_members(const VString& directory, const VString& base_name, int count);

    // A new member of the ensemble's type with its defaults.
    virtual std::shared_ptr<VClassifyBinaryBase> new_member() const = 0;
    // Makes the prototype when there is none; true.
    bool create_prototype();
    // Replaces the members by n new ones configured like the prototype.
    bool create_members(int n);

    std::vector<std::shared_ptr<VClassifyBinaryBase>> members;
    std::shared_ptr<VClassifyBinaryBase> prototype;
    int no_classifiers = 10;
    double prop_data_train = 0.8;

private:
    // n new members configured like the prototype; empty when a value cannot
    // be copied.
    std::vector<std::shared_ptr<VClassifyBinaryBase>> make_members(int n) const;
};

} // namespace OrvixVisionLib
