#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"

#include <cstdint>
#include <memory>

namespace cv::ml {
class KNearest;
}

namespace OrvixVisionLib {

// Labels a sample by the vote of its k nearest training samples (OpenCV's
// k-nearest model, Euclidean distance), as a one-hot column. It keeps a copy
// of its training set, which is what it saves: reading the parameters back
// trains a new model from it.
//
// Files: "VClassifyNearestNeighbour" with "no_k_neighbour"; the parameter
// element "VClassifyNearestNeighbour_params" with "knn_src" and
// "no_labels", the sample file named after the XML file with "_knn" before
// the extension, which becomes "bin" (nn.xml gives nn_knn.bin). The sample
// file is one double array record: the training data with the labels as
// one more row below ((d + 1) x N; empty while untrained).
class VClassifyNearestNeighbour : public VClassifyMultiClassBase
{
public:
    // The most neighbours that may vote.
    static constexpr uint32_t max_k = 32;

    VClassifyNearestNeighbour();
    ~VClassifyNearestNeighbour() override;

    VString inq_component_sub_type() const override { return "VClassifyNearestNeighbour"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // "no_k_neighbour", at most max_k without a message; 0 is refused
    // (reported, false, k unchanged).
    bool read_config_from_xml(const VXmlNode& node) override;
    // Retrains from the sample file; a file that is damaged (not (d + 1) x N,
    // values that are not finite, labels that are not classes 0 ...
    // no_labels - 1) is reported and changes nothing (false). One that cannot
    // be opened throws VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data d x N (finite), one label per column (row or column vector), each
    // a whole number in 0 ... K - 1; false (reported, nothing changed)
    // otherwise. Keeps the data and the labels (as a 1 x N row).
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override;
    // no_labels x 1 one-hot; a sample that is not a column (a 1 x 1 sample is
    // one) of the trained length, or an untrained classifier, is reported and
    // gets an empty array.
    VArray classify_one(const VArray& sample) override;
    // One search for all columns: exactly one 1 per column. Data of another
    // row count, or an untrained classifier: reported, empty.
    VArray classify_many(const VArray& data, const VArray& labels) override;
    // Not available: throws std::logic_error.
    std::shared_ptr<VClassifyBase> clone() const override;

    // k above max_k is reported and becomes max_k; 0 is reported and leaves k.
    void set_no_k_neighbors(uint32_t k);
    // The winning class; all bits set (reported) for a sample that is not a
    // column of the trained length or an untrained classifier.
    uint32_t closest_class(const VArray& sample);
    // Training without keeping the copies.
    bool train_model(const VArray& data, const VArray& labels, int no_classes);
    // The k that votes: no_k_neighbour, at most the number of training
    // samples.
    int inq_effective_k() const;
    bool is_trained() const { return no_training_samples > 0; }

    uint32_t no_k_neighbour = 1;
    VArray training_data;
    VArray training_labels;

private:
    // Checks a sample and answers the model's label for it; -1 (reported
    // under the caller's name) when it cannot.
    int predict_label(const VArray& sample, const char* caller);

    std::shared_ptr<cv::ml::KNearest> model;
    int no_dimensions = 0;
    int no_training_samples = 0;
};

} // namespace OrvixVisionLib
