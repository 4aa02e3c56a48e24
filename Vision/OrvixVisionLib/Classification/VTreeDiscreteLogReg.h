#pragma once

#include "Vision/OrvixVisionLib/Classification/VTreeDiscreteBase.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

// A classification tree whose nodes split on a logistic gate over the sample
// extended by a leading 1: right when w . [1; x] > 0. A node fits w by
// L-BFGS (exact gradient) so that the soft split f_i = sigma(w . x_i) makes
// the true classes most probable under each side's add-one class estimates:
// cost = -sum_i ln[(1 - f_i) (L_y + 1) / (K + B) + f_i (R_y + 1) / (K + A)]
// + reg_value |w_1..d|^2, with R_k, L_k the soft class counts on each side
// and A, B their sums. The gate is fitted on samples scaled to unit spread
// and stored for raw samples. Children take the node's K, no_data_to_split,
// max_prob_threshold, reg_value and max_iterations.
//
// Files: "VTreeDiscreteLogRegConfig" with "no_data_to_split",
// "max_prob_threshold", "reg_value", "max_iterations" and
// "caching_directory"; "VTreeDiscreteLogRegParam" with "total_data_in_tree"
// and "data_filename", the tree file (the XML name with "LR" before its
// extension, which becomes "bin": tree.xml gives treeLR.bin), whose node
// records start with the weights' double array record.
class VTreeDiscreteLogReg : public VTreeDiscreteBase, public VOptNonLin
{
public:
    VTreeDiscreteLogReg(uint32_t no_categories_in = 2, uint32_t no_data_to_split_in = 10000);
    ~VTreeDiscreteLogReg() override;

    VString inq_component_sub_type() const override { return "VTreeDiscreteLogReg"; }
    VXmlNode write_config_to_xml() const override;
    // The five keys, absent ones keeping their values: a caching folder goes
    // through set_caching_directory (one that does not exist is reported and
    // switches caching off); no_data_to_split below 5 is reported and not
    // taken (false).
    bool read_config_from_xml(const VXmlNode& node) override;
    // Writes the tree file (leaf caches are read back and the distributions
    // of leaves that took samples since their last fit refitted on the way;
    // a tree read from its file is written as it was read).
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Rebuilds the tree from its file (node ids included); a damaged file is
    // reported and changes nothing (false). One that cannot be opened throws
    // VException.
    bool read_params_from_xml(const VXmlNode& node) override;
    // Not available: throws std::logic_error.
    std::shared_ptr<VClassifyBase> clone() const override;

    bool goes_right(const VArray& x) const override;
    bool train_split() override;
    std::unique_ptr<VTreeDiscreteBase> create_child() const override;

    double inq_cost() override;
    void compute_gradient() override;
    // The split cost of the current weights on the node's samples, and its
    // gradient (1 x (d + 1)) when gradient is given.
    double split_cost(VArray* gradient) const;
    double inq_activation(const VArray& x) const;
    static double inq_probability(double a);
    void scale_samples(const VArray& scales);

    VArray scale;
    double reg_value = 0.01;
    VArray weights;
    uint32_t max_iterations = 300;

protected:
    bool write_split(VFile& file) const override;
    bool read_split(VFile& file) override;
    bool split_fits(uint32_t dims, bool required) const override;
    void adopt(VTreeDiscreteBase& other) override;
};

} // namespace OrvixVisionLib
