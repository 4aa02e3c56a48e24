/*
 * Turns a command line into work on a pipeline of components and moves that pipeline between
 * memory and XML documents. The verb picks a handler, which checks its arguments, then either
 * builds components from option values and writes a configuration, or loads a document and trains,
 * evaluates or searches. Handlers communicate through members: load fills the component list and
 * the optimiser, evaluation results go into results, and save reads both, so evaluation has to
 * come before saving. The component list holds weak pointers with the pipeline itself at index 0,
 * while a second list keeps the other components alive. The position of an element in a document
 * ties it to its component, so the writers and load must agree on the order.
 */
#include "Vision/OrvixVisionLib/Models/VPipelineBase.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QString>

namespace OrvixVisionLib {

void VPipelineResults::set_score(double x)
{
    score = x;
    // print, add_prefix, combine and save test this flag rather than the value, so a score of 0
    // still counts as a score.
    has_score = true;
}

// Names later serve as XML attribute names, which cannot contain blanks. A value added as "hit
// rate" is stored as "hit_rate", and inq_value finds it only under that second spelling because it
// compares names exactly.
void VPipelineResults::add_value(double value, const VString& name)
{
    values.push_back(value);
    names.push_back(name.inq_replace(" ", "_"));
}

// A stored value of -1 looks the same as a missing name, so a caller that must tell them apart has
// to look through inq_names.
double VPipelineResults::inq_value(const VString& name) const
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return values[i];
    return -1.0;
}

VPipelineResults VPipelineResults::combine(const VPipelineResults& other) const
{
    // Works on a copy, so neither operand changes. A side without a score contributes its default
    // 0: 0.4 combined with an unscored result gives 0.4. Names present on both sides are kept
    // twice, and inq_value then answers this object's value because it comes first.
    VPipelineResults result = *this;
    result.score += other.score;
    result.has_score = has_score || other.has_score;
    result.values.insert(result.values.end(), other.values.begin(), other.values.end());
    result.names.insert(result.names.end(), other.names.begin(), other.names.end());
    return result;
}

void VPipelineResults::add_prefix(const VString& prefix)
{
    for (VString& name : names)
        name = prefix + name;
    // Runs after the renaming loop so that the new entry gets the prefix once. With prefix "a_", a
    // value x and score 2, the names become a_x and a_score, the latter holding 2. The score
    // itself stays set, so after combine adds up several scores the single ones can still be read
    // by name.
    if (has_score) {
        values.push_back(score);
        names.push_back(prefix + "score");
    }
}

void VPipelineResults::print() const
{
    if (has_score)
        report_message("\tScore = %f\n", score);
    for (std::size_t i = 0; i < names.size(); ++i)
        report_message("\t%s = %f\n", names[i].c_str(), values[i]);
}

VXmlNode VPipelineResults::write_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "Results");
    // Written even when no score was set, then as 0; save avoids this by asking inq_has_score
    // before it calls here.
    node.add_property("score", score);
    for (std::size_t i = 0; i < names.size(); ++i)
        node.add_property(names[i], values[i]);
    return node;
}

VPipelineBase::~VPipelineBase() = default;

VXmlNode VPipelineBase::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "Application_config");
}

VXmlNode VPipelineBase::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    return VXmlNode(doc, "Application_params");
}

// The two lists run in parallel: option_values[i] holds the allowed values of option_names[i].
// Whatever changes one must change the other, since validation, the menu and the usage text index
// both with the same i.
void VPipelineBase::add_option(const VString& name, const std::vector<VString>& allowed)
{
    option_names.push_back(name);
    option_values.push_back(allowed);
}

void VPipelineBase::clear()
{
    option_names.clear();
    option_values.clear();
    components.clear();
}

