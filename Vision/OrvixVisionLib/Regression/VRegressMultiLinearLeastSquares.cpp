/*
 * Fits a linear map with offsets, y = W x + b, from several inputs to several outputs, with
 * optional sample weights and an optional RANSAC search. Plain training runs accumulate, which
 * adds samples to weighted sums held in the object, and then solve, which turns the sums into
 * weights and offsets and clears them. With RANSAC, separate local models go through the same two
 * steps on chosen samples, and the one with the most inliers is moved into this object. Models
 * read from XML side files or binary records pass one common check in take_model before they
 * replace the current one.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Utility/Core/ZParallelFailure.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include <omp.h>

namespace OrvixVisionLib {

// The side files and stream records hold raw host-order values that are read
// as little-endian.
static_assert(std::endian::native == std::endian::little, "regressor records are little-endian");

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Samples are added to the sums in blocks of this many columns, so the
// weighted copy of a block stays small whatever the sample count.
constexpr int accumulate_block = 256;

// An empty array counts as finite, so callers that need elements must test for that separately.
bool all_finite(const VArray& a)
{
    const double* p = a.inq_data_ptr();
    for (int i = 0; i < a.inq_no_elements(); ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

// 1 for every column whose largest absolute error under y = W x + b is below
// the threshold (strictly), else 0; the number of ones in count.
std::vector<int> inlier_columns(const VArray& w, const VArray& b, const VArray& x, const VArray& y, double threshold)
{
    // The result lists column indices in ascending order, ready to be passed to columns_of and
    // elements_of.
    std::vector<int> kept;
    const int n = x.inq_no_cols();
    if (n == 0 || w.is_empty())
        return kept;
    const VArray p = w * x;
    if (p.inq_no_cols() != n)
        return kept;
    // A sample is judged by its worst output: errors of 0.05 and 0.2 give 0.2, which fails a
    // threshold of 0.1. The comparison at the end is strict, so a threshold of 0 keeps nothing,
    // not even an exact fit.
    const int d = p.inq_no_rows();
    std::vector<double> largest(static_cast<std::size_t>(n), 0.0);
    for (int r = 0; r < d; ++r)
        for (int i = 0; i < n; ++i) {
            const double e = std::fabs(y(r, i) - (p(r, i) + b(r)));
            // NaN errors make a sample an outlier.
            if (!(e <= largest[static_cast<std::size_t>(i)]))
                largest[static_cast<std::size_t>(i)] = std::isnan(e) ? INFINITY : e;
        }
    for (int i = 0; i < n; ++i)
        if (largest[static_cast<std::size_t>(i)] < threshold)
            kept.push_back(i);
    return kept;
}

// The listed columns of a.
VArray columns_of(const VArray& a, const std::vector<int>& columns)
{
    // Output columns follow the order of the list. Using one list for data, targets and weights is
    // what keeps the samples aligned.
    const int rows = a.inq_no_rows();
    const int n = static_cast<int>(columns.size());
    VArray out(rows, n);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k)
            out(r, k) = a(r, columns[static_cast<std::size_t>(k)]);
    return out;
}

// The listed elements of a weight vector as a row.
VArray elements_of(const VArray& a, const std::vector<int>& indices)
{
    const int n = static_cast<int>(indices.size());
    VArray out(1, n);
    for (int k = 0; k < n; ++k)
        out(k) = a(indices[static_cast<std::size_t>(k)]);
    return out;
}

} // namespace

VRegressMultiLinearLeastSquares::~VRegressMultiLinearLeastSquares() = default;

bool VRegressMultiLinearLeastSquares::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 3) {
        report_diagnostic("VRegressMultiLinearLeastSquares::update_fom_opt_parameters -- the three parameters are not "
                          "declared\n");
        return false;
    }
    // Values are taken by position and not by name, so the order must stay the one declared in
    // init_opt_parameters.
    opt_parameters[0].GetValue(regularisation_value);
    int iterations = 0;
    opt_parameters[1].GetValue(iterations);
    ransac_no_it = iterations;
    opt_parameters[2].GetValue(ransac_inlier_error);
    return true;
}

bool VRegressMultiLinearLeastSquares::init_opt_parameters()
{
    if (opt_parameters.size() < 3)
        opt_parameters.resize(3);
    // The candidate 0 leaves the normal matrix as it is, which solve accepts only when that matrix
    // is already positive definite.
    const double values[] = {0.0, 1e-6, 1e-4, 0.01, 1.0, 100.0};
    opt_parameters[0].SetPossibleValues("regularisation_value", VArray(values, 6), 0.0);
    opt_parameters[1].SetRange("no_ransac_it", 0, 100, 100, 0);
    // The inlier threshold in tenths from 0 to 1.
    opt_parameters[2].SetRange("ransac_inlier_error", 0, 1, 0.1, 1);
    return true;
}

VXmlNode VRegressMultiLinearLeastSquares::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_config");
    node.add_property("regularisation_value", regularisation_value);
    node.add_property("ransac_no_it", static_cast<int>(ransac_no_it));
    node.add_property("ransac_inlier_error", ransac_inlier_error);
    node.add_property("ransac_min_no_inliers", static_cast<int>(ransac_min_no_inliers));
    return node;
}

bool VRegressMultiLinearLeastSquares::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("regularisation_value", regularisation_value);
    // The integer settings go through a local that is copied only when the property is found, so a
    // missing one keeps its present value.
    int value = 0;
    if (node.inq_prop_val("ransac_no_it", value))
        ransac_no_it = value;
    node.inq_prop_val("ransac_inlier_error", ransac_inlier_error);
    if (node.inq_prop_val("ransac_min_no_inliers", value))
        ransac_min_no_inliers = value;
    return true;
}

VXmlNode VRegressMultiLinearLeastSquares::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "regressor_params");
    // An untrained regressor yields an element without "src", which read_params_from_xml refuses.
    if (!is_trained())
        return node;
    // The index in the suffix, such as "_2.bin" for index 2, gives regressors with different
    // pipeline_index values separate side files under one XML name.
    const VString src = side_file_name(xml_file_name, VString::format("_%d.bin", static_cast<int>(pipeline_index)));
    node.add_property("src", src);
    VFile file(src, VFile::binary_write);
    // Weights come before offsets, the order in which read_params_from_xml reads them back.
    if (!weights.Write(file) || !offsets.Write(file))
        report_diagnostic("VRegressMultiLinearLeastSquares::write_params_to_xml -- could not write %s\n", src.c_str());
    file.close();
    return node;
}

bool VRegressMultiLinearLeastSquares::take_model(VArray&& new_weights, VArray&& new_offsets, const char* who)
{
    // Shapes are judged by their element counts too: a record may claim rows
    // and columns with a zero layer count and hold no elements.
    const int rows = new_weights.inq_no_rows();
    // W and b must agree in their number of rows, one per output: a 2 x 3 weight matrix needs 6
    // elements and a 2 x 1 offset column. The finiteness scans come last and run only once the
    // shapes hold.
    const bool sound = new_weights.is_2d() && !new_weights.is_empty() &&
                       new_weights.inq_no_elements() == rows * new_weights.inq_no_cols() && new_offsets.is_2d() &&
                       new_offsets.inq_no_cols() == 1 && new_offsets.inq_no_rows() == rows &&
                       new_offsets.inq_no_elements() == rows && all_finite(new_weights) && all_finite(new_offsets);
    if (!sound) {
        report_diagnostic("VRegressMultiLinearLeastSquares::%s -- the weights and offsets do not make a model\n", who);
        return false;
    }
    // Members change only from here on, so a refused model leaves the present one usable.
    weights = std::move(new_weights);
    offsets = std::move(new_offsets);
    no_predicted_dimensions = offsets.inq_no_rows();
    return true;
}

bool VRegressMultiLinearLeastSquares::read_params_from_xml(const VXmlNode& node)
{
    VString src;
    if (!node.inq_prop_val("src", src)) {
        report_message("VRegressMultiLinearLeastSquare::read_params_from_xml - Cannot read binary filename\n");
        return false;
    }
    VFile file(src, VFile::binary_read);
    // Reading into locals keeps a file that breaks off between the two arrays from leaving new
    // weights beside old offsets.
    VArray w;
    VArray b;
    if (!w.Read(file) || !b.Read(file))
        return false;
    return take_model(std::move(w), std::move(b), "read_params_from_xml");
}

bool VRegressMultiLinearLeastSquares::write_binary(VFile& file) const
{
    // The leading 0 tells read_binary that the float layout follows; the older record starts with
    // a non-zero word instead.
    file.write(0);
    weights.write_as_float(file);
    return offsets.write_as_float(file);
}

bool VRegressMultiLinearLeastSquares::read_binary(VFile& file)
{
    // The position is kept because in the older record the first word belongs to W, so it must be
    // read again from here.
    const std::int64_t start = file.pos();
    int marker = 0;
    if (!file.read(marker))
        return false;
    VArray w;
    VArray b;
    if (marker == 0) {
        if (!w.read_as_float(file) || !b.read_as_float(file))
            return false;
    } else {
        // The older record: the non-zero word was W's dimension count.
        if (!file.seek(static_cast<int>(start)) || !w.Read(file) || !b.Read(file))
            return false;
    }
    return take_model(std::move(w), std::move(b), "read_binary");
}

void VRegressMultiLinearLeastSquares::reset()
{
    // Settings and no_predicted_dimensions are left alone; accumulate relies on this, as it sets
    // the dimension count before it may call reset.
    weights.clear();
    offsets.clear();
    sum_xx.clear();
    sum_xy.clear();
    sum_y.clear();
    sum_x.clear();
    sum_weights = 0.0;
}

std::shared_ptr<VRegressMultiPredBase> VRegressMultiLinearLeastSquares::clone() const
{
    auto copy = std::make_shared<VRegressMultiLinearLeastSquares>();
    // The model and the settings are copied but the running sums are not, so a clone taken between
    // accumulate and solve starts with no samples.
    copy->weights = weights;
    copy->offsets = offsets;
    copy->no_predicted_dimensions = no_predicted_dimensions;
    copy->copy_config(*this);
    return copy;
}

void VRegressMultiLinearLeastSquares::copy_config(const VRegressMultiLinearLeastSquares& other)
{
    regularisation_value = other.regularisation_value;
    ransac_no_it = other.ransac_no_it;
    ransac_inlier_error = other.ransac_inlier_error;
    ransac_min_no_inliers = other.ransac_min_no_inliers;
}

VArray VRegressMultiLinearLeastSquares::predict_one(const VArray& sample, VArray* second_out)
{
    // The second output is zeroed before the checks, so it holds zeros after a refused sample as
    // well.
    if (second_out)
        second_out->zeros(no_predicted_dimensions, 1, 1);
    if (!is_trained()) {
        report_diagnostic("VRegressMultiLinearLeastSquares::predict_one -- the regressor is not trained\n");
        return VArray();
    }
    if (!sample.is_col_vector() || sample.inq_no_rows() != weights.inq_no_cols()) {
        report_diagnostic("VRegressMultiLinearLeastSquares::predict_one -- the sample must be a column of %d values\n",
                          weights.inq_no_cols());
        return VArray();
    }
    VArray y = weights * sample;
    // The product W x is turned into the answer in place by adding the offset of each output.
    double* p = y.inq_data_ptr();
    const double* b = offsets.inq_data_ptr();
    for (int r = 0; r < y.inq_no_elements(); ++r)
        p[r] += b[r];
    return y;
}

bool VRegressMultiLinearLeastSquares::train(const VArray& data, const VArray& targets)
{
    return train_weighted(data, targets, nullptr);
}

bool VRegressMultiLinearLeastSquares::train_weighted(const VArray& data, const VArray& targets, const VArray* sample_weights)
{
    // The earlier model is dropped before the new data are checked, so a failed training leaves no
    // weights behind.
    reset();
    // A count below 1 selects the direct fit. train_ransac sets it to 0 on its local models so
    // that their training ends here and does not start another search.
    if (ransac_no_it < 1)
        return accumulate(data, targets, sample_weights) && solve();
    return train_ransac(data, targets, sample_weights);
}

bool VRegressMultiLinearLeastSquares::accumulate(const VArray& data, const VArray& targets, const VArray* sample_weights)
{
    const int d_in = data.inq_no_rows();
    const int d_out = targets.inq_no_rows();
    const int n = data.inq_no_cols();
    // Zero samples pass this test and add nothing; solve then refuses if the weight sum is still
    // 0.
    if (!data.is_2d() || !targets.is_2d() || targets.inq_no_cols() != n || d_in < 1 || d_out < 1 ||
        (sample_weights && sample_weights->inq_no_elements() != n)) {
        report_diagnostic("VRegressMultiLinearLeastSquares::accumulate -- data, targets and weights must hold the same "
                          "samples\n");
        return false;
    }
    if (sample_weights) {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite((*sample_weights)(i)) || (*sample_weights)(i) < 0.0) {
                report_diagnostic("VRegressMultiLinearLeastSquares::accumulate -- sample weights must be finite and not "
                                  "negative\n");
                return false;
            }
    }
    no_predicted_dimensions = d_out;
    // Calls add up as long as the shapes stay the same and no model has been solved. Existing
    // weights mean that the previous sums were used up, so the next call starts afresh, which also
    // returns sum_weights to 0.
    if (!weights.is_empty() || sum_xx.inq_no_rows() != d_in || sum_xy.inq_no_cols() != d_out || sum_x.is_empty()) {
        reset();
        sum_xx.zeros(d_in, d_in, 1);
        sum_xy.zeros(d_in, d_out, 1);
        sum_x.zeros(d_in, 1, 1);
        sum_y.zeros(d_out, 1, 1);
    }
    // These maps point straight into the arrays' storage, so they must be made after the zeros
    // calls above, which may replace it.
    const Eigen::Map<const RowMatrix> x(data.inq_data_ptr(), d_in, n);
    const Eigen::Map<const RowMatrix> y(targets.inq_data_ptr(), d_out, n);
    Eigen::Map<RowMatrix> sxx(sum_xx.inq_data_ptr(), d_in, d_in);
    Eigen::Map<RowMatrix> sxy(sum_xy.inq_data_ptr(), d_in, d_out);
    Eigen::Map<Eigen::VectorXd> sx(sum_x.inq_data_ptr(), d_in);
    Eigen::Map<Eigen::VectorXd> sy(sum_y.inq_data_ptr(), d_out);
    // Rank updates a block of samples at a time: the lower triangle of
    // sum_xx, then the mirror.
    for (int first = 0; first < n; first += accumulate_block) {
        // The last block takes what is left: 600 samples are handled as 256, 256 and 88.
        const int count = std::min(accumulate_block, n - first);
        const Eigen::MatrixXd block = x.middleCols(first, count);
        Eigen::VectorXd a = Eigen::VectorXd::Ones(count);
        if (sample_weights)
            for (int k = 0; k < count; ++k)
                a(k) = (*sample_weights)(first + k);
        // Scaling column k by its weight before the product makes a sample of weight 2 count like
        // two equal samples; the weight sum below grows by 2 to match.
        const Eigen::MatrixXd weighted = block * a.asDiagonal();
        sxx.triangularView<Eigen::Lower>() += weighted * block.transpose();
        sxy.noalias() += weighted * y.middleCols(first, count).transpose();
        sx.noalias() += weighted.rowwise().sum();
        sy.noalias() += y.middleCols(first, count) * a;
        sum_weights += a.sum();
    }
    // The next call adds to the lower triangle only, so the upper one is rewritten from it each
    // time. Without this step solve would copy a matrix that is not symmetric.
    for (int r = 0; r < d_in; ++r)
        for (int c = r + 1; c < d_in; ++c)
            sxx(r, c) = sxx(c, r);
    return true;
}

bool VRegressMultiLinearLeastSquares::solve()
{
    const int d_in = sum_xx.inq_no_rows();
    if (sum_xx.is_empty() || sum_xy.inq_no_rows() != d_in) {
        report_diagnostic("VRegressMultiLinearLeastSquares::solve -- nothing has been accumulated\n");
        return false;
    }
    // Written as a negated comparison, the test also refuses a NaN sum, besides the case where the
    // sample weights add up to 0.
    if (!(sum_weights > 0.0) || !std::isfinite(sum_weights)) {
        report_diagnostic("VRegressMultiLinearLeastSquares::solve -- the sum of the sample weights is not positive\n");
        return false;
    }
    VArray a = sum_xx;
    VArray b = sum_xy;
    // Working with averages keeps the strength of the regularisation independent of the sample
    // count. A diagonal sum of 8 with a weight sum of 4 becomes 2, and a value of 0.01 then makes
    // it 2.01. A negative value is not applied.
    a /= sum_weights;
    b /= sum_weights;
    if (regularisation_value >= 0.0)
        for (int r = 0; r < d_in; ++r)
            a(r, r) += regularisation_value;
    // Only a positive definite normal matrix gives finite weights.
    const Eigen::Map<const RowMatrix> a_map(a.inq_data_ptr(), d_in, d_in);
    // The factorisation serves as a test only; the inverse is computed separately below. Fewer
    // samples than input dimensions give a singular matrix unless the regularisation is positive.
    const Eigen::LLT<Eigen::MatrixXd> cholesky(a_map);
    if (cholesky.info() != Eigen::Success || !all_finite(a)) {
        report_diagnostic("VRegressMultiLinearLeastSquares::solve -- the normal matrix is not positive definite\n");
        return false;
    }
    const VArray inverse = a.inq_inverse_sym_def();
    if (inverse.is_empty()) {
        report_diagnostic("VRegressMultiLinearLeastSquares::solve -- the normal matrix cannot be inverted\n");
        return false;
    }
    // The solution has one row per input and one column per output, so it is transposed to let W
    // multiply a sample column.
    VArray w = (inverse * b).inq_transpose();
    const VArray x_mean = sum_x / sum_weights;
    const VArray y_mean = sum_y / sum_weights;
    // The offsets make the model pass through the weighted means: with W = 2, a mean input of 3
    // and a mean target of 7, b is 7 - 6 = 1.
    VArray offset = y_mean - w * x_mean;
    if (!all_finite(w) || !all_finite(offset)) {
        report_diagnostic("VRegressMultiLinearLeastSquares::solve -- the solution is not finite\n");
        return false;
    }
    weights = std::move(w);
    offsets = std::move(offset);
    // The sums go only after success. After a failed solve they are still there, so more samples
    // can be accumulated and solve called again. The leftover sum_weights does no harm, as the
    // next accumulate resets it.
    sum_xx.clear();
    sum_xy.clear();
    sum_x.clear();
    sum_y.clear();
    return true;
}

bool VRegressMultiLinearLeastSquares::train_ransac(const VArray& data, const VArray& targets, const VArray* sample_weights)
{
    const int n = data.inq_no_cols();
    const int m = ransac_min_no_inliers;
    const int iterations = ransac_no_it;
    const double threshold = ransac_inlier_error;
    // The subset must be smaller than the sample set, so that samples remain on which its model
    // can be tested.
    if (m < 1 || m >= n) {
        report_diagnostic("VRegressMultiLinearLeastSquares::train_ransac -- the subset size %d must lie between 1 and "
                          "the sample count %d\n",
                          m, n);
        return false;
    }
    if (!data.is_2d() || !targets.is_2d() || targets.inq_no_cols() != n || targets.inq_no_rows() < 1 ||
        (sample_weights && sample_weights->inq_no_elements() != n)) {
        report_diagnostic("VRegressMultiLinearLeastSquares::train_ransac -- data, targets and weights must hold the "
                          "same samples\n");
        return false;
    }
    int best_count = 0;
    VArray best_w;
    VArray best_b;
    omp_lock_t lock;
    omp_init_lock(&lock);
    // An exception must not leave the body of an OpenMP loop, so the iterations run inside
    // failure.run, and a failure is raised again only after the loop has ended and the lock is
    // destroyed.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (iterations > 1)
    for (int it = 0; it < iterations; ++it)
        failure.run([&] {
            // Each iteration trains its own model, so the threads share only the input, the
            // failure record and the best result behind the lock.
            VRegressMultiLinearLeastSquares model;
            model.copy_config(*this);
            model.ransac_no_it = 0;
            // The first m entries of a random order form the subset and the others the rest, so no
            // sample is in both. With n = 10 and m = 3 that gives 3 and 7 samples.
            const VRandPerm permutation(n);
            std::vector<int> subset(static_cast<std::size_t>(m));
            std::vector<int> rest(static_cast<std::size_t>(n - m));
            for (int k = 0; k < m; ++k)
                subset[static_cast<std::size_t>(k)] = permutation.inq(k);
            for (int k = m; k < n; ++k)
                rest[static_cast<std::size_t>(k - m)] = permutation.inq(k);
            VArray sub_w;
            if (sample_weights)
                sub_w = elements_of(*sample_weights, subset);
            // Returning leaves only this lambda, so a subset that cannot be solved costs one
            // iteration and the search goes on.
            if (!model.train_weighted(columns_of(data, subset), columns_of(targets, subset),
                                      sample_weights ? &sub_w : nullptr))
                return;
            // The inliers of the subset and of the rest under the subset's model.
            std::vector<int> kept;
            // The indices returned are positions within the subset and must be mapped back to
            // sample numbers: for the subset 7, 2, 5, position 1 means sample 2.
            for (int k : inlier_columns(model.weights, model.offsets, columns_of(data, subset), columns_of(targets, subset),
                                        threshold))
                kept.push_back(subset[static_cast<std::size_t>(k)]);
            for (int k :
                 inlier_columns(model.weights, model.offsets, columns_of(data, rest), columns_of(targets, rest), threshold))
                kept.push_back(rest[static_cast<std::size_t>(k)]);
            // A model must win more samples than it was fitted on, or the iteration is dropped.
            // Samples of the subset can themselves miss the threshold.
            if (static_cast<int>(kept.size()) <= m)
                return;
            VArray kept_w;
            if (sample_weights)
                kept_w = elements_of(*sample_weights, kept);
            // The second fit uses all the inliers and replaces the subset's model, since
            // train_weighted resets first.
            if (!model.train_weighted(columns_of(data, kept), columns_of(targets, kept), sample_weights ? &kept_w : nullptr))
                return;
            // The score counts inliers of the refitted model over all samples, so iterations with
            // different inlier sets can be compared.
            const int count =
                static_cast<int>(inlier_columns(model.weights, model.offsets, data, targets, threshold).size());
            // The lock is let go whatever the copies throw.
            omp_set_lock(&lock);
            failure.run([&] {
                // A tie keeps the model stored first. With several threads, the winner among equal
                // counts can therefore depend on which one arrives first.
                if (count > best_count) {
                    best_count = count;
                    best_w = model.weights;
                    best_b = model.offsets;
                    report_diagnostic("Maximum number of inliers  %d\n", best_count);
                }
            });
            omp_unset_lock(&lock);
        });
    omp_destroy_lock(&lock);
    failure.rethrow_if_failed();
    // Only the local models went through accumulate, so the output count has to be set on this
    // object here.
    no_predicted_dimensions = targets.inq_no_rows();
    if (best_count == 0) {
        report_diagnostic("VRegressMultiLinearLeastSquares::train_ransac -- no model found more than %d inliers\n", m);
        return false;
    }
    weights = std::move(best_w);
    offsets = std::move(best_b);
    return true;
}

void VRegressMultiLinearLeastSquares::select_inliers(VArray& data,
                                                     VArray& targets,
                                                     double threshold,
                                                     VArray* sample_weights) const
{
    // On a mismatch the arguments stay as they are, so the caller goes on with the full sample
    // set.
    if (!is_trained() || data.inq_no_rows() != weights.inq_no_cols() || targets.inq_no_rows() != offsets.inq_no_rows() ||
        targets.inq_no_cols() != data.inq_no_cols() ||
        (sample_weights && sample_weights->inq_no_elements() != data.inq_no_cols())) {
        report_diagnostic("VRegressMultiLinearLeastSquares::select_inliers -- the data do not fit the regressor\n");
        return;
    }
    // The list is worked out once, before data and targets are overwritten, and applied to all the
    // arrays so that column i still means the same sample in each.
    const std::vector<int> kept = inlier_columns(weights, offsets, data, targets, threshold);
    data = columns_of(data, kept);
    targets = columns_of(targets, kept);
    if (sample_weights)
        *sample_weights = elements_of(*sample_weights, kept);
}

} // namespace OrvixVisionLib
