#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Inference/VInferChain.h"

namespace OrvixVisionLib {

class VArrayInt;
class VCubicSplineCurve2D;
class VPoint2DVec;
class VProbModelMixGauss;
class VProbModelMVarGauss;

// Traces one curve across a grid from left to right: column x is a variable
// of the chain, row y its state. The chosen rows minimise the sum of the
// weighted cost layers (rows x cols each) plus a pairwise penalty on row
// changes between neighbouring columns, within a band of 2 rows (a jump from
// row 0 stays possible at its pairwise cost).
//
// Layers: region, shape and edge costs are weighted by their weights,
// extra_costs is added as it stands, and every non-zero cell of
// forced_costs replaces the total cost of its cell (-1e10 pins the path).
class VChainPathFinder
{
public:
    VChainPathFinder(int no_cols_in, int no_rows_in);

    // The total cost layer (see above).
    VArray inq_total_costs() const;
    // 1 x no_cols of the chosen row per column; empty (reported) when the
    // pairwise model is not set.
    VArrayInt infer_path();
    // no_rows x no_cols of log marginals; marginal_statistics turns them into
    // the expected row and its variance per column.
    VArray infer_log_marginals();

    // ---- the pairwise model ------------------------------------------------
    void set_pairwise_by_distance(double c0, double c1, double c2, double far, double weight);
    void set_pairwise_by_distance(double c0, double c1, double c2, double c3, double far, double weight);
    // One row per pair of neighbouring columns, 2a + 1 costs for row changes
    // -a ... a. The chain's band stays as it is (callers that want the band
    // to match set it through inq_chain).
    void set_pairwise_offsets(const VArray& offset_costs, double far, double weight);
    // Re-applies the stored model with a new weight.
    void set_pairwise_weight(double weight);

    // ---- cost layers ---------------------------------------------------------
    // Edge costs 0 (edge) ... 10 (no edge) from the Canny map of the image
    // (grey first for colour): thresholds (int) threshold and that times
    // ratio, aperture 3, L1 norm.
    void set_edge_costs_canny(const VArray& image, double weight, double threshold, int ratio);
    // Edge costs from the smoothed Sobel gradient with vertical non-maximum
    // suppression; 10 everywhere for an image without any gradient.
    void set_edge_costs_gradient(const VArray& image, double weight, double threshold, bool vertical_only);
    // Shape costs from signed row offsets d (rows x cols): 1000 * weight
    // where |d| > limit, else weight * d^2 / (2 sigma^2). shape_weight is
    // left as it is.
    void set_shape_costs_from_offsets(const VArray& offsets, double weight, int limit, double sigma);
    void set_shape_costs_from_points(const VPoint2DVec& points, double weight, int limit, double sigma);
    void set_shape_costs_from_curve(const VCubicSplineCurve2D& curve, double weight, int limit, double sigma);
    // Shape costs from a Gaussian over the 2N offsets of N reference points.
    void set_shape_costs_from_landmarks(const VPoint2DVec& points, const VProbModelMVarGauss& gaussian,
                                        double weight, double fixed_cost);
    // Shape or region costs painted from a mixture over 2N point coordinates.
    void set_shape_costs_from_mixture(const VProbModelMixGauss& mixture, double weight);
    void set_region_costs_from_mixture(const VProbModelMixGauss& mixture);
    void set_region_costs_from_probability(const VArray& probability, double weight);

    VInferChain& inq_chain() { return chain; }
    const VArray& inq_pairwise_params() const { return pairwise_params; }
    int inq_no_rows() const { return no_rows; }
    int inq_no_cols() const { return no_cols; }

    VArray region_costs;
    VArray extra_costs;
    VArray shape_costs;
    VArray edge_costs;
    VArray forced_costs;
    double region_weight = 1.0;
    double shape_weight = 1.0;
    double pairwise_weight = 1.0;
    double edge_weight = 1.0;
    double far_cost = 1000.0;

private:
    void apply_pairwise_model();
    void paint_mixture(const VProbModelMixGauss& mixture, VArray& layer) const;

    VInferChain chain;
    VArray pairwise_params;
    int no_rows = 0;
    int no_cols = 0;
};

} // namespace OrvixVisionLib
