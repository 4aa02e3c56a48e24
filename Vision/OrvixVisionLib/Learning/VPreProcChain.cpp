/*
 * Runs an array through a configurable sequence of image pre-processing steps. A chain is a text
 * of steps separated by commas, with a step's numbers after semicolons, as in "blur,crop;1;2;3;4".
 * set_chain parses it against the table of techniques into the fixed array of steps, and apply
 * then executes them, keeping each result in step_results so that later "append" and "copy" steps
 * can refer back to it. The XML reader and the hyper-parameters both build such a text and pass it
 * to set_chain, so the parsing rules live in load alone.
 */
#include "Vision/OrvixVisionLib/Learning/VPreProcChain.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

struct FixedKernel
{
    const char* name;
    int size;
    // Sized for the largest kernel; a 3 x 3 kernel fills the first 9 entries and the remaining 16
    // are zero.
    std::array<double, 25> values;
};

// Row by row, top row first. The 5 x 5 kernels and "impulse", "edge_enhance"
// and "sharpen" are used as they are, without normalisation.
const FixedKernel fixed_kernels[] = {
    {"smooth", 3, {1 / 13.0, 1 / 13.0, 1 / 13.0, 1 / 13.0, 5 / 13.0, 1 / 13.0, 1 / 13.0, 1 / 13.0, 1 / 13.0}},
    {"blur", 3, {1 / 9.0, 1 / 9.0, 1 / 9.0, 1 / 9.0, 1 / 9.0, 1 / 9.0, 1 / 9.0, 1 / 9.0, 1 / 9.0}},
    {"defocus", 3, {1 / 8.0, 1 / 8.0, 1 / 8.0, 1 / 8.0, 0.0, 1 / 8.0, 1 / 8.0, 1 / 8.0, 1 / 8.0}},
    {"impulse", 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}},
    {"edge_enhance", 3, {-1, -1, -1, -1, 10, -1, -1, -1, -1}},
    {"sharpen", 3, {-2, -2, -2, -2, 32, -2, -2, -2, -2}},
    {"sobelx", 3, {1, 0, -1, 2, 0, -2, 1, 0, -1}},
    {"sobely", 3, {1, 2, 1, 0, 0, 0, -1, -2, -1}},
    {"gaussian", 5, {1, 4, 7, 4, 1, 4, 16, 26, 16, 4, 7, 26, 41, 26, 7, 4, 16, 26, 16, 4, 1, 4, 7, 4, 1}},
    {"smooth_more", 5, {1, 1, 1, 1, 1, 1, 5, 5, 5, 1, 1, 5, 44, 5, 1, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1}},
    {"blur_more", 5, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"defocus_more", 5, {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
};

// Null tells apply that the name is not a plain table kernel, so it goes on to its other branches.
const FixedKernel* fixed_kernel(const VString& name)
{
    for (const FixedKernel& k : fixed_kernels)
        if (name == k.name)
            return &k;
    return nullptr;
}

// The byte form of a "_uchar" step: halves rounded away from zero, 0 ... 255.
void round_to_bytes(VArray& a)
{
    double* v = a.inq_data_ptr();
    for (int i = 0; i < a.inq_no_elements(); ++i)
        v[i] = std::clamp(std::round(v[i]), 0.0, 255.0);
}

bool starts_with(const VString& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.to_std_string().rfind(prefix, 0) == 0;
}

} // namespace

VPreProcChain::VPreProcChain()
{
    // Must come before set_chain, because load accepts only names found in the table.
    register_techniques();
    set_chain("histogram");
}

// The intermediate results are not taken over, so the copy has to run apply before its
// step_results mean anything. The technique table is built anew.
VPreProcChain::VPreProcChain(const VPreProcChain& other)
    : VPipelineComponentBase(other), steps(other.steps), chain_length(other.chain_length)
{
    register_techniques();
}

VPreProcChain& VPreProcChain::operator=(const VPreProcChain& other)
{
    if (this != &other) {
        VPipelineComponentBase::operator=(other);
        steps = other.steps;
        chain_length = other.chain_length;
        // The old results belong to the replaced chain, so they are dropped.
        step_results = {};
    }
    return *this;
}

VPreProcChain::~VPreProcChain() = default;

