/*
 * Carries seven tree settings between a tuning grid, XML properties and OpenCV's DTrees.
 * init_opt_parameters lays out the grid, update_fom_opt_parameters reads the chosen values back
 * through set_config_value, and the XML pair saves and restores the same members. The settings
 * reach OpenCV only in create_model, which copies them into an untrained tree, so a change takes
 * effect with the next model created. train_model then fits such a tree, and load_model restores a
 * stored one.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyTree.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyCvBridge.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/ml.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

constexpr int no_settings = 7;
// The position in this table is the tuning index: the rows of ranges in init_opt_parameters and
// the cases of set_config_value must keep the same order. These names label the grid only; the XML
// uses the member names, so max_depth here is maximum_tree_depth there.
const char* const tuning_names[no_settings] = {"max_depth",           "min_sample_count",  "use_surrogates_flag",
                                               "max_categories_before_cluster", "cross_validation_k",
                                               "pruning_harsh_flag", "truncate_flag"};

// Truncates toward zero, so 7.9 gives 7. The range test comes first because converting a double
// outside the range of uint32_t is undefined; such values give 0.
uint32_t to_count(double value)
{
    return value >= 0.0 && value < 4294967296.0 ? static_cast<uint32_t>(value) : 0u;
}

// Caps at the largest int, since OpenCV takes signed settings and a plain cast would turn
// 4294967295 into -1.
int to_int(uint32_t value)
{
    return static_cast<int>(std::min<uint32_t>(value, 2147483647u));
}

} // namespace

VClassifyTree::VClassifyTree() = default;
VClassifyTree::~VClassifyTree() = default;

bool VClassifyTree::init_opt_parameters()
{
    // Only grows the list, so a longer one keeps its extra entries.
    if (opt_parameters.size() < no_settings)
        opt_parameters.resize(no_settings);
    // min, max, step of each setting's grid; the category limit offers 2, 7
    // and 12 (OpenCV takes at least 2).
    const double ranges[no_settings][3] = {{32, 512, 128}, {25, 100, 25}, {0, 1, 1}, {2, 12, 5},
                                           {0, 8, 2},      {0, 1, 1},     {0, 1, 1}};
    for (int i = 0; i < no_settings; ++i)
        opt_parameters[static_cast<std::size_t>(i)].SetRange(tuning_names[i], ranges[i][0], ranges[i][1], ranges[i][2]);
    return true;
}

bool VClassifyTree::update_fom_opt_parameters()
{
    if (opt_parameters.size() < no_settings)
        return false;
    for (int i = 0; i < no_settings; ++i) {
        // Starts from 0 for each setting, so that one setting's value cannot carry over to the
        // next.
        double value = 0.0;
        opt_parameters[static_cast<std::size_t>(i)].GetValue(value);
        set_config_value(i, value);
    }
    return true;
}

bool VClassifyTree::set_config_value(int index, double value)
{
    // NaN and infinity leave the setting as it was; without this test to_count would turn them
    // into 0.
    if (!std::isfinite(value))
        return true;
    switch (index) {
    case 0: maximum_tree_depth = to_count(value); break;
    case 1: minimum_samples_per_node = to_count(value); break;
    case 2: use_surrogates_flag = value > 0.0; break;
    case 3: max_categories_before_cluster = to_count(value); break;
    case 4: no_cross_validation_folds = to_count(value); break;
    case 5: harsh_pruning_flag = value > 0.0; break;
    case 6: truncate_flag = value > 0.0; break;
    default: break;
    }
    return true;
}

VXmlNode VClassifyTree::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    node.add_property("maximum_tree_depth", maximum_tree_depth);
    node.add_property("minimum_samples_per_node", minimum_samples_per_node);
    node.add_property("use_surrogates_flag", use_surrogates_flag);
    node.add_property("max_categories_before_cluster", max_categories_before_cluster);
    node.add_property("no_cross_validation_folds", no_cross_validation_folds);
    node.add_property("harsh_pruning_flag", harsh_pruning_flag);
    node.add_property("truncate_flag", truncate_flag);
    return node;
}

bool VClassifyTree::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("maximum_tree_depth", maximum_tree_depth);
    node.inq_prop_val("minimum_samples_per_node", minimum_samples_per_node);
    node.inq_prop_val("use_surrogates_flag", use_surrogates_flag);
    node.inq_prop_val("max_categories_before_cluster", max_categories_before_cluster);
    node.inq_prop_val("no_cross_validation_folds", no_cross_validation_folds);
    node.inq_prop_val("harsh_pruning_flag", harsh_pruning_flag);
    node.inq_prop_val("truncate_flag", truncate_flag);
    return true;
}

std::shared_ptr<cv::ml::StatModel> VClassifyTree::create_model() const
{
    cv::Ptr<cv::ml::DTrees> tree = cv::ml::DTrees::create();
    tree->setMaxDepth(to_int(maximum_tree_depth));
    tree->setMinSampleCount(to_int(minimum_samples_per_node));
    tree->setRegressionAccuracy(0.0f);
    // A fold count of 0 or 1 asks for no cross-validation, so only 2 or more is reported.
    if (use_surrogates_flag || no_cross_validation_folds > 1)
        report_diagnostic("VClassifyTree::train_classifier -- OpenCV's trees have neither surrogate splits nor pruning "
                          "by cross-validation; the tree is grown without them\n");
    tree->setUseSurrogates(false);
    tree->setMaxCategories(to_int(max_categories_before_cluster));
    tree->setCVFolds(0);
    tree->setUse1SERule(harsh_pruning_flag);
    tree->setTruncatePrunedTree(truncate_flag);
    return tree;
}

void VClassifyTree::train_model(cv::ml::StatModel& new_model, const VArray& standardised, const VArray& labels) const
{
    // One sample per column, as the classifier holds them.
    const cv::Mat rows = VClassifyCvBridge::samples_as_rows(standardised);
    // The transpose turns the rows back into columns to match COL_SAMPLE. Integer labels make
    // OpenCV treat the response as categorical, so it grows a classification tree and not a
    // regression tree.
    new_model.train(cv::Mat(rows.t()), cv::ml::COL_SAMPLE, VClassifyCvBridge::labels_as_ints(labels));
}

std::shared_ptr<cv::ml::StatModel> VClassifyTree::load_model(const VString& file_name) const
{
    // OpenCV's load gives a null pointer when the tree read from the file is empty, so the result
    // needs a test before use.
    return cv::Algorithm::load<cv::ml::DTrees>(file_name.to_std_string());
}

} // namespace OrvixVisionLib
