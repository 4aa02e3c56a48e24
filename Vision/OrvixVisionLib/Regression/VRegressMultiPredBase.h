#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// The base of the regressors that predict a column of D values per sample
// (D = no_predicted_dimensions). Concrete regressors supply predict_one;
// this class runs batch prediction (D x N results), keeps the errors of the
// last error-producing batch, overall per sample and per output dimension,
// and answers their statistics and report. The error rows are sorted one by
// one, so they serve the statistics only.
class VRegressMultiPredBase : public VRegressBase
{
public:
    VRegressMultiPredBase() = default;
    ~VRegressMultiPredBase() override;

    VString inq_component_name() const override { return "VRegressMultiPredBase"; }

    VArray predict(const VArray& data, VArray* second_out = nullptr) override;
    // predict, with the absolute errors against the D x N targets; the error
    // of a sample is the sum of its absolute errors. Targets of another
    // shape are refused (reported, empty result, nothing changes).
    VArray predict_many(const VArray& data, const VArray& targets) override;
    VString inq_stats_string() const override;
    double inq_mean_error() const override;
    double inq_mean_squared_error() const override;
    double inq_percentile_error(double percent) const override;
    double inq_percent_better_than_this(double error) const override;
    // The same statistics of output dimension d; an index outside the stored
    // dimensions is refused (reported, -1).
    double inq_mean_error(int d) const;
    double inq_mean_squared_error(int d) const;
    double inq_percentile_error(int d, double percent) const;
    double inq_percent_better_than_this(int d, double error) const;

    virtual void reset() {}
    // A copy of the learned state; the base cannot make one (reported, null).
    virtual std::shared_ptr<VRegressMultiPredBase> clone() const;
    virtual bool train_with_validation(const VArray& data,
                                       const VArray& targets,
                                       const VArray& validation_data,
                                       const VArray& validation_targets);
    // A D x 1 prediction of one sample.
    virtual VArray predict_one(const VArray& sample, VArray* second_out = nullptr) = 0;
    virtual VArray predict_sample(const VArray& sample, VArray* second_out = nullptr);
    virtual void flip_about(int index, double value);
    virtual unsigned int inq_no_outputs() const;

    // Takes predictions made elsewhere with their targets (same size) as the
    // last batch; the error of a sample is the Euclidean length of its error
    // column. A size mismatch is reported and changes nothing.
    void set_results(const VArray& targets, const VArray& new_predictions);

    // "Linear_Multi", "Linear_Least_Squares_Multi", "BoostArcTan_Multi",
    // "BoostRBFProj_Multi", "KNN_Multi".
    static std::vector<VString> inq_valid_types();
    // A new regressor of the sub-type (matched exactly); null, reported, for
    // any other name and for the types this library does not hold yet.
    static std::shared_ptr<VRegressMultiPredBase> new_instance(const VString& sub_type);

    VArray sorted_sample_errors;
    VArray sorted_dimension_errors;

private:
    // Whether statistics can be answered; reports the message when not.
    bool has_errors(const char* message) const;
    // Row d of the dimension errors, or the empty array (reported) when d is
    // not a stored dimension.
    bool valid_dimension(int d, const char* who) const;
    // Fills the prediction arrays; with targets also the error arrays.
    void run_batch(const VArray& data, const VArray* targets);
};

} // namespace OrvixVisionLib