// The order matters beyond lookup: init_opt_parameters offers the names in this order, so
// inserting one shifts the state numbers of those behind it. The calls make 45 entries (25 + 4 + 8
// + 8); with a smaller max_techniques the last "copy" names would be reported and left out.
void VPreProcChain::register_techniques()
{
    techniques.clear();
    for (const char* name : {"null", "log_one_plus_x", "smooth", "smooth_uchar", "blur", "blur_uchar", "defocus",
                             "defocus_uchar", "variance", "histogram", "local_histogram", "local_variance", "impulse",
                             "sobelx", "sobely", "edge_enhance", "sharpen", "smooth_more", "blur_more", "defocus_more",
                             "gaussian", "mask", "sum", "sum_original", "sum_saved"})
        add_technique(name, 0);
    // The count is enforced by load, which is why apply can use the parameters without checking
    // how many there are.
    add_technique("kernel3x3", 9);
    add_technique("kernel5x5", 25);
    add_technique("crop", 4);
    add_technique("log", 0);
    for (int i = 0; i < 8; ++i)
        add_technique(VString::format("append%d", i), 0);
    for (int i = 0; i < 8; ++i)
        add_technique(VString::format("copy%d", i), 0);
}

bool VPreProcChain::add_technique(const VString& name, int parameter_count)
{
    if (static_cast<int>(techniques.size()) >= max_techniques) {
        report_diagnostic("VPreProcChain::add_technique - Reached maximum number of preprocessing methods");
        return false;
    }
    techniques.push_back({name, parameter_count});
    return true;
}

bool VPreProcChain::is_technique(const VString& name) const
{
    return std::any_of(techniques.begin(), techniques.end(), [&name](const Technique& t) { return t.name == name; });
}

bool VPreProcChain::set_chain(const VString& text)
{
    // The old chain is given up before parsing. On a bad step the ones before it stay loaded:
    // "blur,foo" returns false and leaves a chain of length 1.
    chain_length = 0;
    const VString chain = text.is_empty() ? VString("revert") : text;
    for (const VString& step : chain.split(",")) {
        if (!load(step)) {
            report_diagnostic("%s is an invalid pre-processing step", step.c_str());
            return false;
        }
    }
    return true;
}

bool VPreProcChain::load(const VString& step_text)
{
    if (chain_length >= max_steps) {
        report_diagnostic("VPreProcChain::load -- a chain holds at most %d steps\n", max_steps);
        return false;
    }
    // The slot behind the current end is filled in place. It joins the chain only when
    // chain_length is advanced, so a refused step leaves nothing that apply would run.
    Step& slot = steps[static_cast<std::size_t>(chain_length)];
    slot.parameters.clear();
    slot.parameter_count = 0;
    const std::vector<VString> pieces = step_text.split(";");
    for (const Technique& t : techniques) {
        if (t.parameter_count == 0) {
            // The whole text is compared, not just its first piece, so a technique without
            // parameters refuses extra numbers: "blur;3" matches nothing and load returns false.
            if (!(step_text == t.name))
                continue;
            // A first step has no earlier result to stack or repeat.
            if (chain_length == 0 && (starts_with(step_text, "append") || starts_with(step_text, "copy"))) {
                report_diagnostic("VPreProcChain::load -- %s cannot be the first step\n", step_text.c_str());
                return false;
            }
            slot.technique = step_text;
            ++chain_length;
            return true;
        }
        if (pieces.empty() || !(pieces[0] == t.name))
            continue;
        // The first piece is the name: "crop;1;2;3;4" splits into 5 pieces and supplies 4 numbers.
        const int supplied = static_cast<int>(pieces.size()) - 1;
        if (supplied != t.parameter_count) {
            report_diagnostic("PreprocessingCore::load - Technique %s takes %d parameters but only %d supplied",
                              step_text.c_str(), t.parameter_count, supplied);
            return false;
        }
        for (int i = 1; i <= supplied; ++i)
            slot.parameters.push_back(pieces[static_cast<std::size_t>(i)].to_double());
        slot.parameter_count = t.parameter_count;
        slot.technique = t.name;
        ++chain_length;
        return true;
    }
    return false;
}

// The input of step i: the array given to apply for step 0, otherwise the result of step i - 1.
// Outside a running apply, step 0 yields an empty array.
const VArray& VPreProcChain::previous_result(unsigned int i) const
{
    static const VArray none;
    if (i == 0)
        return chain_input != nullptr ? *chain_input : none;
    return step_results[std::min<std::size_t>(i - 1, max_steps - 1)];
}

int VPreProcChain::step_number(const VString& step_name, const char* prefix)
{
    // "append3" becomes "3" and then 3, the zero-based index of the step referred to.
    return static_cast<int>(step_name.inq_replace(prefix, "").to_double());
}

