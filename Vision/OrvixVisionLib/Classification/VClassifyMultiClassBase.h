#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// The base of the classifiers of any number of classes.
class VClassifyMultiClassBase : public VClassifyBase
{
public:
    VClassifyMultiClassBase() = default;
    ~VClassifyMultiClassBase() override;

    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    VString inq_component_name() const override { return "VClassifyMultiClassBase"; }
    bool is_multi_class() const override { return true; }

    // The probabilities of every column; the labels are not used.
    VArray classify_many(const VArray& data, const VArray& labels) override;
    // No statistics are kept for several classes.
    VString inq_stats_string() override;

    static std::vector<VString> inq_valid_types();
    // A new classifier of exactly that sub-type (letter case included), or of
    // the sub-type a class reports for itself ("BayesianClassifier",
    // "SupportVectorMachine", "ClassificationTree"); null, reported, for any
    // other name.
    static std::shared_ptr<VClassifyMultiClassBase> new_instance(const VString& sub_type);

protected:
    VClassifyMultiClassBase(const VClassifyMultiClassBase& other) = default;
    VClassifyMultiClassBase& operator=(const VClassifyMultiClassBase& other) = default;
};

} // namespace OrvixVisionLib