bool VPipelineBase::add_component(const std::shared_ptr<VPipelineComponentBase>& component)
{
    if (!component)
        return false;
    components.push_back(component);
    // The pipeline is also a component of itself. Storing a shared pointer to itself among its own
    // members would form a cycle, and it would never be destroyed.
    if (component.get() != this)
        owned_components.push_back(component);
    // Taken after the push, so the index is the component's place in the list: the first one added
    // gets 0.
    component->pipeline_index = static_cast<int32_t>(components.size()) - 1;
    return opt_control.add_opt_object(component->inq_shared_this());
}

// ---- documents -------------------------------------------------------------------

namespace {

bool save_document(const VXmlNode& root, const VString& file_name)
{
    VXmlDoc doc;
    if (!doc.append_node(root) || !doc.save(file_name)) {
        report_diagnostic("VPipelineBase -- could not write %s\n", file_name.c_str());
        return false;
    }
    return true;
}

// The file name with text inserted before the extension of its last part
// only, so folders whose names look like extensions are left alone.
VString with_suffix(const VString& file_name, const char* text)
{
    const std::string name = file_name.to_std_string();
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder. In "runs.v2/net" the dot is at 4 and the
    // slash at 7, so the text goes at the end: "runs.v2/net_trained". "runs/net.xml" becomes
    // "runs/net_trained.xml".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return VString(name + text);
    return VString(name.substr(0, dot) + text + name.substr(dot));
}

// The next element sibling (comments and text are not elements here).
VXmlNode next_element(const VXmlNode& node)
{
    // A null node gives a null node back, so the loops in load can step past the last element and
    // test for the end afterwards.
    return node.is_null() ? VXmlNode() : node.inq_next_sibling();
}

} // namespace

bool VPipelineBase::write_configuration_file(const VString& file_name)
{
    VXmlDoc scratch;
    VXmlNode root(scratch, "configuration_file");
    root.add_property("number_of_components", static_cast<int>(components.size()));
    for (const auto& weak : components)
        if (const auto component = weak.lock())
            root.add_child(component->write_config_node());
    return save_document(root, file_name);
}

bool VPipelineBase::save(const VString& file_name)
{
    VXmlDoc scratch;
    VXmlNode root(scratch, "configuration_file");
    root.add_property("number_of_components", static_cast<int>(components.size()) + 1);
    for (const auto& weak : components)
        if (const auto component = weak.lock())
            root.add_child(component->write_component_node(file_name));
    // The results must come last, because load stops reading components at the first "Results"
    // element.
    if (results.inq_has_score())
        root.add_child(results.write_to_xml());
    return save_document(root, file_name);
}

// load finds the parts of this document by position. With the pipeline P and components A and B
// the children are P, A, B, the optimiser, then the hyper-parameters of P, A and B. Both loops
// therefore have to walk the same list in the same order.
bool VPipelineBase::write_opt_configuration_file(const VString& file_name)
{
    VXmlDoc scratch;
    VXmlNode root(scratch, "opt_configuration_file");
    root.add_property("number_of_components", static_cast<int>(components.size()));
    for (const auto& weak : components)
        if (const auto component = weak.lock())
            root.add_child(component->write_config_node());
    root.add_child(opt_control.write_to_xml());
    for (const auto& weak : components)
        if (const auto component = weak.lock())
            root.add_child(component->write_opt_params_node());
    return save_document(root, file_name);
}

