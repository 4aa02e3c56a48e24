/*
 * Grows a binary tree from samples that arrive one at a time and answers with the class
 * probabilities of the leaf a sample falls in. add_data routes a sample to a leaf, which stores
 * it; at certain sample counts split_node has train_split find a rule and hands the samples to two
 * new children. A stale leaf distribution is refitted when it is next needed. With a caching
 * folder, a leaf's samples may be on disk, counted by no_cached, so load_cache must run before
 * they are used. write_tree and read_tree store and restore the nodes in preorder.
 */
#include "Vision/OrvixVisionLib/Classification/VTreeDiscreteBase.h"

#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Regression/VTreeNodeCache.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace OrvixVisionLib {

static_assert(std::endian::native == std::endian::little, "tree files are little-endian");

namespace {

constexpr const char* cache_prefix = "cache_";

} // namespace

// One counter serves all trees of the process, because node_id goes into the cache file name and
// two nodes with the same id would share a file in the same folder.
uint32_t& VTreeDiscreteBase::node_counter()
{
    static uint32_t counter = 0;
    return counter;
}

// Both arguments are forced into range, not refused: a split size of 3 becomes 5, and 0 categories
// become 1.
VTreeDiscreteBase::VTreeDiscreteBase(uint32_t no_categories_in, uint32_t no_data_to_split_in)
    : no_categories(std::clamp<uint32_t>(no_categories_in, 1, max_categories)),
      no_data_to_split(std::max<uint32_t>(no_data_to_split_in, 5)),
      node_id(node_counter()++)
{
    no_labels = no_categories;
    class_model.set(VArray(1, 1));
}

VTreeDiscreteBase::~VTreeDiscreteBase() = default;

// The properties are taken one by one: a refused split size makes the result false but does not
// stop the rest, and a non-finite threshold is passed over.
bool VTreeDiscreteBase::read_tree_config(const VXmlNode& node)
{
    bool ok = true;
    VString folder;
    // A folder that does not exist (any more) is reported and switches
    // caching off: the file does not choose where caches are written.
    if (node.inq_prop_val("caching_directory", folder) && !set_caching_directory(folder))
        caching_directory = VString();
    unsigned int split = no_data_to_split;
    if (node.inq_prop_val("no_data_to_split", split)) {
        // The split period no_data_to_split / 5 must not be 0.
        if (split < 5) {
            report_diagnostic("%s::read_config_from_xml -- no_data_to_split must be at least 5\n",
                              inq_component_sub_type().c_str());
            ok = false;
        } else {
            no_data_to_split = split;
        }
    }
    double threshold = max_prob_threshold;
    if (node.inq_prop_val("max_prob_threshold", threshold) && std::isfinite(threshold))
        max_prob_threshold = threshold;
    return ok;
}

void VTreeDiscreteBase::write_tree_config(VXmlNode& node) const
{
    node.add_property("no_data_to_split", no_data_to_split);
    node.add_property("max_prob_threshold", max_prob_threshold);
}

// Applies to this node alone; split_node copies the folder to the children it creates later.
bool VTreeDiscreteBase::set_caching_directory(const VString& folder)
{
    if (!VTreeNodeCache::canonical_folder(folder, caching_directory)) {
        report_diagnostic("VTreeDiscreteBase::set_caching_directory -- the specified directory does not exist\n");
        return false;
    }
    return true;
}

void VTreeDiscreteBase::set_no_categories(uint32_t k)
{
    if (k != no_categories) {
        no_categories = k;
        // The distribution was fitted for the old number of classes, so it has to be fitted again.
        class_model_valid = false;
    }
    no_labels = k;
    // Children exist only as a pair, so testing left covers right too.
    if (left) {
        left->set_no_categories(k);
        right->set_no_categories(k);
    }
}

bool VTreeDiscreteBase::train_classifier(const VArray& data, const VArray& labels_in, int no_classes)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // Training adds to what the tree already holds. Once samples have been offered, the class
    // count may grow but not shrink, since a stored label could then name a class that is gone.
    const bool shrinks = total_data_in_tree > 0 && static_cast<uint32_t>(std::max(no_classes, 0)) < no_categories;
    if (!data.is_2d() || data.is_empty() || !labels_in.is_vector() || labels_in.inq_no_elements() != n ||
        no_classes < 1 || static_cast<uint32_t>(no_classes) > max_categories || shrinks || !data.inq_is_finite() ||
        (no_dimensions != 0 && static_cast<uint32_t>(d) != no_dimensions)) {
        report_diagnostic("%s::train_classifier -- the data must be finite, d x N with one label per column, of the "
                          "tree's dimension and class count\n",
                          inq_component_sub_type().c_str());
        return false;
    }
    set_no_categories(static_cast<uint32_t>(no_classes));
    no_dimensions = static_cast<uint32_t>(d);
    VArray column(d, 1);
    for (int i = 0; i < n; ++i) {
        for (int r = 0; r < d; ++r)
            column(r) = data(r, i);
        // Labels are truncated, so 2.7 means class 2. NaN fails the comparisons below and also
        // takes the invalid value, which the leaf refuses and reports while the loop goes on.
        const double label = std::trunc(labels_in(i));
        // Negative and huge labels become a value no class has.
        const uint32_t as_class = label >= 0.0 && label < 4294967296.0 ? static_cast<uint32_t>(label) : 0xFFFFFFFFu;
        add_data(column, as_class);
    }
    return true;
}

