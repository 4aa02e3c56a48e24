/*
 * Grows a binary regression tree one sample at a time: add_data routes a sample down to a leaf,
 * and a leaf with enough samples tries to split. A leaf predicts the mean of a Gaussian over its
 * targets, with the variance as second output; leaf_model_valid turns false when a sample arrives,
 * and the fit is repeated on demand. Leaf samples may lie in memory, on disk or in both, so code
 * that needs them in node_data has to call load_cache first. Trees are stored as records in the
 * order node, left, right.
 */
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousBase.h"

#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Regression/VTreeNodeCache.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

static_assert(std::endian::native == std::endian::little, "tree files are little-endian");

namespace {

constexpr const char* cache_prefix = "cache_cont_";

void print_rule()
{
    std::printf("%s\n", std::string(70, '=').c_str());
}

} // namespace

// One count for the whole process: node_id goes into the cache file name, so two nodes with the
// same number and folder would share a file. Returned by reference so that read_node_at can raise
// it.
uint32_t& VTreeContinuousBase::node_counter()
{
    static uint32_t counter = 0;
    return counter;
}

VTreeContinuousBase::VTreeContinuousBase() = default;
VTreeContinuousBase::~VTreeContinuousBase() = default;

// The floor of 5 keeps the split period no_data_to_split / 5 at 1 or more. Each call takes a new
// node number, also for a node that is initialised again.
void VTreeContinuousBase::init_node(double min_variance_in, uint32_t no_data_to_split_in)
{
    min_variance = min_variance_in;
    no_data_to_split = std::max<uint32_t>(no_data_to_split_in, 5);
    no_dimensions = 0;
    no_cached_data = 0;
    total_data = 0;
    min_prop_data_one_way = 0.05;
    bias_input_flag = false;
    leaf_model_valid = false;
    left_child.reset();
    right_child.reset();
    parent = nullptr;
    verbose_flag = true;
    delete_data_after_split_flag = true;
    node_id = node_counter()++;
}

bool VTreeContinuousBase::set_caching_directory(const VString& folder)
{
    if (!VTreeNodeCache::canonical_folder(folder, caching_directory)) {
        report_diagnostic("VTreeContinuousBase::set_caching_directory -- the specified directory does not exist\n");
        return false;
    }
    return true;
}

// A no_data_to_split of 3, say, is reported, leaves the old value in place and makes the result
// false, yet the other properties are still taken. A non-finite min_variance or
// min_prop_data_one_way is passed over without a report.
bool VTreeContinuousBase::read_config_from_xml(const VXmlNode& node)
{
    bool ok = true;
    VString folder;
    // A folder that does not exist (any more) is reported and switches
    // caching off: the file does not choose where caches are written.
    if (node.inq_prop_val("caching_directory", folder) && !set_caching_directory(folder))
        caching_directory = VString();
    node.inq_prop_val("verbose_flag", verbose_flag);
    double proportion = min_prop_data_one_way;
    if (node.inq_prop_val("min_prop_data_one_way", proportion) && std::isfinite(proportion))
        min_prop_data_one_way = proportion;
    unsigned int split = no_data_to_split;
    if (node.inq_prop_val("no_data_to_split", split)) {
        // The split period no_data_to_split / 5 must not be 0.
        if (split < 5) {
            report_diagnostic("VTreeContinuousBase::read_config_from_xml -- no_data_to_split must be at least 5\n");
            ok = false;
        } else {
            no_data_to_split = split;
        }
    }
    double variance = min_variance;
    if (node.inq_prop_val("min_variance", variance) && std::isfinite(variance))
        min_variance = variance;
    node.inq_prop_val("delete_data_after_split_flag", delete_data_after_split_flag);
    return ok;
}

void VTreeContinuousBase::write_tree_config(VXmlNode& node) const
{
    node.add_property("min_variance", VString::format("%f", min_variance));
    node.add_property("no_data_to_split", VString::format("%d", static_cast<int>(no_data_to_split)));
    node.add_property("caching_directory", caching_directory);
    node.add_property("verbose_flag", VString(verbose_flag ? "true" : "false"));
    node.add_property("min_prop_data_one_way", VString::format("%f", min_prop_data_one_way));
    node.add_property("delete_data_after_split_flag", VString(delete_data_after_split_flag ? "true" : "false"));
}

