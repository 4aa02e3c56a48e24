/*
 * Keeps the settings of an OpenCV support vector machine in plain fields and builds, trains and
 * loads the model behind them. The fields are filled from the search's parameter list, by index or
 * from XML, and reach OpenCV only in create_model, so a later change does not affect a model
 * already made. The parameter list and set_config_value share one numbering, 0 to 9, which has to
 * stay the same in init_opt_parameters, update_fom_opt_parameters and set_config_value.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifySVM.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyCvBridge.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/ml.hpp>

#include <cmath>

namespace OrvixVisionLib {

namespace {

// The position of a name is the number stored in svm_type or kernel_type, and create_model maps
// the same numbers to OpenCV's constants. Reordering either list changes the meaning of stored
// numbers.
const VString svm_type_names[] = {"c", "nu"};
const VString kernel_names[] = {"linear", "poly", "rbf", "sigmoid"};

// The index of a name in the list, or -1.
template <int N>
int index_of(const VString (&names)[N], const VString& name)
{
    for (int i = 0; i < N; ++i)
        if (names[i] == name)
            return i;
    return -1;
}

} // namespace

VClassifySVM::VClassifySVM() = default;
VClassifySVM::~VClassifySVM() = default;

bool VClassifySVM::init_opt_parameters()
{
    // Only grows the list, so entries beyond the first ten survive.
    if (opt_parameters.size() < 10)
        opt_parameters.resize(10);
    opt_parameters[0].SetPossibleValues("svm_type", svm_type_names, 2);
    // Each value is five times the one before, so six values cover more than three powers of ten.
    const double c_values[] = {0.1, 0.5, 2.5, 12.5, 62.5, 312.5};
    opt_parameters[1].SetPossibleValues("c_value", VArray(c_values, 6));
    const double nu_values[] = {0.01, 0.03, 0.09, 0.2};
    opt_parameters[2].SetPossibleValues("nu_value", VArray(nu_values, 4));
    opt_parameters[3].SetPossibleValues("kernel_type", kernel_names, 4);
    const double degrees[] = {0.01, 0.04, 0.16, 0.64, 2.56, 7.0};
    opt_parameters[4].SetPossibleValues("degree", VArray(degrees, 6));
    const double gammas[] = {0.01, 0.07, 0.49, 3.53};
    opt_parameters[5].SetPossibleValues("gamma", VArray(gammas, 4));
    const double coefs[] = {0.1, 1.4, 19.6, 19.6, 274.4};
    opt_parameters[6].SetPossibleValues("coef0", VArray(coefs, 5));
    const double epsilons[] = {0.01, 0.07, 0.49, 3.53, 24.71, 100.0};
    opt_parameters[7].SetPossibleValues("epsilon", VArray(epsilons, 6));
    opt_parameters[8].SetRange("tolerance", 1e-10, 1e-10, 1.0);
    // Named max_iter here but max_iterations in the XML; the value is read back by position, so
    // the two names need not agree.
    opt_parameters[9].SetRange("max_iter", 1000.0, 1000.0, 1.0);
    return true;
}

bool VClassifySVM::update_fom_opt_parameters()
{
    // Without a prior init_opt_parameters the list is too short to index; the fields then stay as
    // they are.
    if (opt_parameters.size() < 10)
        return false;
    VString name;
    opt_parameters[0].GetValue(name);
    // A name that is not in the list keeps the current type; the kernel below is treated the same
    // way.
    if (const int i = index_of(svm_type_names, name); i >= 0)
        svm_type = i;
    opt_parameters[1].GetValue(c_value);
    opt_parameters[2].GetValue(nu_value);
    opt_parameters[3].GetValue(name);
    if (const int i = index_of(kernel_names, name); i >= 0)
        kernel_type = i;
    opt_parameters[4].GetValue(degree);
    opt_parameters[5].GetValue(gamma);
    opt_parameters[6].GetValue(coef0);
    opt_parameters[7].GetValue(epsilon);
    opt_parameters[8].GetValue(tolerance);
    opt_parameters[9].GetValue(max_iterations);
    return true;
}

bool VClassifySVM::set_config_value(int index, double value)
{
    // A value that is not finite, an unknown index or a refused number leaves the fields unchanged
    // and still answers true, so the result does not tell whether the value was taken.
    if (!std::isfinite(value))
        return true;
    switch (index) {
    case 0:
        // Compared before the cast, which would otherwise truncate 1.5 to 1 and accept it.
        if (value == 0.0 || value == 1.0)
            svm_type = static_cast<int>(value);
        break;
    case 1: c_value = value; break;
    case 2: nu_value = value; break;
    case 3:
        if (value == 0.0 || value == 1.0 || value == 2.0 || value == 3.0)
            kernel_type = static_cast<int>(value);
        break;
    case 4: degree = value; break;
    case 5: gamma = value; break;
    case 6: coef0 = value; break;
    case 7: epsilon = value; break;
    case 8: tolerance = value; break;
    case 9:
        // Converting a double outside the range of uint32_t is undefined, hence the bound of 2^32.
        // A fraction is dropped: 1000.7 becomes 1000.
        if (value >= 0.0 && value < 4294967296.0)
            max_iterations = static_cast<uint32_t>(value);
        break;
    default: break;
    }
    return true;
}

VXmlNode VClassifySVM::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    // Out-of-range numbers are written as the fallback create_model uses, "c" and "rbf", so the
    // file names the model that would really be trained.
    node.add_property("svm_type", svm_type_names[svm_type == 1 ? 1 : 0]);
    node.add_property("c_value", c_value);
    node.add_property("nu_value", nu_value);
    node.add_property("kernel_type", kernel_names[kernel_type >= 0 && kernel_type <= 3 ? kernel_type : 2]);
    node.add_property("degree", degree);
    node.add_property("gamma", gamma);
    node.add_property("coef0", coef0);
    node.add_property("epsilon", epsilon);
    node.add_property("tolerance", tolerance);
    node.add_property("max_iterations", max_iterations);
    return node;
}

bool VClassifySVM::read_config_from_xml(const VXmlNode& node)
{
    VString name;
    if (node.inq_prop_val("svm_type", name))
        if (const int i = index_of(svm_type_names, name); i >= 0)
            svm_type = i;
    if (node.inq_prop_val("kernel_type", name))
        if (const int i = index_of(kernel_names, name); i >= 0)
            kernel_type = i;
    const std::pair<const char*, double*> doubles[] = {{"c_value", &c_value}, {"nu_value", &nu_value},
                                                       {"degree", &degree},   {"gamma", &gamma},
                                                       {"coef0", &coef0},     {"epsilon", &epsilon},
                                                       {"tolerance", &tolerance}};
    for (const auto& [key, target] : doubles) {
        // Read into a local first, so that an infinite or NaN value never reaches the field.
        double value = *target;
        if (node.inq_prop_val(key, value) && std::isfinite(value))
            *target = value;
    }
    node.inq_prop_val("max_iterations", max_iterations);
    return true;
}

std::shared_ptr<cv::ml::StatModel> VClassifySVM::create_model() const
{
    cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::create();
    svm->setType(svm_type == 1 ? cv::ml::SVM::NU_SVC : cv::ml::SVM::C_SVC);
    const int kernels[] = {cv::ml::SVM::LINEAR, cv::ml::SVM::POLY, cv::ml::SVM::RBF, cv::ml::SVM::SIGMOID};
    // The range test also keeps the index inside the table; any other number selects RBF.
    svm->setKernel(kernels[kernel_type >= 0 && kernel_type <= 3 ? kernel_type : 2]);
    svm->setDegree(degree);
    svm->setGamma(gamma);
    svm->setCoef0(coef0);
    svm->setC(c_value);
    svm->setNu(nu_value);
    // All values are set whatever the type, and OpenCV uses those that apply: C for C_SVC, nu for
    // NU_SVC. P belongs to epsilon regression, so epsilon does not influence either type offered
    // here.
    svm->setP(epsilon);
    // Training stops at whichever limit is met first. The count is an int in OpenCV, so 4000000000
    // iterations are cut to 2147483647 instead of turning negative.
    svm->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                          static_cast<int>(std::min<uint32_t>(max_iterations, 2147483647u)),
                                          tolerance));
    return svm;
}

void VClassifySVM::train_model(cv::ml::StatModel& new_model, const VArray& standardised, const VArray& labels) const
{
    // ROW_SAMPLE has to match the one-sample-per-row layout made by the bridge. Integer labels
    // make OpenCV treat the responses as classes.
    new_model.train(VClassifyCvBridge::samples_as_rows(standardised), cv::ml::ROW_SAMPLE,
                    VClassifyCvBridge::labels_as_ints(labels));
}

std::shared_ptr<cv::ml::StatModel> VClassifySVM::load_model(const VString& file_name) const
{
    // The type, kernel and other parameters of the loaded model come from the file; the fields of
    // this object are not updated from it.
    return cv::Algorithm::load<cv::ml::SVM>(file_name.to_std_string());
}

} // namespace OrvixVisionLib
