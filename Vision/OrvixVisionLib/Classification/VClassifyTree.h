#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyCvModelBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// A decision tree (OpenCV's DTrees) on standardised samples.
//
// OpenCV 4 implements neither surrogate splits nor pruning by
// cross-validation: the flags and the fold count are kept and saved as
// configured, but a training that asks for them reports once that the tree
// is grown without them (surrogates off, no pruning folds).
//
// Files: "classifier_config" with "maximum_tree_depth",
// "minimum_samples_per_node", "use_surrogates_flag",
// "max_categories_before_cluster", "no_cross_validation_folds",
// "harsh_pruning_flag" and "truncate_flag"; the model file "tree_src" is the
// XML name with "_tree.bin" for ".xml".
class VClassifyTree : public VClassifyCvModelBase
{
public:
    VClassifyTree();
    ~VClassifyTree() override;

    unsigned int inq_no_opt_parameters() const override { return 7; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "ClassificationTree"; }
    VXmlNode write_config_to_xml() const override;
    // Absent keys leave their members; true.
    bool read_config_from_xml(const VXmlNode& node) override;

    // By tuning index 0 ... 6, the seven settings in their order (counts
    // truncated, flags true above 0); other indices do nothing. True.
    bool set_config_value(int index, double value);

    uint32_t maximum_tree_depth = 8;
    uint32_t minimum_samples_per_node = 10;
    bool use_surrogates_flag = true;
    uint32_t max_categories_before_cluster = 15;
    uint32_t no_cross_validation_folds = 10;
    bool harsh_pruning_flag = true;
    bool truncate_flag = true;

protected:
    std::shared_ptr<cv::ml::StatModel> create_model() const override;
    void train_model(cv::ml::StatModel& new_model, const VArray& standardised, const VArray& labels) const override;
    std::shared_ptr<cv::ml::StatModel> load_model(const VString& file_name) const override;
    const char* model_key() const override { return "tree_src"; }
    const char* model_suffix() const override { return "_tree.bin"; }
};

} // namespace OrvixVisionLib
