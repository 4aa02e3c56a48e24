#pragma once

#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VFile;

// A single-output regression tree grown while samples stream in. Every node
// is an object of the concrete class. A leaf keeps the samples that reached
// it (in memory, or in its cache file when a caching folder is set) and a
// Gaussian of their targets; once it holds no_data_to_split samples it tries
// to split every no_data_to_split / 5 samples: the concrete class fits a gate
// (goes_right) on the samples, and the split is made when the fit improved
// enough and each side receives more than min_prop_data_one_way of
// no_data_to_split samples. A prediction walks the gates to a leaf and
// answers with its Gaussian (mean, and variance as the second output); a
// leaf that has seen at most no_data_to_split / 10 samples answers with its
// parent's Gaussian when the parent fitted one, else with its own. The root
// puts a constant 1 on top of every sample when bias_input_flag is set.
//
// Node records (native little-endian): the concrete class's gate record,
// then int32 is-leaf, uint32 no_dimensions, uint32 no_data_to_split, float64
// min_variance, uint32 node_id, int32 bias_input_flag, the caching folder as
// a string record, uint32 no_cached_data, uint32 total_data, and for a leaf
// float64 mean and variance of the Gaussian it answers with, for an
// internal node the left and then the right child's records.
class VTreeContinuousBase : public VRegressSinglePredBase
{
public:
    // The deepest tree a node file may describe.
    static constexpr int max_depth = 200;

    VTreeContinuousBase();
    ~VTreeContinuousBase() override;

    // The settings and an id from the node counter; no data, no children.
    void init_node(double min_variance_in, uint32_t no_data_to_split_in);

    // Reads the six tree keys; absent keys keep their values. A caching
    // folder goes through set_caching_directory (one that does not exist is
    // reported and switches caching off); a no_data_to_split below 5 is
    // reported and not taken (false).
    bool read_config_from_xml(const VXmlNode& node) override;
    void write_tree_config(VXmlNode& node) const;

    // Streams every column of the data with its target (storage order).
    bool train(const VArray& data, const VArray& targets) override;
    bool is_trained() const override { return total_data > 2; }
    double predict_sample(const VArray& sample, double* second_out = nullptr) override;
    double predict_one(const VArray& sample, double* second_out = nullptr) override;

    // One sample; false (reported) for a sample that is not a column of the
    // tree's dimension.
    bool add_data(const VArray& x, double t, bool split_allowed);
    // Empty switches caching off; an existing folder is stored canonical with
    // a trailing "/"; anything else is reported, false, nothing changed.
    bool set_caching_directory(const VString& folder);
    // Whether a split sending left of n samples to the left is even enough.
    bool is_even_split(uint32_t left, uint32_t n) const;

    virtual bool goes_right(const VArray& x) const = 0;
    virtual bool optimise_split() = 0;
    virtual std::unique_ptr<VTreeContinuousBase> create_child() const = 0;
    // The gate record of the concrete class.
    virtual bool write_gate(VFile& file) const = 0;
    // Reads a gate record; false for one that is damaged.
    virtual bool read_gate(VFile& file) = 0;
    // Whether the gate fits a node of dims inputs: D + 1 weights, or none
    // when the node need not decide (a leaf).
    virtual bool gate_fits(uint32_t dims, bool required) const = 0;

    // The whole subtree in node records, depth first, left before right.
    bool write_node(VFile& file);
    // Reads a subtree into this node; false with this node unchanged when
    // the records are short, inconsistent or nested deeper than max_depth
    // (or, with whole_file, do not end the file).
    bool read_node(VFile& file, bool whole_file = false);

    // Statistics over the leaves of the subtree.
    double inq_log_likelihood();
    double inq_sum_square_error();
    VArray inq_abs_errors();
    VArray inq_error_percentiles();
    double inq_mean_log_likelihood();
    double inq_mean_square_error();
    uint32_t inq_no_node_data() const;

    // The Gaussian a prediction of this sample answers with.
    const VProbModelGauss& find_leaf_model(const VArray& x);
    void subtract_data_count(uint32_t count);
    void set_parent(VTreeContinuousBase* node);
    void fit_leaf_model();
    void save_child_caches();
    void save_cache();
    void load_cache();
    VString inq_cache_file_name() const;
    bool is_leaf() const { return !left_child; }

    // The process-wide node counter.
    static uint32_t& node_counter();

    uint32_t no_dimensions = 0;
    uint32_t no_data_to_split = 10000;
    double min_variance = 0.001;
    VProbModelGauss leaf_model {0.0, 1.0};
    bool leaf_model_valid = false;
    std::vector<VArray> node_data;
    std::vector<double> node_targets;
    uint32_t no_cached_data = 0;
    uint32_t total_data = 0;
    std::unique_ptr<VTreeContinuousBase> left_child;
    std::unique_ptr<VTreeContinuousBase> right_child;
    VTreeContinuousBase* parent = nullptr;
    uint32_t node_id = 0;
    bool bias_input_flag = false;
    VString caching_directory;
    bool verbose_flag = true;
    bool delete_data_after_split_flag = true;
    double min_prop_data_one_way = 0.05;

protected:
    // Takes another node's state and subtree (after a successful read).
    virtual void adopt(VTreeContinuousBase& other);

private:
    void split_node();
    void print_statistics();
    // The rows of a sample this node stores (extended below the root).
    int stored_rows() const;
    bool read_node_at(VFile& file, int depth);
    // The Gaussian a leaf answers with.
    const VProbModelGauss& answer_model();
};

} // namespace OrvixVisionLib
