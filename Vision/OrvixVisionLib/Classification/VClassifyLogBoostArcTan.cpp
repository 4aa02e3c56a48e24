/*
 * Trains and applies a two-class boosted classifier and moves its settings and fitted model to and
 * from XML plus a binary side file. Training checks and standardises the samples, then for each
 * stage draws start values, runs the inherited optimiser on the cost and gradient defined here,
 * and adds the fitted stage to a running activation kept per sample. The stage being fitted lives
 * directly in the model arrays, so preparing, starting, optimising and finishing must happen in
 * that order. Classification repeats the same standardisation, sums all stages with the final bias
 * and passes the result through the logistic function. Settings and loaded models are checked as a
 * whole before they replace the current ones.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"

#include "Utility/Core/ZCRand.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VBoostBasis.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace OrvixVisionLib {

// The numbers are written and read as raw memory, so a big-endian build would produce and expect
// different bytes; it is stopped here at compile time.
static_assert(std::endian::native == std::endian::little, "classifier side files are little-endian");

namespace {

// The stage limit also keeps stage numbers within int. The second limit bounds the stage weights
// and projections together in prepare_training, which keeps their counts within the int that the
// file calls take.
constexpr unsigned int max_stages = 1000000;
constexpr double max_model_values = 1e8;

// An empty vector counts as finite, so a model without stages passes.
bool all_finite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Shared by tuning, XML and indexed setting, so that all three accept the same ranges. The
// isfinite tests also reject NaN and infinity for the penalties.
bool is_valid_config(double phi, double alpha, unsigned int n_weak, int iterations)
{
    return std::isfinite(phi) && phi >= 0.0 && std::isfinite(alpha) && alpha >= 0.0 && n_weak <= max_stages &&
           iterations >= -1;
}

// A start value from the 15-bit generator: (u mod 255) scale / 255 + offset.
double start_value(double scale, double offset)
{
    // The remainder runs from 0 to 254, so the upper end is not reached: scale 1 and offset -0.5
    // give -0.5 to about 0.496.
    return (ZCRand::thread_generator().next() % 255) * scale / 255.0 + offset;
}

} // namespace

VClassifyLogBoostArcTan::VClassifyLogBoostArcTan(const VClassifyLogBoostArcTan& other) = default;

VClassifyLogBoostArcTan::~VClassifyLogBoostArcTan() = default;

// Reads the tuned values by position, in the order init_opt_parameters sets up. They go into
// locals first, so that one bad value leaves all four settings as they were.
bool VClassifyLogBoostArcTan::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 4)
        return false;
    double new_phi = phi;
    double new_alpha = alpha;
    int new_iterations = max_opt_iterations;
    unsigned int new_weak = n_weak;
    opt_parameters[0].GetValue(new_phi);
    opt_parameters[1].GetValue(new_alpha);
    opt_parameters[2].GetValue(new_iterations);
    opt_parameters[3].GetValue(new_weak);
    if (!is_valid_config(new_phi, new_alpha, new_weak, new_iterations)) {
        report_diagnostic("VClassifyLogBoostArcTan::update_fom_opt_parameters -- the tuned values are out of range\n");
        return false;
    }
    phi = new_phi;
    alpha = new_alpha;
    max_opt_iterations = new_iterations;
    n_weak = new_weak;
    return true;
}

bool VClassifyLogBoostArcTan::init_opt_parameters()
{
    // The list only grows here; entries beyond the fourth are left alone.
    if (opt_parameters.size() < 4)
        opt_parameters.resize(4);
    const double factors[] = {0.0001, 0.0001, 0.001, 0.01, 0.1};
    opt_parameters[0].SetPossibleValues("regularisation_value_phi", VArray(factors, 5));
    opt_parameters[1].SetPossibleValues("regularisation_value_alpha", VArray(factors, 5));
    opt_parameters[2].SetRange("maxOptIterations", 300, 300, 1);
    opt_parameters[3].SetRange("no_weak_classifiers", 10, 10, 1);
    return true;
}

// The property names must stay the same as those in read_config_from_xml, or a saved setting would
// be taken as absent when it is read back.
VXmlNode VClassifyLogBoostArcTan::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    node.add_property("regularization_factor_phi", phi);
    node.add_property("regularization_factor_alpha", alpha);
    node.add_property("max_opt_iterations", max_opt_iterations);
    node.add_property("no_weak_classifiers", n_weak);
    node.add_property("display_opt_every_n", display_opt_every_n);
    return node;
}

bool VClassifyLogBoostArcTan::read_config_from_xml(const VXmlNode& node)
{
    if (node.is_null()) {
        report_diagnostic("VClassifyLogBoostArcTan::read_config_from_xml -- there is no configuration element\n");
        return false;
    }
    // The locals start from the current settings, so the check below sees the combination that
    // would result, including values the node does not give.
    double new_phi = phi;
    double new_alpha = alpha;
    int new_iterations = max_opt_iterations;
    unsigned int new_weak = n_weak;
    int new_display = display_opt_every_n;
    node.inq_prop_val("regularization_factor_phi", new_phi);
    node.inq_prop_val("regularization_factor_alpha", new_alpha);
    node.inq_prop_val("max_opt_iterations", new_iterations);
    node.inq_prop_val("no_weak_classifiers", new_weak);
    node.inq_prop_val("display_opt_every_n", new_display);
    if (!is_valid_config(new_phi, new_alpha, new_weak, new_iterations)) {
        report_diagnostic("VClassifyLogBoostArcTan::read_config_from_xml -- the penalties must be finite and not "
                          "negative, at most %u stages and the iteration limit -1 or more\n",
                          max_stages);
        return false;
    }
    // All values passed together; from here on nothing can fail, so the settings never end up half
    // replaced. The display interval is taken without a range check.
    phi = new_phi;
    alpha = new_alpha;
    max_opt_iterations = new_iterations;
    n_weak = new_weak;
    display_opt_every_n = new_display;
    return true;
}

VXmlNode VClassifyLogBoostArcTan::write_params_to_xml(const VString& xml_file_name) const
{
    if (!trained)
        return VXmlNode();
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_params");
    const VString src = side_file_name(xml_file_name, ".bin");
    node.add_property("dimensions", VString::format("%u", no_dimensions));
    node.add_property("src", src);
    VFile file(src, VFile::binary_write);
    const int d = static_cast<int>(no_dimensions);
    // The order of these writes is the file layout that load depends on. The two counts come first
    // because load needs them to size the arrays, and the chain stops at the first write that
    // fails.
    const bool written = file.write(d) && file.write(static_cast<int>(no_stages)) && file.write(bias) &&
                         file.write(stage_weights.data(), 8, static_cast<int>(stage_weights.size())) &&
                         file.write(projections.data(), 8, static_cast<int>(projections.size())) &&
                         file.write(scales.data(), 8, d) && file.write(means.data(), 8, d);
    if (!written)
        report_diagnostic("VClassifyLogBoostArcTan::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

bool VClassifyLogBoostArcTan::read_params_from_xml(const VXmlNode& node)
{
    unsigned int declared = 0;
    const bool has_declared = node.inq_prop_val("dimensions", declared);
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_diagnostic("VClassifyLogBoostArcTan::read_params_from_xml - Cannot read binary filename\n");
        return false;
    }
    // A successful load replaces the model of the object it is called on. Loading into a separate
    // object lets the dimension check below still refuse the file without touching this one.
    VClassifyLogBoostArcTan probe;
    if (!probe.load(src))
        return false;
    if (has_declared && declared != probe.no_dimensions) {
        report_diagnostic("VClassifyLogBoostArcTan::read_params_from_xml -- %s holds %u dimensions, not %u\n",
                          src.c_str(), probe.no_dimensions, declared);
        return false;
    }
    // Only the fitted model is taken over; the penalties, stage setting and iteration limit of
    // this object stay, as the side file does not hold them.
    no_dimensions = probe.no_dimensions;
    no_stages = probe.no_stages;
    bias = probe.bias;
    stage_weights = std::move(probe.stage_weights);
    projections = std::move(probe.projections);
    scales = std::move(probe.scales);
    means = std::move(probe.means);
    trained = true;
    return true;
}

// Accepts a file only if its length matches its own header exactly, then reads into local arrays
// and moves them in once everything has been checked.
bool VClassifyLogBoostArcTan::load(const VString& file_name)
{
    VFile file(file_name, VFile::binary_read);
    int d = 0;
    int k = 0;
    bool ok = file.read(d) && file.read(k) && d >= 0 && k >= 0;
    // Widened to 64 bits before multiplying, so even the largest int counts cannot overflow. For d
    // = 2 and k = 3 this is 9 values, and 8 * (1 + 3 + 9 + 4) = 136 bytes must follow the two
    // counts.
    const std::int64_t projection_values = static_cast<std::int64_t>(k) * (static_cast<std::int64_t>(d) + 1);
    // Each array is read in one call of at most INT_MAX values.
    ok = ok && projection_values <= INT_MAX &&
         file.inq_bytes_left() ==
             8 * (1 + static_cast<std::int64_t>(k) + projection_values + 2 * static_cast<std::int64_t>(d));
    double new_bias = 0.0;
    std::vector<double> new_weights;
    std::vector<double> new_projections;
    std::vector<double> new_scales;
    std::vector<double> new_means;
    // Memory is reserved only after the length test, so a damaged header cannot request arrays
    // larger than the file itself.
    if (ok) {
        new_weights.resize(static_cast<std::size_t>(k));
        new_projections.resize(static_cast<std::size_t>(projection_values));
        new_scales.resize(static_cast<std::size_t>(d));
        new_means.resize(static_cast<std::size_t>(d));
        // The values are tested only after every read has succeeded. A single NaN in the model
        // would otherwise spread into the probabilities.
        ok = file.read(new_bias) && file.read(new_weights.data(), 8, k) &&
             file.read(new_projections.data(), 8, static_cast<int>(projection_values)) &&
             file.read(new_scales.data(), 8, d) && file.read(new_means.data(), 8, d) && std::isfinite(new_bias) &&
             all_finite(new_weights) && all_finite(new_projections) && all_finite(new_scales) && all_finite(new_means);
    }
    if (!ok) {
        report_diagnostic("VClassifyLogBoostArcTan::read_params_from_xml -- %s is not a complete side file\n",
                          file_name.c_str());
        return false;
    }
    no_dimensions = static_cast<uint32_t>(d);
    no_stages = static_cast<uint32_t>(k);
    bias = new_bias;
    stage_weights = std::move(new_weights);
    projections = std::move(new_projections);
    scales = std::move(new_scales);
    means = std::move(new_means);
    trained = true;
    return true;
}

// Expects coordinates that are already standardised, no_dimensions of them, and a projection with
// one value more.
double VClassifyLogBoostArcTan::compute_weak_classifier(const double* coordinates, const double* stage_projection) const
{
    if (!coordinates || !stage_projection) {
        report_diagnostic("VClassifyLogBoostArcTan::Compute Weak Classifier - input pointers are null\n");
        return 0.0;
    }
    // Element 0 is the offset, so the weight of coordinate j sits at j + 1. Offset 0.5, weights
    // 0.25 and 0.5 and coordinates 1 and -2 give h = 0.5 + 0.25 - 1 = -0.25 and a result of about
    // -0.245.
    double h = stage_projection[0];
    for (uint32_t j = 0; j < no_dimensions; ++j)
        h += coordinates[j] * stage_projection[j + 1];
    // The arc tangent stays within plus or minus pi / 2, so a stage can shift the activation by at
    // most about 1.571 times the size of its weight.
    return std::atan(h);
}

double VClassifyLogBoostArcTan::compute_activation(const double* x) const
{
    if (!x) {
        report_diagnostic("VClassifyLogBoostArcTan::compute_activation - data pointer is not set\n");
        return 0.0;
    }
    const int d = static_cast<int>(no_dimensions);
    // The sample is standardised once, with the training means and scales, because all stages work
    // on the same coordinates.
    std::vector<double> coordinates(static_cast<std::size_t>(d));
    for (int j = 0; j < d; ++j)
        coordinates[static_cast<std::size_t>(j)] =
            VBoostSampleSet::coordinate(x[j], means[static_cast<std::size_t>(j)], scales[static_cast<std::size_t>(j)],
                                        VBoostSampleSet::Scaling::multiply);
    // The bias enters once for the whole sum and not per stage. Without stages the activation is
    // the bias alone.
    double a = bias;
    for (uint32_t k = 0; k < no_stages; ++k)
        a += stage_weights[k] *
             compute_weak_classifier(coordinates.data(), projections.data() + static_cast<std::size_t>(k) * (d + 1));
    return a;
}

double VClassifyLogBoostArcTan::apply_classifier_from_params(double bias_in,
                                                             double stage_weight,
                                                             const double* stage_projection,
                                                             const double* coordinates,
                                                             double cached) const
{
    // The cached sum holds the earlier stages without any bias, so bias_in serves all stages
    // together. Weight 2, h = 1, bias -0.5 and cached 0.3 give 1.571 - 0.5 + 0.3 = 1.371 and a
    // probability of about 0.80.
    return VBoostBasis::logistic(stage_weight * compute_weak_classifier(coordinates, stage_projection) + bias_in + cached);
}

VArray VClassifyLogBoostArcTan::classify_one(const VArray& sample)
{
    if (sample.is_empty()) {
        report_diagnostic("VClassifyLogBoostArcTan::classify_one - data is empty\n");
        return VArray();
    }
    if (!trained) {
        report_diagnostic("VClassifyLogBoostArcTan::classify_one -- the classifier is not trained\n");
        return VArray();
    }
    // A model with zero dimensions reads no sample values, so any non-empty sample is accepted for
    // it.
    if (no_dimensions > 0 && (!sample.is_col_vector() || sample.inq_no_rows() != static_cast<int>(no_dimensions))) {
        report_diagnostic("VClassifyLogBoostArcTan::classify_one -- the sample must be a column of %u values\n",
                          no_dimensions);
        return VArray();
    }
    // An activation of 0 gives 0.5 for both classes; a positive one favours class 1.
    const double p = VBoostBasis::logistic(compute_activation(sample.inq_data_ptr()));
    VArray result(2, 1);
    result(0) = 1.0 - p;
    result(1) = p;
    return result;
}

std::shared_ptr<VClassifyBase> VClassifyLogBoostArcTan::clone() const
{
    return std::make_shared<VClassifyLogBoostArcTan>(*this);
}

// The index order must match the array in set_config_value. An unknown index also returns true, so
// the return value does not tell whether the index exists.
bool VClassifyLogBoostArcTan::inq_config_value(int index, double& value) const
{
    switch (index) {
    case 0: value = phi; break;
    case 1: value = alpha; break;
    case 2: value = n_weak; break;
    case 3: value = max_opt_iterations; break;
    default: value = 0.0; break;
    }
    return true;
}

bool VClassifyLogBoostArcTan::set_config_value(int index, double value)
{
    // An unknown index is accepted and ignored, in line with inq_config_value.
    if (index < 0 || index > 3)
        return true;
    // The new value is placed among the current ones so that the common check can judge the whole
    // set.
    double values[] = {phi, alpha, static_cast<double>(n_weak), static_cast<double>(max_opt_iterations)};
    // The two counts lose their fraction towards zero: 12.9 stages become 12, and an iteration
    // limit of -1.9 becomes -1 and is still accepted.
    values[index] = index >= 2 ? std::trunc(value) : value;
    // These bounds must be tested before the casts below, because converting a double that does
    // not fit the integer type is undefined. The || skips the casts when they fail.
    const bool counts_fit = std::isfinite(value) && values[2] >= 0.0 && values[2] <= max_stages && values[3] >= -1.0 &&
                            values[3] <= 2147483647.0;
    if (!counts_fit ||
        !is_valid_config(values[0], values[1], static_cast<unsigned int>(values[2]), static_cast<int>(values[3]))) {
        report_diagnostic("VClassifyLogBoostArcTan::set_config_value -- value %d is out of range\n", index);
        return false;
    }
    phi = values[0];
    alpha = values[1];
    n_weak = static_cast<uint32_t>(values[2]);
    max_opt_iterations = static_cast<int>(values[3]);
    return true;
}

// Checks everything before it changes any member, so a refused call leaves an earlier model
// usable. Once the checks pass, that model is gone and only a finished training makes the object
// usable again.
bool VClassifyLogBoostArcTan::prepare_training(const VArray& data,
                                               const VArray& labels,
                                               const VArray* eval_data,
                                               const VArray* eval_labels,
                                               int no_classes)
{
    if (no_classes != 2) {
        report_diagnostic("VClassifyLogBoostArcTan::train_classifier -- number of classes must be two\n");
        return false;
    }
    if (data.is_empty() || labels.is_empty()) {
        report_diagnostic("VClassifyLogBoostArcTan::train_classifier - memory pointer not set\n");
        return false;
    }
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // A null or empty evaluation set means training without one; its labels are then not looked
    // at.
    const bool has_eval = eval_data && !eval_data->is_empty();
    bool ok = data.is_2d() && labels.is_vector() && labels.inq_no_elements() == n && data.inq_is_finite() &&
              labels.inq_is_finite();
    if (ok && has_eval)
        ok = eval_data->is_2d() && eval_data->inq_no_rows() == d && eval_labels && eval_labels->is_vector() &&
             eval_labels->inq_no_elements() == eval_data->inq_no_cols() && eval_data->inq_is_finite() &&
             eval_labels->inq_is_finite();
    if (!ok) {
        report_diagnostic("VClassifyLogBoostArcTan::train_classifier -- the data must be a finite d x n matrix with n "
                          "finite labels, and an evaluation set d x m with m labels\n");
        return false;
    }
    // Each stage holds one weight and d + 1 projection values, d + 2 in all: 500 stages over 1000
    // dimensions make 501000. The product is formed in double, so it cannot wrap around.
    if (static_cast<double>(n_weak) * (d + 2.0) > max_model_values) {
        report_diagnostic("VClassifyLogBoostArcTan::train_classifier -- %u stages over %d dimensions are too many\n",
                          n_weak, d);
        return false;
    }
    std::vector<double> sigmas;
    VBoostBasis::row_statistics(data, means, sigmas);
    scales.resize(static_cast<std::size_t>(d));
    for (int j = 0; j < d; ++j) {
        const double sigma = sigmas[static_cast<std::size_t>(j)];
        // A constant dimension gets scale 0, which avoids a division by zero and keeps the
        // dimension without effect even if a later sample differs there.
        scales[static_cast<std::size_t>(j)] = sigma > 0.0 ? 1.0 / sigma : 0.0;
    }
    // Both sets use the means and scales of the training samples. Statistics of the evaluation
    // set's own would put it in different coordinates from those the projections are fitted to.
    training.assign(data, labels, means, scales, VBoostSampleSet::Scaling::multiply);
    if (has_eval)
        evaluation.assign(*eval_data, *eval_labels, means, scales, VBoostSampleSet::Scaling::multiply);
    else
        evaluation.clear();
    no_dimensions = static_cast<uint32_t>(d);
    no_stages = n_weak;
    // The arrays get their full size before the first stage, because start_stage registers
    // elements inside them with the optimiser; growing them between stages could move them. A
    // stage not yet fitted has weight 0 and adds nothing.
    stage_weights.assign(n_weak, 0.0);
    projections.assign(static_cast<std::size_t>(n_weak) * (d + 1), 0.0);
    bias = 0.0;
    stage_bias = 0.0;
    stage = 0;
    // Keeps classify_one and write_params_to_xml from using a partly fitted model.
    trained = false;
    return true;
}

// Needs prepare_training first and a k below the number of stages. The random draws happen in a
// fixed sequence of bias, weight and projection, so reordering them changes the result for a given
// generator state.
void VClassifyLogBoostArcTan::start_stage(int k)
{
    const int d = static_cast<int>(no_dimensions);
    stage = k;
    set_options(max_opt_iterations, display_opt_every_n);
    stage_bias = start_value(1.0, -0.5);
    // The order of registration numbers the parameters: bias 0, stage weight 1, projection from 2.
    // compute_gradient relies on that 2.
    add_parameter(stage_bias, 0.0);
    // The start weight is never exactly 0, since that would take a remainder of 127.5. With weight
    // 0 the loss would give the projection no gradient.
    stage_weights[static_cast<std::size_t>(k)] = start_value(1.0, -0.5);
    add_parameter(stage_weights[static_cast<std::size_t>(k)], 0.0);
    double* P = projections.data() + static_cast<std::size_t>(k) * (d + 1);
    // Projection values start within about 0.01 of zero, where the arc tangent is nearly linear
    // and its slope close to 1.
    for (int j = 0; j <= d; ++j)
        P[j] = start_value(0.02, -0.01);
    add_parameter(P, d + 1, 0.0);
}

// Cost of the current stage on top of the frozen earlier ones. The loss is a sum and not a mean,
// so the same penalties weigh less as the number of samples grows.
double VClassifyLogBoostArcTan::set_cost(const VBoostSampleSet& set) const
{
    const int d = static_cast<int>(no_dimensions);
    const double v = stage_weights[static_cast<std::size_t>(stage)];
    const double* P = projections.data() + static_cast<std::size_t>(stage) * (d + 1);
    double loss = 0.0;
    for (int i = 0; i < set.n; ++i) {
        double p = apply_classifier_from_params(stage_bias, v, P, set.inq_sample(i), set.cached[static_cast<std::size_t>(i)]);
        // Rounding can turn the probability into exactly 0 or 1, and the logarithm of 0 would make
        // the cost infinite. A sample of class 0 with p = 1 costs about 13.8 instead.
        if (p == 1.0)
            p = 0.999999;
        else if (p == 0.0)
            p = 0.000001;
        loss -= std::log(set.targets[static_cast<std::size_t>(i)] != 0.0 ? p : 1.0 - p);
    }
    double projection_penalty = 0.0;
    // Starts at 1 because the offset P[0] is not penalised; stage_gradient leaves it out in the
    // same way.
    for (int j = 1; j <= d; ++j)
        projection_penalty += P[j] * P[j];
    return loss + phi * v * v + alpha * projection_penalty;
}

double VClassifyLogBoostArcTan::inq_cost()
{
    return set_cost(training);
}

double VClassifyLogBoostArcTan::inq_eval_cost() const
{
    // Includes the same penalties as the training cost, so the two differ only in their loss part.
    return set_cost(evaluation);
}

// Applies the chain rule per sample: prediction error times stage weight times the arc tangent's
// slope, times the coordinate for the weights. It must stay in step with set_cost, or the
// optimiser would follow a wrong direction.
void VClassifyLogBoostArcTan::stage_gradient(std::vector<double>& d_projection) const
{
    const int d = static_cast<int>(no_dimensions);
    const double v = stage_weights[static_cast<std::size_t>(stage)];
    const double* P = projections.data() + static_cast<std::size_t>(stage) * (d + 1);
    d_projection.assign(static_cast<std::size_t>(d + 1), 0.0);
    for (int i = 0; i < training.n; ++i) {
        const double* x = training.inq_sample(i);
        // The projection is computed here and not through compute_weak_classifier because the
        // slope needs h itself, not only its arc tangent.
        double h = P[0];
        for (int j = 0; j < d; ++j)
            h += x[j] * P[j + 1];
        const double f = VBoostBasis::logistic(v * std::atan(h) + stage_bias + training.cached[static_cast<std::size_t>(i)]);
        const double o = 1.0 / (1.0 + h * h);
        const double e = f - training.targets[static_cast<std::size_t>(i)];
        // With v = 2, h = 1, f = 0.8 and target 1, e is -0.2 and o is 0.5, so the offset receives
        // -0.2 and the weight of a coordinate of 3 receives -0.6.
        d_projection[0] += e * v * o;
        for (int j = 0; j < d; ++j)
            d_projection[static_cast<std::size_t>(j + 1)] += e * v * x[j] * o;
    }
    // The derivative of the projection penalty, added once after the sum over the samples.
    for (int j = 1; j <= d; ++j)
        d_projection[static_cast<std::size_t>(j)] += 2.0 * alpha * P[j];
}

void VClassifyLogBoostArcTan::compute_gradient()
{
    std::vector<double> d_projection;
    stage_gradient(d_projection);
    set_opt_param_gradient(2, d_projection.data());
}

double VClassifyLogBoostArcTan::percent_correct(const VBoostSampleSet& set) const
{
    // An empty set answers 0 and avoids the division by its size.
    if (set.n == 0)
        return 0.0;
    const int d = static_cast<int>(no_dimensions);
    const double v = stage_weights[static_cast<std::size_t>(stage)];
    const double* P = projections.data() + static_cast<std::size_t>(stage) * (d + 1);
    int correct = 0;
    for (int i = 0; i < set.n; ++i) {
        const double p = apply_classifier_from_params(stage_bias, v, P, set.inq_sample(i), set.cached[static_cast<std::size_t>(i)]);
        const double label = set.targets[static_cast<std::size_t>(i)];
        // A probability of exactly 0.5 counts as class 0. A label other than 0 and 1 is never
        // counted as correct.
        correct += (label == 1.0 && p > 0.5) || (label == 0.0 && p <= 0.5) ? 1 : 0;
    }
    return 100.0 * correct / set.n;
}

// Must run exactly once per stage, after its fit: a second call would add the same stage to the
// cached sums again.
void VClassifyLogBoostArcTan::finish_stage(int k)
{
    stage = k;
    // The figures are taken before the cached sums change, because the cost and the percentage
    // both add the current stage themselves and would otherwise count it twice. The reported loss
    // includes the penalties.
    const double loss = inq_cost();
    const double train_pc = percent_correct(training);
    if (evaluation.n > 0)
        report_message("Iter %d, Train: L = %2.2f, PC = %2.2f, Eval: L = %2.2f, PC = %2.2f\n", k, loss, train_pc,
                       inq_eval_cost(), percent_correct(evaluation));
    else
        report_message("Fitted function %d, train log like = %f, train percent correct = %4.4f\n", k, loss, train_pc);
    const int d = static_cast<int>(no_dimensions);
    const double v = stage_weights[static_cast<std::size_t>(k)];
    const double* P = projections.data() + static_cast<std::size_t>(k) * (d + 1);
    // Freezes the stage into both sets for the next fit. The bias is left out, since the next
    // stage fits a new one for the whole sum; an empty evaluation set is passed over.
    for (VBoostSampleSet* set : {&training, &evaluation})
        for (int i = 0; i < set->n; ++i)
            set->cached[static_cast<std::size_t>(i)] += v * compute_weak_classifier(set->inq_sample(i), P);
}

bool VClassifyLogBoostArcTan::train_classifier(const VArray& data, const VArray& labels, int no_classes)
{
    return train_classifier(data, labels, VArray(), VArray(), no_classes);
}

bool VClassifyLogBoostArcTan::train_classifier(const VArray& data,
                                               const VArray& labels,
                                               const VArray& eval_data,
                                               const VArray& eval_labels,
                                               int no_classes)
{
    if (!prepare_training(data, labels, &eval_data, &eval_labels, no_classes))
        return false;
    for (uint32_t k = 0; k < n_weak; ++k) {
        start_stage(static_cast<int>(k));
        optimise();
        finish_stage(static_cast<int>(k));
    }
    // Earlier stages were fitted with biases of their own, but only the last one belongs to the
    // complete sum. Without stages the bias is 0 and every sample gets 0.5.
    bias = n_weak > 0 ? stage_bias : 0.0;
    // Classification needs only the model arrays and the bias, so the registered parameters and
    // both sample sets are dropped; later clones then do not carry them along.
    clear_parameters();
    training.clear();
    evaluation.clear();
    trained = true;
    return true;
}

} // namespace OrvixVisionLib
