#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// The base of the regressors that predict one value per sample. Concrete
// regressors supply train and predict_one; this class runs batch
// prediction, keeps the sorted absolute errors of the last error-producing
// batch and answers the error statistics and their report from them.
// Predictions and second outputs of a batch are 1 x N rows.
class VRegressSinglePredBase : public VRegressBase
{
public:
    VRegressSinglePredBase() = default;
    ~VRegressSinglePredBase() override;

    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    VString inq_component_name() const override { return "VRegressSinglePredBase"; }

    // A 1 x N row; the error statistics stay as they were.
    VArray predict(const VArray& data, VArray* second_out = nullptr) override;
    // predict, and the errors against the first N target elements (storage
    // order). Targets with fewer than N elements are refused (reported,
    // empty result, nothing changes).
    VArray predict_many(const VArray& data, const VArray& targets) override;
    VArray predict_many(const VArray& data, const VArray& targets, VArray* second_out);
    // The same over a list of samples.
    VArray predict_many(std::vector<VArray> samples, const VArray& targets, VArray* second_out = nullptr);
    // "Mean error", a header and 101 percentile lines; empty (reported)
    // without errors.
    VString inq_stats_string() const override;
    double inq_mean_error() const override;
    double inq_mean_squared_error() const override;
    // The error at N p / 100 (truncated, the last error for p = 100); p is
    // clamped into 0 ... 100.
    double inq_percentile_error(double percent) const override;
    // The percentage of errors not above the value.
    double inq_percent_better_than_this(double error) const override;

    // Training with a held-out pair; the base ignores the pair.
    virtual bool train_with_validation(const VArray& data,
                                       const VArray& targets,
                                       const VArray& validation_data,
                                       const VArray& validation_targets);
    // predict_one unless a regressor overrides it; the batch operations call
    // this one.
    virtual double predict_sample(const VArray& sample, double* second_out = nullptr);
    virtual double predict_one(const VArray& sample, double* second_out = nullptr) = 0;
    // Makes a trained regressor predict value - y where it predicted y; the
    // base reports that it cannot.
    virtual void flip_about(double value);
    // Reads the regressor's side file; the base has none (false).
    virtual bool load_binary(const VString& file_name);

    // Takes predictions made elsewhere with their targets (same size) as the
    // last batch; a size mismatch is reported and changes nothing.
    void set_results(const VArray& targets, const VArray& new_predictions);

    // A new regressor of the sub-type: the lower-case name picks the class;
    // a name that contains "_Multi" goes to the multi-output factory. Null,
    // without a report, for a name it does not know.
    static std::shared_ptr<VRegressBase> new_instance(const VString& sub_type);

    // The absolute errors of the last error-producing batch, sorted.
    VArray sorted_errors;

private:
    // Whether statistics can be answered; reports the message when not.
    bool has_errors(const char* message) const;
    // The batch loop shared by the array and list forms: sample(i) gives
    // column i. With targets, the errors are stored and sorted.
    template <class Sample>
    VArray run_batch(int n, Sample sample, const VArray* targets, VArray* second_out);
};

} // namespace OrvixVisionLib
