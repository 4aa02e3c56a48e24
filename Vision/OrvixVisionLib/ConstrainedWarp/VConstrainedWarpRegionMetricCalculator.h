#pragma once

#include "Vision/OrvixVisionLib/Arrays/VCompressedArray.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VLine2D;
class VCharCompressedArray;
class VConstrainedWarpRegionBase;
class VPoint2DVec;
class VRect;

// The geometry of one constraint region that the constrained warp asks for:
// its mask at image resolution (255 where the region is), the Euclidean
// distance of every pixel of the mask's box to the mask, its outlines as
// closed polylines of segments, and from them the region metric: how
// strongly the region pulls a point (weight form) or how far the point is
// from it (distance form), membership of mesh vertices, anchor points along
// the outline and the distance to another region.
//
// The metric is a moving-least-squares weight for line handles: a point's
// weight is the sum over the outline segments of 1/r^2 integrated along the
// segment (r the distance to the point), capped at the maximum weight;
// points inside the region's raster mask, and points lying on an outline
// segment, take the maximum weight. The distance form of a weight w is
// w^(-1 / (2 exponent)): 0 at the maximum weight, 1000000.0 where the
// region has no influence.
//
// Mask, distance map and outlines are built on first use and kept until
// clear_cache. The calculator belongs to its region and reads the region's
// size, patch, line segments, strength, stickiness and influence limit.
class VConstrainedWarpRegionMetricCalculator
{
public:
    using Outline = std::vector<VLineSegment2D>;

    static constexpr double no_influence = 1000000.0;
    static constexpr double search_start = 100000000.0;
    static constexpr double touching_distance = 1.4142135623730951;
    // Segments are sampled a pixel apart. However many segments a region
    // (or a damaged record) holds, one pass over them takes at most this
    // many samples in all: four times the longest side any image has.
    static constexpr double max_total_samples = 4.0 * (1 << 20);

    // The number of unit-spaced samples of the segment (its length rounded
    // up), taken from the budget: 0 once the budget is spent or for a
    // segment whose length is not a number.
    static int inq_sample_count(const VLineSegment2D& segment, double& budget);

    explicit VConstrainedWarpRegionMetricCalculator(VConstrainedWarpRegionBase* region_in);
    virtual ~VConstrainedWarpRegionMetricCalculator();
    VConstrainedWarpRegionMetricCalculator(const VConstrainedWarpRegionMetricCalculator&) = delete;
    VConstrainedWarpRegionMetricCalculator& operator=(const VConstrainedWarpRegionMetricCalculator&) = delete;

    // A calculator of the same class for the region (this one's own when
    // null) holding copies of this one's caches.
    virtual std::unique_ptr<VConstrainedWarpRegionMetricCalculator> clone(
        VConstrainedWarpRegionBase* region_in = nullptr) const;
    virtual void clear_cache();
    // 1 x N metric of the points (see the class comment).
    virtual VArray& calculate_metric(VArray& out, const VPoint2DVec& points, double strength, double exponent,
                                     double max_weight, bool weight_form);
    virtual VArray& calculate_metric_and_vertex_weights(VArray& out, const VPoint2DVec& points, double strength,
                                                        double exponent, double max_weight, bool weight_form);
    // 1 x V: 1 for the mesh vertices the region holds; their fixity (1 x V)
    // is raised to the region's hold on them.
    virtual VArray& calculate_membership(VArray& out, const VPoint2DVec& mesh_points, VArray& fixity);
    virtual void copy_cache_from(const VConstrainedWarpRegionMetricCalculator& other);
    // Builds the mask and, for regions with a raster mask, the distance map.
    virtual void update_mask();
    // Inside the mask's region of interest with the byte 255 at (row = y,
    // column = x, truncated).
    virtual bool is_point_in_mask(const VCharCompressedArray& raster_mask, const VPoint2D& p) const;
    // The segment p1 -> p2, clipped to the rectangle (the outside end moved
    // to the first edge line that meets the segment's line inside the
    // rectangle; false when both ends are outside), passes through the mask:
    // its samples 2 ... n - 2 a unit apart (n its length rounded down) meet a
    // byte 255 of the mask.
    virtual bool is_segment_blocked(const VPoint2D& p1, const VPoint2D& p2, const std::vector<VLine2D>& edge_lines,
                                    const VRect& rect);

    // The outlines, built when there are none.
    const std::vector<Outline>& inq_outlines();
    // The mask (an empty one when none can be made). A line-only region
    // rebuilds it at the next use.
    std::shared_ptr<VCharCompressedArray> inq_mask();
    const VCompressedArray* inq_distance_map() const { return distance_map.get(); }
    // The first point of every outline segment with its anchor weight (the
    // mean of the lengths of the segments on either side, times stickiness
    // over strength).
    void inq_outline_points(VPoint2DVec& points, VArray& weights);
    double inq_region_distance(VConstrainedWarpRegionBase& other, double exponent, double max_weight);
    // 1 x N distances of the points to the region.
    VArray inq_point_distances(const VPoint2DVec& points);
    // The weight a segment gives a point: to_point runs from the segment's
    // point closest to the point to the point itself (length d > 0).
    static double inq_segment_weight(const VLineSegment2D& segment, const VLineSegment2D& to_point, double strength);
    // The map's value at p inside its box, else the smallest value at the
    // closest point of a box edge plus the distance to it.
    static double inq_distance_by_map(const VCompressedArray& map, const VPoint2D& p, VPoint2D* closest = nullptr);
    // The bounding boxes of every outline's segments (segment_boxes[o][s])
    // and, united, of every outline (outline_boxes[o]); an outline without
    // segments gets an empty list and an empty box.
    void inq_outline_bounds(std::vector<VRect>& outline_boxes, std::vector<std::vector<VRect>>& segment_boxes);
    // The segment meets one of the outlines' segments, other than segment
    // skip_segment of outline skip_outline (-1: none): the outline's box and
    // then the segment's box must share a point with the segment's box
    // (edges included, so axis-parallel segments count) before the segments
    // themselves are tested.
    static bool is_crossing_outline(const std::vector<Outline>& outlines, const std::vector<VRect>& outline_boxes,
                                    const std::vector<std::vector<VRect>>& segment_boxes, int skip_outline,
                                    int skip_segment, const VLineSegment2D& segment);
    // The four lines through the corners of the distance map's box (of the
    // image box, width - 1 by height - 1, without a map): left, bottom,
    // right, top.
    std::vector<VLine2D> inq_roi_edge_lines() const;
    // The smallest sum of the two regions' distance maps over the pixels
    // both boxes share; without shared pixels, the sums at this box's
    // corners (the other map read through its nearest box edge).
    double inq_mask_distance(VConstrainedWarpRegionBase& other);

protected:
    // The region's raster mask exists (the region is valid).
    bool has_raster_mask() const;
    int inq_width() const;
    int inq_height() const;
    // The distance form of a weight.
    static double to_distance(double w, double exponent, double max_weight);

    VConstrainedWarpRegionBase* region;
    std::unique_ptr<VCompressedArray> distance_map;
    std::shared_ptr<VCharCompressedArray> mask;
    std::vector<Outline> outlines;
};

} // namespace OrvixVisionLib
