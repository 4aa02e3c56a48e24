#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

class VFile;

// y = W x + b for a column x of D_in features and D_out outputs, fitted by
// weighted least squares with an optional ridge term on the normalised
// normal matrix, or inside a RANSAC loop (random subsets of
// ransac_min_no_inliers samples, the model with the most inliers over all
// samples kept; the iterations run on the OpenMP threads). The stage
// regressor of the face landmark fitter, which reads it from its model
// stream (read_binary) and applies predict_one.
//
// The normal equations are built from uncentred weighted moments: A =
// sum_xx / sum_weights (+ regularisation_value I when that is not
// negative), B = sum_xy / sum_weights, W = (A^-1 B)^T and b = mean(y) - W
// mean(x).
class VRegressMultiLinearLeastSquares : public VRegressMultiPredBase
{
public:
    VRegressMultiLinearLeastSquares() = default;
    ~VRegressMultiLinearLeastSquares() override;

    unsigned int inq_no_opt_parameters() const override { return 3; }
    // regularisation_value, ransac_no_it and ransac_inlier_error from
    // hyper-parameters 0, 1 and 2; false (reported) when they are not there.
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "Linear_Least_Squares_Multi"; }
    // "regressor_config" with the four settings.
    VXmlNode write_config_to_xml() const override;
    // "regressor_params"; when trained it names the side file ("src": the
    // file name with ".xml" replaced by "_<component index>.bin") and writes
    // W and b to it as native array records.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // W and b from the side file named by "src"; false when "src" is missing
    // or the records are short or do not agree (nothing changes). A side file
    // that cannot be opened throws VException.
    bool read_params_from_xml(const VXmlNode& node) override;

    // train_weighted without sample weights.
    bool train(const VArray& data, const VArray& targets) override;
    bool is_trained() const override { return !weights.is_empty() && !offsets.is_empty(); }
    // Empties W, b and the sums; sum_weights 0.
    void reset() override;
    // W, b, no_predicted_dimensions and the four settings; not the sums.
    std::shared_ptr<VRegressMultiPredBase> clone() const override;
    // W sample + b; the empty array (reported) untrained or for a sample that
    // is not a column of D_in values. A second-output array becomes
    // no_predicted_dimensions x 1 zeros.
    VArray predict_one(const VArray& sample, VArray* second_out = nullptr) override;
    // The number of offsets.
    unsigned int inq_no_outputs() const override { return static_cast<unsigned int>(offsets.inq_no_elements()); }

    // The stream record: int32 0, then W and b in the float form. The answer
    // is that of writing b.
    bool write_binary(VFile& file) const;
    // Reads the stream record; a first int32 other than 0 marks the older
    // record of W and b in the native form. False, with nothing changed, for
    // a short record or arrays that do not make a model (W a non-empty
    // matrix, b a column of W's rows, every value finite).
    bool read_binary(VFile& file);

    // Plain (ransac_no_it < 1) or RANSAC training, with N sample weights or
    // none. False (reported) for data whose shapes do not agree, weights that
    // are negative or not finite, a system that cannot be solved, or RANSAC
    // that kept no model.
    bool train_weighted(const VArray& data, const VArray& targets, const VArray* sample_weights);
    // Adds the weighted moments of the samples to the sums (starting them
    // afresh when the regressor is trained or the sizes changed); sets
    // no_predicted_dimensions. False (reported) for shapes that do not agree.
    bool accumulate(const VArray& data, const VArray& targets, const VArray* sample_weights);
    // W and b from the sums; the sums are emptied. False (reported), W and b
    // left empty and the sums kept, when the weight sum is not positive or
    // the normal matrix is not positive definite.
    bool solve();
    // The RANSAC loop; false (reported) when the subset size is not below the
    // sample count or no iteration kept a model.
    bool train_ransac(const VArray& data, const VArray& targets, const VArray* sample_weights);
    // Keeps, in place, the samples whose largest absolute error under this
    // regressor is below the threshold (and their weights).
    void select_inliers(VArray& data, VArray& targets, double threshold, VArray* sample_weights) const;
    // This regressor takes the other's four settings.
    void copy_config(const VRegressMultiLinearLeastSquares& other);

    VArray weights;
    VArray offsets;
    double regularisation_value = 0.0;
    int32_t ransac_no_it = 0;
    double ransac_inlier_error = 0.1;
    int32_t ransac_min_no_inliers = 100;
    VArray sum_xx;
    VArray sum_xy;
    VArray sum_y;
    VArray sum_x;
    double sum_weights = 0.0;

private:
    // Takes W and b read from a file when they make a model.
    bool take_model(VArray&& new_weights, VArray&& new_offsets, const char* who);
};

} // namespace OrvixVisionLib
