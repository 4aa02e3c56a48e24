#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"
#include "Vision/OrvixVisionLib/Learning/VPreProcImProc.h"

#include <array>
#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// A learnable component that runs a short list of image pre-processing steps
// over an array before it is described or classified: fixed and user 3 x 3
// and 5 x 5 convolutions, logarithms, global and local histogram equalisation
// and standardisation, crops, and steps that stack ("append%d") or repeat
// ("copy%d") an earlier step's result. A chain is written as text: steps
// separated by ",", a step's numeric parameters after its technique name
// separated by ";" ("crop;0.1;0.9;0;1"). The hyper-parameter search sees ten
// text parameters, one per chain position, whose values are the technique
// names.
class VPreProcChain : public VPipelineComponentBase
{
public:
    static constexpr int max_steps = 10;
    static constexpr int max_techniques = 200;

    struct Step
    {
        VString technique;
        std::vector<double> parameters;
        int32_t parameter_count = 0;
    };

    // The registered techniques and the single step "histogram".
    VPreProcChain();
    // The steps; the registry afresh; no step results.
    VPreProcChain(const VPreProcChain& other);
    VPreProcChain& operator=(const VPreProcChain& other);
    ~VPreProcChain() override;

    unsigned int inq_no_opt_parameters() const override { return max_steps; }
    // The chain of the ten parameters' technique names; false (reported)
    // when a value is not a registered technique.
    bool update_fom_opt_parameters() override;
    // Each listed parameter becomes "chain_element_%d" over all technique
    // names, starting at "null".
    bool init_opt_parameters() override;
    VString inq_component_name() const override { return "VPreProcChain"; }
    VString inq_component_sub_type() const override { return "VPreProcChain"; }
    // "preprocessor_config" with "chain_length" and one child "element_%d"
    // per step ("technique", and "arguments" joined by ";" when it has any).
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;

    // A further technique; refused (reported) when the registry is full.
    bool add_technique(const VString& name, int parameter_count);
    // Replaces the chain by the steps of the text; at the first invalid step
    // reports it and returns false, keeping the steps before it. The empty
    // text leaves an empty chain (reported as the step "revert").
    bool set_chain(const VString& text);
    // Appends one step; false for an unknown technique, a wrong parameter
    // count (reported), an "append%d" or "copy%d" first step (reported) or a
    // full chain (reported).
    bool load(const VString& step_text);
    // The last step's result; a chain without steps gives its input.
    VArray apply(VArray input);
    void apply_all(std::vector<VArray>& arrays);
    // The columns and rows of the result for a zero height x width input.
    bool inq_output_size(int width, int height, int& out_width, int& out_height);
    // Step step_index := the previous result as a column with the result of
    // step k (the name's number) below it; k must be an earlier step than the
    // previous one and both single-layer, else reported and the previous
    // result passed on.
    bool Append(const VString& step_name, unsigned int step_index);
    // Step step_index := a copy of the result of step k, under the same rule.
    bool Copy(const VString& step_name, unsigned int step_index);
    // size when position + size / 2 < bound, else bound + size / 2 - position.
    static int clip_window_size(int position, int bound, int size);

    int inq_chain_length() const { return chain_length; }
    const Step& inq_step(int i) const { return steps[static_cast<std::size_t>(i)]; }
    const VArray& inq_step_result(int i) const { return step_results[static_cast<std::size_t>(i)]; }
    int inq_no_techniques() const { return static_cast<int>(techniques.size()); }

private:
    struct Technique
    {
        VString name;
        int32_t parameter_count = 0;
    };

    void register_techniques();
    bool is_technique(const VString& name) const;
    // The result before step i: the chain's input for step 0.
    const VArray& previous_result(unsigned int i) const;
    // The number after the prefix of an "append%d" or "copy%d" step.
    static int step_number(const VString& step_name, const char* prefix);

    std::array<Step, max_steps> steps;
    int32_t chain_length = 0;
    std::array<VArray, max_steps> step_results;
    std::vector<Technique> techniques;
    VPreProcImProc im_proc;
    // The input of the running application (read by step 0's Append / Copy).
    const VArray* chain_input = nullptr;
};

} // namespace OrvixVisionLib
