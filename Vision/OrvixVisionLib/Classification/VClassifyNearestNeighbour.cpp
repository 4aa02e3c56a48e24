/*
 * Classifies by the vote of the nearest training samples, using the OpenCV KNearest model.
 * Training hands the samples to the model and also keeps them here, because the side file holds
 * the samples themselves and reading it trains a new model from them. Single samples go through
 * predict_label, while classify_many asks the model for all columns at once. Results are one-hot
 * columns, not graded probabilities.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyNearestNeighbour.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyCvBridge.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/ml.hpp>

#include <algorithm>
#include <stdexcept>

namespace OrvixVisionLib {

VClassifyNearestNeighbour::VClassifyNearestNeighbour() : model(cv::ml::KNearest::create())
{
    no_labels = 0;
}

VClassifyNearestNeighbour::~VClassifyNearestNeighbour() = default;

VXmlNode VClassifyNearestNeighbour::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VClassifyNearestNeighbour");
    node.add_property("no_k_neighbour", static_cast<int>(no_k_neighbour));
    return node;
}

bool VClassifyNearestNeighbour::read_config_from_xml(const VXmlNode& node)
{
    int k = static_cast<int>(no_k_neighbour);
    if (!node.inq_prop_val("no_k_neighbour", k))
        return true;
    // Tested while still signed: cast to unsigned, a negative number would become a huge one and
    // pass as max_k.
    if (k < 1) {
        report_diagnostic("VClassifyNearestNeighbour::read_config_from_xml -- no_k_neighbour must be at least 1\n");
        return false;
    }
    // A larger number is lowered to max_k without a report, unlike in set_no_k_neighbors.
    no_k_neighbour = std::min(static_cast<uint32_t>(k), max_k);
    return true;
}

void VClassifyNearestNeighbour::set_no_k_neighbors(uint32_t k)
{
    if (k == 0) {
        report_diagnostic("VClassifyNearestNeighbour::set_no_k_neighbors - at least one neighbour must vote.\n");
        return;
    }
    if (k > max_k) {
        report_diagnostic(
            "VClassifyNearestNeighbour::set_no_k_neighbors - maximum allowed number of neighbors is 32. Using 32.\n");
        k = max_k;
    }
    no_k_neighbour = k;
}

// No more neighbours can vote than there are samples: 5 configured with 3 samples gives 3.
int VClassifyNearestNeighbour::inq_effective_k() const
{
    return std::min(static_cast<int>(no_k_neighbour), no_training_samples);
}

// Sets up the model and the counts but does not keep the samples; train_classifier does that. All
// checks come before the first change, so refused data leave the earlier model in use.
bool VClassifyNearestNeighbour::train_model(const VArray& data, const VArray& labels, int no_classes)
{
    const int n = data.inq_no_cols();
    if (!data.is_2d() || data.is_empty() || no_classes < 1 || !data.inq_is_finite() ||
        !VClassifyCvBridge::are_class_labels(labels, n, no_classes)) {
        report_diagnostic("VClassifyNearestNeighbour::train_classifier -- the data must be finite, d x N with one "
                          "label 0 ... K - 1 per column\n");
        return false;
    }
    // A new model guarantees that no samples of an earlier training remain.
    model = cv::ml::KNearest::create();
    model->train(VClassifyCvBridge::samples_as_rows(data), cv::ml::ROW_SAMPLE,
                 VClassifyCvBridge::labels_as_floats(labels));
    no_labels = static_cast<uint32_t>(no_classes);
    no_dimensions = data.inq_no_rows();
    no_training_samples = n;
    return true;
}

bool VClassifyNearestNeighbour::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    if (!train_model(data, labels, no_classes))
        return false;
    // write_params_to_xml stores these arrays in place of the model.
    training_data = data;
    // Kept as a row whatever shape it came in, so that it joins the data
    // below in the sample file.
    training_labels = VArray(1, labels.inq_no_elements(), labels.inq_data_ptr());
    return true;
}

// Shared by the single-sample calls; caller is the method name put into the reports. Valid labels
// start at 0, so -1 can stand for failure.
int VClassifyNearestNeighbour::predict_label(const VArray& sample, const char* caller)
{
    if (sample.inq_no_cols() != 1 || !sample.is_2d()) {
        report_diagnostic("VClassifyNearestNeighbour::%s -- expects input variable data to be a column vector\n", caller);
        return -1;
    }
    if (!is_trained() || sample.inq_no_rows() != no_dimensions) {
        report_diagnostic("VClassifyNearestNeighbour::%s -- the classifier is untrained or the sample is not %d long\n",
                          caller, no_dimensions);
        return -1;
    }
    // For a single sample the return value is already the winning label, so no result matrix is
    // requested.
    const float label = model->findNearest(VClassifyCvBridge::samples_as_rows(sample), inq_effective_k(), cv::noArray());
    return static_cast<int>(label);
}

VArray VClassifyNearestNeighbour::classify_one(const VArray& sample)
{
    const int label = predict_label(sample, "classify_one");
    if (label < 0)
        return VArray();
    // With three classes, label 1 gives [0, 1, 0].
    return VClassifyCvBridge::one_hot(static_cast<int>(no_labels), label);
}

uint32_t VClassifyNearestNeighbour::closest_class(const VArray& sample)
{
    const int label = predict_label(sample, "closest_class");
    // Failure becomes the largest uint32_t, 4294967295, which callers must test for before using
    // the result as an index.
    return label < 0 ? static_cast<uint32_t>(-1) : static_cast<uint32_t>(label);
}

VArray VClassifyNearestNeighbour::classify_many(const VArray& data, const VArray&)
{
    const int n = data.inq_no_cols();
    if (!is_trained() || !data.is_2d() || data.is_empty() || data.inq_no_rows() != no_dimensions) {
        report_diagnostic("VClassifyNearestNeighbour::classify_many -- the classifier is untrained or the data are "
                          "not %d x N\n",
                          no_dimensions);
        // Emptied so that the results of an earlier call are not taken for those of this one.
        class_probabilities = VArray();
        return VArray();
    }
    cv::Mat results;
    model->findNearest(VClassifyCvBridge::samples_as_rows(data), inq_effective_k(), results);
    class_probabilities.zeros(static_cast<int>(no_labels), n, 1);
    for (int i = 0; i < n; ++i) {
        const int label = static_cast<int>(results.at<float>(i));
        // The test protects the array index; a label outside the range would leave its column all
        // zero.
        if (label >= 0 && label < static_cast<int>(no_labels))
            class_probabilities(label, i) = 1.0;
    }
    return class_probabilities;
}

VXmlNode VClassifyNearestNeighbour::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VClassifyNearestNeighbour_params");
    const VString src = side_file_name(xml_file_name, "_knn.bin");
    node.add_property("knn_src", src);
    node.add_property("no_labels", static_cast<unsigned int>(no_labels));
    VArray samples;
    // The labels go below the data, so d x n samples make a (d + 1) x n array. An untrained
    // classifier writes an empty array, which read_params_from_xml recognises.
    if (is_trained())
        samples = training_data.inq_concat_below(training_labels);
    VFile file(src, VFile::binary_write);
    if (!samples.Write(file))
        report_diagnostic("VClassifyNearestNeighbour::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

bool VClassifyNearestNeighbour::read_params_from_xml(const VXmlNode& node)
{
    VString src;
    if (!node.inq_prop_val("knn_src", src)) {
        report_diagnostic("VClassifyNearestNeighbour::read_params_from_xml -- there is no sample file name\n");
        return false;
    }
    unsigned int labels_count = no_labels;
    node.inq_prop_val("no_labels", labels_count);
    VFile file(src, VFile::binary_read);
    VArray samples;
    // Bytes left over after the array mean that this is some other kind of file.
    const bool read = samples.Read(file) && file.inq_bytes_left() == 0;
    file.close();
    if (read && samples.is_empty()) {
        // An untrained classifier's file.
        no_labels = labels_count;
        // Everything from an earlier training has to go together, as the counts, the kept samples
        // and the model must agree.
        no_training_samples = 0;
        no_dimensions = 0;
        training_data = VArray();
        training_labels = VArray();
        model = cv::ml::KNearest::create();
        return true;
    }
    const int rows = samples.inq_no_rows();
    // Two rows are the least that can hold one dimension and the labels. The upper bound also
    // keeps the cast to int below within range.
    if (!read || !samples.is_2d() || rows < 2 || labels_count < 1 || labels_count > 1000000) {
        report_diagnostic("VClassifyNearestNeighbour::read_params_from_xml -- %s does not hold data with a label row\n",
                          src.c_str());
        return false;
    }
    // With 5 rows, rows 0 to 3 are data and row 4 holds the labels. Going through train_classifier
    // applies its label and finiteness checks to the file as well.
    return train_classifier(samples.inq_rows(0, rows - 2), samples.inq_rows(rows - 1, rows - 1),
                            static_cast<int>(labels_count));
}

std::shared_ptr<VClassifyBase> VClassifyNearestNeighbour::clone() const
{
    throw std::logic_error("The method or operation is not implemented.");
}

} // namespace OrvixVisionLib
