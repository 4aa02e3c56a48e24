/*
 * Runs a regressor with one output value over a batch of samples, keeps the sorted absolute errors
 * and answers statistics from them; it also makes regressors by name. The predict and predict_many
 * overloads differ in how they hold the samples and meet in run_batch, which calls predict_sample
 * and through it predict_one. The statistics need errors stored by predict_many or set_results;
 * without them the numeric ones report and answer -1. A plain predict replaces the predictions but
 * not the errors, so the statistics still describe the earlier batch.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostArcTan.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPPolynomial.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPRBF.h"
#include "Vision/OrvixVisionLib/Regression/VRegressKNN.h"
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogReg.h"
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogRegFixedVar.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VRegressSinglePredBase::~VRegressSinglePredBase() = default;

// sample(i) supplies the i-th sample, which lets matrix columns and a vector of arrays share one
// loop. Null targets mean no error is computed and sorted_errors is left as it was.
template <class Sample>
VArray VRegressSinglePredBase::run_batch(int n, Sample sample, const VArray* targets, VArray* second_out)
{
    predictions.zeros(1, n, 1);
    second_outputs.zeros(1, n, 1);
    if (targets)
        sorted_errors.zeros(1, n, 1);
    for (int i = 0; i < n; ++i) {
        // A regressor that refuses a sample reports and leaves its second
        // output unwritten: it is recorded as 0.
        double s = 0.0;
        const double value = predict_sample(sample(i), &s);
        predictions(i) = value;
        second_outputs(i) = s;
        // Targets are read by a single running index, so their first n values are used whatever
        // their shape.
        if (targets)
            sorted_errors(i) = std::fabs(value - (*targets)(i));
    }
    // The sort comes after the loop because it breaks the link between position and sample;
    // predictions and second_outputs keep the sample order.
    if (targets && n > 0)
        sorted_errors.sort_rows();
    if (second_out)
        *second_out = second_outputs;
    return predictions;
}

VArray VRegressSinglePredBase::predict(const VArray& data, VArray* second_out)
{
    return run_batch(data.inq_no_cols(), [&](int i) { return data.inq_col(i); }, nullptr, second_out);
}

VArray VRegressSinglePredBase::predict_many(const VArray& data, const VArray& targets)
{
    return predict_many(data, targets, nullptr);
}

VArray VRegressSinglePredBase::predict_many(const VArray& data, const VArray& targets, VArray* second_out)
{
    const int n = data.inq_no_cols();
    // Too few targets would be read past their end in run_batch. Surplus ones are accepted and
    // ignored: with 5 samples and 7 targets the last two play no part. A refusal leaves the
    // earlier results as they were.
    if (targets.inq_no_elements() < n) {
        report_diagnostic("VRegressSinglePredBase::predict_many -- the targets hold fewer values than there are "
                          "samples\n");
        return VArray();
    }
    return run_batch(n, [&](int i) { return data.inq_col(i); }, &targets, second_out);
}

VArray VRegressSinglePredBase::predict_many(std::vector<VArray> samples, const VArray& targets, VArray* second_out)
{
    const int n = static_cast<int>(samples.size());
    if (targets.inq_no_elements() < n) {
        report_diagnostic("VRegressSinglePredBase::predict_many -- the targets hold fewer values than there are "
                          "samples\n");
        return VArray();
    }
    // The explicit return type makes the lambda hand out a reference; without it the type would be
    // deduced as VArray and every sample copied.
    return run_batch(n, [&](int i) -> const VArray& { return samples[static_cast<std::size_t>(i)]; }, &targets,
                     second_out);
}

// Meant for 1 x N rows: sorted_errors takes the shape of the targets, and the statistics take
// their count from its columns. second_outputs is not touched and still belongs to the batch
// before.
void VRegressSinglePredBase::set_results(const VArray& targets, const VArray& new_predictions)
{
    if (!targets.is_same_size(new_predictions)) {
        report_diagnostic("VRegressSinglePredBase::set_results -- the incoming arrays must be the same size\n");
        return;
    }
    predictions = new_predictions;
    // The assignment is there for the size; the loop overwrites every value with an absolute
    // error.
    sorted_errors = targets;
    for (int i = 0; i < sorted_errors.inq_no_elements(); ++i)
        sorted_errors(i) = std::fabs(targets(i) - new_predictions(i));
    if (!sorted_errors.is_empty())
        sorted_errors.sort_rows();
}

// Besides reporting, this guards the divisions by n and the indexing in the statistics, which
// would otherwise meet an empty row. Stored errors are absolute values, so the callers' -1 cannot
// be mistaken for a result.
bool VRegressSinglePredBase::has_errors(const char* message) const
{
    if (predictions.is_empty() || sorted_errors.is_empty()) {
        report_diagnostic("%s", message);
        return false;
    }
    return true;
}

double VRegressSinglePredBase::inq_mean_error() const
{
    if (!has_errors("VRegressSinglePredBase::inq_mean_error - must call predict_many before can compute mean error"))
        return -1.0;
    const int n = sorted_errors.inq_no_cols();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += sorted_errors(i);
    return sum / n;
}

double VRegressSinglePredBase::inq_mean_squared_error() const
{
    if (!has_errors("VRegressSinglePredBase::inq_mean_error - must call predict_many before can compute mean error"))
        return -1.0;
    const int n = sorted_errors.inq_no_cols();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += sorted_errors(i) * sorted_errors(i);
    return sum / n;
}

double VRegressSinglePredBase::inq_percentile_error(double percent) const
{
    if (!has_errors("VRegressSinglePredBase::inq_percentile_error - must call predict_many before can compute mean "
                    "error"))
        return -1.0;
    const int n = sorted_errors.inq_no_cols();
    // Outside 0 ... 100 (or NaN) the index would leave the row.
    const double p = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    // Truncates to an index: 5 errors at 50 percent give 2.5 and so the element at 2, the middle
    // one. At 100 percent the index would be 5, and the next test lowers it to 4.
    int k = static_cast<int>(n * p * 0.01);
    if (k >= n)
        k = n - 1;
    return sorted_errors(k);
}

double VRegressSinglePredBase::inq_percent_better_than_this(double error) const
{
    if (!has_errors("VRegressSinglePredBase::inq_percent_better_than_this - must call predict_many before can "
                    "compute mean error"))
        return -1.0;
    const int n = sorted_errors.inq_no_cols();
    // Depends on the ascending order, since the first error above the limit has all the smaller
    // ones before it. For 0.1, 0.2, 0.4, 0.8 and a limit of 0.3 it stops at index 2 and answers
    // 50. Errors equal to the limit count as better.
    for (int i = 0; i < n; ++i)
        if (error < sorted_errors(i))
            return i * 100.0 / n;
    return 100.0;
}

VString VRegressSinglePredBase::inq_stats_string() const
{
    if (sorted_errors.is_empty() || predictions.is_empty()) {
        report_diagnostic("VRegressSinglePredBase:inq_stats_string -- must call predict_many before can retrieve stats");
        return VString();
    }
    VString text = VString::format("Mean error %f\n\n", inq_mean_error());
    text.append("Percent of error below \tError\n");
    // Gives 101 lines, with the smallest error at 0 and the largest at 100.
    for (double p = 0.0; p <= 100.0; p += 1.0)
        text.append(VString::format("%3.3f\t\t%3.3f\n", p, inq_percentile_error(p)));
    return text;
}

// By default the validation arrays are ignored and the answer is that of train; a regressor that
// wants them has to override this.
bool VRegressSinglePredBase::train_with_validation(const VArray& data,
                                                   const VArray& targets,
                                                   const VArray&,
                                                   const VArray&)
{
    return train(data, targets);
}

// run_batch goes through this hook, so an override affects batches without altering predict_one.
double VRegressSinglePredBase::predict_sample(const VArray& sample, double* second_out)
{
    return predict_one(sample, second_out);
}

void VRegressSinglePredBase::flip_about(double)
{
    report_diagnostic("VRegressSinglePredBase::flip_about -- Flip not yet implemented for this regressor");
}

// The default reads nothing and answers false without a report, so a regressor that can be loaded
// this way has to override it.
bool VRegressSinglePredBase::load_binary(const VString&)
{
    return false;
}

// These names are compared in lower case, so their capitals do not matter. An unknown name gives
// null without a report here, and callers have to test for it.
std::shared_ptr<VRegressBase> VRegressSinglePredBase::new_instance(const VString& sub_type)
{
    std::shared_ptr<VRegressBase> result;
    const VString lower = sub_type.inq_lower();
    if (lower == "vregresslinear")
        result = std::make_shared<VRegressLinear>();
    else if (lower == "vregressknn")
        result = std::make_shared<VRegressKNN>();
    else if (lower == "vregressboostarctan")
        result = std::make_shared<VRegressBoostArcTan>();
    else if (lower == "vregressboostrbfproj")
        result = std::make_shared<VRegressBoostRBFProj>();
    else if (lower == "vregressgplinear")
        result = std::make_shared<VRegressGPLinear>();
    else if (lower == "vregressgppolynomial")
        result = std::make_shared<VRegressGPPolynomial>();
    else if (lower == "vregressgprbf")
        result = std::make_shared<VRegressGPRBF>();
    else if (lower == "vtreecontinuouslogreg")
        result = std::make_shared<VTreeContinuousLogReg>(0.001, 10000);
    else if (lower == "vtreecontinuouslogregfixedvar")
        result = std::make_shared<VTreeContinuousLogRegFixedVar>(0.001, 10000);
    // Case matters in this test, and the name is passed on as given because the other factory
    // matches it against its own list. None of the names above contains "_multi", so no regressor
    // made there is replaced. A "_Multi" name that the other factory does not know gives null and
    // is reported there.
    if (sub_type.contains("_Multi"))
        result = VRegressMultiPredBase::new_instance(sub_type);
    return result;
}

} // namespace OrvixVisionLib
