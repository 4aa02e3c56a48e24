/*
 * Trains, applies, saves and loads a standardised OpenCV model, leaving its kind to the derived
 * class through create_model, train_model and load_model. Training derives a mean and deviation
 * per dimension, and classify_one must apply the same two before it predicts, so they are stored
 * and replaced together with the model. Training and reading both work on locals and move them
 * into the members last, so a refusal or an exception on the way leaves the previous classifier
 * usable. A nonzero no_dimensions is what marks the classifier as trained.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyCvModelBase.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyCvBridge.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Regression/VRegressStandardiser.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/ml.hpp>

#include <bit>
#include <cmath>
#include <stdexcept>

namespace OrvixVisionLib {

// Stops the build on a big-endian machine, where the numbers in the side file would be read with
// their bytes reversed.
static_assert(std::endian::native == std::endian::little, "classifier side files are little-endian");

VClassifyCvModelBase::VClassifyCvModelBase() = default;
VClassifyCvModelBase::~VClassifyCvModelBase() = default;

bool VClassifyCvModelBase::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    const int n = data.inq_no_cols();
    // The labels are checked before training because train_model passes them on as integers, where
    // a fraction would be cut off unnoticed.
    if (!data.is_2d() || data.is_empty() || no_classes < 1 || !data.inq_is_finite() ||
        !VClassifyCvBridge::are_class_labels(labels, n, no_classes)) {
        report_diagnostic("%s::train_classifier -- the data must be finite, d x N with one label 0 ... K - 1 per "
                          "column\n",
                          inq_component_sub_type().c_str());
        return false;
    }
    VArray new_mean;
    VArray new_std;
    VArray standardised;
    VRegressStandardiser::standardise_rows(data, new_mean, new_std, standardised);
    // An OpenCV exception from the next two calls leaves the members as they were, since nothing
    // has been assigned yet.
    std::shared_ptr<cv::ml::StatModel> new_model = create_model();
    train_model(*new_model, standardised, labels);
    model = std::move(new_model);
    mean = std::move(new_mean);
    std = std::move(new_std);
    // no_labels follows the class count, so the base class and the one-hot length agree.
    no_categories = static_cast<uint32_t>(no_classes);
    no_labels = no_categories;
    no_dimensions = static_cast<uint32_t>(data.inq_no_rows());
    return true;
}

VArray VClassifyCvModelBase::classify_one(const VArray& sample)
{
    const int d = static_cast<int>(no_dimensions);
    if (!is_trained() || !sample.is_col_vector() || sample.inq_no_rows() != d) {
        report_diagnostic("%s::classify_one -- the classifier is untrained or the sample is not a column of %d values\n",
                          inq_component_sub_type().c_str(), d);
        return VArray();
    }
    VArray z(d, 1);
    // The same shift and scale as in training. The division needs std(i) above zero: training uses
    // 1 for a dimension without spread, and reading refuses anything not positive.
    for (int i = 0; i < d; ++i)
        z(i) = (sample(i) - mean(i)) / std(i);
    const float predicted = model->predict(VClassifyCvBridge::samples_as_rows(z));
    const int k = static_cast<int>(no_categories);
    // The negated test also catches a NaN prediction, which must not reach the integer cast below.
    if (!(predicted >= 0.0f && predicted < static_cast<float>(k))) {
        report_diagnostic("%s::classify_one -- the model predicted %f, not a class 0 ... %d\n",
                          inq_component_sub_type().c_str(), static_cast<double>(predicted), k - 1);
        return VArray();
    }
    // With three classes, a prediction of 2.0 gives the column [0, 0, 1].
    return VClassifyCvBridge::one_hot(k, static_cast<int>(predicted));
}

VXmlNode VClassifyCvModelBase::write_params_to_xml(const VString& xml_file_name) const
{
    if (!is_trained())
        return VXmlNode();
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_params");
    // Both names derive from the XML name, so the suffix of the derived class must differ from
    // ".bin" or the model would overwrite the standardisation.
    const VString src = side_file_name(xml_file_name, ".bin");
    const VString model_src = side_file_name(xml_file_name, model_suffix());
    node.add_property("no_dimensions", no_dimensions);
    node.add_property("no_categories", no_categories);
    node.add_property("src", src);
    VFile file(src, VFile::binary_write);
    // This order, dimension count, mean, deviation, is the one read_params_from_xml relies on. The
    // chain stops at the first write that fails.
    const bool ok = file.write(static_cast<int>(no_dimensions)) && mean.Write(file) && std.Write(file);
    file.close();
    if (!ok)
        report_diagnostic("%s::write_params_to_xml -- could not write %s\n", inq_component_sub_type().c_str(),
                          src.c_str());
    node.add_property(model_key(), model_src);
    model->save(model_src.to_std_string());
    return node;
}

bool VClassifyCvModelBase::read_params_from_xml(const VXmlNode& node)
{
    // Locals seeded with the current values, so the members stay untouched until both files have
    // been accepted.
    unsigned int dims = no_dimensions;
    unsigned int categories = no_categories;
    node.inq_prop_val("no_dimensions", dims);
    node.inq_prop_val("no_categories", categories);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_message("VRegressTree::read_params_from_xml - Cannot read binary filename");
        return false;
    }
    VString model_src;
    if (!node.inq_prop_val(model_key(), model_src)) {
        report_diagnostic("%s::read_params_from_xml -- there is no model file name\n", inq_component_sub_type().c_str());
        return false;
    }
    VFile file(src, VFile::binary_read);
    int d = 0;
    VArray new_mean;
    VArray new_std;
    // Leftover bytes count as damage, so a file that is too long is refused as well as one that is
    // too short.
    bool ok = file.read(d) && d >= 1 && new_mean.Read(file) && new_std.Read(file) && file.inq_bytes_left() == 0;
    file.close();
    // The dimension is stored twice, in the XML and in the side file, and the two must match: an
    // element saying 4 beside a file saying 3 is refused, which catches files from different
    // classifiers.
    ok = ok && new_mean.is_col_vector() && new_mean.inq_no_rows() == d && new_std.is_col_vector() &&
         new_std.inq_no_rows() == d && new_mean.inq_is_finite() && new_std.inq_is_finite() &&
         static_cast<unsigned int>(d) == dims && categories >= 1;
    // Checked only once the shapes are known to be right, as ok guards each index. Zero would make
    // classify_one divide by zero.
    for (int i = 0; ok && i < d; ++i)
        ok = new_std(i) > 0.0;
    if (!ok) {
        report_diagnostic("%s::read_params_from_xml -- %s does not hold the standardisation of %u dimensions\n",
                          inq_component_sub_type().c_str(), src.c_str(), dims);
        return false;
    }
    std::shared_ptr<cv::ml::StatModel> new_model = load_model(model_src);
    // getVarCount is the number of inputs the model was trained on; it must equal the length of
    // the standardised sample that classify_one hands to it.
    if (!new_model || !new_model->isTrained() || new_model->getVarCount() != d) {
        report_diagnostic("%s::read_params_from_xml -- %s does not hold a trained model of %d inputs\n",
                          inq_component_sub_type().c_str(), model_src.c_str(), d);
        return false;
    }
    // Nothing below can be refused, so model, standardisation and counts change together.
    model = std::move(new_model);
    mean = std::move(new_mean);
    std = std::move(new_std);
    no_dimensions = static_cast<uint32_t>(d);
    no_categories = categories;
    no_labels = categories;
    return true;
}

std::shared_ptr<VClassifyBase> VClassifyCvModelBase::clone() const
{
    // Throws rather than returning null, so a caller that needs a copy stops here.
    throw std::logic_error("The method or operation is not implemented.");
}

} // namespace OrvixVisionLib
