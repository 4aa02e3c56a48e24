#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"

#include <cstdint>
#include <memory>

namespace cv::ml {
class StatModel;
}

namespace OrvixVisionLib {

// The base of the multi-class classifiers that wrap a model of OpenCV's ml
// module: every dimension is standardised with the mean and the population
// standard deviation of the training samples (1 for a dimension without
// spread), the model is trained on the standardised samples with the labels
// as integers, and a sample's result is the one-hot column of the label the
// model predicts.
//
// Parameter element "classifier_params" (once trained): "no_dimensions",
// "no_categories", "src" (the standardisation side file, the XML name with
// ".bin" for ".xml": int32 d, then the mean and the standard deviation as
// d x 1 double array records) and the model file key of the concrete class
// (the XML name with its own suffix for ".xml"), written and read by
// OpenCV. OpenCV's own errors (cv::Exception) propagate to the caller, as do
// side files that cannot be opened (VException).
class VClassifyCvModelBase : public VClassifyMultiClassBase
{
public:
    VClassifyCvModelBase();
    ~VClassifyCvModelBase() override;

    // Null while untrained.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // A side file that is damaged (short, longer, a mean or standard
    // deviation that is not d x 1 and finite, a deviation that is not
    // positive), or a model file whose model is untrained or of another
    // dimension, is reported and changes nothing (false).
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data d x N (finite), one label per column, each a whole number in 0 ...
    // K - 1; false (reported, nothing changed) otherwise. The classifier is
    // replaced only once the new model has trained.
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    // K x 1 one-hot; an untrained classifier, a sample that is not a column
    // of the trained length, or a predicted label outside 0 ... K - 1, is
    // reported and gets an empty array.
    VArray classify_one(const VArray& sample) override;
    // Not available: throws std::logic_error.
    std::shared_ptr<VClassifyBase> clone() const override;

    bool is_trained() const { return no_dimensions != 0; }

    uint32_t no_dimensions = 0;
    uint32_t no_categories = 0;
    VArray mean;
    VArray std;

protected:
    // A new model with the configured settings, ready to train.
    virtual std::shared_ptr<cv::ml::StatModel> create_model() const = 0;
    // Trains the model on the standardised d x N samples.
    virtual void train_model(cv::ml::StatModel& new_model, const VArray& standardised, const VArray& labels) const = 0;
    // The model read from an OpenCV model file (an error propagates).
    virtual std::shared_ptr<cv::ml::StatModel> load_model(const VString& file_name) const = 0;
    // The parameter key and the side-file suffix of the model file.
    virtual const char* model_key() const = 0;
    virtual const char* model_suffix() const = 0;

    std::shared_ptr<cv::ml::StatModel> model;
};

} // namespace OrvixVisionLib
