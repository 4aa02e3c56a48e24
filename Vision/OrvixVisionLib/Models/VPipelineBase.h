#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptControl.h"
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
// applications say whether they need training and how they are evaluated,
// and (for the command line) which options they have and how chosen
// options become components.
//
// Documents: a configuration ("configuration_file": every component with its
// configuration), a trained one (the same root, every component with its
// learned parameters, then the "Results" of the last evaluation when it has
// a score) and an optimisation configuration ("opt_configuration_file": the
// components' configurations, the "optimiser" element, then every
// component's hyper-parameters).
//
// The command line (parse_command_line_arguments) takes a verb and a
// document: CONFIG and OPT_CONFIG write a configuration, TRAIN trains and
// writes "<name>_trained.xml", RUN evaluates, prints and writes
// "<name>_results.xml", APPLY does the same without printing, OPT searches
// the hyper-parameters; "-help" (any case), "-?" and "-h" print the usage.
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
    // The hyper-parameter search over the components: evaluates every
    // candidate of opt_control, writes "BestParams_<count>.xml" into
    // output_folder whenever the score improves (and "OptParams_<count>.xml"
    // for every candidate when save_every_configuration). True.
    virtual bool optimise();

    // Reads a pipeline document written by save, write_configuration_file or
    // write_opt_configuration_file. A trained document ends at its "Results"
    // element. A document that cannot be read, or a component element the
    // factory cannot make, is refused with a report and the pipeline keeps
    // what it had.
    virtual bool load(const VString& file_name, bool with_params);
    // The trained document; false when it cannot be written.
    virtual bool save(const VString& file_name);
    // Builds the components from the chosen option values (the pipeline
    // itself first, through add_component). The base has no options and
    // builds nothing: false.
    virtual bool configure_from_options(const std::vector<VString>& chosen);
    virtual bool write_configuration_file(const VString& file_name);
    virtual bool write_opt_configuration_file(const VString& file_name);
    // Registers the application's options with add_option; the base has none.
    virtual void define_options(const std::vector<VString>& arguments);

    virtual void parse_command_line_arguments(const std::vector<VString>& arguments);
    virtual void train_called(const std::vector<VString>& arguments);
    void run_called(const std::vector<VString>& arguments);
    void apply_called(const std::vector<VString>& arguments);
    void opt_called(const std::vector<VString>& arguments);
    // CONFIG, or OPT_CONFIG when optimisation is set.
    void config_called(const std::vector<VString>& arguments, bool optimisation);
    void print_usage();
    // The console menu for every option in turn.
    std::vector<VString> choose_options();
    // One value per option, each one of its allowed values (letter case
    // ignored).
    bool options_are_valid(const std::vector<VString>& chosen) const;

    // Appends the component (the pipeline itself is listed but not owned
    // twice), sets its index and registers it with opt_control; answers the
    // registration's result (the component stays listed either way).
    bool add_component(const std::shared_ptr<VPipelineComponentBase>& component);
    void add_option(const VString& name, const std::vector<VString>& allowed);
    // Empties the options and the component list (the owned components stay).
    void clear();

    std::vector<std::weak_ptr<VPipelineComponentBase>> components;
    std::vector<std::shared_ptr<VPipelineComponentBase>> owned_components;
    VOptControl opt_control;
    VString configuration_file;
    VString output_folder = "./";
    std::vector<VString> option_names;
    std::vector<std::vector<VString>> option_values;
    bool save_every_configuration = false;
    VPipelineResults results;

private:
    // The count and extension checks shared by the verbs; false (reported
    // with the verb's messages) when the arguments do not fit.
    bool check_arguments(const std::vector<VString>& arguments, bool exact_count, const char* count_message,
                         const char* extension_message, bool usage_on_extension);
};

} // namespace OrvixVisionLib
