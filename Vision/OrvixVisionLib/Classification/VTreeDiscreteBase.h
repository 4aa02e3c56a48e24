#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VFile;

// A classification tree grown while samples stream in. Every node is an
// object of the concrete class. A leaf keeps the samples that reached it (in
// memory, or in its cache file when a caching folder is set) and their class
// distribution with one added to every count, (n_k + 1) / (N + K). Once it
// holds no_data_to_split samples it tries to split every no_data_to_split / 5
// samples, unless its largest class probability exceeds max_prob_threshold:
// the concrete class fits a split (goes_right) on the samples, and when the
// split sends samples both ways they move to two new children. A sample is
// classified with the distribution of its leaf. The root puts a constant 1
// on top of every sample when add_bias is set.
//
// Node records (native little-endian), pre-order: the concrete class's
// split record, then int32 is-leaf, uint32 no_dimensions, uint32
// no_data_to_split, float64 max_prob_threshold, uint32 node_id, int32
// add_bias, the caching folder as a string record, uint32 no_cached, uint32
// total_data_in_tree, and for a leaf its K class probabilities as a double
// array record. Cache files: folder + "cache_" + the node id with four digits
// + ".bin".
//
// Nodes are numbered from one process-wide counter, so trees are built and
// read on one thread at a time.
class VTreeDiscreteBase : public VClassifyMultiClassBase
{
public:
    // The deepest tree a node file may describe.
    static constexpr int max_depth = 200;
    // The most classes a tree may hold.
    static constexpr uint32_t max_categories = 1000000;

    // K classes; no_data_to_split below 5 becomes 5.
    VTreeDiscreteBase(uint32_t no_categories_in, uint32_t no_data_to_split_in);
    ~VTreeDiscreteBase() override;

    // Streams every column with its label truncated toward zero; adds to the
    // tree that exists. K may grow (all nodes take it), never shrink below
    // the tree's; data that are not finite d x N with one label per column,
    // or of another d than the tree's, are refused (reported, false).
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    // K x 1: the distribution of the sample's leaf (1/K each on an untrained
    // tree); a sample that is not a column of the tree's d values is
    // reported and gets an empty array.
    VArray classify_one(const VArray& sample) override;

    // One sample (raw at the root, with its leading 1 below); false
    // (reported, still counted) for a sample that is not a finite column of
    // the right length or a label not below K.
    virtual bool add_data(const VArray& x, uint32_t label);
    virtual bool goes_right(const VArray& x) const = 0;
    virtual bool train_split() = 0;
    virtual std::unique_ptr<VTreeDiscreteBase> create_child() const = 0;
    // The subtree's node records.
    virtual bool write_tree(VFile& file);
    // Reads a subtree into this node; false with this node unchanged when
    // the records are short, inconsistent (distributions that are not K
    // probabilities, splits that do not fit the dimension) or nested deeper
    // than max_depth (or, with whole_file, do not end the file).
    bool read_tree(VFile& file, bool whole_file = false);

    // Empty switches caching off; an existing folder is stored canonical with
    // a trailing "/"; anything else is reported, false, nothing changed.
    bool set_caching_directory(const VString& folder);
    // The class distribution of the sample's leaf (refitted when stale).
    const VProbModelCat& find_leaf(const VArray& x);
    void flush_cache();
    void load_cache();
    void flush_caches();
    void update_class_distribution();
    VString inq_cache_file_name() const;

    bool is_leaf() const { return !left; }
    uint32_t inq_no_samples() const { return static_cast<uint32_t>(samples.size()) + no_cached; }
    bool inq_enough_data() const { return total_data_in_tree > 2; }
    // Sets K on the whole subtree; stale distributions are refitted.
    void set_no_categories(uint32_t k);

    // The process-wide node counter.
    static uint32_t& node_counter();

    uint32_t no_categories = 2;
    uint32_t no_dimensions = 0;
    uint32_t no_data_to_split = 10000;
    VProbModelCat class_model;
    std::vector<VArray> samples;
    std::vector<uint32_t> labels;
    std::unique_ptr<VTreeDiscreteBase> left;
    std::unique_ptr<VTreeDiscreteBase> right;
    VTreeDiscreteBase* parent = nullptr;
    uint32_t node_id = 0;
    bool add_bias = false;
    bool class_model_valid = false;
    double max_prob_threshold = 0.95;
    VString caching_directory;
    uint32_t no_cached = 0;
    uint32_t total_data_in_tree = 0;

protected:
    // Reads and writes the concrete class's split record.
    virtual bool write_split(VFile& file) const = 0;
    virtual bool read_split(VFile& file) = 0;
    // Whether the split suits a node of dims inputs (required for an
    // internal node).
    virtual bool split_fits(uint32_t dims, bool required) const = 0;
    // Takes another node's state and subtree (after a successful read).
    virtual void adopt(VTreeDiscreteBase& other);
    // Shared configuration keys.
    bool read_tree_config(const VXmlNode& node);
    void write_tree_config(VXmlNode& node) const;

private:
    void split_node();
    void refit_class_model();
    // The rows of a sample this node stores (with the leading 1 below the
    // root).
    int stored_rows() const;
    bool read_node_at(VFile& file, int depth);
};

} // namespace OrvixVisionLib
