#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VChainPathFinder;
class VContour;
class VPoint2D;
class VPoint2DVec;
class VProbModelMixGauss;
class VProbModelMVarGauss;
class VTransform2DLinearBase;

// Finds the corners of the mouth by continuing the lip contours outwards: a
// strip around one end of the contours is cut from the photograph (in the lip
// frame), each contour pins its known points in a chain path finder over the
// strip's edge costs, and the summed log marginals of the traced paths give
// the corner. Optional prior models of each corner (a Gaussian or a mixture
// over its two coordinates) add shape costs; without one no shape costs are
// set.
class VLipCornerSearch
{
public:
    VLipCornerSearch();
    VLipCornerSearch(const VLipCornerSearch& other);
    VLipCornerSearch& operator=(const VLipCornerSearch& other);
    ~VLipCornerSearch();

    void set_pairwise_weight(double w) { pairwise_weight = w; }
    void set_contour_cost(double c) { contour_cost = c; }
    void set_edge_weight(double w) { edge_weight = w; }
    void set_shape_weight(double w) { shape_weight = w; }
    void set_canny_threshold(int t) { canny_threshold = t; }
    void set_landmark_models(const VProbModelMVarGauss& left, const VProbModelMVarGauss& right);
    void set_mixture_models(const VProbModelMixGauss& left, const VProbModelMixGauss& right);

    // The corner at the left (flag set) or right end of the contours, in the
    // lip frame; prior_corners holds the left corner's offset (point 0) and the
    // right one's (point 1). Contours shorter than strip_width / 2 points, or
    // fewer than two prior points, are reported and give an invalid point.
    VPoint2D find_corner(const std::vector<VContour>& contours, const VArray& photograph,
                         const VTransform2DLinearBase& lip_transform, const VPoint2DVec& prior_corners,
                         bool left) const;
    // (left, right), searched side by side.
    VPoint2DVec find_corners(const std::vector<VContour>& contours, const VArray& photograph,
                             const VTransform2DLinearBase& lip_transform, const VPoint2DVec& prior_corners) const;
    // The pairwise model of the search: -ln of changes 0 ... 3 in proportion
    // to e^-1, e^-1, e^-2.5, e^-7, 10 beyond, band 4.
    void set_corner_pairwise_costs(VChainPathFinder& finder) const;

    std::int32_t strip_width = 40;
    std::int32_t row_margin = 10;
    double pairwise_weight = 0.14;
    double contour_cost = -1.1;
    double edge_weight = 0.01;
    double shape_weight = 0.06;
    std::int32_t canny_threshold = 11;
    double variance_limit = 0.01;
    bool use_marginal_maximum = true;

private:
    std::unique_ptr<VProbModelMVarGauss> left_landmark_model;
    std::unique_ptr<VProbModelMVarGauss> right_landmark_model;
    std::unique_ptr<VProbModelMixGauss> left_mixture_model;
    std::unique_ptr<VProbModelMixGauss> right_mixture_model;
};

} // namespace OrvixVisionLib
