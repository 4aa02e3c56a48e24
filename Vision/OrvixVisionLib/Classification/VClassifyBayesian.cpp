/*
 * Fits one Gaussian to the samples of each class and classifies a sample by comparing its
 * likelihood under them. Training and reading a side file both build a local list of models, pass
 * each through is_usable and replace class_models and no_labels together once the whole list is
 * accepted. The covariance type and the regularisation arrive from XML or from the parameter
 * search through set_config_value; they act at the next training and leave fitted models alone.
 * The XML carries the settings and the name of the side file, while the models themselves are
 * stored in binary form.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBayesian.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace OrvixVisionLib {

// The code here does no byte swapping for the side file, so the build stops on a machine with
// another byte order.
static_assert(std::endian::native == std::endian::little, "classifier side files are little-endian");

namespace {

// The index is the value of covariance_type, so the order must follow the numbering of full,
// diagonal and spherical in VProbModelMVarGauss, to which the reader maps the names back.
const char* const covariance_names[] = {"full", "diagonal", "spherical"};

// The smallest file form of one Gaussian: three array headers and the
// log-determinant.
constexpr std::int64_t min_model_bytes = 3 * 24 + 8;

bool is_usable(const VProbModelMVarGauss& g)
{
    // A singular covariance leaves the inverse empty.
    const VArray& inverse = g.inq_inverse_covariance();
    // A zero determinant has a logarithm of minus infinity, which the finite test rejects.
    // Comparing element counts makes sure that the inverse belongs to a covariance of the same
    // size.
    return g.inq_no_dims() > 0 && std::isfinite(g.inq_log_det()) && g.inq_mean().inq_is_finite() &&
           !inverse.is_empty() && inverse.inq_no_elements() == g.inq_covariance().inq_no_elements() &&
           inverse.inq_is_finite() && g.inq_covariance().inq_is_finite();
}

} // namespace

VClassifyBayesian::~VClassifyBayesian() = default;

bool VClassifyBayesian::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 2)
        return false;
    // The current settings are the starting values, and each result goes through set_config_value
    // so that its range checks apply to the search too.
    double reg = regularisation_value;
    opt_parameters[0].GetValue(reg);
    set_config_value(0, reg);
    int type = covariance_type;
    opt_parameters[1].GetValue(type);
    set_config_value(1, type);
    return true;
}

bool VClassifyBayesian::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    // The default regularisation_value of 1e-9 is not among these candidates, so a search moves
    // the setting away from it.
    const double values[] = {0.1, 0.01, 0.001, 1e-4, 1e-5, 1e-6};
    opt_parameters[0].SetPossibleValues("regularisation", VArray(values, 6));
    opt_parameters[1].SetRange("covariance_type", 0.0, 1.0, 2.0);
    return true;
}

bool VClassifyBayesian::set_config_value(int index, double value)
{
    if (index == 0 && std::isfinite(value)) {
        regularisation_value = value;
    } else if (index == 1 && std::isfinite(value)) {
        // The fraction is cut off before the range test: 2.9 becomes 2 and is accepted, -0.5
        // becomes 0 and is accepted, 3.0 is ignored.
        const double type = std::trunc(value);
        if (type >= 0.0 && type <= 2.0)
            covariance_type = static_cast<int>(type);
    }
    return true;
}

int VClassifyBayesian::inq_no_dimensions() const
{
    // The first model can speak for the rest because training and reading both refuse models of
    // differing dimensions.
    return class_models.empty() ? 0 : class_models.front().inq_no_dims();
}

VXmlNode VClassifyBayesian::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    node.add_property("regularisation_value", regularisation_value);
    // covariance_type is a public field and may hold a value outside the table; such a value is
    // written as full, which keeps the index in range.
    const int type = covariance_type >= 0 && covariance_type <= 2 ? covariance_type : 0;
    node.add_property("covariance_type", covariance_names[type]);
    return node;
}

bool VClassifyBayesian::read_config_from_xml(const VXmlNode& node)
{
    double reg = regularisation_value;
    if (node.inq_prop_val("regularisation_value", reg) && std::isfinite(reg))
        regularisation_value = reg;
    VString type;
    // A missing property leaves the string empty and so ends in the last branch: the type becomes
    // full and does not keep its former value, unlike the regularisation above.
    node.inq_prop_val("covariance_type", type);
    if (type == "spherical") {
        covariance_type = VProbModelMVarGauss::spherical;
    } else if (type == "diagonal") {
        covariance_type = VProbModelMVarGauss::diagonal;
    } else if (type == "full") {
        covariance_type = VProbModelMVarGauss::full;
    } else {
        report_diagnostic(
            "VClassifyBayesian::read_config_from_xml -- could not understand covariance type, defaulting to full\n");
        covariance_type = VProbModelMVarGauss::full;
    }
    return true;
}

VXmlNode VClassifyBayesian::write_params_to_xml(const VString& xml_file_name) const
{
    if (class_models.empty())
        return VXmlNode();
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_params");
    const VString src = side_file_name(xml_file_name, ".bin");
    // These two numbers describe the file to a reader of the XML; read_params_from_xml takes the
    // count and the dimensions from the side file.
    node.add_property("no_dimensions", static_cast<unsigned int>(inq_no_dimensions()));
    node.add_property("no_categories", static_cast<int>(class_models.size()));
    node.add_property("src", src);
    VFile file(src, VFile::binary_write);
    bool ok = file.write(static_cast<int>(class_models.size()));
    for (const VProbModelMVarGauss& model : class_models)
        ok = ok && model.Write(file);
    file.close();
    if (!ok)
        report_diagnostic("VClassifyBayesian::write_params_to_xml -- could not write %s\n", src.c_str());
    return node;
}

bool VClassifyBayesian::read_params_from_xml(const VXmlNode& node)
{
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_message("VRegressTree::read_params_from_xml - Cannot read binary filename");
        return false;
    }
    VFile file(src, VFile::binary_read);
    int count = 0;
    // The count is checked against the bytes that remain after it, so a damaged number cannot
    // start a huge loop: with 400 bytes left and at least 80 per model, at most 5 models are
    // accepted. Dividing the size avoids an overflow that multiplying the count could cause.
    bool ok = file.read(count) && count >= 1 && count <= file.inq_bytes_left() / min_model_bytes;
    std::vector<VProbModelMVarGauss> models;
    for (int k = 0; ok && k < count; ++k) {
        VProbModelMVarGauss model;
        // The test for k == 0 comes before front(), since the list is still empty for the first
        // model.
        ok = model.Read(file) && is_usable(model) && (k == 0 || model.inq_no_dims() == models.front().inq_no_dims());
        models.push_back(std::move(model));
    }
    ok = ok && file.inq_bytes_left() == 0;
    file.close();
    if (!ok) {
        report_diagnostic("VClassifyBayesian::read_params_from_xml -- %s does not hold a consistent set of class "
                          "models\n",
                          src.c_str());
        return false;
    }
    class_models = std::move(models);
    // classify_columns sizes its result by no_labels, so it has to change together with the
    // models.
    no_labels = static_cast<uint32_t>(class_models.size());
    return true;
}

bool VClassifyBayesian::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (!data.is_2d() || data.is_empty() || !labels.is_vector() || labels.inq_no_elements() != n || no_classes < 1 ||
        !data.inq_is_finite()) {
        report_diagnostic("VClassifyBayesian::train_classifier -- the data must be finite, d x N with one label per "
                          "column, and the class count at least 1\n");
        return false;
    }
    std::vector<VProbModelMVarGauss> models;
    models.reserve(static_cast<std::size_t>(no_classes));
    for (int k = 0; k < no_classes; ++k) {
        // The mask marks the columns of class k: labels 0 2 1 2 give 0 1 0 1 and a count of 2 for
        // k = 2. A label equal to no class number, such as 1.5, enters no model.
        VArray mask(1, n);
        int count = 0;
        for (int i = 0; i < n; ++i) {
            mask(i) = labels(i) == k ? 1.0 : 0.0;
            count += labels(i) == k ? 1 : 0;
        }
        // A class without samples ends the training before the fit, which would have no columns to
        // work on.
        if (count == 0) {
            report_diagnostic("VClassifyBayesian::train_classifier -- class %d has no samples\n", k);
            return false;
        }
        VProbModelMVarGauss model;
        model.fit_ml(data.inq_cols(mask), covariance_type, regularisation_value);
        if (!is_usable(model) || model.inq_no_dims() != d) {
            report_diagnostic("VClassifyBayesian::train_classifier -- the Gaussian of class %d is degenerate\n", k);
            return false;
        }
        models.push_back(std::move(model));
    }
    class_models = std::move(models);
    no_labels = static_cast<uint32_t>(no_classes);
    return true;
}

VArray VClassifyBayesian::classify_one(const VArray& sample)
{
    const int d = inq_no_dimensions();
    if (d == 0 || !sample.is_col_vector() || sample.inq_no_rows() != d) {
        report_diagnostic("VClassifyBayesian:: classify one - data is not correct size");
        return VArray();
    }
    const int k = static_cast<int>(class_models.size());
    VArray log_probs(k, 1);
    for (int i = 0; i < k; ++i)
        log_probs(i) = class_models[static_cast<std::size_t>(i)].inq_one_log_prob(sample);
    // The work stays in logarithms up to this step because densities can underflow: exp(-800) is
    // already 0 in a double. Only differences matter to the result; two classes whose
    // log-probabilities differ by ln 3 get 0.75 and 0.25.
    return log_probs.inq_exp_sum_norm_col();
}

std::shared_ptr<VClassifyBase> VClassifyBayesian::clone() const
{
    throw std::logic_error("The method or operation is not implemented.");
}

} // namespace OrvixVisionLib