bool VPreProcChain::Append(const VString& step_name, unsigned int step_index)
{
    if (step_index >= max_steps)
        return false;
    const int k = step_number(step_name, "append");
    const VArray& previous = previous_result(step_index);
    VArray& out = step_results[step_index];
    // Step k must lie before the previous step, not be it. At step 2 "append0" passes (0 < 1) and
    // stacks step 1's elements above step 0's in one column; at step 1 it fails (0 < 0). Both
    // arrays must have a single layer. On refusal the previous result is passed on, so the chain
    // continues.
    if (k >= 0 && k < static_cast<int>(step_index) - 1 && previous.inq_no_layers() == 1 &&
        step_results[static_cast<std::size_t>(k)].inq_no_layers() == 1) {
        out = previous.inq_reshape_to_column().inq_concat_below(step_results[static_cast<std::size_t>(k)].inq_reshape_to_column());
        return true;
    }
    report_diagnostic("VPreProcChain::Append -- can only append steps that have already been processed");
    out = previous;
    return false;
}

bool VPreProcChain::Copy(const VString& step_name, unsigned int step_index)
{
    if (step_index >= max_steps)
        return false;
    const int k = step_number(step_name, "copy");
    VArray& out = step_results[step_index];
    // The same bound as in Append: the previous result cannot be named, and a refused copy passes
    // it on unchanged.
    if (k >= 0 && k < static_cast<int>(step_index) - 1) {
        out = step_results[static_cast<std::size_t>(k)];
        return true;
    }
    report_diagnostic("VPreProcChain::Copy -- can only copy steps that have already been processed");
    out = previous_result(step_index);
    return false;
}

// The results are kept in the object, so each run overwrites those of the one before, and two
// threads must not run the same object at once. An empty chain returns the input and leaves the
// earlier results alone.
VArray VPreProcChain::apply(VArray input)
{
    if (chain_length <= 0)
        return input;
    chain_input = &input;
    for (int i = 0; i < chain_length; ++i) {
        const unsigned int index = static_cast<unsigned int>(i);
        const VArray& in = previous_result(index);
        const Step& step = steps[index];
        const VString& name = step.technique;
        // A separate array is needed because in refers to the previous step's slot, which later
        // "append" and "copy" steps may still read.
        VArray out = VArray::zeros_array(in);
        if (name == "null") {
            out = in;
        } else if (name == "log_one_plus_x") {
            out = (in + 1.0).inq_log();
        } else if (const FixedKernel* fixed = fixed_kernel(name)) {
            VPreProcConvolver::convolve_with_kernel_data(in, out, fixed->values.data(), fixed->size, fixed->size);
        } else if (name == "smooth_uchar" || name == "blur_uchar" || name == "defocus_uchar") {
            // Not null: the three names accepted here reduce to "smooth", "blur" and "defocus",
            // which are all in the table. Renaming one there would break this.
            const FixedKernel* base = fixed_kernel(name.inq_replace("_uchar", ""));
            VPreProcConvolver::convolve_with_kernel_data(in, out, base->values.data(), base->size, base->size);
            round_to_bytes(out);
        } else if (name == "kernel3x3" || name == "kernel5x5") {
            const int size = name == "kernel3x3" ? 3 : 5;
            // load has ensured 9 or 25 numbers, matching the size; they are used as given, without
            // normalisation.
            VPreProcConvolver::convolve_with_kernel_data(in, out, step.parameters.data(), size, size);
        } else if (name == "variance") {
            im_proc.normalise(out, in);
        } else if (name == "histogram") {
            im_proc.histogram_equalise(out, in);
        } else if (name == "local_histogram") {
            im_proc.local_histogram_equalise(out, in, 5, 5);
        } else if (name == "local_variance") {
            im_proc.local_normalise(out, in, 5, 5);
        } else if (name == "crop") {
            im_proc.crop(&out, &in, step.parameters[0], step.parameters[1], step.parameters[2], step.parameters[3]);
        } else if (name == "log") {
            im_proc.log(out, in);
        } else if (starts_with(name, "append")) {
            step_results[index] = out;
            Append(name, index);
            // Append has written the slot itself; going on to the move below would replace its
            // result with the zero array.
            continue;
        } else if (starts_with(name, "copy")) {
            step_results[index] = out;
            Copy(name, index);
            continue;
        }
        // "mask", "sum", "sum_original", "sum_saved": the zero array stays.
        step_results[index] = std::move(out);
    }
    // The pointer refers to the by-value parameter, which ends with this call, so it must not be
    // kept.
    chain_input = nullptr;
    return step_results[static_cast<std::size_t>(chain_length - 1)];
}

void VPreProcChain::apply_all(std::vector<VArray>& arrays)
{
    for (VArray& a : arrays)
        a = apply(a);
}