// Adds to the tree as it stands, so a second call continues its growth. The rows must match the
// dimension already learnt, if there is one; targets beyond the first N are ignored.
bool VTreeContinuousBase::train(const VArray& data, const VArray& targets)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (!data.is_2d() || d < 1 || targets.inq_no_elements() < n ||
        (no_dimensions != 0 && static_cast<uint32_t>(d) != no_dimensions)) {
        report_diagnostic("VTreeContinuousBase::train -- the data must be D x N with N targets\n");
        return false;
    }
    no_dimensions = static_cast<uint32_t>(d);
    VArray column(d, 1);
    for (int j = 0; j < n; ++j) {
        for (int r = 0; r < d; ++r)
            column(r) = data(r, j);
        add_data(column, targets(j), true);
    }
    return true;
}

int VTreeContinuousBase::stored_rows() const
{
    return static_cast<int>(no_dimensions) + (bias_input_flag ? 1 : 0);
}

bool VTreeContinuousBase::add_data(const VArray& x, double t, bool split_allowed)
{
    const bool root = parent == nullptr;
    // Only the root adds the bias entry. With D = 3 and the bias on, the root takes 3 values and
    // stores 4, and its children receive those 4.
    const int incoming = (root || !bias_input_flag) ? static_cast<int>(no_dimensions) : stored_rows();
    const bool column = x.is_col_vector() || (x.inq_no_cols() == 1 && x.inq_no_elements() == x.inq_no_rows());
    if (!column || x.inq_no_rows() < 1 || (no_dimensions != 0 && x.inq_no_rows() != incoming) ||
        !x.inq_is_finite() || !std::isfinite(t)) {
        report_diagnostic("VTreeContinuousBase::add_data -- the data must be a column vector of the correct "
                          "dimensionality\n");
        return false;
    }
    // Counted after the checks and at every node the sample passes, so refused samples never enter
    // a total.
    ++total_data;
    if (no_dimensions == 0)
        no_dimensions = static_cast<uint32_t>(x.inq_no_rows() - (bias_input_flag && !root ? 1 : 0));
    VArray stored;
    if (bias_input_flag && root) {
        stored = VArray(x.inq_no_rows() + 1, 1);
        stored(0) = 1.0;
        for (int r = 0; r < x.inq_no_rows(); ++r)
            stored(r + 1) = x(r);
    } else {
        stored = x;
    }
    if (!is_leaf()) {
        if (goes_right(stored))
            right_child->add_data(stored, t, true);
        else
            left_child->add_data(stored, t, true);
        return true;
    }
    node_data.push_back(std::move(stored));
    node_targets.push_back(t);
    if (split_allowed) {
        // Samples on disk count too. With no_data_to_split = 100 the period is 20, so a split is
        // tried at 100, 120, 140 and so on; after a refusal the leaf waits for the next multiple.
        const uint32_t n = static_cast<uint32_t>(node_data.size()) + no_cached_data;
        const uint32_t period = no_data_to_split / 5;
        if (n >= no_data_to_split && period > 0 && n % period == 0) {
            // split_node fits the Gaussian with this sample included, so leaf_model_valid stays
            // true here; after a split the children answer with that fit at first.
            split_node();
            return true;
        }
    }
    leaf_model_valid = false;
    return true;
}

// The margin comes from no_data_to_split, not from n. With 100 and a proportion of 0.05 it is 5,
// so for n = 120 the left side may hold 6 to 115 samples.
bool VTreeContinuousBase::is_even_split(uint32_t left, uint32_t n) const
{
    const double m = no_data_to_split * min_prop_data_one_way;
    return left > m && left <= n - m;
}

void VTreeContinuousBase::print_statistics()
{
    const VArray percentiles = inq_error_percentiles();
    std::printf("Mean square error = %f, Mean log like = %f\n", inq_sum_square_error() / total_data,
                inq_log_likelihood() / total_data);
    std::printf("Median error = %f, 95th percentile = %f\n",
                percentiles.inq_no_elements() > 95 ? percentiles(50) : 0.0,
                percentiles.inq_no_elements() > 95 ? percentiles(95) : 0.0);
}