// Works in two phases: the document is first read into local objects, where a failure returns
// false with the members untouched, and then the members are replaced. Steps that can refuse a
// document belong in the first phase.
bool VPipelineBase::load(const VString& file_name, bool with_params)
{
    VXmlDoc doc;
    if (!doc.load(file_name)) {
        report_diagnostic("VPipelineBase::load pipeline-- could not read XML file: %s", file_name.c_str());
        return false;
    }
    const VXmlNode root = doc.inq_root();
    // The first child describes the pipeline itself. It is not made by the factory; its
    // configuration is read into this object once the document has been accepted.
    const VXmlNode own = root.inq_first_child();
    const VXmlNode own_config = own.inq_first_child();
    if (own.is_null() || own_config.is_null()) {
        report_diagnostic("VPipelineBase::load -- %s holds no application element\n", file_name.c_str());
        return false;
    }
    // A root with another name is treated as an optimisation configuration and has to pass the
    // checks of that branch.
    const bool configuration = root.inq_name() == "configuration_file";

    // Everything is read into new components first, so a refused document
    // leaves the pipeline as it was.
    std::vector<std::shared_ptr<VPipelineComponentBase>> read;
    VXmlNode element = next_element(own);
    VXmlNode optimiser;
    std::vector<VXmlNode> opt_elements;
    // The number_of_components attribute is not consulted for this kind of document; the elements
    // are read until "Results" or the end.
    if (configuration) {
        // A trained document ends with the results of its evaluation.
        for (; !element.is_null() && element.inq_name() != "Results"; element = next_element(element)) {
            auto component = VPipelineComponentBase::read_component(element, with_params);
            if (!component) {
                report_diagnostic("VPipelineBase::load -- component %d of %s cannot be read\n",
                                  static_cast<int>(read.size()) + 1, file_name.c_str());
                return false;
            }
            read.push_back(component);
        }
    } else {
        int n = 0;
        if (!root.inq_prop_val("number_of_components", n) || n < 1) {
            report_diagnostic("VPipelineBase::load -- %s has no valid number_of_components\n", file_name.c_str());
            return false;
        }
        // The count includes the pipeline, whose element was already passed, so the loop starts at
        // 1 and reads n - 1 components. With n = 3 it reads two and leaves element on the
        // optimiser; with n = 1 it reads none.
        for (int i = 1; i < n; ++i, element = next_element(element)) {
            auto component = element.is_null() ? nullptr : VPipelineComponentBase::read_component(element, false);
            if (!component) {
                report_diagnostic("VPipelineBase::load -- component %d of %s cannot be read\n", i, file_name.c_str());
                return false;
            }
            read.push_back(component);
        }
        optimiser = element;
        // A trial read into a scratch object, so that a bad optimiser element is noticed before
        // opt_control is changed. The real read follows in the second phase.
        VOptControl check;
        if (optimiser.is_null() || !check.read_from_xml(optimiser)) {
            report_diagnostic("VPipelineBase::load -- %s has no valid optimiser element\n", file_name.c_str());
            return false;
        }
        element = next_element(optimiser);
        // Starts at 0, unlike the loop above, because the pipeline has hyper-parameters of its
        // own: n elements are collected and the first is the pipeline's.
        for (int i = 0; i < n; ++i, element = next_element(element)) {
            if (element.is_null()) {
                report_diagnostic("VPipelineBase::load -- %s lacks the hyper-parameters of component %d\n",
                                  file_name.c_str(), i);
                return false;
            }
            opt_elements.push_back(element);
        }
        // read leaves out the pipeline and opt_elements does not, hence the shift by one: read[0]
        // takes opt_elements[1]. The pipeline's own element waits until the document is accepted,
        // since reading it here would change this object too early.
        for (size_t i = 0; i < read.size(); ++i) {
            if (!read[i]->read_opt_params_node(opt_elements[i + 1])) {
                report_diagnostic("VPipelineBase::load -- the hyper-parameters of component %d of %s cannot be "
                                  "read\n",
                                  static_cast<int>(i) + 1, file_name.c_str());
                return false;
            }
        }
    }

    // From here on the old state is replaced. clear also forgets the options;
    // parse_command_line_arguments registers them again on its next call because it finds the list
    // empty.
    clear();
    owned_components.clear();
    read_config_from_xml(own_config);
    if (configuration && with_params) {
        // The pipeline's learned parameters are the element after its configuration. A document
        // without that element leaves them as they are.
        const VXmlNode own_params = own_config.inq_next_sibling();
        if (!own_params.is_null())
            read_params_from_xml(own_params);
    }
    // Lists the pipeline first, matching its place in the document. It goes into the weak list
    // alone, for the same reason as in add_component.
    components.push_back(std::static_pointer_cast<VPipelineComponentBase>(inq_shared_this()));
    pipeline_index = 0;
    for (const auto& component : read) {
        // Taken before the push, so the size is the index the component is about to get: 1 for the
        // first one read, after the pipeline at 0.
        component->pipeline_index = static_cast<int32_t>(components.size());
        components.push_back(component);
        owned_components.push_back(component);
    }
    // The new components replace the old ones in the search too.
    opt_control.remove_objects();
    // The hyper-parameters of the other components were read in the first phase and the pipeline's
    // are read here, so all of them are in place before the components are stored in the search.
    if (!configuration) {
        opt_control.read_from_xml(optimiser);
        read_opt_params_node(opt_elements[0]);
        for (const auto& weak : components)
            opt_control.store_opt_object(weak.lock());
    }
    return true;
}

