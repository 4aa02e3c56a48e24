/*
 * Trains, applies and stores a two-class model built from stages that each pass a projected sample
 * through shared radial basis functions. Training runs prepare_training once, then start_stage,
 * optimise and finish_stage for each stage in rising order; the optimiser works through inq_cost
 * and compute_gradient on the stage named by the member stage. Finished stages survive only as
 * sums in the sample sets' cached values, which leave out the bias. Prediction adds up the stored
 * stages and the last fitted bias. Configuration setters and file readers work on local values or
 * a copy and commit only after validation, then rebuild the centres.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VSystem.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Learning/VBoostBasis.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace OrvixVisionLib {

// The side file is written and read as raw memory without byte swapping, so a big-endian build has
// to stop here rather than produce files that other machines would misread.
static_assert(std::endian::native == std::endian::little, "classifier side files are little-endian");

namespace {

// Below this many training samples the stage gradient runs on one thread.
constexpr int parallel_threshold = 4096;
// The largest number of stages a configuration may ask for, and the largest
// model (stage values) a training run may allocate.
constexpr unsigned int max_stages = 1000000;
// Counted in doubles of 8 bytes, so the limit is about 800 MB of stage weights and projections.
constexpr double max_model_values = 1e8;

// An empty vector passes, which lets load accept a file with no stages or no dimensions.
bool all_finite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The configuration a classifier may hold.
bool is_valid_config(double phi, double alpha, unsigned int n_weak, int iterations, unsigned int n_rbf, double range,
                     double width)
{
    return std::isfinite(phi) && phi >= 0.0 && std::isfinite(alpha) && alpha >= 0.0 && n_weak <= max_stages &&
           iterations >= -1 && VBoostBasis::is_valid_rbf_bank(n_rbf, range, width);
}

// Gives the VRoc functions their scores and labels in the same 1 x n shape.
VArray as_row(const std::vector<double>& values)
{
    return VArray(1, static_cast<int>(values.size()), values.data());
}

} // namespace

VClassifyLogBoostRBFProj::VClassifyLogBoostRBFProj()
{
    // The member defaults already describe a full RBF bank, so building its centres here keeps
    // inq_rbf_value usable before any configuration is read.
    compute_rbf_centres();
}

VClassifyLogBoostRBFProj::VClassifyLogBoostRBFProj(const VClassifyLogBoostRBFProj& other) = default;
VClassifyLogBoostRBFProj& VClassifyLogBoostRBFProj::operator=(const VClassifyLogBoostRBFProj& other) = default;

VClassifyLogBoostRBFProj::~VClassifyLogBoostRBFProj() = default;

// Has to run after each change of n_rbf or rbf_range, since inq_rbf_value indexes centres without
// a check. A change of rbf_width alone does not need it, because the width is passed at evaluation
// time.
void VClassifyLogBoostRBFProj::compute_rbf_centres()
{
    centres = VBoostBasis::rbf_centres(n_rbf, rbf_range);
}

// r must lie in 0 to n_rbf - 1 and centres must be current. Cost, gradient and prediction all come
// through here, so they agree on the shape of the basis functions.
double VClassifyLogBoostRBFProj::inq_rbf_value(int r, double z) const
{
    return VBoostBasis::rbf_value(z, centres[static_cast<std::size_t>(r)], rbf_width);
}

// Copies the tuner's current choice into the configuration. The index order 0 to 6 is the one used
// by init_opt_parameters, inq_config_value and set_config_value, so a new parameter has to be
// added to all of them.
bool VClassifyLogBoostRBFProj::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 7)
        return false;
    // The candidates are collected in locals because validity depends on the combination; a
    // refused set then leaves members and centres as they were.
    double new_phi = phi;
    double new_alpha = alpha;
    unsigned int new_weak = n_weak;
    int new_iterations = max_opt_iterations;
    unsigned int new_rbf = n_rbf;
    double new_range = rbf_range;
    double new_width = rbf_width;
    opt_parameters[0].GetValue(new_phi);
    opt_parameters[1].GetValue(new_alpha);
    opt_parameters[2].GetValue(new_weak);
    opt_parameters[3].GetValue(new_iterations);
    opt_parameters[4].GetValue(new_rbf);
    opt_parameters[5].GetValue(new_range);
    opt_parameters[6].GetValue(new_width);
    if (!is_valid_config(new_phi, new_alpha, new_weak, new_iterations, new_rbf, new_range, new_width)) {
        report_diagnostic("VClassifyLogBoostRBFProj::update_fom_opt_parameters -- the tuned values are out of range\n");
        return false;
    }
    phi = new_phi;
    alpha = new_alpha;
    n_weak = new_weak;
    max_opt_iterations = new_iterations;
    n_rbf = new_rbf;
    rbf_range = new_range;
    rbf_width = new_width;
    compute_rbf_centres();
    return true;
}

// Sets the tuning grid: five values each for phi and alpha and one for each other parameter, so a
// full product has 5 x 5 = 25 combinations. The single values replace the member defaults during
// tuning, for example 100 stages instead of 30 and 7 RBFs instead of 9.
bool VClassifyLogBoostRBFProj::init_opt_parameters()
{
    // Grows the list only when it is too short, so entries beyond the seventh are kept.
    if (opt_parameters.size() < 7)
        opt_parameters.resize(7);
    const double factors[] = {0.00001, 0.001, 0.01, 0.1, 1.0};
    opt_parameters[0].SetPossibleValues("regularisation_value_phi", VArray(factors, 5));
    opt_parameters[1].SetPossibleValues("regularisation_value_alpha", VArray(factors, 5));
    const double stages = 100.0;
    opt_parameters[2].SetPossibleValues("n_weak_classifiers", VArray(&stages, 1));
    const double iterations = 300.0;
    opt_parameters[3].SetPossibleValues("max_opt_iterations", VArray(&iterations, 1));
    const double rbfs = 7.0;
    opt_parameters[4].SetPossibleValues("n_rbf", VArray(&rbfs, 1));
    const double range = 3.0;
    opt_parameters[5].SetPossibleValues("rbf_range", VArray(&range, 1));
    const double width = 0.8;
    opt_parameters[6].SetPossibleValues("rbf_width", VArray(&width, 1));
    return true;
}

// The keys written here must stay in step with read_config_from_xml. The stage count is stored as
// "n_weak_classifier", while write_params_to_xml uses "weak_classifiers" for the stages actually
// held.
VXmlNode VClassifyLogBoostRBFProj::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    node.add_property("regularization_factor_phi", phi);
    node.add_property("regularization_factor_alpha", alpha);
    node.add_property("max_opt_iterations", max_opt_iterations);
    node.add_property("n_weak_classifier", n_weak);
    node.add_property("n_rbf", n_rbf);
    node.add_property("rbf_range", rbf_range);
    node.add_property("rbf_width", rbf_width);
    node.add_property("display_opt_every_n", display_opt_every_n);
    return node;
}

bool VClassifyLogBoostRBFProj::read_config_from_xml(const VXmlNode& node)
{
    if (node.is_null()) {
        report_diagnostic("VClassifyLogBoostRBFProj::read_config_from_xml -- there is no configuration element\n");
        return false;
    }
    // Starting from the members is what makes an absent key keep its present value.
    double new_phi = phi;
    double new_alpha = alpha;
    unsigned int new_weak = n_weak;
    int new_iterations = max_opt_iterations;
    unsigned int new_rbf = n_rbf;
    double new_range = rbf_range;
    double new_width = rbf_width;
    int new_display = display_opt_every_n;
    // Both spellings of the penalty keys: the written one and the older one.
    node.inq_prop_val("regularization_factor_phi", new_phi);
    // Read after the other spelling, so this one wins when a node carries both.
    node.inq_prop_val("regularisation_factor_phi", new_phi);
    node.inq_prop_val("regularization_factor_alpha", new_alpha);
    node.inq_prop_val("regularisation_factor_alpha", new_alpha);
    node.inq_prop_val("max_opt_iterations", new_iterations);
    node.inq_prop_val("n_weak_classifier", new_weak);
    node.inq_prop_val("n_rbf", new_rbf);
    node.inq_prop_val("rbf_range", new_range);
    node.inq_prop_val("rbf_width", new_width);
    node.inq_prop_val("display_opt_every_n", new_display);
    // display_opt_every_n is not part of this test; any integer is taken over.
    if (!is_valid_config(new_phi, new_alpha, new_weak, new_iterations, new_rbf, new_range, new_width)) {
        report_diagnostic("VClassifyLogBoostRBFProj::read_config_from_xml -- the penalties must be finite and not "
                          "negative, at most %u stages, the iteration limit -1 or more, n_rbf 2 to %u, rbf_range and "
                          "rbf_width finite and above 0\n",
                          max_stages, VBoostBasis::max_rbf);
        return false;
    }
    phi = new_phi;
    alpha = new_alpha;
    n_weak = new_weak;
    max_opt_iterations = new_iterations;
    n_rbf = new_rbf;
    rbf_range = new_range;
    rbf_width = new_width;
    display_opt_every_n = new_display;
    compute_rbf_centres();
    return true;
}

// Splits the model in two: the node carries the counts and the file name, the side file the
// numbers. The counts are repeated in the node so that DeserialiseParams can detect a side file
// that belongs to another model.
VXmlNode VClassifyLogBoostRBFProj::write_params_to_xml(const VString& xml_file_name) const
{
    if (!trained || no_dimensions == 0)
        return VXmlNode();
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_params");
    const VString src = side_file_name(xml_file_name, ".bin");
    node.add_property("dimensions", no_dimensions);
    node.add_property("weak_classifiers", no_stages);
    node.add_property("src", src);
    VFile file(src, VFile::binary_write);
    const int d = static_cast<int>(no_dimensions);
    // The order must match the reads in load. With d = 2, K = 3 and R = 7 the file takes 12 bytes
    // for the counts and 8 x (1 + 21 + 9 + 2 + 2) = 280 for the values, 292 in all. The && chain
    // stops at the first failed write.
    const bool written = file.write(d) && file.write(static_cast<int>(no_stages)) &&
                         file.write(static_cast<int>(n_rbf)) && file.write(bias) &&
                         file.write(rbf_weights.data(), 8, static_cast<int>(rbf_weights.size())) &&
                         file.write(projections.data(), 8, static_cast<int>(projections.size())) &&
                         file.write(scales.data(), 8, d) && file.write(means.data(), 8, d);
    if (!written)
        report_diagnostic("VClassifyLogBoostRBFProj::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

// Loads into a copy first, because the counts in the node can only be compared once the file has
// been read, and by then load has already replaced the model it was called on.
bool VClassifyLogBoostRBFProj::DeserialiseParams(const VXmlNode& node)
{
    unsigned int declared_dimensions = 0;
    unsigned int declared_stages = 0;
    const bool has_dimensions = node.inq_prop_val("dimensions", declared_dimensions);
    const bool has_stages = node.inq_prop_val("weak_classifiers", declared_stages);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_diagnostic("VClassifyLogBoostRBFProj::DeserialiseParams - Cannot read binary filename\n");
        return false;
    }
    VClassifyLogBoostRBFProj probe(*this);
    if (!probe.load(src))
        return false;
    // A count missing from the node is not compared, so its local 0 never causes a refusal.
    if ((has_dimensions && declared_dimensions != probe.no_dimensions) ||
        (has_stages && declared_stages != probe.no_stages)) {
        report_diagnostic("VClassifyLogBoostRBFProj::DeserialiseParams -- %s holds %u dimensions and %u stages, not %u "
                          "and %u\n",
                          src.c_str(), probe.no_dimensions, probe.no_stages, declared_dimensions, declared_stages);
        return false;
    }
    // The probe started as a copy of this classifier and read the whole file: take it as it is
    // rather than reading the file a second time.
    *this = probe;
    return true;
}

// Works in three steps: check the header against the file length, read and check the values into
// locals, then move them into the members. Nothing before the last step touches the model.
bool VClassifyLogBoostRBFProj::load(const VString& file_name)
{
    if (!file_exists(file_name)) {
        report_diagnostic("VClassifyLogBoostRBFProj::load -- file does not exist: %s\n", file_name.c_str());
        return false;
    }
    VFile file;
    try {
        file.open(file_name, VFile::binary_read);
    } catch (const VException&) {
        report_diagnostic("VClassifyLogBoostRBFProj::load -- could not open file: %s\n", file_name.c_str());
        return false;
    }
    int d = 0;
    int k = 0;
    int r = 0;
    bool ok = file.read(d) && file.read(k) && file.read(r) && d >= 0 && k >= 0 && r >= 0 &&
              static_cast<unsigned int>(r) >= VBoostBasis::min_rbf && static_cast<unsigned int>(r) <= VBoostBasis::max_rbf;
    // 64-bit products are needed because two large 32-bit counts would overflow an int before they
    // could be compared with the file size.
    const std::int64_t stage_values = static_cast<std::int64_t>(k) * r;
    const std::int64_t projection_values = static_cast<std::int64_t>(k) * (static_cast<std::int64_t>(d) + 1);
    // Each array is read in one call of at most INT_MAX values.
    ok = ok && stage_values <= INT_MAX && projection_values <= INT_MAX &&
         file.inq_bytes_left() == 8 * (1 + stage_values + projection_values + 2 * static_cast<std::int64_t>(d));
    double new_bias = 0.0;
    std::vector<double> new_weights;
    std::vector<double> new_projections;
    std::vector<double> new_scales;
    std::vector<double> new_means;
    if (ok) {
        new_weights.resize(static_cast<std::size_t>(stage_values));
        new_projections.resize(static_cast<std::size_t>(projection_values));
        new_scales.resize(static_cast<std::size_t>(d));
        new_means.resize(static_cast<std::size_t>(d));
        ok = file.read(new_bias) && file.read(new_weights.data(), 8, static_cast<int>(stage_values)) &&
             file.read(new_projections.data(), 8, static_cast<int>(projection_values)) &&
             file.read(new_scales.data(), 8, d) && file.read(new_means.data(), 8, d) && std::isfinite(new_bias) &&
             all_finite(new_weights) && all_finite(new_projections) && all_finite(new_scales) && all_finite(new_means);
    }
    // Combines the file's RBF count with the range and width already configured, since the file
    // holds neither. The configuration therefore has to be read before the parameters for the
    // basis to match the trained one.
    if (!ok || !VBoostBasis::is_valid_rbf_bank(static_cast<unsigned int>(r), rbf_range, rbf_width)) {
        report_diagnostic("VClassifyLogBoostRBFProj::load -- unknown problem in reading file: %s\n", file_name.c_str());
        return false;
    }
    no_dimensions = static_cast<uint32_t>(d);
    no_stages = static_cast<uint32_t>(k);
    // The configured stage count follows the file, so training this object again fits as many
    // stages as were loaded.
    n_weak = no_stages;
    // Must change together with rbf_weights, because n_rbf is the stride used to find a stage's
    // weights.
    n_rbf = static_cast<uint32_t>(r);
    bias = new_bias;
    rbf_weights = std::move(new_weights);
    projections = std::move(new_projections);
    scales = std::move(new_scales);
    means = std::move(new_means);
    compute_rbf_centres();
    trained = true;
    return true;
}

// Gives the contribution of the stage being fitted, without bias or earlier stages. The
// coordinates must already be converted as in VBoostSampleSet, unlike the raw values
// compute_activation takes.
double VClassifyLogBoostRBFProj::stage_output(const double* coordinates) const
{
    // The current stage with the current parameter values.
    const int d = static_cast<int>(no_dimensions);
    const int R = static_cast<int>(n_rbf);
    // Weights take R values per stage and projections d + 1, the first being the offset. With R =
    // 7 and d = 4, stage 2 starts at weight 14 and projection value 10.
    const double* A = rbf_weights.data() + static_cast<std::size_t>(stage) * R;
    const double* P = projections.data() + static_cast<std::size_t>(stage) * (d + 1);
    double z = P[0];
    for (int j = 0; j < d; ++j)
        z += coordinates[j] * P[j + 1];
    double sum = 0.0;
    for (int r = 0; r < R; ++r)
        sum += A[r] * inq_rbf_value(r, z);
    return sum;
}

// Recomputes for a raw sample what training accumulates in cached, so the stage formula here has
// to stay equal to stage_output. x must point to no_dimensions values; the length cannot be
// checked here.
double VClassifyLogBoostRBFProj::compute_activation(const double* x) const
{
    if (!x) {
        report_diagnostic("VClassifyLogBoostRBFProj::compute_activation - data pointer is not set\n");
        return 0.0;
    }
    const int d = static_cast<int>(no_dimensions);
    const int R = static_cast<int>(n_rbf);
    std::vector<double> coordinates(static_cast<std::size_t>(d));
    for (int j = 0; j < d; ++j)
        coordinates[static_cast<std::size_t>(j)] = VBoostSampleSet::coordinate(
            x[j], means[static_cast<std::size_t>(j)], scales[static_cast<std::size_t>(j)], VBoostSampleSet::Scaling::divide);
    double a = bias;
    for (uint32_t k = 0; k < no_stages; ++k) {
        const double* A = rbf_weights.data() + static_cast<std::size_t>(k) * R;
        const double* P = projections.data() + static_cast<std::size_t>(k) * (d + 1);
        double z = P[0];
        for (int j = 0; j < d; ++j)
            z += coordinates[static_cast<std::size_t>(j)] * P[j + 1];
        for (int r = 0; r < R; ++r)
            a += A[r] * inq_rbf_value(r, z);
    }
    return a;
}

// Scores a stage from arrays passed in, so its weights need not be stored in the model. The
// caller's cached value must exclude the bias, which is added here.
double VClassifyLogBoostRBFProj::apply_classifier_from_params(const double* stage_weights,
                                                              const double* stage_projection,
                                                              const double* coordinates,
                                                              double cached) const
{
    if (!coordinates) {
        report_diagnostic("VClassifyLogBoostRBFProj::apply_classifier_from_params - data pointer is not set\n");
        return 0.0;
    }
    const int d = static_cast<int>(no_dimensions);
    double z = stage_projection[0];
    for (int j = 0; j < d; ++j)
        z += coordinates[j] * stage_projection[j + 1];
    double a = cached + bias;
    for (uint32_t r = 0; r < n_rbf; ++r)
        a += stage_weights[r] * inq_rbf_value(static_cast<int>(r), z);
    return VBoostBasis::logistic(a);
}

// Checks in the order untrained, empty, wrong shape, since an empty sample has an answer of its
// own and must not reach the shape test.
VArray VClassifyLogBoostRBFProj::classify_one(const VArray& sample)
{
    if (!trained) {
        report_diagnostic("VClassifyLogBoostRBFProj::classify_one -- the classifier is not trained\n");
        return VArray();
    }
    VArray result(2, 1);
    if (sample.is_empty()) {
        // Called only for its report about the missing data; the returned 0 is dropped, and 0.5 is
        // the logistic value of that activation.
        compute_activation(nullptr);
        result(0) = 0.5;
        result(1) = 0.5;
        return result;
    }
    // A model with zero dimensions skips the shape test, because its projections consist of
    // offsets and read nothing from the sample.
    if (no_dimensions > 0 && (!sample.is_col_vector() || sample.inq_no_rows() != static_cast<int>(no_dimensions))) {
        report_diagnostic("VClassifyLogBoostRBFProj::classify_one -- the sample must be a column of %u values\n",
                          no_dimensions);
        return VArray();
    }
    const double p = VBoostBasis::logistic(compute_activation(sample.inq_data_ptr()));
    result(0) = 1.0 - p;
    result(1) = p;
    return result;
}

std::shared_ptr<VClassifyBase> VClassifyLogBoostRBFProj::clone() const
{
    return std::make_shared<VClassifyLogBoostRBFProj>(*this);
}

bool VClassifyLogBoostRBFProj::inq_config_value(int index, double& value) const
{
    switch (index) {
    case 0: value = phi; break;
    case 1: value = alpha; break;
    case 2: value = n_weak; break;
    case 3: value = max_opt_iterations; break;
    case 4: value = n_rbf; break;
    case 5: value = rbf_range; break;
    case 6: value = rbf_width; break;
    default: value = 1.0; break;
    }
    return true;
}

// Applies one value to a full set of candidates and validates them together. An index outside 0 to
// 6 succeeds without effect, matching the getter, which answers 1 for it.
bool VClassifyLogBoostRBFProj::set_config_value(int index, double value)
{
    if (index < 0 || index > 6)
        return true;
    double new_phi = phi;
    double new_alpha = alpha;
    double new_weak = n_weak;
    double new_iterations = max_opt_iterations;
    double new_rbf = n_rbf;
    double new_range = rbf_range;
    double new_width = rbf_width;
    // Same order as the cases of inq_config_value. The three counts are truncated toward zero, so
    // 7.9 for n_rbf becomes 7 and -1.5 for the iteration limit becomes -1.
    double* targets[] = {&new_phi, &new_alpha, &new_weak, &new_iterations, &new_rbf, &new_range, &new_width};
    *targets[index] = index == 2 || index == 3 || index == 4 ? std::trunc(value) : value;
    // The range tests run on doubles before the casts below, because converting a NaN or an
    // out-of-range double to an integer is undefined in C++.
    const bool counts_fit = std::isfinite(value) && new_weak >= 0.0 && new_weak <= max_stages && new_iterations >= -1.0 &&
                            new_iterations <= 2147483647.0 && new_rbf >= 0.0 && new_rbf <= VBoostBasis::max_rbf;
    if (!counts_fit || !is_valid_config(new_phi, new_alpha, static_cast<unsigned int>(new_weak),
                                        static_cast<int>(new_iterations), static_cast<unsigned int>(new_rbf),
                                        new_range, new_width)) {
        report_diagnostic("VClassifyLogBoostRBFProj::set_config_value -- value %d is out of range\n", index);
        return false;
    }
    phi = new_phi;
    alpha = new_alpha;
    n_weak = static_cast<uint32_t>(new_weak);
    max_opt_iterations = static_cast<int>(new_iterations);
    n_rbf = static_cast<uint32_t>(new_rbf);
    rbf_range = new_range;
    rbf_width = new_width;
    compute_rbf_centres();
    return true;
}

// Validates everything before the first member is written, so a refused call leaves an earlier
// model usable. Must succeed before start_stage, which writes into the arrays sized here.
bool VClassifyLogBoostRBFProj::prepare_training(const VArray& data,
                                                const VArray& labels,
                                                const VArray* eval_data,
                                                const VArray* eval_labels,
                                                int no_classes)
{
    if (no_classes != 2) {
        report_diagnostic("VClassifyLogBoostRBFProj::train_classifier - can only train with two classes - use one "
                          "against all version for more classes\n");
        return false;
    }
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    const bool has_eval = eval_data && !eval_data->is_empty();
    bool ok = data.is_2d() && !data.is_empty() && labels.is_vector() && labels.inq_no_elements() == n &&
              data.inq_is_finite() && labels.inq_is_finite();
    // The evaluation labels are tested for null before they are used, and the evaluation set must
    // have as many rows as the training data because it shares its means and scales.
    if (ok && has_eval)
        ok = eval_data->is_2d() && eval_data->inq_no_rows() == d && eval_labels && eval_labels->is_vector() &&
             eval_labels->inq_no_elements() == eval_data->inq_no_cols() && eval_data->inq_is_finite() &&
             eval_labels->inq_is_finite();
    if (!ok) {
        report_diagnostic("VClassifyLogBoostRBFProj::train_classifier -- the data must be a finite d x n matrix with n "
                          "finite labels, and an evaluation set d x m with m labels\n");
        return false;
    }
    // Worked out in double so that the product cannot wrap. With 100 stages and 7 RBFs, 999992
    // dimensions give exactly 1e8 values and still pass; one more is refused.
    if (static_cast<double>(n_weak) * (n_rbf + d + 1.0) > max_model_values) {
        report_diagnostic("VClassifyLogBoostRBFProj::train_classifier -- %u stages of %u RBFs over %d dimensions are "
                          "too many\n",
                          n_weak, n_rbf, d);
        return false;
    }
    std::vector<double> sigmas;
    VBoostBasis::row_statistics(data, means, sigmas);
    scales.resize(static_cast<std::size_t>(d));
    for (int j = 0; j < d; ++j) {
        const double sigma = sigmas[static_cast<std::size_t>(j)];
        // A constant dimension has sigma 0; the factor 1 avoids an infinite scale.
        scales[static_cast<std::size_t>(j)] = sigma > 0.0 ? 1.0 / sigma : 1.0;
    }
    // Any positive label becomes 1 and the rest 0, so labels of -1 and 1 work as well as 0 and 1.
    // The exact values matter, as set_cost compares targets with 1.0.
    const auto binary = [](const VArray& values) {
        VArray y(1, values.inq_no_elements());
        for (int i = 0; i < y.inq_no_elements(); ++i)
            y(i) = values(i) > 0.0 ? 1.0 : 0.0;
        return y;
    };
    training.assign(data, binary(labels), means, scales, VBoostSampleSet::Scaling::divide);
    if (has_eval)
        evaluation.assign(*eval_data, binary(*eval_labels), means, scales, VBoostSampleSet::Scaling::divide);
    else
        evaluation.clear();
    no_dimensions = static_cast<uint32_t>(d);
    no_stages = n_weak;
    compute_rbf_centres();
    // Sized for all stages at once, since start_stage hands out pointers into both arrays and a
    // later resize would invalidate them. Zero weights also mean that stages not yet fitted add
    // nothing to compute_activation.
    rbf_weights.assign(static_cast<std::size_t>(n_weak) * n_rbf, 0.0);
    projections.assign(static_cast<std::size_t>(n_weak) * (d + 1), 0.0);
    bias = 0.0;
    stage = 0;
    // Stays false until the last stage is done, so classify_one and write_params_to_xml refuse a
    // half-fitted model.
    trained = false;
    return true;
}

// k must be below the n_weak seen by prepare_training. The three registrations (bias, weights,
// projection) fix the indices 0, 1 and 2 that compute_gradient uses.
void VClassifyLogBoostRBFProj::start_stage(int k)
{
    const int d = static_cast<int>(no_dimensions);
    const int R = static_cast<int>(n_rbf);
    stage = k;
    set_options(max_opt_iterations, display_opt_every_n);
    // The bias is drawn and fitted afresh in each stage, not accumulated; the one from the last
    // stage ends up in the model.
    bias = 0.25 * random_normal();
    add_parameter(bias, 0.0);
    double* A = rbf_weights.data() + static_cast<std::size_t>(k) * R;
    // The weights must not all start at zero: each projection gradient term carries a factor A[r],
    // so the data would then give the projection no direction at first.
    for (int r = 0; r < R; ++r)
        A[r] = 0.25 * random_normal();
    add_parameter(A, R, 0.0);
    double* P = projections.data() + static_cast<std::size_t>(k) * (d + 1);
    for (int j = 0; j <= d; ++j)
        P[j] = 0.005 * random_normal();
    add_parameter(P, d + 1, 0.0);
}

// Sums the logistic loss instead of averaging it, so the same phi and alpha weigh less as the set
// grows. The penalty is part of the value for the evaluation set too.
double VClassifyLogBoostRBFProj::set_cost(const VBoostSampleSet& set) const
{
    double loss = 0.0;
    for (int i = 0; i < set.n; ++i) {
        double p = VBoostBasis::logistic(set.cached[static_cast<std::size_t>(i)] + bias + stage_output(set.inq_sample(i)));
        // A saturated probability would give log(0). Moving it about 1e-14 inside the range caps a
        // sample's loss near 32.2, from -ln(1e-14).
        if (p == 1.0)
            p = 0.99999999999999;
        else if (p == 0.0)
            p = 1e-14;
        loss -= std::log(set.targets[static_cast<std::size_t>(i)] == 1.0 ? p : 1.0 - p);
    }
    const int d = static_cast<int>(no_dimensions);
    const int R = static_cast<int>(n_rbf);
    const double* A = rbf_weights.data() + static_cast<std::size_t>(stage) * R;
    const double* P = projections.data() + static_cast<std::size_t>(stage) * (d + 1);
    double projection_penalty = 0.0;
    // Starts at 1 because the offset P[0] is not penalised; the bias is not either. stage_gradient
    // has to make the same exceptions.
    for (int j = 1; j <= d; ++j)
        projection_penalty += P[j] * P[j];
    double weight_penalty = 0.0;
    for (int r = 0; r < R; ++r)
        weight_penalty += A[r] * A[r];
    return loss + alpha * projection_penalty + phi * weight_penalty;
}

double VClassifyLogBoostRBFProj::inq_cost()
{
    return set_cost(training);
}

double VClassifyLogBoostRBFProj::inq_eval_cost() const
{
    return set_cost(evaluation);
}

// Differentiates set_cost over the training set by the chain rule. Threads add into private slots
// that are merged afterwards, so no locking is needed; the summation order, and with it the last
// digits, can vary with the thread count.
void VClassifyLogBoostRBFProj::stage_gradient(double& d_bias,
                                              std::vector<double>& d_weights,
                                              std::vector<double>& d_projection) const
{
    const int d = static_cast<int>(no_dimensions);
    const int R = static_cast<int>(n_rbf);
    const int n = training.n;
    const double* A = rbf_weights.data() + static_cast<std::size_t>(stage) * R;
    const double* P = projections.data() + static_cast<std::size_t>(stage) * (d + 1);
    // Carries the minus sign of the Gaussian's derivative: a width of 0.5 gives -4.
    const double inverse_width = -1.0 / (rbf_width * rbf_width);
    // One accumulator pair (and RBF scratch row) per possible thread; the loop
    // never runs on more threads than there are pairs.
    const int slots = std::max(1, inq_max_threads());
    std::vector<double> weight_slots(static_cast<std::size_t>(slots) * R, 0.0);
    std::vector<double> projection_slots(static_cast<std::size_t>(slots) * (d + 1), 0.0);
    std::vector<double> rho_slots(static_cast<std::size_t>(slots) * R, 0.0);
    double bias_sum = 0.0;
#pragma omp parallel for schedule(static) num_threads(slots) reduction(+ : bias_sum) if (n >= parallel_threshold)
    for (int i = 0; i < n; ++i) {
        // When the loop runs on one thread this is 0 and only the first slot is filled. The rho
        // row needs no clearing between samples, as each sample overwrites it.
        const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
        double* gA = weight_slots.data() + t * R;
        double* gP = projection_slots.data() + t * (d + 1);
        double* rho = rho_slots.data() + t * R;
        const double* x = training.inq_sample(i);
        double z = P[0];
        for (int j = 0; j < d; ++j)
            z += x[j] * P[j + 1];
        double a = training.cached[static_cast<std::size_t>(i)] + bias;
        for (int r = 0; r < R; ++r) {
            rho[r] = inq_rbf_value(r, z);
            a += A[r] * rho[r];
        }
        const double g = std::clamp(VBoostBasis::logistic(a), 1e-15, 0.999999999999999);
        // Derivative of the logistic loss with respect to the activation: a predicted 0.8 for
        // target 1 gives -0.2, which pushes the activation up on a descent step.
        const double e = g - training.targets[static_cast<std::size_t>(i)];
        bias_sum += e;
        for (int r = 0; r < R; ++r) {
            gA[r] += rho[r] * e;
            // Effect of this RBF on the loss through z. With width 0.5, z - c = 0.5, A = 1 and e =
            // -0.2, rho is about 0.607 and the term is 0.607 x -0.2 x 0.5 x -4, about 0.243. The
            // offset takes it as it is, each direction value times its coordinate.
            const double t_r = rho[r] * e * A[r] * (z - centres[static_cast<std::size_t>(r)]) * inverse_width;
            gP[0] += t_r;
            for (int j = 0; j < d; ++j)
                gP[j + 1] += x[j] * t_r;
        }
    }
    d_bias = bias_sum;
    d_weights.assign(static_cast<std::size_t>(R), 0.0);
    d_projection.assign(static_cast<std::size_t>(d + 1), 0.0);
    // Slots of threads that did no work are still zero, so summing all of them is harmless.
    for (int t = 0; t < slots; ++t) {
        for (int r = 0; r < R; ++r)
            d_weights[static_cast<std::size_t>(r)] += weight_slots[static_cast<std::size_t>(t) * R + r];
        for (int j = 0; j <= d; ++j)
            d_projection[static_cast<std::size_t>(j)] += projection_slots[static_cast<std::size_t>(t) * (d + 1) + j];
    }
    // The penalty terms are added once after the merge; inside the sample loop they would be
    // counted n times.
    for (int j = 1; j <= d; ++j)
        d_projection[static_cast<std::size_t>(j)] += 2.0 * alpha * P[j];
    for (int r = 0; r < R; ++r)
        d_weights[static_cast<std::size_t>(r)] += 2.0 * phi * A[r];
}

// The indices follow the order of the add_parameter calls in start_stage.
void VClassifyLogBoostRBFProj::compute_gradient()
{
    double d_bias = 0.0;
    std::vector<double> d_weights;
    std::vector<double> d_projection;
    stage_gradient(d_bias, d_weights, d_projection);
    set_opt_param_gradient(0, d_bias);
    set_opt_param_gradient(1, d_weights.data());
    set_opt_param_gradient(2, d_projection.data());
}

// Scores include the earlier stages through cached, so the figures describe the whole model up to
// this stage. The set must not be empty; finish_stage checks that for the evaluation set.
void VClassifyLogBoostRBFProj::stage_figures(const VBoostSampleSet& set, double figures[3]) const
{
    const int d = static_cast<int>(no_dimensions);
    const int R = static_cast<int>(n_rbf);
    const double* A = rbf_weights.data() + static_cast<std::size_t>(stage) * R;
    const double* P = projections.data() + static_cast<std::size_t>(stage) * (d + 1);
    std::vector<double> scores(static_cast<std::size_t>(set.n));
    for (int i = 0; i < set.n; ++i)
        scores[static_cast<std::size_t>(i)] =
            apply_classifier_from_params(A, P, set.inq_sample(i), set.cached[static_cast<std::size_t>(i)]);
    const VArray score_row = as_row(scores);
    const VArray label_row = as_row(set.targets);
    figures[0] = VRoc::compute_percent_correct(score_row, label_row, 0.5);
    figures[1] = VRoc::compute_equal_error_percent(score_row, label_row);
    figures[2] = VRoc::compute_best_error_percent(score_row, label_row);
}

// Call once per stage after its fit. A second call for the same k would add the stage to the
// cached activations twice.
void VClassifyLogBoostRBFProj::finish_stage(int k)
{
    stage = k;
    // Cost and figures are taken before the cache update below, since they add the current stage
    // on top of cached and would otherwise count it twice.
    const double loss = inq_cost();
    double train_figures[3];
    stage_figures(training, train_figures);
    if (evaluation.n > 0) {
        double eval_figures[3];
        stage_figures(evaluation, eval_figures);
        report_message("Iter %d, Train: L = %2.2f, PC = %2.2f/%2.2f/%2.2f, PC = %2.2f/%2.2f/%2.2f\n", k, loss,
                       train_figures[0], train_figures[1], train_figures[2], eval_figures[0], eval_figures[1],
                       eval_figures[2]);
    } else {
        report_message("Fitted function %d, train log like = %f, train percent correct = %4.4f\n", k, loss,
                       train_figures[0]);
    }
    // Only the stage output is frozen, not the bias, because the next stage fits its own. With an
    // empty evaluation set the inner loop does nothing.
    for (VBoostSampleSet* set : {&training, &evaluation})
        for (int i = 0; i < set->n; ++i)
            set->cached[static_cast<std::size_t>(i)] += stage_output(set->inq_sample(i));
}

bool VClassifyLogBoostRBFProj::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    // The empty arrays count as no evaluation set in prepare_training, so only training figures
    // are reported.
    return train_classifier(data, labels, VArray(), VArray(), no_classes);
}

bool VClassifyLogBoostRBFProj::train_classifier(const VArray& data,
                                                const VArray& labels,
                                                const VArray& eval_data,
                                                const VArray& eval_labels,
                                                int no_classes)
{
    if (!prepare_training(data, labels, &eval_data, &eval_labels, no_classes))
        return false;
    // Stages go in rising order because each one is fitted to what the cached sum of its
    // predecessors leaves unexplained. With n_weak 0 the loop is skipped and the model stays at
    // bias 0, which gives p = 0.5 for every sample.
    for (uint32_t k = 0; k < n_weak; ++k) {
        start_stage(static_cast<int>(k));
        optimise();
        finish_stage(static_cast<int>(k));
    }
    // The registered parameters and both sample sets serve the fit alone; dropping them keeps
    // later copies made by clone small.
    clear_parameters();
    training.clear();
    evaluation.clear();
    trained = true;
    return true;
}

} // namespace OrvixVisionLib
