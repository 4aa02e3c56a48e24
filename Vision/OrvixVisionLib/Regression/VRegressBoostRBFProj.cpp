/*
 * Fits and applies a regressor made of a constant plus functions of learned projections, each a
 * weighted sum of radial basis functions over shared centres. Both training entries run
 * train_rounds, which adds one function per call of train_internal_partial. That call runs
 * start_stage, optimises on inq_cost and compute_gradient, and keeps the finished function's basis
 * values in design_matrices for later stages. During a fit no_weak_so_far is the index of the new
 * function, so it is raised only after the fit. The binary file carries the model without its
 * training set, so a loaded model predicts but cannot be extended.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostTuning.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Learning/VBoostBasis.h"
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"
#include "Vision/OrvixVisionLib/Regression/VRegressStandardiser.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

// The file records are the machine's own bytes, so a build with another byte order could not
// exchange model files.
static_assert(std::endian::native == std::endian::little, "regressor side files are little-endian");

namespace {

// Samples per block of the gradient: its scratch memory is bounded by this.
constexpr int gradient_block = 10000;
// Below this many samples the cost loop stays on the calling thread.
constexpr int parallel_threshold = 512;

// An empty list counts as finite; load_binary asks separately for at least one row.
bool all_finite(const std::vector<VArray>& arrays)
{
    return std::all_of(arrays.begin(), arrays.end(), [](const VArray& a) { return a.inq_is_finite(); });
}

} // namespace

// The centres are derived from n_rbf and rbf_range and must be rebuilt when either changes, as
// read_config_from_xml, set_parameter and the first training stage do.
VRegressBoostRBFProj::VRegressBoostRBFProj()
{
    compute_rbf_centres();
}

// Delegates first, so the centres exist even when loading fails. The result of load_binary is
// dropped: after a false return the object is as the default constructor left it.
VRegressBoostRBFProj::VRegressBoostRBFProj(const VString& file_name) : VRegressBoostRBFProj()
{
    load_binary(file_name);
}

VRegressBoostRBFProj::VRegressBoostRBFProj(const VRegressBoostRBFProj& other) = default;
VRegressBoostRBFProj::~VRegressBoostRBFProj() = default;

// Stores the centres as an R x 1 column, the shape load_binary demands of a file.
void VRegressBoostRBFProj::compute_rbf_centres()
{
    const std::vector<double> centres = VBoostBasis::rbf_centres(n_rbf, rbf_range);
    rbf_centres = VArray(static_cast<int>(centres.size()), 1);
    for (std::size_t r = 0; r < centres.size(); ++r)
        rbf_centres(static_cast<int>(r)) = centres[r];
}

// Gives one row per centre and one column per value of z. Training keeps such a matrix for each
// finished function, and report_evaluation_error builds one for the evaluation samples.
VArray VRegressBoostRBFProj::inq_rbf_features(const VArray& z) const
{
    const int rows = rbf_centres.inq_no_elements();
    const int m = z.inq_no_elements();
    VArray features(rows, m);
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < m; ++j)
            features(r, j) = VBoostBasis::rbf_value(z(j), rbf_centres(r), rbf_width);
    return features;
}

bool VRegressBoostRBFProj::update_fom_opt_parameters()
{
    return VRegressBoostTuning::read(opt_parameters, regularisation_factor_phi, regularisation_factor_alpha,
                                     n_weak_regressor);
}

bool VRegressBoostRBFProj::init_opt_parameters()
{
    VRegressBoostTuning::init(opt_parameters);
    return true;
}

VXmlNode VRegressBoostRBFProj::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_config");
    node.add_property("regularisation_factor_phi", VString::format("%f", regularisation_factor_phi));
    node.add_property("regularisation_factor_alpha", VString::format("%f", regularisation_factor_alpha));
    node.add_property("n_weak_regressor", VString::format("%d", static_cast<int>(n_weak_regressor)));
    node.add_property("n_rbf", VString::format("%d", static_cast<int>(n_rbf)));
    node.add_property("rbf_range", VString::format("%f", rbf_range));
    node.add_property("rbf_width", VString::format("%f", rbf_width));
    node.add_property("no_processors", VString::format("%d", static_cast<int>(no_processors)));
    node.add_property("show_progress_every_n_iter", VString::format("%d", show_progress_every_n_iter));
    node.add_property("max_iterations", VString::format("%d", static_cast<int>(max_iterations)));
    return node;
}

bool VRegressBoostRBFProj::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("regularisation_factor_phi", regularisation_factor_phi);
    node.inq_prop_val("regularisation_factor_alpha", regularisation_factor_alpha);
    node.inq_prop_val("n_weak_regressor", n_weak_regressor);
    node.inq_prop_val("n_rbf", n_rbf);
    node.inq_prop_val("rbf_range", rbf_range);
    node.inq_prop_val("rbf_width", rbf_width);
    node.inq_prop_val("no_processors", no_processors);
    node.inq_prop_val("show_progress_every_n_iter", show_progress_every_n_iter);
    node.inq_prop_val("max_iterations", max_iterations);
    // Has to follow the reading of both n_rbf and rbf_range. If this changes the number of centres
    // of a fitted model, the weight rows no longer match and predict_one refuses to answer.
    compute_rbf_centres();
    return true;
}

VXmlNode VRegressBoostRBFProj::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_params");
    if (no_dimensions == 0 || rbf_weights.empty()) {
        report_diagnostic("VRegressBoostRBFProj::write_params_to_xml - could not write file\n");
        return node;
    }
    node.add_property("dimensions", VString::format("%d", static_cast<int>(no_dimensions)));
    node.add_property("no_weak_so_far", VString::format("%d", static_cast<int>(no_weak_so_far)));
    const VString src = side_file_name(xml_file_name, ".bin");
    node.add_property("src", src);
    // A failed write is reported, but the node is returned with its src property all the same.
    if (!save_binary(src))
        report_diagnostic("VRegressBoostRBFProj::write_params_to_xml -- could not write %s\n", src.c_str());
    return node;
}

bool VRegressBoostRBFProj::read_params_from_xml(const VXmlNode& node)
{
    unsigned int declared_dimensions = 0;
    unsigned int declared_weak = 0;
    const bool has_dimensions = node.inq_prop_val("dimensions", declared_dimensions);
    const bool has_weak = node.inq_prop_val("no_weak_so_far", declared_weak);
    VString src;
    if (!node.inq_prop_val("src", src) || src.is_empty()) {
        report_message("VRegressBoostRBFProj::read_params_from_xml - Cannot read binary filename\n");
        return false;
    }
    // load_binary replaces the model as soon as the file is consistent in itself, and only then
    // are its counts known. Loading into a copy first lets a disagreement with the node leave this
    // object unchanged.
    VRegressBoostRBFProj candidate(*this);
    if (!candidate.load_binary(src))
        return false;
    // A property that the node does not have is not compared.
    if ((has_dimensions && declared_dimensions != candidate.no_dimensions) ||
        (has_weak && declared_weak != candidate.rbf_weights.size())) {
        report_diagnostic("VRegressBoostRBFProj::read_params_from_xml -- the parameters disagree with %s\n",
                          src.c_str());
        return false;
    }
    // Reads the file a second time, now into this object, so the result is that of the second
    // read.
    return load_binary(src);
}

bool VRegressBoostRBFProj::save_binary(const VString& file_name) const
{
    VFile file(file_name, VFile::binary_write);
    const int count = static_cast<int>(rbf_weights.size());
    // The leading 0 marks the current layout; a file of the older one starts with its dimension,
    // which is at least 1. The centres stay double, while the other arrays are narrowed to float,
    // so a reloaded model can predict slightly differently. load_binary depends on this exact
    // order.
    bool ok = file.write(0u) && file.write(no_dimensions) && file.write(n_rbf) && file.write(rbf_range) &&
              file.write(rbf_width) && file.write(rbf_centres) && file.write(no_weak_so_far) &&
              file.write(target_mean) && file.write(target_scale) && file.write_as_float(feature_means) &&
              file.write_as_float(feature_scales) && file.write(bias) && file.write(count);
    for (const VArray& row : rbf_weights)
        ok = ok && file.write_as_float(row);
    ok = ok && file.write_as_float(offsets) && file.write_as_float(projections) && file.write(residual_variance);
    file.close();
    return ok;
}

// Accepts both file layouts. Values are collected in locals and moved into the members after the
// last check, so a false return leaves the current model as it was.
bool VRegressBoostRBFProj::load_binary(const VString& file_name)
{
    if (!file_exists(file_name)) {
        report_error_vstring("VRegressBoostRBFProj::load_binary -- %s does not exist\n", file_name.c_str());
        return false;
    }
    VFile file(file_name, VFile::binary_read);
    if (!file.is_open()) {
        report_error_vstring("VRegressBoostRBFProj::load_binary -- could not open %s\n", file_name.c_str());
        return false;
    }
    unsigned int first = 0;
    unsigned int d = 0;
    unsigned int r_count = 0;
    unsigned int weak_so_far = 0;
    double range = 0.0;
    double width = 0.0;
    double new_target_mean = 0.0;
    double new_target_scale = 0.0;
    double new_bias = 0.0;
    double new_variance = 0.0;
    int count = 0;
    VArray centres;
    VArray means;
    VArray scales;
    VArray new_offsets;
    VArray new_projections;
    std::vector<VArray> weights;
    bool ok = file.read(first);
    // A non-zero first word is already the dimension of an older file; after a zero the dimension
    // is the next word. A file starting with 0, 12 and one starting with 12 both give d = 12.
    const bool older = first != 0;
    d = first;
    // The older layout holds double records, the current one float records.
    auto read_record = [&](VArray& a) { return older ? file.read(a) : file.read_as_float(a); };
    ok = ok && (older || file.read(d)) && file.read(r_count) && file.read(range) && file.read(width) &&
         file.read(centres) && file.read(weak_so_far) && file.read(new_target_mean) && file.read(new_target_scale) &&
         read_record(means) && read_record(scales) && file.read(new_bias) && file.read(count);
    // Every record takes at least its 24 header bytes.
    ok = ok && count >= 1 && count <= file.inq_bytes_left() / 24;
    // The limit on count is tested before this loop, so a damaged count cannot make the vector
    // grow without bound: with 240 bytes left at most 10 rows are accepted. The loop also ends at
    // the first record that cannot be read.
    for (int k = 0; ok && k < count; ++k) {
        VArray row;
        ok = read_record(row);
        weights.push_back(std::move(row));
    }
    // Bytes left over after the last value reject the file too.
    ok = ok && read_record(new_offsets) && read_record(new_projections) && file.read(new_variance) &&
         file.inq_bytes_left() == 0;
    const int di = static_cast<int>(d);
    const int ri = static_cast<int>(r_count);
    // offsets and projections may have more rows than there are weight rows, because allocate
    // sizes them for the planned total and a model can be saved before its last stage. The
    // centres, means and scales must fit exactly.
    ok = ok && d >= 1 && d <= 0x7FFFFFF && VBoostBasis::is_valid_rbf_bank(r_count, range, width) &&
         VRegressStandardiser::has_shape(centres, ri, 1) && VRegressStandardiser::has_shape(means, di, 1) &&
         VRegressStandardiser::has_shape(scales, di, 1) && new_offsets.inq_no_cols() == 1 &&
         new_offsets.inq_no_rows() >= count && new_offsets.is_2d() && new_projections.is_2d() &&
         new_projections.inq_no_cols() == di && new_projections.inq_no_rows() >= count;
    for (int k = 0; ok && k < count; ++k)
        ok = VRegressStandardiser::has_shape(weights[static_cast<std::size_t>(k)], 1, ri);
    // predict_one divides by the feature scales, hence the demand that they are positive as well
    // as finite.
    ok = ok && std::isfinite(new_target_mean) && std::isfinite(new_target_scale) && new_target_scale > 0.0 &&
         std::isfinite(new_bias) && std::isfinite(new_variance) && centres.inq_is_finite() && means.inq_is_finite() &&
         scales.inq_is_finite() && VRegressStandardiser::all_positive(scales) && all_finite(weights) &&
         new_offsets.inq_is_finite() && new_projections.inq_is_finite();
    if (!ok) {
        report_diagnostic("VRegressBoostRBFProj::load_binary -- %s is not a consistent model file\n",
                          file_name.c_str());
        return false;
    }
    no_dimensions = d;
    n_rbf = r_count;
    rbf_range = range;
    rbf_width = width;
    rbf_centres = std::move(centres);
    target_mean = new_target_mean;
    target_scale = new_target_scale;
    feature_means = std::move(means);
    feature_scales = std::move(scales);
    bias = new_bias;
    rbf_weights = std::move(weights);
    offsets = std::move(new_offsets);
    projections = std::move(new_projections);
    residual_variance = new_variance;
    // The number of weight rows decides here, while the stored weak_so_far is only read past. With
    // both counts equal the model is complete, so calling train on it fits nothing and returns
    // true.
    n_weak_regressor = static_cast<uint32_t>(count);
    no_weak_so_far = static_cast<uint32_t>(count);
    // A model read from its files carries no training set.
    no_samples = 0;
    training_data = VArray();
    training_targets = VArray();
    evaluation_data = VArray();
    design_matrices.clear();
    return true;
}

// Functions are rows of projections here, whereas VRegressBoostArcTan keeps them as columns.
// offsets and projections get their full size at once, while rbf_weights starts empty and gains a
// row in each start_stage. no_weak_so_far is not reset.
void VRegressBoostRBFProj::allocate(int n_samples, int n_dims)
{
    const int n = static_cast<int>(n_weak_regressor);
    training_data = VArray(n_dims, n_samples);
    training_targets = VArray(1, n_samples);
    rbf_weights.clear();
    design_matrices.clear();
    bias = 0.0;
    offsets = VArray(n, 1);
    projections = VArray(n, n_dims);
    feature_means = VArray(n_dims, 1);
    feature_scales = VArray(n_dims, 1);
    no_dimensions = static_cast<uint32_t>(n_dims);
    no_samples = static_cast<uint32_t>(n_samples);
}

bool VRegressBoostRBFProj::train(const VArray& data, const VArray& targets)
{
    return train_rounds(data, targets, nullptr, nullptr);
}

// The validation set is only used to report an error after each stage. It does not stop the
// training early or influence the fitted values, though unusable validation data makes the
// training refuse.
bool VRegressBoostRBFProj::train_with_validation(const VArray& data,
                                                 const VArray& targets,
                                                 const VArray& validation_data,
                                                 const VArray& validation_targets)
{
    return train_rounds(data, targets, &validation_data, &validation_targets);
}

// Repeats until a call adds nothing, either because the planned number is reached or because the
// call was refused. The result compares the two counts, so a refusal after 3 of 10 functions gives
// false.
bool VRegressBoostRBFProj::train_rounds(const VArray& data,
                                        const VArray& targets,
                                        const VArray* eval_data,
                                        const VArray* eval_targets)
{
    while (train_internal_partial(data, targets, eval_data, eval_targets))
        std::printf("Regressor trained");
    return n_weak_regressor == no_weak_so_far;
}

// Adds one function and returns true, or returns false with none added. The first stage stores
// standardised copies of the data, and later stages fit those, checking the arguments just for
// finite values. The evaluation targets are read from the argument after each stage but checked
// for size only in the first, so callers must keep passing the same set.
bool VRegressBoostRBFProj::train_internal_partial(const VArray& data,
                                                  const VArray& targets,
                                                  const VArray* eval_data,
                                                  const VArray* eval_targets)
{
    const bool with_eval = eval_data && eval_targets;
    if (!data.inq_is_finite() || !targets.inq_is_finite() ||
        (with_eval && (!eval_data->inq_is_finite() || !eval_targets->inq_is_finite()))) {
        report_diagnostic("VRegressBoostRBFProj::train_internal_partial -- the incoming data contains infinite values\n");
        return false;
    }
    // Reaching the planned number is the normal end of train_rounds, so nothing is reported.
    if (no_weak_so_far >= n_weak_regressor)
        return false;
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    if (no_weak_so_far == 0) {
        if (!data.is_2d() || d < 1 || n < 1 || targets.inq_no_elements() < n ||
            (with_eval && (eval_data->inq_no_rows() != d || eval_targets->inq_no_elements() < eval_data->inq_no_cols()))) {
            report_diagnostic("VRegressBoostRBFProj::train_internal_partial -- the data must be a D x N matrix with N "
                              "targets\n");
            return false;
        }
        if (!VBoostBasis::is_valid_rbf_bank(n_rbf, rbf_range, rbf_width)) {
            report_diagnostic("VRegressBoostRBFProj::train_internal_partial -- %u radial basis functions over %f with "
                              "width %f cannot be built\n",
                              n_rbf, rbf_range, rbf_width);
            return false;
        }
        compute_rbf_centres();
        allocate(n, d);
        VRegressStandardiser::standardise_rows(data, feature_means, feature_scales, training_data);
        // The evaluation samples are scaled with the means and scales of the training data, not
        // their own, because the projections are learned in that scaling.
        if (with_eval) {
            evaluation_data = VArray(d, eval_data->inq_no_cols());
            for (int r = 0; r < d; ++r)
                for (int j = 0; j < eval_data->inq_no_cols(); ++j)
                    evaluation_data(r, j) = ((*eval_data)(r, j) - feature_means(r)) / feature_scales(r);
        }
        // Copying the first N targets into a row lets a column of targets work as well, and extra
        // targets are ignored.
        VArray t(1, n);
        for (int j = 0; j < n; ++j)
            t(j) = targets(j);
        VArray t_mean;
        VArray t_scale;
        VRegressStandardiser::standardise_rows(t, t_mean, t_scale, training_targets);
        target_mean = t_mean(0);
        target_scale = t_scale(0);
    } else if (training_data.is_empty() || no_weak_so_far >= static_cast<uint32_t>(offsets.inq_no_rows())) {
        // A model read from files has no training set, and the stage arrays
        // were sized by the first stage.
        report_diagnostic("VRegressBoostRBFProj::train_internal_partial -- no further stage can be fitted\n");
        // For example, after training 10 functions and raising n_weak_regressor to 12, the next
        // call ends here because offsets has 10 rows.
        return false;
    }
    const int s = static_cast<int>(no_weak_so_far);
    start_stage();
    optimise();
    // inq_cost finds the new weight row through no_weak_so_far, so it must be called before the
    // count is raised below. The figure is the penalised squared error, so lower is better.
    report_message("Fitted function %d, log like = %f\n", s, inq_cost());
    clear_parameters();
    // The weights were fitted in place in rbf_weights, but the offset and the projection live in
    // the stage members and have to be copied out.
    offsets(s) = stage_offset;
    const int dd = static_cast<int>(no_dimensions);
    const int nn = static_cast<int>(no_samples);
    for (int r = 0; r < dd; ++r)
        projections(s, r) = stage_projection(r);
    VArray z(1, nn);
    for (int j = 0; j < nn; ++j) {
        double value = stage_offset;
        for (int r = 0; r < dd; ++r)
            value += stage_projection(r) * training_data(r, j);
        z(j) = value;
    }
    // Entry k here must belong to row k of rbf_weights. The projection is final now, so these
    // values stay valid for later stages, at the price of R x N stored numbers per function.
    design_matrices.push_back(inq_rbf_features(z));
    no_weak_so_far = static_cast<uint32_t>(s + 1);
    // Comes after the offset and projection are stored, since it evaluates all s + 1 functions
    // from the model arrays.
    if (with_eval)
        report_evaluation_error(evaluation_data, *eval_targets, s + 1);
    // The mean square error is in standardised units and without penalties. Updating it after each
    // stage keeps it in step with the functions fitted so far.
    double sse = 0.0;
    const int r_count = rbf_centres.inq_no_elements();
    for (int j = 0; j < nn; ++j) {
        double p = bias;
        for (int k = 0; k <= s; ++k)
            for (int r = 0; r < r_count; ++r)
                p += rbf_weights[static_cast<std::size_t>(k)](r) * design_matrices[static_cast<std::size_t>(k)](r, j);
        sse += (p - training_targets(j)) * (p - training_targets(j));
    }
    residual_variance = sse / nn;
    return true;
}

// Prepares the fit of function s. The weight rows of the earlier functions and the constant are
// fitted again along with it, while the earlier offsets and projections stay fixed.
void VRegressBoostRBFProj::start_stage()
{
    const int s = static_cast<int>(no_weak_so_far);
    const int d = static_cast<int>(no_dimensions);
    const int r_count = rbf_centres.inq_no_elements();
    // Adds one zero row and keeps the fitted ones. Resizing can move the rows in memory, so it
    // must come before they are registered below.
    rbf_weights.resize(static_cast<std::size_t>(s) + 1, VArray(1, r_count));
    set_options(static_cast<int>(max_iterations), show_progress_every_n_iter);
    fd_step = 0.00001;
    bias = random_uniform(-0.0001, 0.0001);
    stage_offset = random_uniform(-0.01, 0.01);
    stage_projection = VArray(d, 1);
    for (int r = 0; r < d; ++r)
        stage_projection(r) = 0.02 * random_unit() - 0.01;
    add_parameter(bias, 0.0);
    add_parameter(stage_offset, 0.0);
    add_parameter(stage_projection, 0.0);
    // Shifts the old rows slightly from their fitted values and moves the new row off zero. With
    // an all-zero new row the slope in inq_stage_gradient would be zero, and the error would give
    // the offset and the projection no direction.
    for (int k = 0; k <= s; ++k) {
        VArray& row = rbf_weights[static_cast<std::size_t>(k)];
        for (int r = 0; r < r_count; ++r)
            row(r) += 0.02 * random_unit() - 0.01;
    }
    // One parameter per row, after the three above, so that row k has the index 3 + k that
    // compute_gradient uses.
    for (int k = 0; k <= s; ++k)
        add_parameter(rbf_weights[static_cast<std::size_t>(k)], 0.0);
}

// A setting of 0 gives one thread, and a request for 64 on a machine with 8 processors gives 8.
int VRegressBoostRBFProj::cost_threads() const
{
    return static_cast<int>(std::clamp<uint32_t>(no_processors, 1, static_cast<uint32_t>(omp_get_num_procs())));
}

// Only valid between start_stage and the raising of no_weak_so_far, while rbf_weights has one row
// more than design_matrices has entries.
double VRegressBoostRBFProj::inq_cost()
{
    const int threads = cost_threads();
    std::printf("Setting no processors to: %d\n", threads);
    const int n = static_cast<int>(no_samples);
    const int d = static_cast<int>(no_dimensions);
    const int s = static_cast<int>(no_weak_so_far);
    const int r_count = rbf_centres.inq_no_elements();
    // Each iteration writes its own slot, so the threads share no running sum. Adding the slots
    // afterwards in sample order keeps the rounding, and so the cost, independent of the number of
    // threads.
    std::vector<double> squares(static_cast<std::size_t>(n), 0.0);
    // A num_threads clause rather than omp_set_num_threads: the calling
    // thread's default for later parallel regions stays as it was.
#pragma omp parallel for schedule(static) num_threads(threads) if (n >= parallel_threshold)
    for (int j = 0; j < n; ++j) {
        // The projection of the new function moves during the fit, so its basis values are
        // computed each time; those of the earlier functions come from design_matrices.
        double z = stage_offset;
        for (int r = 0; r < d; ++r)
            z += stage_projection(r) * training_data(r, j);
        double p = bias;
        for (int k = 0; k < s; ++k)
            for (int r = 0; r < r_count; ++r)
                p += rbf_weights[static_cast<std::size_t>(k)](r) * design_matrices[static_cast<std::size_t>(k)](r, j);
        const VArray& w = rbf_weights[static_cast<std::size_t>(s)];
        for (int r = 0; r < r_count; ++r)
            p += w(r) * VBoostBasis::rbf_value(z, rbf_centres(r), rbf_width);
        const double e = p - training_targets(j);
        squares[static_cast<std::size_t>(j)] = e * e;
    }
    double cost = 0.0;
    for (double v : squares)
        cost += v;
    // alpha goes with the projection and phi with all weight rows, old and new; the constant and
    // the offset carry no penalty. Rows (1, 2) and (2, 0) give w2 = 9. inq_stage_gradient must
    // keep the same pairing.
    double p2 = 0.0;
    for (int r = 0; r < d; ++r)
        p2 += stage_projection(r) * stage_projection(r);
    double w2 = 0.0;
    for (int k = 0; k <= s; ++k)
        for (int r = 0; r < r_count; ++r)
            w2 += rbf_weights[static_cast<std::size_t>(k)](r) * rbf_weights[static_cast<std::size_t>(k)](r);
    return cost + regularisation_factor_alpha * p2 + regularisation_factor_phi * w2;
}

// The exact derivative of inq_cost in the layout of inq_stage_values, and bound to the same moment
// of a stage as the cost.
VArray VRegressBoostRBFProj::inq_stage_gradient() const
{
    const int n = static_cast<int>(no_samples);
    const int d = static_cast<int>(no_dimensions);
    const int s = static_cast<int>(no_weak_so_far);
    const int r_count = rbf_centres.inq_no_elements();
    const double inv_var = 1.0 / (rbf_width * rbf_width);
    const VArray& w_new = rbf_weights[static_cast<std::size_t>(s)];
    // With D = 3, R = 5 and s = 1 there are 2 + 3 + 2 * 5 = 15 entries, and weight r = 2 of
    // function k = 1 sits at 5 + 5 + 2 = 12.
    VArray g(2 + d + (s + 1) * r_count, 1);
    const int weights_at = 2 + d;
    // 25000 samples run as blocks of 10000, 10000 and 5000. Every sample adds into the same g, so
    // spreading this loop over threads would need separate sums.
    for (int start = 0; start < n; start += gradient_block) {
        const int length = std::min(gradient_block, n - start);
        // The new function's basis values of the block, length x R.
        std::vector<double> basis(static_cast<std::size_t>(length) * r_count);
        for (int i = 0; i < length; ++i) {
            const int j = start + i;
            double z = stage_offset;
            for (int r = 0; r < d; ++r)
                z += stage_projection(r) * training_data(r, j);
            double p = bias;
            for (int k = 0; k < s; ++k)
                for (int r = 0; r < r_count; ++r)
                    p += rbf_weights[static_cast<std::size_t>(k)](r) *
                         design_matrices[static_cast<std::size_t>(k)](r, j);
            double* b = basis.data() + static_cast<std::size_t>(i) * r_count;
            double slope = 0.0;
            // One pass gives both the prediction and its slope in z. The factor -(z - c) / width^2
            // is the derivative belonging to exp(-(z - c)^2 / (2 width^2)), so it has to change
            // together with rbf_value. With weight 2, basis value 0.5, z - c = 1 and width 0.5 the
            // slope changes by -4.
            for (int r = 0; r < r_count; ++r) {
                b[r] = VBoostBasis::rbf_value(z, rbf_centres(r), rbf_width);
                p += w_new(r) * b[r];
                slope -= w_new(r) * b[r] * (z - rbf_centres(r)) * inv_var;
            }
            // The derivative of the squared error by p. Each entry multiplies it by how p reacts
            // to that parameter: 1 for the constant, slope for the offset, slope times the feature
            // for the projection, and the basis value for a weight.
            const double e2 = 2.0 * (p - training_targets(j));
            g(0) += e2;
            g(1) += e2 * slope;
            for (int r = 0; r < d; ++r)
                g(2 + r) += e2 * slope * training_data(r, j);
            for (int k = 0; k < s; ++k)
                for (int r = 0; r < r_count; ++r)
                    g(weights_at + k * r_count + r) += e2 * design_matrices[static_cast<std::size_t>(k)](r, j);
            for (int r = 0; r < r_count; ++r)
                g(weights_at + s * r_count + r) += e2 * b[r];
        }
    }
    // The penalties count once for the whole stage, so they are added outside the sample loop.
    for (int r = 0; r < d; ++r)
        g(2 + r) += 2.0 * regularisation_factor_alpha * stage_projection(r);
    for (int k = 0; k <= s; ++k)
        for (int r = 0; r < r_count; ++r)
            g(weights_at + k * r_count + r) +=
                2.0 * regularisation_factor_phi * rbf_weights[static_cast<std::size_t>(k)](r);
    return g;
}

// Splits the flat gradient into the parameters registered by start_stage; the indices must follow
// the order of registration there.
void VRegressBoostRBFProj::compute_gradient()
{
    const VArray g = inq_stage_gradient();
    const int d = static_cast<int>(no_dimensions);
    const int s = static_cast<int>(no_weak_so_far);
    const int r_count = rbf_centres.inq_no_elements();
    set_opt_param_gradient(0, g(0));
    set_opt_param_gradient(1, g(1));
    VArray d_projection(d, 1);
    for (int r = 0; r < d; ++r)
        d_projection(r) = g(2 + r);
    set_opt_param_gradient(2, d_projection);
    for (int k = 0; k <= s; ++k) {
        VArray d_row(1, r_count);
        for (int r = 0; r < r_count; ++r)
            d_row(r) = g(2 + d + k * r_count + r);
        set_opt_param_gradient(3 + k, d_row);
    }
}

// Counts the rows from rbf_weights itself. During a stage that is s + 1, which makes the layout
// agree with inq_stage_gradient.
VArray VRegressBoostRBFProj::inq_stage_values() const
{
    const int d = stage_projection.inq_no_elements();
    const int r_count = rbf_centres.inq_no_elements();
    const int rows = static_cast<int>(rbf_weights.size());
    VArray values(2 + d + rows * r_count, 1);
    values(0) = bias;
    values(1) = stage_offset;
    for (int r = 0; r < d; ++r)
        values(2 + r) = stage_projection(r);
    for (int k = 0; k < rows; ++k)
        for (int r = 0; r < r_count; ++r)
            values(2 + d + k * r_count + r) = rbf_weights[static_cast<std::size_t>(k)](r);
    return values;
}

void VRegressBoostRBFProj::set_stage_values(const VArray& values)
{
    const int d = stage_projection.inq_no_elements();
    const int r_count = rbf_centres.inq_no_elements();
    const int rows = static_cast<int>(rbf_weights.size());
    // A vector of the wrong length changes nothing and is not reported.
    if (values.inq_no_elements() != 2 + d + rows * r_count)
        return;
    bias = values(0);
    stage_offset = values(1);
    for (int r = 0; r < d; ++r)
        stage_projection(r) = values(2 + r);
    for (int k = 0; k < rows; ++k)
        for (int r = 0; r < r_count; ++r)
            rbf_weights[static_cast<std::size_t>(k)](r) = values(2 + d + k * r_count + r);
}

// Expects samples already standardised but targets in their original units, so the prediction is
// scaled back first and the error is in squared target units. s is a count: functions 0 to s - 1
// are used.
double VRegressBoostRBFProj::report_evaluation_error(const VArray& data, const VArray& targets, int s) const
{
    const int m = data.inq_no_cols();
    const int d = static_cast<int>(no_dimensions);
    const int r_count = rbf_centres.inq_no_elements();
    VArray p(1, m);
    for (int k = 0; k < s; ++k) {
        VArray z(1, m);
        for (int j = 0; j < m; ++j) {
            double value = offsets(k);
            for (int r = 0; r < d; ++r)
                value += projections(k, r) * data(r, j);
            z(j) = value;
        }
        const VArray features = inq_rbf_features(z);
        for (int j = 0; j < m; ++j)
            for (int r = 0; r < r_count; ++r)
                p(j) += rbf_weights[static_cast<std::size_t>(k)](r) * features(r, j);
    }
    double sse = 0.0;
    for (int j = 0; j < m; ++j) {
        const double value = (p(j) + bias) * target_scale + target_mean;
        sse += (value - targets(j)) * (value - targets(j));
    }
    // An empty set answers 0 instead of dividing by zero.
    const double mse = m > 0 ? sse / m : 0.0;
    report_message_vstring("Mean square eval error = %f\n", mse);
    return mse;
}

double VRegressBoostRBFProj::predict_one(const VArray& sample, double* second_out)
{
    if (sample.inq_no_cols() > 1) {
        report_diagnostic("VRegressBoostRBFProj::predict_one - expected a single column vector\n");
        return 0.0;
    }
    const int d = static_cast<int>(no_dimensions);
    const int r_count = rbf_centres.inq_no_elements();
    // offsets can have spare rows for functions that were never fitted, so the smaller count
    // limits the sum to functions that have weights.
    const int n = std::min<int>(static_cast<int>(rbf_weights.size()), offsets.inq_no_rows());
    bool consistent = d != 0 && sample.inq_no_rows() == d && sample.inq_no_elements() == d &&
                      feature_means.inq_no_rows() == d && projections.inq_no_cols() == d &&
                      projections.inq_no_rows() >= n;
    // The weight rows are compared with the centres because a changed setting can rebuild the
    // centres after training; the loops below would then read past a row or skip weights.
    for (int k = 0; consistent && k < n; ++k)
        consistent = rbf_weights[static_cast<std::size_t>(k)].inq_no_elements() == r_count;
    if (!consistent) {
        report_diagnostic("VRegressBoostRBFProj::predict one -- the data is not the correct size or the classifier "
                          "was not learned\n");
        return 0.0;
    }
    double value = bias;
    for (int k = 0; k < n; ++k) {
        double a = offsets(k);
        for (int r = 0; r < d; ++r)
            a += projections(k, r) * (sample(r) - feature_means(r)) / feature_scales(r);
        const VArray& w = rbf_weights[static_cast<std::size_t>(k)];
        for (int r = 0; r < r_count; ++r)
            value += w(r) * VBoostBasis::rbf_value(a, rbf_centres(r), rbf_width);
    }
    // A variance scales with the square of the unit: 0.04 with a target_scale of 5 is returned as
    // 1.0. VRegressBoostArcTan returns the standardised value instead.
    if (second_out)
        *second_out = residual_variance * target_scale * target_scale;
    return target_scale * value + target_mean;
}

// Maps a prediction f to value - f. The sum in standardised units changes sign with the constant
// and all weights, and the new mean supplies the rest: with value 10, a prediction of 4 becomes 6.
// The basis functions themselves need no change.
void VRegressBoostRBFProj::flip_about(double value)
{
    bias = -bias;
    for (VArray& row : rbf_weights)
        for (int r = 0; r < row.inq_no_elements(); ++r)
            row(r) = -row(r);
    target_mean = value - target_mean;
}

// Indices 0 to 3 mean the same as in VRegressBoostArcTan. Counts come back as doubles, and an
// unknown index answers 1.
double VRegressBoostRBFProj::inq_parameter(int index) const
{
    switch (index) {
    case 0:
        return regularisation_factor_phi;
    case 1:
        return regularisation_factor_alpha;
    case 2:
        return n_weak_regressor;
    case 3:
        return max_iterations;
    case 4:
        return n_rbf;
    case 5:
        return rbf_range;
    case 6:
        return rbf_width;
    case 7:
        return no_processors;
    case 8:
        return show_progress_every_n_iter;
    default:
        return 1.0;
    }
}

// Returns true even for an unknown index, which changes nothing.
bool VRegressBoostRBFProj::set_parameter(int index, double value)
{
    switch (index) {
    case 0:
        regularisation_factor_phi = value;
        break;
    case 1:
        regularisation_factor_alpha = value;
        break;
    case 2:
        n_weak_regressor = VRegressStandardiser::to_count(value);
        break;
    case 3:
        max_iterations = VRegressStandardiser::to_count(value);
        break;
    case 4:
        // The centres depend on the count and the range, so both cases rebuild them. On a fitted
        // model this moves the centres under weights that were fitted for the old ones.
        n_rbf = VRegressStandardiser::to_count(value);
        compute_rbf_centres();
        break;
    case 5:
        rbf_range = value;
        compute_rbf_centres();
        break;
    case 6:
        // The centres do not depend on the width, so nothing is rebuilt, but the new width enters
        // predictions at once.
        rbf_width = value;
        break;
    case 7:
        no_processors = VRegressStandardiser::to_count(value);
        break;
    case 8:
        // Converting a double outside the range of int is undefined, so the value is clamped
        // first: 1e12 becomes 1000000000. A value that is not finite gives -1.
        show_progress_every_n_iter = std::isfinite(value) ? static_cast<int>(std::clamp(value, -1.0e9, 1.0e9)) : -1;
        break;
    default:
        break;
    }
    return true;
}

} // namespace OrvixVisionLib