bool VPreProcChain::inq_output_size(int width, int height, int& out_width, int& out_height)
{
    // The size is found by running the chain on a zero image, since steps such as "crop" and
    // "append" change the shape. For width 20 and height 10, "null,null,append0" gives a column:
    // out_width 1 and out_height 400. The run replaces the stored step results.
    const VArray result = apply(VArray::zeros_array(height, width, 1));
    out_width = result.inq_no_cols();
    out_height = result.inq_no_rows();
    return true;
}

int VPreProcChain::clip_window_size(int position, int bound, int size)
{
    // Shortens a window centred on position by what reaches past bound. With bound 100 and size
    // 20, position 50 keeps 20, while position 95 gives 100 + 10 - 95 = 15. Only the upper end is
    // considered.
    return position + size / 2 < bound ? size : bound + size / 2 - position;
}

// Turns the parameters' current states into a chain: states selecting "blur" and "histogram" give
// "blur,histogram". init_opt_parameters has to come first, as a parameter without values answers
// with the empty text, which is no technique.
bool VPreProcChain::update_fom_opt_parameters()
{
    VString text;
    bool ok = true;
    for (std::size_t i = 0; i < opt_parameters.size(); ++i) {
        VString value;
        opt_parameters[i].GetValue(value);
        if (is_technique(value)) {
            if (i > 0)
                text += ",";
            text += value;
        } else {
            report_diagnostic("VPreProcChain::update_fom_opt_parameters - Could not parse parameter: %s\n",
                              opt_parameters[i].GetName().c_str());
            ok = false;
        }
    }
    set_chain(text);
    return ok;
}

bool VPreProcChain::init_opt_parameters()
{
    std::vector<VString> names;
    names.reserve(techniques.size());
    for (const Technique& t : techniques)
        names.push_back(t.name);
    // Fills the parameters that already exist and does not change their number. "null" is the
    // first technique registered, so it is state 1 and passes its input through.
    for (std::size_t i = 0; i < opt_parameters.size(); ++i)
        opt_parameters[i].SetPossibleValues(VString::format("chain_element_%d", static_cast<int>(i)), names,
                                            VString("null"));
    return true;
}

VXmlNode VPreProcChain::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "preprocessor_config");
    node.add_property("chain_length", static_cast<int>(chain_length));
    // Slots from chain_length on may hold steps of an earlier, longer chain, so they are not
    // written.
    for (int i = 0; i < chain_length; ++i) {
        const Step& step = steps[static_cast<std::size_t>(i)];
        VXmlNode element(doc, VString::format("element_%d", i));
        element.add_property("technique", step.technique);
        if (step.parameter_count > 0) {
            VString arguments;
            // "%f" keeps six decimals, so 0.1234567 is stored as 0.123457 and a reloaded kernel
            // can differ slightly from the one in memory.
            for (std::size_t j = 0; j < step.parameters.size(); ++j)
                arguments += (j > 0 ? VString(";") : VString()) + VString::format("%f", step.parameters[j]);
            element.add_property("arguments", arguments);
        }
        node.add_child(element);
    }
    return node;
}

bool VPreProcChain::read_config_from_xml(const VXmlNode& node)
{
    if (!(node.inq_name() == "preprocessor_config")) {
        report_diagnostic("VPreProcChain::read_from_xml - Cannot find preprocessor tag");
        return false;
    }
    unsigned int count = 0;
    if (!node.inq_prop_val("chain_length", count)) {
        report_diagnostic("VPreProcChain::read_from_xml - Could not read chain length");
        return false;
    }
    VString text;
    VXmlNode child = node.inq_first_child();
    // Children are taken in document order; their "element_0", "element_1" names are not checked.
    for (unsigned int j = 0; j < count; ++j) {
        if (child.is_null()) {
            report_diagnostic("VPreProcChain::read_from_xml - Could not find all preprocessing steps");
            return false;
        }
        VString technique;
        if (!child.inq_prop_val("technique", technique)) {
            report_diagnostic("VPreProcChain::read_from_xml - Could not preprocessing technique");
            return false;
        }
        VString arguments;
        // Rebuilds the form load expects: "crop" with arguments
        // "1.000000;2.000000;3.000000;4.000000" becomes one step text with four numbers.
        if (child.inq_prop_val("arguments", arguments))
            technique += VString(";") + arguments;
        if (j > 0)
            text += ",";
        text += technique;
        child = child.inq_next_sibling();
    }
    // Reached only after the elements have been read, so the failures above leave the current
    // chain as it was.
    set_chain(text);
    return true;
}

} // namespace OrvixVisionLib