// The height of a column as a node keeps it: 3 dimensions with a bias give 4 rows.
int VTreeDiscreteBase::stored_rows() const
{
    return static_cast<int>(no_dimensions) + (add_bias ? 1 : 0);
}

bool VTreeDiscreteBase::add_data(const VArray& x, uint32_t label)
{
    // Counts the samples offered, before any check, so it can exceed the number stored.
    ++total_data_in_tree;
    const bool root = parent == nullptr;
    // The first sample fixes the dimension. With a bias, the root sees 3 raw values and records 3;
    // a child receives 4, the leading 1.0 included, and takes one off to reach the same 3.
    if (no_dimensions == 0 && x.inq_no_rows() > (add_bias && !root ? 1 : 0))
        no_dimensions = static_cast<uint32_t>(x.inq_no_rows() - (add_bias && !root ? 1 : 0));
    const int incoming = root ? static_cast<int>(no_dimensions) : stored_rows();
    const bool column = x.is_2d() && x.inq_no_cols() == 1 && x.inq_no_rows() >= 1;
    if (!column || x.inq_no_rows() != incoming || !x.inq_is_finite()) {
        report_diagnostic("VTreeDiscreteBase::add_data -- the data must be a column vector of the correct "
                          "dimensionality\n");
        return false;
    }
    VArray stored;
    // Only the root puts the 1.0 in front; the columns it passes down already carry it.
    if (add_bias && root) {
        stored = VArray(x.inq_no_rows() + 1, 1);
        stored(0) = 1.0;
        for (int r = 0; r < x.inq_no_rows(); ++r)
            stored(r + 1) = x(r);
    } else {
        stored = x;
    }
    if (!is_leaf()) {
        if (goes_right(stored))
            right->add_data(stored, label);
        else
            left->add_data(stored, label);
        return true;
    }
    if (label >= no_categories) {
        report_diagnostic("VTreeDiscreteBase::add_data -- the world value is invalid\n");
        return false;
    }
    samples.push_back(std::move(stored));
    labels.push_back(label);
    const uint32_t n = inq_no_samples();
    // With no_data_to_split 100 the period is 20, so a split is tried at 100, 120, 140 and so on.
    // A try can leave the node a leaf, and without the period each further sample would train a
    // split again.
    const uint32_t period = no_data_to_split / 5;
    if (n >= no_data_to_split && period > 0 && n % period == 0) {
        // split_node refits the distribution with the new sample included, so it is not marked
        // stale on this path.
        split_node();
        return true;
    }
    class_model_valid = false;
    return true;
}

void VTreeDiscreteBase::refit_class_model()
{
    class_model.fit_bayes(labels, no_categories);
    class_model_valid = true;
}

// The fit needs all labels of the node, so the cached samples are brought back first; they stay in
// memory until the next flush.
void VTreeDiscreteBase::update_class_distribution()
{
    load_cache();
    refit_class_model();
}

void VTreeDiscreteBase::split_node()
{
    load_cache();
    report_message("Splitting node %d\n", static_cast<int>(node_id));
    refit_class_model();
    // A node dominated by one class stays a leaf and keeps its samples; add_data tries again after
    // another period.
    if (class_model.inq_max_prob() > max_prob_threshold)
        return;
    train_split();
    const std::size_t n = samples.size();
    std::vector<char> side(n);
    std::size_t n_left = 0;
    // The sides are recorded once, before the children exist, and serve both the count and the
    // hand-over. A rule that sends every sample the same way would create an empty child, so the
    // node then stays a leaf.
    for (std::size_t i = 0; i < n; ++i) {
        side[i] = goes_right(samples[i]) ? 1 : 0;
        n_left += side[i] ? 0 : 1;
    }
    if (n_left == 0 || n_left == n)
        return;
    left = create_child();
    right = create_child();
    // parent must be set before the first add_data: a child without one would take itself for the
    // root and, with a bias, put a second 1.0 in front of each sample.
    for (VTreeDiscreteBase* child : {left.get(), right.get()}) {
        child->parent = this;
        child->add_bias = add_bias;
        child->no_dimensions = no_dimensions;
        child->caching_directory = caching_directory;
    }
    for (std::size_t i = 0; i < n; ++i)
        (side[i] ? right : left)->add_data(samples[i], labels[i]);
    // A child may have split while it was being filled; its own samples are then empty and
    // flush_cache does nothing.
    left->flush_cache();
    right->flush_cache();
    // The samples now belong to the children. clear alone would keep the capacity, so
    // shrink_to_fit asks for the memory back.
    samples.clear();
    samples.shrink_to_fit();
    labels.clear();
    labels.shrink_to_fit();
}

