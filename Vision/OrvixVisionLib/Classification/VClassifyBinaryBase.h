#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBase.h"
#include "Vision/OrvixVisionLib/Classification/VRoc.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// The base of the two-class classifiers: class 1 is the positive class, a
// sample's result is [P(class 0), P(class 1)]. classify_many keeps the ROC of
// the class-1 probabilities against the labels, which answers the equal
// error rate, its threshold and false-reject rates until the next batch.
class VClassifyBinaryBase : public VClassifyBase
{
public:
    VClassifyBinaryBase() { no_labels = 2; }
    ~VClassifyBinaryBase() override;

    VString inq_component_name() const override { return "VClassifyBinaryBase"; }
    bool is_multi_class() const override { return false; }

    using VClassifyBase::train_classifier;
    // Training with a held-out evaluation set; the base trains without it.
    virtual bool train_classifier(const VArray& data,
                                  const VArray& labels,
                                  const VArray& eval_data,
                                  const VArray& eval_labels,
                                  int no_classes);

    // The probabilities of every column, and the ROC of row 1 against the
    // labels (left empty, reported, when they do not match the samples).
    VArray classify_many(const VArray& data, const VArray& labels) override;
    // The ROC's exact table.
    VString inq_stats_string() override;

    // The ROC's figures for the last batch (VRoc).
    double GetERR();
    double inq_err_threshold();
    double inq_frr(double far);

    // Configuration values by index, for the ensembles that copy a
    // prototype's settings into their members: how many there are, and each
    // as a double (integers truncated toward zero when set). An index without
    // a value answers 0 and changes nothing; a value outside its range is
    // refused (reported, false, nothing changed).
    virtual int inq_no_config_values() const { return 0; }
    virtual bool inq_config_value(int index, double& value) const;
    virtual bool set_config_value(int index, double value);
    // Takes every configuration value of another classifier of the same type
    // (the members of the ensembles take their prototype's); false when one
    // is refused.
    bool take_config_values(const VClassifyBinaryBase& other);

    // The binary sub-types in the order users are offered them.
    static std::vector<VString> inq_valid_types();
    // A new classifier of exactly that sub-type (letter case included); null,
    // reported, for any other name.
    static std::shared_ptr<VClassifyBinaryBase> new_instance(const VString& sub_type);

    VRoc roc;

protected:
    VClassifyBinaryBase(const VClassifyBinaryBase& other) = default;
    VClassifyBinaryBase& operator=(const VClassifyBinaryBase& other) = default;
};

} // namespace OrvixVisionLib