// ---- the command line --------------------------------------------------------

void VPipelineBase::define_options(const std::vector<VString>&)
{
}

// Answering false makes config_called stop before it writes a document.
bool VPipelineBase::configure_from_options(const std::vector<VString>&)
{
    report_diagnostic("VPipelineBase::configure_from_options -- the application builds no components\n");
    return false;
}

void VPipelineBase::parse_command_line_arguments(const std::vector<VString>& arguments)
{
    // Options are registered once, and before anything can print the usage, which lists them.
    if (option_names.empty())
        define_options(arguments);
    if (arguments.empty()) {
        report_diagnostic("VPipelineBase::parse_command_line_arguments -- no arguments\n");
        print_usage();
        return;
    }
    const VString& verb = arguments[0];
    // Help is the one verb matched without regard to letter case; "train" in lower case is
    // reported as unknown.
    const bool help = verb.to_qstring().compare("-help", Qt::CaseInsensitive) == 0 || verb == "-?" || verb == "-h";
    const bool known = help || verb == "CONFIG" || verb == "OPT_CONFIG" || verb == "TRAIN" || verb == "RUN" ||
                       verb == "APPLY" || verb == "OPT";
    if (!known) {
        report_diagnostic("VPipelineBase::parse_command_line_arguments -- cannot interpret arguments. \n\n");
        print_usage();
        return;
    }
    if (help) {
        print_usage();
        return;
    }
    if (arguments.size() >= 2)
        configuration_file = arguments[1];
    if (verb == "CONFIG")
        config_called(arguments, false);
    else if (verb == "OPT_CONFIG")
        config_called(arguments, true);
    else if (verb == "TRAIN")
        train_called(arguments);
    else if (verb == "RUN")
        run_called(arguments);
    else if (verb == "APPLY")
        apply_called(arguments);
    else
        opt_called(arguments);
}

// With exact_count there must be a verb and a file name and nothing more; otherwise further
// arguments are accepted, which CONFIG uses for option values. The count is tested first because
// the extension test reads arguments[1].
bool VPipelineBase::check_arguments(const std::vector<VString>& arguments, bool exact_count,
                                    const char* count_message, const char* extension_message,
                                    bool usage_on_extension)
{
    if (exact_count ? arguments.size() != 2 : arguments.size() < 2) {
        report_diagnostic("%s", count_message);
        print_usage();
        return false;
    }
    if (inq_file_extension(arguments[1]) != "xml") {
        report_diagnostic("%s", extension_message);
        if (usage_on_extension)
            print_usage();
        return false;
    }
    return true;
}