// Not const, because reaching a leaf with a stale distribution refits it, which may read its
// cache. The reference points into the leaf, so later training can change what it shows.
const VProbModelCat& VTreeDiscreteBase::find_leaf(const VArray& x)
{
    VTreeDiscreteBase* node = this;
    while (!node->is_leaf())
        node = node->goes_right(x) ? node->right.get() : node->left.get();
    if (!node->class_model_valid)
        node->update_class_distribution();
    return node->class_model;
}

VArray VTreeDiscreteBase::classify_one(const VArray& sample)
{
    const bool column = sample.is_2d() && sample.inq_no_cols() == 1 && sample.inq_no_rows() >= 1;
    // While no_dimensions is 0, before any data, a column of any length passes.
    if (!column || (no_dimensions != 0 && sample.inq_no_rows() != static_cast<int>(no_dimensions))) {
        report_diagnostic("%s::classify_one -- the sample must be a column of %u values\n",
                          inq_component_sub_type().c_str(), no_dimensions);
        return VArray();
    }
    const VArray& p = find_leaf(sample).inq_probabilities();
    return VArray(p.inq_no_elements(), 1, p.inq_data_ptr());
}

// The name depends on the folder and the id, so neither may change while no_cached is above 0, or
// the cached samples can no longer be found.
VString VTreeDiscreteBase::inq_cache_file_name() const
{
    return VTreeNodeCache::file_name(caching_directory, cache_prefix, node_id);
}

void VTreeDiscreteBase::flush_cache()
{
    if (caching_directory.is_empty() || samples.empty())
        return;
    // Samples already on disk join the ones in memory.
    load_cache();
    // Memory and disk are saved as one set: with 40 samples cached and 5 in memory, load_cache
    // brings back the 40 and 45 are saved. no_cached must match that number, since load_cache
    // hands it to the loader.
    VTreeNodeCache::save(inq_cache_file_name(), samples, labels);
    no_cached = static_cast<uint32_t>(samples.size());
    samples.clear();
    labels.clear();
}

void VTreeDiscreteBase::load_cache()
{
    if (caching_directory.is_empty() || no_cached == 0)
        return;
    // A missing or damaged cache loses its samples (reported); the node's
    // distribution stays as it was fitted.
    VTreeNodeCache::load(inq_cache_file_name(), no_cached, stored_rows(), no_categories, samples, labels);
    // Marks the samples as being in memory, so a second call does not read them again.
    no_cached = 0;
}

void VTreeDiscreteBase::flush_caches()
{
    if (is_leaf()) {
        flush_cache();
        return;
    }
    left->flush_caches();
    right->flush_caches();
}

bool VTreeDiscreteBase::write_tree(VFile& file)
{
    if (is_leaf()) {
        // A distribution is refitted only when samples came since it was
        // fitted: one read from the tree file (its samples gone, or in
        // caches of another run) is written as it was read, so the tree
        // saved again classifies as the tree that was read.
        if (!class_model_valid)
            update_class_distribution();
        flush_cache();
    }
    // The order is this node's record, then a leaf's probabilities or the left and right subtrees;
    // read_node_at must read the same fields in the same order and types. The flush above comes
    // first so that no_cached covers the samples just put on disk. The samples themselves do not
    // go into this file.
    const bool ok = write_split(file) && file.write(is_leaf() ? 1 : 0) && file.write(no_dimensions) &&
                    file.write(no_data_to_split) && file.write(max_prob_threshold) && file.write(node_id) &&
                    file.write(add_bias ? 1 : 0) && file.write(caching_directory) && file.write(no_cached) &&
                    file.write(total_data_in_tree);
    if (!ok)
        return false;
    if (is_leaf()) {
        const VArray& p = class_model.inq_probabilities();
        return file.write(VArray(p.inq_no_elements(), 1, p.inq_data_ptr()));
    }
    return left->write_tree(file) && right->write_tree(file);
}

