#pragma once

#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelFactorAnalyser.h"
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <cstdint>

namespace OrvixVisionLib {

// A factor analyser over the Procrustes-aligned shape vector (2N values). A
// fit minimises, over a similarity (image to model frame) and the shape,
// minus the summed log likelihoods of the landmarks plus shape_data_ratio
// times minus the log density of the aligned shape. Unconstrained, the
// landmark positions are optimised under the factor analyser as a prior;
// constrained to the subspace, only the factors are, the shape always being
// mean + loadings x factors.
//
// Given only maps, the fit starts from the completed map maxima and from
// pairs of the most confident landmarks placed on the mean shape, and keeps
// the candidate of lowest finite cost (the maxima when none is finite).
//
// The analytic gradient takes the data term's derivative as central
// differences of log inq_prob and the shape term's from the factor
// analyser's log-density gradient.
class VShapeFactor : public VShapeBase, public VOptNonLin
{
public:
    using VShapeBase::fit;
    using VShapeBase::train;

    VShapeFactor() = default;
    ~VShapeFactor() override;

    unsigned int inq_no_opt_parameters() const override { return 1; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;

    VString inq_component_sub_type() const override { return "VShapeFactor"; }
    VXmlNode write_config_to_xml() const override;
    // "factor_analyser_filename": the XML name with "_FA.bin" for its final
    // ".xml"; the factor analyser is saved there.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // False (reported) when the side file cannot be opened or read.
    bool read_params_from_xml(const VXmlNode& node) override;

    bool train(const VArray& data) override;
    VPoint2DVec complete_shape(const VPoint2DVec& shape) override;
    VPoint2DVec fit(const VPoint2DVec& initial_shape, const VConfidenceMaps& maps) override;
    VPoint2DVec fit(const VConfidenceMaps& maps) override;
    void copy_config(const VShapeBase* other) override;
    int inq_model_points() const override { return factor_analyser.mean.inq_no_rows() / 2; }

    double inq_cost() override;
    void compute_gradient() override;

    VPoint2DVec inq_mean_shape() const;
    VPoint2DVec place_by_pair(const VPoint2DVec& shape, int a, int b);
    // The single fits from an initial shape; cost receives the final cost.
    VPoint2DVec fit_unconstrained(const VPoint2DVec& initial_shape, double* cost);
    VPoint2DVec fit_constrained(const VPoint2DVec& initial_shape, double* cost);
    // The gradient compute_gradient last handed to the optimiser, flat: the
    // transform's angle, scale and offsets, then the points' x values and y
    // values (or the factors).
    const VArray& inq_last_gradient() const { return last_gradient; }
    // The number of candidates the last multi-start fitted.
    int inq_no_candidates() const { return no_candidates; }
    // The maps of the fit in progress (set by the fits; tests set them to
    // compare gradients).
    void set_confidence_maps(const VConfidenceMaps& maps) { confidence_maps = maps; }

    VProbModelFactorAnalyser factor_analyser;
    VProcrustes procrustes;
    VTransform2DSim transform;
    double shape_data_ratio = 1.0;
    int32_t no_factor_analyser_iterations = 10;
    int32_t no_factors = 3;
    bool constrain_to_subspace_flag = false;
    int32_t max_rand_starts = 10;
    bool use_finite_differences = false;
    bool project_to_subspace_after = false;

protected:
    // The settings shared with another factor model.
    void copy_factor_settings(const VShapeFactor& other);
    // The run of one optimisation; the maps are those of the fit.
    VPoint2DVec fit_from(const VPoint2DVec& initial_shape, double* cost);

    VConfidenceMaps confidence_maps;

private:
    // d(-log inq_prob of map i)/d(x, y) at p, by central differences.
    VPoint2D data_gradient(int i, const VPoint2D& p) const;

    int no_candidates = 0;
    VArray last_gradient;
};

// VShapeFactor whose factor analyser is trained by probabilistic PCA.
class VShapePPCA : public VShapeFactor
{
public:
    using VShapeFactor::train;

    VShapePPCA() = default;
    ~VShapePPCA() override;

    VString inq_component_sub_type() const override { return "VShapePPCA"; }
    bool train(const VArray& data) override;
};

} // namespace OrvixVisionLib