void VPipelineBase::train_called(const std::vector<VString>& arguments)
{
    if (!needs_training()) {
        report_diagnostic("VPipelineBase::train called, but pipeline has no components that need training\n");
        return;
    }
    if (!check_arguments(arguments, true, "VPipelineBase::train_called -- could not interpret command line\n",
                         "VPipeline::train_called-- second argument must be configuration filename ending in "
                         "'.xml'\n",
                         true))
        return;
    const VString& file = arguments[1];
    if (!file_exists(file)) {
        report_diagnostic("VPipeline::train_called -- configuration file doesn't exist\n");
        return;
    }
    // A document that does not load is not trained: the trained document
    // would replace a good one with whatever was read.
    if (!load(file, true))
        return;
    train();
    // The result goes beside the configuration: "net.xml" gives "net_trained.xml", and the file
    // that was read stays unchanged.
    save(with_suffix(file, "_trained"));
}

void VPipelineBase::run_called(const std::vector<VString>& arguments)
{
    if (!check_arguments(arguments, true, "VPipelineBase::run_called -- could not interpret command line\n",
                         "VPipeline::run_called-- second argument must be configuration filename ending in '.xml'",
                         true))
        return;
    const VString& file = arguments[1];
    if (!file_exists(file)) {
        report_diagnostic("VPipeline::run_called -- configuration file doesn't exist");
        return;
    }
    if (!load(file, true))
        return;
    // Stored in the member rather than a local because save takes the "Results" element from
    // there. Running "net_trained.xml" writes "net_trained_results.xml".
    results = evaluate();
    results.print();
    save(with_suffix(file, "_results"));
}

void VPipelineBase::apply_called(const std::vector<VString>& arguments)
{
    if (!check_arguments(arguments, true, "VPipelineBase::apply_called -- could not interpret command line\n",
                         "VPipeline::apply_called-- second argument must be configuration filename ending in '.xml'",
                         true))
        return;
    const VString& file = arguments[1];
    if (!file_exists(file)) {
        report_diagnostic("VPipeline::apply_called -- configuration file doesn't exist");
        return;
    }
    if (!load(file, true))
        return;
    results = evaluate_default();
    save(with_suffix(file, "_results"));
}

void VPipelineBase::opt_called(const std::vector<VString>& arguments)
{
    if (!check_arguments(arguments, true, "VPipelineBase::opt_called -- could not interpret command line\n",
                         "VPipeline::opt_called-- second argument must be configuration filename ending in '.xml'\n",
                         true))
        return;
    const VString& file = arguments[1];
    if (!file_exists(file)) {
        report_diagnostic("VPipeline::opt_called -- configuration file doesn't exist\n");
        return;
    }
    if (!load(file, true))
        return;
    optimise();
}

void VPipelineBase::config_called(const std::vector<VString>& arguments, bool optimisation)
{
    if (!check_arguments(arguments, false, "VPipelineBase::config_called -- could not interpret command line\n",
                         "VPipeline::config_called-- second argument must be configuration filename ending in "
                         "'.xml'\n",
                         true))
        return;
    // The argument check guarantees at least two entries, so this range is valid and may be empty.
    // An empty one means that no values were typed, and the console menu asks for them.
    std::vector<VString> chosen(arguments.begin() + 2, arguments.end());
    if (chosen.empty())
        chosen = choose_options();
    // Interactive choices pass through the same test as typed ones, so configure_from_options gets
    // one allowed value per option, in the order the options were registered.
    if (!options_are_valid(chosen)) {
        print_usage();
        return;
    }
    if (!configure_from_options(chosen))
        return;
    if (optimisation)
        write_opt_configuration_file(arguments[1]);
    else
        write_configuration_file(arguments[1]);
}

// Values are matched by position, not by name. Letter case is ignored but the text is handed on as
// typed, so a derived configure_from_options must accept any case too. Without options just an
// empty list is valid.
bool VPipelineBase::options_are_valid(const std::vector<VString>& chosen) const
{
    // Has to come first, since the loop uses the positions of chosen to index option_values.
    if (chosen.size() != option_names.size())
        return false;
    for (size_t i = 0; i < chosen.size(); ++i) {
        bool found = false;
        for (const VString& allowed : option_values[i])
            found = found || chosen[i].to_qstring().compare(allowed.to_qstring(), Qt::CaseInsensitive) == 0;
        if (!found)
            return false;
    }
    return true;
}

