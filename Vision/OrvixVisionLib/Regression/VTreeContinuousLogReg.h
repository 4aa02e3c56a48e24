#pragma once

#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousBase.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

// A continuous regression tree whose nodes decide with a logistic gate on
// the sample extended by a leading 1: right when w . [1; x] > 0. A node
// splits by fitting the gate (L-BFGS, exact gradient) so that its soft
// assignment p_j of the node's samples explains their targets best as a
// two-component Gaussian mixture, each side's mean and variance weighted by
// the assignment; the weights w_1 ... w_D are penalised by reg_value. The
// gate is fitted on samples scaled to unit spread and stored for raw samples.
//
// Files: "regressor_config" (reg_value, max_iterations and the tree keys),
// "regressor_params" with "total_data_in_tree" and "data_filename" (the XML
// name with "LR" before its extension, which becomes "bin"), the side file
// holding the node records; each node's gate record is the double array
// record of its weights (empty for a node that never fitted one).
class VTreeContinuousLogReg : public VTreeContinuousBase, public VOptNonLin
{
public:
    VTreeContinuousLogReg(double min_variance_in = 0.001, uint32_t no_data_to_split_in = 10000);
    ~VTreeContinuousLogReg() override;

    VString inq_component_sub_type() const override { return "VTreeContinuousLogReg"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // reg_value and max_iterations, then the tree keys.
    bool read_config_from_xml(const VXmlNode& node) override;
    // Rebuilds the tree from the side file (node ids included); false
    // (reported) with the tree unchanged when the file is damaged. A side
    // file that cannot be opened throws VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    bool goes_right(const VArray& x) const override;
    bool optimise_split() override;
    std::unique_ptr<VTreeContinuousBase> create_child() const override;
    bool write_gate(VFile& file) const override;
    bool read_gate(VFile& file) override;
    bool gate_fits(uint32_t dims, bool required) const override;

    double inq_cost() override;
    void compute_gradient() override;
    // The cost of the gate weights on the node's samples and its gradient
    // (D + 1 values) when gradient is given.
    double gate_cost(VArray* gradient) const;
    void scale_node_data(const VArray& scales);
    double inq_gate_activation(const VArray& x) const;
    static double inq_gate_probability(double a);

    VArray gate_weights;
    VArray input_scales;
    double reg_value = 0.01;
    uint32_t max_iterations = 300;

protected:
    void adopt(VTreeContinuousBase& other) override;
    // Both sides' variances fixed at 1 (the fixed-variance tree).
    bool fixed_variance = false;
};

} // namespace OrvixVisionLib
