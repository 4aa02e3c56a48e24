/*
 * Runs a multi-output regressor over a batch of samples, answers statistics on how far its
 * predictions lay from the targets, and makes concrete regressors by name. Values flow from
 * predict_one through predict_sample into run_batch, which fills the D x N arrays that predict and
 * predict_many return. The statistics read the sorted error arrays, so predict_many or set_results
 * has to come first; without stored errors the numeric ones report and answer -1.
 * no_predicted_dimensions must be set before a batch runs, because it sizes the results. A plain
 * predict leaves the stored errors alone, so the statistics go on describing the earlier batch.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiBoostArcTan.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiKNN.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// has_errors reports one of these texts when no errors are stored; the overall and the
// per-dimension form of a statistic share it.
const char* const mean_message =
    "VRegressMultiPredBase::inq_mean_error - must call predict_many before can compute mean error\n";
const char* const percentile_message =
    "VRegressMultiPredBase::inq_percentile_error - must call predict_many before can compute mean error\n";
const char* const better_message =
    "VRegressMultiPredBase::inq_percent_better_than_this - must call predict_many before can compute mean error\n";

// The statistics over n sorted errors starting at e.
double mean_of(const double* e, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += e[i];
    // n must be above zero here; the callers ensure it by asking has_errors first, which refuses
    // empty arrays.
    return sum / n;
}

double mean_square_of(const double* e, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += e[i] * e[i];
    return sum / n;
}

double percentile_of(const double* e, int n, double percent)
{
    // NaN is replaced before the clamp because std::clamp would pass it through, and converting
    // NaN to int is undefined.
    const double p = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    // The index is truncated, not interpolated: 10 errors at 25 percent give 2.5 and so e[2]. At
    // 100 percent the product is 10, one past the end, and the next test brings it back to e[9],
    // the last error.
    int k = static_cast<int>(n * p * 0.01);
    if (k >= n)
        k = n - 1;
    return e[k];
}

double better_than_of(const double* e, int n, double x)
{
    // Needs ascending errors, since the index of the first error above x is also the count of
    // errors not above it. An error equal to x counts as better: for 1, 2, 2, 5 and x = 2 the loop
    // stops at index 3 and answers 75.
    for (int i = 0; i < n; ++i)
        if (x < e[i])
            return i * 100.0 / n;
    return 100.0;
}

} // namespace

VRegressMultiPredBase::~VRegressMultiPredBase() = default;

// Both result arrays are resized and zeroed first, so nothing of an earlier batch shows through
// when a sample fails. A failed sample still takes part in the errors: its column is zero, so its
// error is the absolute target value.
void VRegressMultiPredBase::run_batch(const VArray& data, const VArray* targets)
{
    const int n = data.inq_no_cols();
    const int d = no_predicted_dimensions;
    predictions.zeros(d, n, 1);
    second_outputs.zeros(d, n, 1);
    for (int i = 0; i < n; ++i) {
        // Made anew for each sample, so a regressor that writes no second output leaves it empty
        // instead of passing on the values of the sample before.
        VArray s;
        const VArray y = predict_sample(data.inq_col(i), &s);
        // A prediction that failed (reported by the regressor) or has another
        // length leaves its column at zero.
        if (y.inq_no_elements() == d)
            predictions.set_col(i, y);
        if (s.inq_no_elements() == d)
            second_outputs.set_col(i, s);
    }
    // Leaving here keeps the error arrays of the last batch that had targets.
    if (!targets)
        return;
    sorted_dimension_errors.zeros(d, n, 1);
    sorted_sample_errors.zeros(1, n, 1);
    for (int r = 0; r < d; ++r)
        for (int i = 0; i < n; ++i) {
            const double e = std::fabs((*targets)(r, i) - predictions(r, i));
            sorted_dimension_errors(r, i) = e;
            // Adds up over the rows, which is why the array is zeroed above; the total for a
            // sample is complete when the last row has been done.
            sorted_sample_errors(i) += e;
        }
    if (n > 0) {
        // Sorting has to wait until the errors are all in place, because afterwards column i no
        // longer belongs to sample i.
        sorted_dimension_errors.sort_rows();
        sorted_sample_errors.sort_rows();
    }
}

VArray VRegressMultiPredBase::predict(const VArray& data, VArray* second_out)
{
    run_batch(data, nullptr);
    if (second_out)
        *second_out = second_outputs;
    return predictions;
}

VArray VRegressMultiPredBase::predict_many(const VArray& data, const VArray& targets)
{
    // Checked before run_batch, so refused targets leave the earlier predictions and errors in
    // place, and run_batch can index the targets by (r, i) without a test of its own.
    if (!targets.is_2d() || targets.inq_no_rows() != no_predicted_dimensions ||
        targets.inq_no_cols() != data.inq_no_cols() ||
        targets.inq_no_elements() != no_predicted_dimensions * data.inq_no_cols()) {
        report_diagnostic("VRegressMultiPredBase::predict_many -- the targets must have one row per output and one "
                          "column per sample\n");
        return VArray();
    }
    run_batch(data, &targets);
    return predictions;
}

// Sizes come from the arrays passed in; no_predicted_dimensions and second_outputs are not
// touched. The sample error differs from that of predict_many: errors of 3 and -4 in two
// dimensions make 5 here and 7 there.
void VRegressMultiPredBase::set_results(const VArray& targets, const VArray& new_predictions)
{
    if (!targets.is_same_size(new_predictions)) {
        report_diagnostic("VRegressMultiPredBase::set_results -- the incoming arrays must be the same size\n");
        return;
    }
    const int d = new_predictions.inq_no_rows();
    const int n = new_predictions.inq_no_cols();
    predictions = new_predictions;
    sorted_dimension_errors.zeros(d, n, 1);
    sorted_sample_errors.zeros(1, n, 1);
    for (int r = 0; r < d; ++r)
        for (int i = 0; i < n; ++i) {
            const double e = targets(r, i) - new_predictions(r, i);
            sorted_dimension_errors(r, i) = std::fabs(e);
            sorted_sample_errors(i) += e * e;
        }
    // The square root is taken once the squares of all the rows have been summed, and before the
    // sort.
    for (int i = 0; i < n; ++i)
        sorted_sample_errors(i) = std::sqrt(sorted_sample_errors(i));
    if (n > 0) {
        sorted_dimension_errors.sort_rows();
        sorted_sample_errors.sort_rows();
    }
}

bool VRegressMultiPredBase::has_errors(const char* message) const
{
    if (predictions.is_empty() || sorted_sample_errors.is_empty() || sorted_dimension_errors.is_empty()) {
        // The message goes through "%s" so that its text is not read as a format.
        report_diagnostic("%s", message);
        return false;
    }
    return true;
}

// The limit is the row count of the stored errors, not no_predicted_dimensions, as set_results may
// have stored another number of rows. The callers ask has_errors first.
bool VRegressMultiPredBase::valid_dimension(int d, const char* who) const
{
    if (d < 0 || d >= sorted_dimension_errors.inq_no_rows()) {
        report_diagnostic("VRegressMultiPredBase::%s -- dimension %d is not an output dimension\n", who, d);
        return false;
    }
    return true;
}

double VRegressMultiPredBase::inq_mean_error() const
{
    if (!has_errors(mean_message))
        return -1.0;
    return mean_of(sorted_sample_errors.inq_data_ptr(), sorted_sample_errors.inq_no_cols());
}

// Squares the stored error of a sample. Errors 1 and 2 in two dimensions are stored as 3 by
// predict_many and count as 9; set_results stores their Euclidean length, so they count as 5.
double VRegressMultiPredBase::inq_mean_squared_error() const
{
    if (!has_errors(mean_message))
        return -1.0;
    return mean_square_of(sorted_sample_errors.inq_data_ptr(), sorted_sample_errors.inq_no_cols());
}

double VRegressMultiPredBase::inq_percentile_error(double percent) const
{
    if (!has_errors(percentile_message))
        return -1.0;
    return percentile_of(sorted_sample_errors.inq_data_ptr(), sorted_sample_errors.inq_no_cols(), percent);
}

double VRegressMultiPredBase::inq_percent_better_than_this(double error) const
{
    if (!has_errors(better_message))
        return -1.0;
    return better_than_of(sorted_sample_errors.inq_data_ptr(), sorted_sample_errors.inq_no_cols(), error);
}

double VRegressMultiPredBase::inq_mean_error(int d) const
{
    if (!has_errors(mean_message) || !valid_dimension(d, "inq_mean_error"))
        return -1.0;
    const int n = sorted_dimension_errors.inq_no_cols();
    // Relies on the values lying row by row: with n = 5, dimension 2 starts at element 10 and runs
    // to element 14.
    return mean_of(sorted_dimension_errors.inq_data_ptr() + static_cast<std::size_t>(d) * n, n);
}

double VRegressMultiPredBase::inq_mean_squared_error(int d) const
{
    if (!has_errors(mean_message) || !valid_dimension(d, "inq_mean_squared_error"))
        return -1.0;
    const int n = sorted_dimension_errors.inq_no_cols();
    return mean_square_of(sorted_dimension_errors.inq_data_ptr() + static_cast<std::size_t>(d) * n, n);
}

double VRegressMultiPredBase::inq_percentile_error(int d, double percent) const
{
    if (!has_errors(percentile_message) || !valid_dimension(d, "inq_percentile_error"))
        return -1.0;
    const int n = sorted_dimension_errors.inq_no_cols();
    return percentile_of(sorted_dimension_errors.inq_data_ptr() + static_cast<std::size_t>(d) * n, n, percent);
}

double VRegressMultiPredBase::inq_percent_better_than_this(int d, double error) const
{
    if (!has_errors(better_message) || !valid_dimension(d, "inq_percent_better_than_this"))
        return -1.0;
    const int n = sorted_dimension_errors.inq_no_cols();
    return better_than_of(sorted_dimension_errors.inq_data_ptr() + static_cast<std::size_t>(d) * n, n, error);
}

VString VRegressMultiPredBase::inq_stats_string() const
{
    // Tested up front so that a missing batch gives one report and an empty string, not a report
    // from every statistic below.
    if (sorted_dimension_errors.is_empty() || predictions.is_empty()) {
        report_diagnostic("VRegressMultiPredBase:inq_stats_string -- must call predict_many before can retrieve "
                          "stats\n");
        return VString();
    }
    VString text = VString::format("Overall Mean error %f\n\n", inq_mean_error());
    text.append("Percent of overall error below \tError\n");
    // Writes 101 lines, 0 to 100 inclusive; whole steps are exact in a double, so the last one is
    // not lost to rounding.
    for (double p = 0.0; p <= 100.0; p += 1.0)
        text.append(VString::format("%3.3f\t\t%3.3f\n", p, inq_percentile_error(p)));
    const int dims = sorted_dimension_errors.inq_no_rows();
    for (int d = 0; d < dims; ++d) {
        text.append(VString::format("\n\nDimension %d\n", d));
        text.append(VString::format("Overall Mean error %f\n\n", inq_mean_error(d)));
        text.append("Percent of overall error below \tError\n");
        for (double p = 0.0; p <= 100.0; p += 1.0)
            text.append(VString::format("%3.3f\t\t%3.3f\n", p, inq_percentile_error(d, p)));
    }
    return text;
}

// A regressor that does not override this answers null, so callers have to test the result.
std::shared_ptr<VRegressMultiPredBase> VRegressMultiPredBase::clone() const
{
    report_diagnostic("VRegressMultiPredBase::clone -- clone not implemented for this class\n");
    return nullptr;
}

// The default trains on the first two arrays alone; the validation arrays have no influence on the
// result.
bool VRegressMultiPredBase::train_with_validation(const VArray& data, const VArray& targets, const VArray&, const VArray&)
{
    return train(data, targets);
}

// The hook that run_batch calls. Overriding it changes batch prediction while direct calls of
// predict_one stay as they are.
VArray VRegressMultiPredBase::predict_sample(const VArray& sample, VArray* second_out)
{
    return predict_one(sample, second_out);
}

void VRegressMultiPredBase::flip_about(int, double)
{
    report_diagnostic("VRegressMultiPredBase::flip_about -- Flip not yet implemented for this regressor");
}

unsigned int VRegressMultiPredBase::inq_no_outputs() const
{
    report_diagnostic("VRegressMultiPredBase::inq_no_outputs(void): default implementation returning 0");
    return 0;
}

std::vector<VString> VRegressMultiPredBase::inq_valid_types()
{
    return {"Linear_Multi", "Linear_Least_Squares_Multi", "BoostArcTan_Multi", "BoostRBFProj_Multi", "KNN_Multi"};
}

std::shared_ptr<VRegressMultiPredBase> VRegressMultiPredBase::new_instance(const VString& sub_type)
{
    std::shared_ptr<VRegressMultiPredBase> result;
    // The name has to pass the list first, so a new type needs both an entry in inq_valid_types
    // and a branch here. With either one absent the result stays null and is reported.
    if (sub_type.is_in(inq_valid_types())) {
        const VString lower = sub_type.inq_lower();
        if (lower == "linear_least_squares_multi")
            result = std::make_shared<VRegressMultiLinearLeastSquares>();
        else if (lower == "linear_multi")
            result = std::make_shared<VRegressMultiLinear>();
        else if (lower == "knn_multi")
            result = std::make_shared<VRegressMultiKNN>();
        else if (lower == "boostarctan_multi")
            result = std::make_shared<VRegressMultiBoostArcTan>();
        else if (lower == "boostrbfproj_multi")
            result = std::make_shared<VRegressMultiBoostRBFProj>();
    }
    if (!result)
        report_diagnostic("VRegressMultiPredBase:: new instance -- proposed type is not valid\n");
    return result;
}

} // namespace OrvixVisionLib
