#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// k-nearest-neighbour regression in a standardised space: every input
// dimension and the targets are centred by their training mean and divided
// by their spread (population standard deviation; a spread of 0 is taken as
// 1). A prediction averages the standardised targets of the k nearest
// training samples (city-block distance for distance_metric 1, Euclidean
// otherwise), with equal weights or with weights exp(-d / distance_sigma)
// normalised to sum 1 (equal weights again when those all underflow), then
// undoes the target scaling. The whole standardised training set is kept
// and goes into the side file in single precision.
class VRegressKNN : public VRegressSinglePredBase
{
public:
    VRegressKNN() = default;
    ~VRegressKNN() override;

    unsigned int inq_no_opt_parameters() const override { return 2; }
    // k from hyper-parameter 0; false (reported) when it is not there.
    bool update_fom_opt_parameters() override;
    // "k": 1 ... 99 in steps of 2; "sigma": 0.01 ... 1.01 in steps of 0.1.
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VRegressKNN"; }
    VXmlNode write_config_to_xml() const override;
    // "regressor_params" with "dimensions" and "src" (the file name with its
    // ".xml" replaced by ".bin"), whether trained or not; the side file is
    // written by save_binary.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // load_binary of "src"; false when "src" is missing or "dimensions"
    // disagrees with the side file.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Data D x N, targets N values. False (reported) for empty or non-finite
    // data or a target count other than N.
    bool train(const VArray& data, const VArray& targets) override;
    bool is_trained() const override { return !training_data.is_empty(); }
    // 0 (reported) for a sample that is not a column of D values or an
    // untrained regressor; the second output is 0. k is clamped to 1 ... N.
    double predict_one(const VArray& sample, double* second_out = nullptr) override;
    // Reads the side file: int32 0, int32 D, the target mean and spread as
    // doubles, then the training data, targets, feature means and feature
    // spreads in the float form; a first int32 other than 0 is D of the older
    // form with the arrays in the native form. False, with nothing changed,
    // for a missing, short or inconsistent file (shapes that do not agree
    // with D and with each other, values that are not finite, spreads that
    // are not positive). A file that exists but cannot be opened throws
    // VException.
    bool load_binary(const VString& file_name) override;
    // Writes the side file in the float form; false when it cannot be
    // written completely. A file that cannot be opened throws VException.
    bool save_binary(const VString& file_name) const;

    // Distances of a standardised sample (D x 1) to every training sample, 1 x N.
    VArray inq_distances_city_block(const VArray& z) const;
    VArray inq_distances_euclidean(const VArray& z) const;
    // 0 k, 1 distance_metric, 2 the weighting flag (1 or 0), 3 distance_sigma,
    // other indices 1.
    double inq_parameter(int index) const;
    // 0 and 1 set k and distance_metric (truncated toward zero), 2 the flag
    // (value > 0), 3 distance_sigma; other indices change nothing. True.
    bool set_parameter(int index, double value);

    VArray training_data;
    VArray training_targets;
    int32_t no_dimensions = 0;
    double target_mean = 0.0;
    double target_scale = 1.0;
    VArray feature_scales;
    VArray feature_means;
    uint32_t k = 3;
    uint32_t distance_metric = 2;
    bool weighted_regression_flag = true;
    double distance_sigma = 0.5;
};

} // namespace OrvixVisionLib
