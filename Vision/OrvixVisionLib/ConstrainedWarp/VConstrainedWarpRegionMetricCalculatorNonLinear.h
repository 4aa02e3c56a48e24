#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"

namespace OrvixVisionLib {

// The calculator of non-linear regions: with the metric it computes how the
// weight of every point is shared among the outline vertices (one column per
// outline segment, standing for its first point). Each segment gives its
// weight to its own vertex and the next one in the ratio of where the point's
// closest point lies along it; a row sums to 1 for a point outside the
// region's mask and is all 0 inside it. A point on an outline segment shares
// its weight between that segment's two vertices alone.
class VConstrainedWarpRegionMetricCalculatorNonLinear : public VConstrainedWarpRegionMetricCalculator
{
public:
    explicit VConstrainedWarpRegionMetricCalculatorNonLinear(VConstrainedWarpRegionBase* region_in);

    std::unique_ptr<VConstrainedWarpRegionMetricCalculator> clone(
        VConstrainedWarpRegionBase* region_in = nullptr) const override;
    VArray& calculate_metric_and_vertex_weights(VArray& out, const VPoint2DVec& points, double strength,
                                                double exponent, double max_weight, bool weight_form) override;
    void copy_cache_from(const VConstrainedWarpRegionMetricCalculator& other) override;

    // N x T: the points of the last metric computation by the outline vertices.
    const VArray& inq_vertex_weights() const { return vertex_weights; }

protected:
    VArray vertex_weights;
};

// The calculator of the image-border region: one outline along the four
// image edges through every mesh vertex on the border, built once; members
// are the vertices on or beyond the border; no mask and no distance map.
class VConstrainedWarpRegionMetricCalculatorBorders : public VConstrainedWarpRegionMetricCalculatorNonLinear
{
public:
    explicit VConstrainedWarpRegionMetricCalculatorBorders(VConstrainedWarpRegionBase* region_in);

    std::unique_ptr<VConstrainedWarpRegionMetricCalculator> clone(
        VConstrainedWarpRegionBase* region_in = nullptr) const override;
    // Keeps the outline.
    void clear_cache() override;
    // Vertices with x >= W - 1, x <= 0, y >= H - 1 or y <= 0 are members with
    // fixity set to 1.
    VArray& calculate_membership(VArray& out, const VPoint2DVec& mesh_points, VArray& fixity) override;
    void update_mask() override;
    // The point lies on a border line: x = 0, x = W, y = 0 or y = H.
    bool is_point_in_mask(const VCharCompressedArray& raster_mask, const VPoint2D& p) const override;
    // The border blocks nothing.
    bool is_segment_blocked(const VPoint2D&, const VPoint2D&, const std::vector<VLine2D>&, const VRect&) override
    {
        return false;
    }
    // Top, right, bottom, left through the mesh points on the border.
    void build_border_outline(const VPoint2DVec& mesh_points);
};

} // namespace OrvixVisionLib
