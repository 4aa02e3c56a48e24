#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;

// Discrete inference over variables that all have the same number of states,
// from unary costs (one per variable and state; negative log probabilities,
// lower is better). The base holds the unary costs and the last MAP labels;
// derived classes add the pairwise structure and the inference itself.
class VInferBase
{
public:
    VInferBase() = default;
    VInferBase(const VInferBase&) = delete;
    VInferBase& operator=(const VInferBase&) = delete;
    virtual ~VInferBase();

    // Generic pairwise cost setter; the base has no pairwise structure:
    // reported, nothing stored.
    virtual void set_pairwise_cost(const VArray& costs);
    // The MAP labels (one per variable), or null when nothing was inferred.
    virtual const std::uint32_t* infer_map();
    // Max-marginals; the base reports and answers an empty array.
    virtual VArray max_marginals();

    // Drops the old arrays and allocates labels and unary costs for the
    // sizes given (unary costs start at 0). Negative sizes count as 0.
    void initialise(int no_variables_in, int no_states_in);
    // Stores one unary cost; out-of-range indices are reported and ignored.
    void set_unary_cost(int variable, int state, double cost);
    // Unchecked.
    double inq_unary_cost(int variable, int state) const
    {
        return unary_costs[static_cast<std::size_t>(variable) * static_cast<std::size_t>(no_states) +
                           static_cast<std::size_t>(state)];
    }
    int inq_no_variables() const { return no_variables; }
    int inq_no_states() const { return no_states; }

protected:
    // Copies the sizes and allocates fresh labels and unary costs (zeros);
    // the costs themselves are not carried over.
    void copy_sizes_from(const VInferBase& other);

    std::vector<std::uint32_t> labels;
    std::vector<double> unary_costs;
    int no_variables = 0;
    int no_states = 0;
};

} // namespace OrvixVisionLib
