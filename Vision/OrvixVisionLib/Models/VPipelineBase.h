#pragma once

#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// The results of a pipeline's evaluation: an optional score and named values.
class VPipelineResults
{
public:
    // Score 0, no score.
    VPipelineResults() = default;
    explicit VPipelineResults(double score_in) : score(score_in), has_score(true) {}

    void set_score(double x);
    // Blanks of the name become "_".
    void add_value(double value, const VString& name);
    // The first value of that name; -1 when there is none.
    double inq_value(const VString& name) const;
    // A copy with the other's score added (a score once either has one) and
    // its named values appended.
    VPipelineResults combine(const VPipelineResults& other) const;
    // Every name gets the prefix; a score is also kept as prefix + "score".
    void add_prefix(const VString& prefix);
    // "\tScore = %f\n" when there is a score, then "\t" name " = %f\n" each.
    void print() const;
    // "Results" with the double attribute "score" and one per named value.
    VXmlNode write_to_xml() const;

    double inq_score() const { return score; }
    bool inq_has_score() const { return has_score; }
    const std::vector<double>& inq_values() const { return values; }
    const std::vector<VString>& inq_names() const { return names; }

private:
    double score = 0.0;
    std::vector<double> values;
    std::vector<VString> names;
    bool has_score = false;
};

// The base of an application built from learnable components: itself a
// component ("Main application"), holding its components in pipeline order
// with itself first once configured, and its command-line options. Derived
// applications say whether they need training and how they are evaluated.
class VPipelineBase : public VPipelineComponentBase
{
public:
    VPipelineBase() = default;
    ~VPipelineBase() override;

    VString inq_component_name() const override { return "Main application"; }
    VString inq_component_sub_type() const override { return "Main application"; }
    // An empty "Application_config".
    VXmlNode write_config_to_xml() const override;
    // An empty "Application_params".
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    bool read_params_from_xml(const VXmlNode&) override { return true; }

    // Nothing to learn in the base: true.
    virtual bool train() { return true; }
    virtual bool needs_training() = 0;
    virtual VPipelineResults evaluate() = 0;
    VPipelineResults evaluate_default() { return evaluate(); }

    void add_option(const VString& name, const std::vector<VString>& allowed);
    // Empties the options and the component list (the owned components stay).
    void clear();

    std::vector<std::weak_ptr<VPipelineComponentBase>> components;
    std::vector<std::shared_ptr<VPipelineComponentBase>> owned_components;
    VString configuration_file;
    VString output_folder = "./";
    std::vector<VString> option_names;
    std::vector<std::vector<VString>> option_values;
    bool save_every_configuration = false;
    VPipelineResults results;
};

} // namespace OrvixVisionLib
