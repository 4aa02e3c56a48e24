/*
 * Holds the storage shared by the inference classes: a flat table of unary costs and one label per
 * variable, both sized by initialise. The inference methods here only report that they are not
 * implemented, so a derived class has to override those it supports.
 */
#include "Vision/OrvixVisionLib/Inference/VInferBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>

namespace OrvixVisionLib {

VInferBase::~VInferBase()
{
    no_variables = 0;
    no_states = 0;
}

void VInferBase::set_pairwise_cost(const VArray&)
{
    report_diagnostic("VInferBase::set_pairwise_cost -- this routine not implemented for the current class\n");
}

const std::uint32_t* VInferBase::infer_map()
{
    report_diagnostic("VInferBase::infer_map -- this routine not implemented for the current class\n");
    return nullptr;
}

VArray VInferBase::max_marginals()
{
    report_diagnostic("VInferBase::max_marginals -- this routine not implemented for the current class\n");
    return VArray();
}

// Call this before storing costs. It resets existing costs and labels to 0, and label pointers
// obtained earlier may no longer be valid.
void VInferBase::initialise(int no_variables_in, int no_states_in)
{
    no_variables = std::max(0, no_variables_in);
    no_states = std::max(0, no_states_in);
    labels.assign(static_cast<std::size_t>(no_variables), 0u);
    unary_costs.assign(static_cast<std::size_t>(no_variables) * static_cast<std::size_t>(no_states), 0.0);
}

void VInferBase::set_unary_cost(int variable, int state, double cost)
{
    // The unsigned cast turns a negative index into a very large one, so one comparison covers
    // both ends of the range.
    if (static_cast<unsigned>(variable) >= static_cast<unsigned>(no_variables)) {
        report_diagnostic("VInferBase::set_unary_cost -- variable exceeds possible range\n");
        return;
    }
    if (static_cast<unsigned>(state) >= static_cast<unsigned>(no_states)) {
        report_diagnostic("VInferBase::set_unary_cost -- state exceeds possible range\n");
        return;
    }
    // The states of one variable lie next to each other: with 3 states, variable 2 and state 1 use
    // element 7.
    unary_costs[static_cast<std::size_t>(variable) * static_cast<std::size_t>(no_states) +
                static_cast<std::size_t>(state)] = cost;
}

void VInferBase::copy_sizes_from(const VInferBase& other)
{
    initialise(other.no_variables, other.no_states);
}

} // namespace OrvixVisionLib