std::vector<VString> VPipelineBase::choose_options()
{
    std::vector<VString> chosen;
    for (size_t i = 0; i < option_names.size(); ++i)
        chosen.push_back(choose_option(option_names[i], option_values[i]));
    return chosen;
}

void VPipelineBase::print_usage()
{
    VString names;
    for (const VString& name : option_names)
        names += name + " ";
    // The text is passed as an argument to "%s" and not as the format, so a percent sign in an
    // option name prints as it is.
    report_message("%s", ("\n\nTo generate configuration file use arguments: \n\n<Program.exe> CONFIG config_name.xml " +
                          names)
                             .c_str());
    report_message("%s", "\nor to generate config file interactively use \n\n<Program.exe> CONFIG config_name.xml\n\n");
    report_message("%s", ("To generate optimization config file file use arguments: \n\n<Program.exe> OPT_CONFIG "
                          "opt_config_name.xml " +
                          names)
                             .c_str());
    report_message("%s", "\nor to generate optimisation config file interactively use \n\n <Program.exe> OPT_CONFIG "
                         "config_name.xml\n\n");
    if (needs_training())
        report_message("%s", "To train the pipeline use <Program.exe> TRAIN config_name.xml\n");
    report_message("%s", "To optimise the pipeline use <Program.exe> OPT opt_config_name.xml\n");
    report_message("%s", "To run the pipeline use <Program.exe> RUN config_name_trained.xml\n\n");
    report_message("%s", "To apply the pipeline use <Program.exe> APPLY config_name_trained.xml\n\n");
    for (size_t i = 0; i < option_names.size(); ++i) {
        VString text = option_names[i] + " options \n";
        for (const VString& value : option_values[i])
            text += "\t" + value + "\n";
        text += "\n";
        report_message("%s", text.c_str());
    }
}

// Takes one candidate per round: train if needed, evaluate, save, then hand the score to
// opt_control, which moves on to the next. Higher scores are better. Afterwards results holds the
// last candidate evaluated, not the best; the best one is kept in its file.
bool VPipelineBase::optimise()
{
    // With no first candidate there is nothing to search: no evaluation is made and no file is
    // written, and this counts as success.
    if (!opt_control.get_first())
        return true;
    int count = 0;
    // Low enough that an ordinary first score beats it, so the first candidate gets a file. A
    // result without a score takes part as 0.
    double best = -1e100;
    std::string folder = output_folder.to_std_string();
    // The file name is appended directly, so a separator is added where it is missing. An empty
    // folder stays empty, since adding "/" would point to the root directory.
    if (!folder.empty() && (folder.back() != '/' && folder.back() != '\\'))
        folder += "/";
    while (!opt_control.finished()) {
        opt_control.print_parameters();
        if (needs_training())
            train();
        results = evaluate();
        report_message("Optimized configuration %d:\n", count);
        results.print();
        if (save_every_configuration)
            save(VString(folder) + VString::format("OptParams_%d.xml", count));
        // A tie keeps the earlier candidate. Scores 0.6, 0.6 and 0.8 write BestParams_0.xml and
        // BestParams_2.xml; earlier files are not removed, so within one search the highest number
        // is the best. Saving has to happen before next is called, while the components still hold
        // this candidate.
        if (results.inq_score() > best) {
            save(VString(folder) + VString::format("BestParams_%d.xml", count));
            best = results.inq_score();
        }
        report_message("Best results so far = %f\n", best);
        // Random draws from here on no longer follow from a seed that training or evaluation may
        // have set.
        seed_random_from_clock();
        const bool ok = opt_control.next(results.inq_score());
        ++count;
        if (!ok)
            break;
    }
    return true;
}

} // namespace OrvixVisionLib