bool VTreeDiscreteBase::read_tree(VFile& file, bool whole_file)
{
    // Reading into a separate node keeps this tree as it was when the records are damaged. The
    // records do not hold the class count, so it is handed over from here.
    std::unique_ptr<VTreeDiscreteBase> fresh = create_child();
    fresh->no_categories = no_categories;
    if (!fresh->read_node_at(file, 0) || (whole_file && file.inq_bytes_left() != 0)) {
        report_diagnostic("VTreeDiscreteBase::read_tree -- the node records are damaged\n");
        return false;
    }
    adopt(*fresh);
    return true;
}

bool VTreeDiscreteBase::read_node_at(VFile& file, int depth)
{
    // Bounds the recursion, since the file decides how deep the tree goes.
    if (depth > max_depth)
        return false;
    int leaf = 0;
    unsigned int dims = 0;
    unsigned int split = 0;
    double threshold = 0.0;
    unsigned int id = 0;
    int bias = 0;
    VString folder;
    unsigned int cached = 0;
    unsigned int total = 0;
    // These fields go into locals and are checked together before the members take them.
    bool ok = read_split(file) && file.read(leaf) && file.read(dims) && file.read(split) && file.read(threshold) &&
              file.read(id) && file.read(bias) && file.read(folder) && file.read(cached) && file.read(total);
    ok = ok && (leaf == 0 || leaf == 1) && dims <= 1000000 && split >= 5 && std::isfinite(threshold) &&
         cached <= total && split_fits(dims, leaf == 0);
    if (!ok)
        return false;
    no_dimensions = dims;
    no_data_to_split = split;
    max_prob_threshold = threshold;
    node_id = id;
    add_bias = bias != 0;
    // A file does not choose where caches go: only an existing folder.
    caching_directory = VString();
    no_cached = 0;
    if (!folder.is_empty() && dir_exists(folder)) {
        caching_directory = inq_canonical_dir(folder);
        no_cached = cached;
    }
    total_data_in_tree = total;
    samples.clear();
    labels.clear();
    left.reset();
    right.reset();
    // Keeps ids handed out later clear of those read: with the counter at 3, reading id 41 moves
    // it to 42.
    node_counter() = std::max(node_counter(), id + 1);
    if (leaf != 0) {
        VArray p;
        if (!file.read(p) || !p.is_col_vector() || p.inq_no_elements() != static_cast<int>(no_categories) ||
            !p.inq_is_finite())
            return false;
        for (int k = 0; k < p.inq_no_elements(); ++k)
            if (p(k) < 0.0 || p(k) > 1.0)
                return false;
        class_model.set(p);
        // Marked valid so that find_leaf answers with the probabilities as read and does not refit
        // them from the samples.
        class_model_valid = true;
        return true;
    }
    class_model_valid = false;
    std::unique_ptr<VTreeDiscreteBase> new_left = create_child();
    std::unique_ptr<VTreeDiscreteBase> new_right = create_child();
    new_left->no_categories = no_categories;
    new_right->no_categories = no_categories;
    // The tests run from left to right, so the left subtree is read first, as write_tree wrote it.
    // Both children must agree with this node in dimension and bias, since a column is passed down
    // unchanged.
    if (!new_left->read_node_at(file, depth + 1) || !new_right->read_node_at(file, depth + 1) ||
        new_left->no_dimensions != dims || new_right->no_dimensions != dims || new_left->add_bias != add_bias ||
        new_right->add_bias != add_bias)
        return false;
    left = std::move(new_left);
    right = std::move(new_right);
    left->parent = this;
    right->parent = this;
    return true;
}

// Samples and subtrees are moved, so other is only fit to be destroyed afterwards. no_categories
// is not copied because read_tree gave other the same value, and this node's own parent is left
// alone.
void VTreeDiscreteBase::adopt(VTreeDiscreteBase& other)
{
    no_dimensions = other.no_dimensions;
    no_data_to_split = other.no_data_to_split;
    max_prob_threshold = other.max_prob_threshold;
    class_model = other.class_model;
    class_model_valid = other.class_model_valid;
    samples = std::move(other.samples);
    labels = std::move(other.labels);
    no_cached = other.no_cached;
    total_data_in_tree = other.total_data_in_tree;
    left = std::move(other.left);
    right = std::move(other.right);
    // The children still point at other, which read_tree destroys on return.
    if (left) {
        left->parent = this;
        right->parent = this;
    }
    // The id and the folder have to come along with no_cached, since together they name the cache
    // file.
    node_id = other.node_id;
    add_bias = other.add_bias;
    caching_directory = other.caching_directory;
    no_labels = no_categories;
}

} // namespace OrvixVisionLib
