#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyCvModelBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// A support vector machine (OpenCV's C- or nu-classification) on
// standardised samples.
//
// Files: "classifier_config" with "svm_type" ("c" or "nu"), "c_value",
// "nu_value", "kernel_type" ("linear", "poly", "rbf" or "sigmoid"),
// "degree", "gamma", "coef0", "epsilon", "tolerance" and "max_iterations";
// the model file "svm_src" is the XML name with "_svm.bin" for ".xml".
class VClassifySVM : public VClassifyCvModelBase
{
public:
    VClassifySVM();
    ~VClassifySVM() override;

    unsigned int inq_no_opt_parameters() const override { return 10; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "SupportVectorMachine"; }
    VXmlNode write_config_to_xml() const override;
    // Absent keys, and type names other than the listed ones (letter case
    // counts), leave their members; true.
    bool read_config_from_xml(const VXmlNode& node) override;

    // By tuning index: 0 svm_type (0 or 1), 1 c_value, 2 nu_value, 3
    // kernel_type (0 ... 3), 4 degree, 5 gamma, 6 coef0, 7 epsilon, 8
    // tolerance, 9 max_iterations (truncated); other indices and values do
    // nothing. True.
    bool set_config_value(int index, double value);

    int svm_type = 0;
    double c_value = 1.0;
    double nu_value = 0.0;
    int kernel_type = 2;
    double degree = 0.0;
    double gamma = 1.0;
    double coef0 = 0.0;
    double epsilon = 0.0;
    double tolerance = 1e-10;
    uint32_t max_iterations = 1000;

protected:
    std::shared_ptr<cv::ml::StatModel> create_model() const override;
    void train_model(cv::ml::StatModel& new_model, const VArray& standardised, const VArray& labels) const override;
    std::shared_ptr<cv::ml::StatModel> load_model(const VString& file_name) const override;
    const char* model_key() const override { return "svm_src"; }
    const char* model_suffix() const override { return "_svm.bin"; }
};

} // namespace OrvixVisionLib