// Several stages can refuse the split: the variance floor, optimise_split, then the balance of the
// two sides. The node stays a leaf and keeps its samples until all of them have passed.
void VTreeContinuousBase::split_node()
{
    load_cache();
    report_message_vstring("Splitting node %d\n", static_cast<int>(node_id));
    fit_leaf_model();
    if (verbose_flag) {
        print_rule();
        print_statistics();
        std::printf("Number of data at this node: %d\n", static_cast<int>(inq_no_node_data()));
        // print_statistics saves the leaf's samples to disk when a caching folder is set, and the
        // split below needs them in node_data.
        load_cache();
    }
    if (leaf_model.inq_variance() < min_variance) {
        std::printf("Variance less than minimum -- not splitting \n");
        return;
    }
    if (!optimise_split()) {
        std::printf("Optimization did not improve log probability enough -- not splitting\n");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(node_data.size());
    std::vector<char> right(n);
    uint32_t left = 0;
    for (uint32_t j = 0; j < n; ++j) {
        right[j] = goes_right(node_data[j]) ? 1 : 0;
        left += right[j] ? 0 : 1;
    }
    if (!is_even_split(left, n)) {
        std::printf("Optimization splitting node very unevenly -- not splitting\n");
        return;
    }
    std::printf("%d left, %d right\n", static_cast<int>(left), static_cast<int>(n - left));
    left_child = create_child();
    right_child = create_child();
    // The parent has to be set before data are handed down: a node without one counts as a root
    // and, with the bias on, would put a second 1 in front of the column. It also passes on the
    // caching folder.
    left_child->set_parent(this);
    right_child->set_parent(this);
    // Dropped samples leave the totals of this node and its ancestors, and the children start
    // empty. Otherwise the children receive the samples, count them and may split in turn while
    // the loop still runs.
    if (delete_data_after_split_flag) {
        subtract_data_count(n);
    } else {
        for (uint32_t j = 0; j < n; ++j)
            (right[j] ? right_child : left_child)->add_data(node_data[j], node_targets[j], true);
        left_child->save_cache();
        right_child->save_cache();
    }
    node_data.clear();
    node_targets.clear();
    if (verbose_flag && !delete_data_after_split_flag) {
        print_statistics();
        print_rule();
    }
}

// A leaf without samples keeps the Gaussian it has but is still marked valid, so it is not fitted
// again until a sample comes.
void VTreeContinuousBase::fit_leaf_model()
{
    load_cache();
    if (!node_targets.empty()) {
        VArray targets(static_cast<const double*>(node_targets.data()), static_cast<int>(node_targets.size()));
        leaf_model.fit_ml(targets);
    }
    leaf_model_valid = true;
}

// The limit is an integer division: with no_data_to_split = 100, a child answers with its parent's
// Gaussian up to 10 samples and with its own from the 11th.
const VProbModelGauss& VTreeContinuousBase::answer_model()
{
    // A leaf that has seen few samples answers with the Gaussian its parent
    // fitted when it split; without one (the root, or a tree read from its
    // file) it answers with its own.
    if (total_data <= no_data_to_split / 10 && parent && parent->leaf_model_valid)
        return parent->leaf_model;
    if (!leaf_model_valid)
        fit_leaf_model();
    return leaf_model;
}

const VProbModelGauss& VTreeContinuousBase::find_leaf_model(const VArray& x)
{
    VTreeContinuousBase* node = this;
    while (!node->is_leaf())
        node = node->goes_right(x) ? node->right_child.get() : node->left_child.get();
    return node->answer_model();
}

// Not a read-only call: an outdated leaf is refitted, which loads its cached samples into memory.
// While no dimension is known (d = 0) the shape is not checked. With the bias on, a column of d +
// 1 values is accepted too.
double VTreeContinuousBase::predict_sample(const VArray& sample, double* second_out)
{
    const int d = static_cast<int>(no_dimensions);
    const bool column = sample.inq_no_cols() == 1 && sample.inq_no_elements() == sample.inq_no_rows();
    if (d != 0 && (!column || (sample.inq_no_rows() != d && sample.inq_no_rows() != stored_rows()))) {
        report_diagnostic("VTreeContinuousBase::predict_sample -- the sample must be a column of %d values\n", d);
        return 0.0;
    }
    const VProbModelGauss& model = find_leaf_model(sample);
    if (second_out)
        *second_out = model.inq_variance();
    return model.inq_mean();
}

double VTreeContinuousBase::predict_one(const VArray&, double*)
{
    report_diagnostic("VTreeContinuousBase::predict const now available for this model\n");
    return 0.0;
}

// The minimum keeps the unsigned totals from wrapping: 3 less 5 gives 0.
void VTreeContinuousBase::subtract_data_count(uint32_t count)
{
    for (VTreeContinuousBase* node = this; node; node = node->parent)
        node->total_data -= std::min(count, node->total_data);
}

void VTreeContinuousBase::set_parent(VTreeContinuousBase* node)
{
    parent = node;
    caching_directory = node->caching_directory;
    delete_data_after_split_flag = node->delete_data_after_split_flag;
}

VString VTreeContinuousBase::inq_cache_file_name() const
{
    return VTreeNodeCache::file_name(caching_directory, cache_prefix, node_id);
}

// With no samples in memory there is nothing new for the file. After a save, no_cached_data stands
// for the samples in every count, so it has to equal the number written.
void VTreeContinuousBase::save_cache()
{
    if (caching_directory.is_empty() || node_data.empty())
        return;
    // Samples already on disk join the ones in memory.
    load_cache();
    VTreeNodeCache::save(inq_cache_file_name(), node_data, node_targets);
    no_cached_data = static_cast<uint32_t>(node_data.size());
    node_data.clear();
    node_targets.clear();
}

void VTreeContinuousBase::load_cache()
{
    if (caching_directory.is_empty() || no_cached_data == 0)
        return;
    // A missing or damaged cache loses its samples (reported); the leaf's
    // Gaussian stays as it was fitted.
    VTreeNodeCache::load(inq_cache_file_name(), no_cached_data, stored_rows(), node_data, node_targets);
    // Cleared so that a second call does not add the same samples again.
    no_cached_data = 0;
}

// Goes down one level at most; a child that has split holds no samples in memory, so its
// save_cache returns at once.
void VTreeContinuousBase::save_child_caches()
{
    if (is_leaf()) {
        save_cache();
        return;
    }
    left_child->save_cache();
    right_child->save_cache();
}

namespace {

// Visits every leaf sample of a subtree (right before left) with the
// Gaussian of its leaf.
template <class F>
void for_each_leaf_sample(VTreeContinuousBase& node, F f)
{
    if (!node.is_leaf()) {
        for_each_leaf_sample(*node.right_child, f);
        for_each_leaf_sample(*node.left_child, f);
        return;
    }
    // Leaves are loaded and saved one by one, so with a caching folder a large tree is measured
    // without all its samples in memory. The leaf's own Gaussian is used, even where answer_model
    // would give the parent's.
    node.load_cache();
    if (!node.leaf_model_valid)
        node.fit_leaf_model();
    for (double t : node.node_targets)
        f(t, node.leaf_model);
    node.save_cache();
}

} // namespace

double VTreeContinuousBase::inq_log_likelihood()
{
    double sum = 0.0;
    for_each_leaf_sample(*this, [&](double t, const VProbModelGauss& g) { sum += g.inq_one_log_prob(t); });
    return sum;
}

double VTreeContinuousBase::inq_sum_square_error()
{
    double sum = 0.0;
    for_each_leaf_sample(*this, [&](double t, const VProbModelGauss& g) {
        sum += (t - g.inq_mean()) * (t - g.inq_mean());
    });
    return sum;
}

VArray VTreeContinuousBase::inq_abs_errors()
{
    std::vector<double> errors;
    for_each_leaf_sample(*this, [&](double t, const VProbModelGauss& g) { errors.push_back(std::abs(t - g.inq_mean())); });
    VArray out(static_cast<int>(errors.size()), 1);
    for (std::size_t i = 0; i < errors.size(); ++i)
        out(static_cast<int>(i)) = errors[i];
    return out;
}

// print_statistics reads the result by index, entry 50 as the median and entry 95 as the 95th
// percentile, so the step has to stay at 1.0.
VArray VTreeContinuousBase::inq_error_percentiles()
{
    return inq_abs_errors().inq_percentiles(1.0);
}

double VTreeContinuousBase::inq_mean_log_likelihood()
{
    return inq_log_likelihood() / total_data;
}

double VTreeContinuousBase::inq_mean_square_error()
{
    return inq_sum_square_error() / total_data;
}

uint32_t VTreeContinuousBase::inq_no_node_data() const
{
    return static_cast<uint32_t>(node_data.size()) + no_cached_data;
}

// The order of the fields and of the subtrees has to stay in step with read_node_at.
bool VTreeContinuousBase::write_node(VFile& file)
{
    if (is_leaf()) {
        // The leaf's samples go to its cache; the record holds the Gaussian
        // the leaf answers with, so the tree read back predicts the same. A
        // Gaussian is fitted again only when samples came since its fit: one
        // read from the file is written as it was read, not refitted from the
        // caches it left (which give the leaf's own Gaussian, where the file
        // may hold its parent's).
        if (!leaf_model_valid)
            fit_leaf_model();
        // Comes before the record because it sets the no_cached_data that is written there.
        save_cache();
    }
    bool ok = write_gate(file) && file.write(is_leaf() ? 1 : 0) && file.write(no_dimensions) &&
              file.write(no_data_to_split) && file.write(min_variance) && file.write(node_id) &&
              file.write(bias_input_flag ? 1 : 0) && file.write(caching_directory) && file.write(no_cached_data) &&
              file.write(total_data);
    if (!ok)
        return false;
    if (is_leaf()) {
        const VProbModelGauss& model = answer_model();
        return file.write(model.inq_mean()) && file.write(model.inq_variance());
    }
    return left_child->write_node(file) && right_child->write_node(file);
}

// Reads into a separate tree and adopts it only when complete, so damaged records leave this tree
// as it was. With whole_file, bytes left after the last record count as damage too.
bool VTreeContinuousBase::read_node(VFile& file, bool whole_file)
{
    std::unique_ptr<VTreeContinuousBase> fresh = create_child();
    if (!fresh->read_node_at(file, 0) || (whole_file && file.inq_bytes_left() != 0)) {
        report_diagnostic("VTreeContinuousBase::read_node -- the node records are damaged\n");
        return false;
    }
    adopt(*fresh);
    return true;
}

bool VTreeContinuousBase::read_node_at(VFile& file, int depth)
{
    if (depth > max_depth)
        return false;
    int leaf = 0;
    unsigned int dims = 0;
    unsigned int split = 0;
    double variance_floor = 0.0;
    unsigned int id = 0;
    int bias = 0;
    VString folder;
    unsigned int cached = 0;
    unsigned int total = 0;
    bool ok = read_gate(file) && file.read(leaf) && file.read(dims) && file.read(split) &&
              file.read(variance_floor) && file.read(id) && file.read(bias) && file.read(folder) &&
              file.read(cached) && file.read(total);
    // A split of at least 5 keeps the split period above 0 for samples added later. All the checks
    // come before the first member is set.
    ok = ok && dims <= 1000000 && split >= 5 && std::isfinite(variance_floor) && cached <= total &&
         gate_fits(dims, leaf == 0);
    if (!ok)
        return false;
    no_dimensions = dims;
    no_data_to_split = split;
    min_variance = variance_floor;
    node_id = id;
    bias_input_flag = bias != 0;
    // A file does not choose where caches go: only an existing folder.
    caching_directory = VString();
    no_cached_data = 0;
    if (!folder.is_empty() && dir_exists(folder)) {
        caching_directory = inq_canonical_dir(folder);
        // Kept only together with its folder, since add_data and inq_no_node_data would otherwise
        // count samples that cannot be loaded.
        no_cached_data = cached;
    }
    total_data = total;
    node_data.clear();
    node_targets.clear();
    left_child.reset();
    right_child.reset();
    // Nodes made later must not take a number found in the file: after id 41 the counter stands at
    // 42 or more.
    node_counter() = std::max(node_counter(), id + 1);
    if (leaf != 0) {
        double mean = 0.0;
        double variance = 0.0;
        if (!file.read(mean) || !file.read(variance) || !std::isfinite(mean) || !std::isfinite(variance) ||
            variance < 0.0)
            return false;
        leaf_model.set(mean, variance);
        // Valid although no samples were loaded, so the stored Gaussian answers until a new sample
        // arrives.
        leaf_model_valid = true;
        return true;
    }
    // An inner node's record holds no Gaussian. Marking it invalid makes answer_model fall back to
    // the leaf's own, which the file supplies.
    leaf_model = VProbModelGauss(0.0, 1.0);
    leaf_model_valid = false;
    std::unique_ptr<VTreeContinuousBase> left = create_child();
    std::unique_ptr<VTreeContinuousBase> right = create_child();
    if (!left->read_node_at(file, depth + 1) || !right->read_node_at(file, depth + 1) ||
        left->no_dimensions != dims || right->no_dimensions != dims)
        return false;
    left_child = std::move(left);
    right_child = std::move(right);
    left_child->parent = this;
    right_child->parent = this;
    return true;
}

// The children point back to their parent, so they are turned from other to this; deeper nodes
// stay where they are and need no change. This node's own parent, verbose_flag,
// min_prop_data_one_way and delete_data_after_split_flag are not taken over.
void VTreeContinuousBase::adopt(VTreeContinuousBase& other)
{
    no_dimensions = other.no_dimensions;
    no_data_to_split = other.no_data_to_split;
    min_variance = other.min_variance;
    leaf_model = other.leaf_model;
    leaf_model_valid = other.leaf_model_valid;
    node_data = std::move(other.node_data);
    node_targets = std::move(other.node_targets);
    no_cached_data = other.no_cached_data;
    total_data = other.total_data;
    left_child = std::move(other.left_child);
    right_child = std::move(other.right_child);
    if (left_child) {
        left_child->parent = this;
        right_child->parent = this;
    }
    node_id = other.node_id;
    bias_input_flag = other.bias_input_flag;
    caching_directory = other.caching_directory;
}

} // namespace OrvixVisionLib
