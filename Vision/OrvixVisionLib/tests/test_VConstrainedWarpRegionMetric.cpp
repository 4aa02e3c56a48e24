// Region metric calculators: the segment weight against a numerical
// integration of 1/r^2 along the segment, the weight and distance forms,
// masks, membership, region distances, the vertex weights of non-linear
// regions and the border region's outline and membership.

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculatorNonLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

using Calculator = VConstrainedWarpRegionMetricCalculator;

VPoint2DVec points_of(std::initializer_list<VPoint2D> list)
{
    VPoint2DVec v;
    for (const VPoint2D& p : list)
        v.append_point(p);
    return v;
}

// Draws a circle outline into a zeroed 8-bit OpenCV image and copies it byte by byte into the
// project's image type. Drawn pixels are 255 and the rest 0. The stroke is centred on the radius,
// so radius 11 with thickness 6 covers roughly 8 to 14 pixels from the centre and leaves a hole.
VCharCompressedArray ring_mask(int w, int h, int cx, int cy, int radius, int thickness)
{
    cv::Mat image = cv::Mat::zeros(h, w, CV_8UC1);
    cv::circle(image, cv::Point(cx, cy), radius, 255, thickness);
    VImage bytes(h, w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            bytes.set(r, c, image.at<unsigned char>(r, c));
    return VCharCompressedArray(bytes);
}

// Reuses the ring helper: OpenCV fills the circle when the thickness is cv::FILLED, so the mask
// has no hole.
VCharCompressedArray disc_mask(int w, int h, int cx, int cy, int radius)
{
    return ring_mask(w, h, cx, cy, radius, cv::FILLED);
}

// Composite Simpson over [t1, t2] of 1 / |p1 + t (p2 - p1) - v|^2.
double numeric_integral(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& v, double t1, double t2)
{
    // Simpson's rule needs an even number of intervals, so keep n even if it changes.
    const int n = 20000;
    const double h = (t2 - t1) / n;
    // The integrand grows without bound as the segment nears v, so each case must keep v off its
    // segment.
    const auto f = [&](double t) {
        const VPoint2D q = p1 + (p2 - p1) * t;
        return 1.0 / q.inq_squared_dist(v);
    };
    double sum = f(t1) + f(t2);
    // Interior samples weigh 4 at odd and 2 at even positions, while the two ends, already summed,
    // weigh 1.
    for (int i = 1; i < n; ++i)
        sum += f(t1 + i * h) * (i % 2 ? 4.0 : 2.0);
    return sum * h / 3.0;
}

} // namespace

// Rebuilds the closed-form segment weight from its parts: a near part of 1/d^2 around the closest
// point, plus one integral for each stretch of the segment outside that window.
TEST(VConstrainedWarpRegionMetric, SegmentWeightAgainstNumericalIntegration)
{
    struct Case {
        VPoint2D p1, p2, v;
        double strength;
    };
    const std::vector<Case> cases = {
        {VPoint2D(0, 0), VPoint2D(100, 0), VPoint2D(40, 7), 10.0},     // h / L below 1, both side parts
        {VPoint2D(0, 0), VPoint2D(100, 20), VPoint2D(5, 9), 20.0},     // near the first end
        {VPoint2D(3, 4), VPoint2D(80, -30), VPoint2D(95, -40), 5.0},   // beyond the second end
        {VPoint2D(0, 0), VPoint2D(8, 0), VPoint2D(4, 30), 10.0},       // h / L at least 1
        {VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(-6, 2), 10.0},      // h / L exactly 1
    };
    for (const Case& c : cases) {
        const VLineSegment2D s(c.p1, c.p2);
        const VPoint2D q = s.inq_closest_point(c.v);
        const VLineSegment2D to_point(q, c.v);
        const double weight = Calculator::inq_segment_weight(s, to_point, c.strength);
        const double length = s.inq_length(), d = c.v.inq_dist(q);
        // The position of the closest point along the segment, kept within 0 to 1 so that the
        // window arithmetic below holds for points beyond an end.
        const double t0 = std::clamp(s.inq_projection_param(q), 0.0, 1.0);
        // Half-width of the window around t0, in segment parameters. For the first case it is 10 /
        // 100 = 0.1, and with t0 = 0.4 the window runs from 0.3 to 0.5.
        const double w = c.strength / length;
        double expected = 0.0;
        // The window is at least as wide as the segment on either side, so there is nothing left
        // to integrate and the near part is scaled by length over strength. The last case has
        // length 10, strength 10 and d^2 = 40, which gives 1 / 40 = 0.025.
        if (w >= 1.0) {
            expected = (length / c.strength) / (d * d);
        } else {
            expected = 1.0 / (d * d);
            // The left stretch runs from 0 to t0 - w; the factor length turns the integral over t
            // into one over arc length. Its share shrinks by whatever part of the window hangs
            // over the far end. In the first case nothing hangs over, so the multiplier is 0.3 *
            // 100 / 10 = 3.
            if (t0 > w)
                expected += numeric_integral(c.p1, c.p2, c.v, 0.0, t0 - w) * length *
                            ((t0 - w) - std::max(t0 + w - 1.0, 0.0)) / c.strength;
            // The mirror image for the right stretch. In the first case it runs from 0.5 to 1 with
            // multiplier 0.5 * 100 / 10 = 5. In the second case t0 is smaller than w, so the left
            // stretch is absent and the overhang w - t0 is taken off here.
            if (t0 + w < 1.0)
                expected += numeric_integral(c.p1, c.p2, c.v, t0 + w, 1.0) * length *
                            ((1.0 - t0 - w) - std::max(w - t0, 0.0)) / c.strength;
        }
        // The tolerance is relative because the weights range over orders of magnitude between the
        // cases.
        EXPECT_NEAR(weight, expected, 1e-9 * expected) << c.v.x << ", " << c.v.y;
    }
}

// Runs the same points through both output forms of calculate_metric and checks that one converts
// into the other, including at the weight cap.
TEST(VConstrainedWarpRegionMetric, WeightAndDistanceForms)
{
    VConstrainedWarpRegionLinear region(80, 60, 2);
    region.set_mask(disc_mask(80, 60, 40, 30, 8), false);
    // A fixed seed and plain modulo arithmetic give the same points with every standard library;
    // coordinates stay below 80 and 60, so they lie inside the region's image.
    std::mt19937 rng(3);
    VPoint2DVec points;
    for (int i = 0; i < 60; ++i)
        points.append_point(VPoint2D(static_cast<double>(rng() % 8000) / 100.0, static_cast<double>(rng() % 6000) / 100.0));
    points.append_point(VPoint2D(40, 30)); // inside the mask
    const double max_weight = 50.0;
    for (double exponent : {1.0, 2.0}) {
        VArray weights, distances;
        region.calculate_metric(weights, points, exponent, max_weight, true);
        region.calculate_metric(distances, points, exponent, max_weight, false);
        ASSERT_EQ(weights.inq_length(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            const double w = weights(i);
            ASSERT_GT(w, 0.0);
            ASSERT_LE(w, max_weight);
            // A weight is the distance raised to -2 * exponent, so the inverse power recovers the
            // distance. A distance of 5 gives 0.04 for exponent 1 and 0.0016 for exponent 2, and
            // both convert back to 5. A capped weight stands for distance 0 whatever the uncapped
            // value was.
            const double expected = w >= max_weight ? 0.0 : std::pow(w, -1.0 / (2.0 * exponent));
            EXPECT_NEAR(distances(i), expected, 1e-12 * std::max(1.0, expected));
        }
        // The last point is the disc's centre, so it must hit the cap exactly and not just come
        // close to it.
        EXPECT_EQ(weights(points.size() - 1), max_weight);
        EXPECT_EQ(distances(points.size() - 1), 0.0);
    }
    // Weights fall with the distance from the region.
    VArray along;
    // The disc's right edge is near x = 48, so the points are about 4, 12 and 27 pixels away. The
    // cap of 1e9 is far above their weights; a low cap could make them equal and break the strict
    // comparison.
    region.calculate_metric(along, points_of({VPoint2D(52, 30), VPoint2D(60, 30), VPoint2D(75, 30)}), 1.0, 1e9, true);
    EXPECT_GT(along(0), along(1));
    EXPECT_GT(along(1), along(2));
}

TEST(VConstrainedWarpRegionMetric, EmptyRegionsLinesAndMembership)
{
    // A region with neither mask nor segments still has to answer: a large fixed distance, weight
    // 0 and no members.
    VConstrainedWarpRegionLinear empty(50, 50, 2);
    const VPoint2DVec probe = points_of({VPoint2D(3, 4), VPoint2D(20, 20)});
    VArray out, fixity(1, 2);
    empty.calculate_metric(out, probe, 1.0, 10.0, false);
    EXPECT_EQ(out(0), 1000000.0);
    empty.calculate_metric(out, probe, 1.0, 10.0, true);
    EXPECT_EQ(out(1), 0.0);
    empty.inq_metric_calculator()->calculate_membership(out, probe, fixity);
    EXPECT_EQ(out.inq_sum(), 0.0);

    // Line-only regions: a vertex closer than the square root of 2 is a member.
    VConstrainedWarpRegionLinear a(50, 50, 2), b(50, 50, 2);
    a.set_line_segments({VLineSegment2D(VPoint2D(10, 10), VPoint2D(40, 10))});
    b.set_line_segments({VLineSegment2D(VPoint2D(10, 11), VPoint2D(40, 11))});
    // The two parallel segments overlap in x and lie one unit apart in y, so the distance is
    // exactly 1.
    EXPECT_DOUBLE_EQ(a.inq_metric_calculator()->inq_region_distance(b, 1.0, 10.0), 1.0);
    // This value comes back below as the fixity of the vertex that is a member.
    a.set_influence_limit(0.5);
    // The first vertex sits at the bound itself and is excluded, the second is 1.4 away and
    // included. The third lies on the line's extension but 5 units before the segment starts,
    // which shows that distance is taken to the segment and not to the infinite line.
    const VPoint2DVec mesh = points_of({VPoint2D(20, 10 + std::sqrt(2.0)), VPoint2D(20, 11.4), VPoint2D(5, 10)});
    VArray member_fixity(1, 3);
    a.inq_metric_calculator()->calculate_membership(out, mesh, member_fixity);
    EXPECT_EQ(out(0), 0.0);
    EXPECT_EQ(out(1), 1.0);
    EXPECT_EQ(out(2), 0.0);
    EXPECT_EQ(member_fixity(1), 0.5);
    // A line-only region's mask is drawn along its segments and rebuilt at
    // every use.
    const auto mask = a.inq_mask();
    // The mask is read as row, column, plane, so this is the pixel at x = 20, y = 10 on the
    // segment; the next check is two rows below it.
    EXPECT_EQ(mask->inq(10, 20, 0), 255);
    EXPECT_EQ(mask->inq(12, 20, 0), 0);

    // A raster region: membership from its mask, distances from its map.
    VConstrainedWarpRegionLinear raster(50, 50, 2);
    raster.set_mask(disc_mask(50, 50, 25, 25, 5), false);
    VArray raster_fixity(1, 3);
    // Preset for the vertex that lies left of the image, to show that the fixity of a non-member
    // is left as it was while a member's is set to 1.
    raster_fixity(2) = 3.0;
    raster.inq_metric_calculator()->calculate_membership(
        out, points_of({VPoint2D(25.7, 25.2), VPoint2D(40, 40), VPoint2D(-3, 25)}), raster_fixity);
    EXPECT_EQ(out(0), 1.0);
    EXPECT_EQ(out(1), 0.0);
    EXPECT_EQ(raster_fixity(0), 1.0);
    EXPECT_EQ(raster_fixity(2), 3.0);
    // The second point is 10 below the centre of a disc of radius 5, hence 5. For the third, the
    // three parts add up to 50, the straight distance from y = 80 to the disc's bottom row at 30.
    const VArray d = raster.inq_metric_calculator()->inq_point_distances(
        points_of({VPoint2D(25, 25), VPoint2D(25, 35), VPoint2D(25, 80)}));
    EXPECT_EQ(d(0), 0.0);
    EXPECT_NEAR(d(1), 5.0, 0.1);
    // Clamped into the image (31 away), then through the map's bottom edge
    // (row 31, one below the disc) and 18 rows further.
    EXPECT_NEAR(d(2), 31.0 + 1.0 + 18.0, 0.1);
    // A loose bound: the segment is 15 from the disc's centre and about 10 from its rim.
    EXPECT_LT(raster.inq_metric_calculator()->inq_region_distance(a, 1.0, 10.0), 15.0 + 0.5);
}

// Checks the per-vertex weights that a non-linear region derives along with the metric: they sum
// to 1 for points off the mask, are 0 for points on it, and interpolate linearly between the two
// ends of an outline segment.
TEST(VConstrainedWarpRegionMetric, NonLinearVertexWeights)
{
    // A ring: the simplified outline of its hole cuts through the hole, so
    // points on outline segments can lie outside the mask.
    VConstrainedWarpRegionVector region(80, 60, false);
    region.set_mask(ring_mask(80, 60, 40, 30, 11, 6), false);
    const auto& outlines = region.inq_outlines();
    // One outline for the outer rim and one for the hole.
    ASSERT_EQ(outlines.size(), 2u);
    int t = 0;
    std::vector<std::pair<int, int>> columns; // first column and count per outline
    for (const auto& outline : outlines) {
        // Vertex weights are stored in one matrix whose columns run through the outlines one after
        // the other. Each outline is closed, so it has as many vertices as segments, and t ends as
        // the total column count.
        columns.emplace_back(t, static_cast<int>(outline.size()));
        t += static_cast<int>(outline.size());
    }
    VPoint2DVec on;
    struct Where {
        int column, next;
        double u;
    };
    std::vector<Where> where;
    for (std::size_t k = 0; k < outlines.size(); ++k)
        for (int l = 0; l < columns[k].second; ++l)
            for (double u = 0.05; u < 1.0; u += 0.05) {
                const VPoint2D p = outlines[k][static_cast<std::size_t>(l)].inq_point_at(u);
                // Points on the mask get zero weights, so the interpolation check can use just
                // those outline points that fall on a zero pixel.
                if (region.inq_raster_mask().inq(unsigned(p.y), unsigned(p.x), 0) == 0) {
                    // The position and its expected columns are appended together, so entry k of
                    // one belongs to entry k of the other. The modulo makes the last segment end
                    // at the outline's first vertex: in an outline of 5 starting at column 8,
                    // segment 4 pairs columns 12 and 8.
                    on.append_point(p);
                    where.push_back({columns[k].first + l, columns[k].first + (l + 1) % columns[k].second, u});
                }
            }
    ASSERT_FALSE(where.empty());
    // The outline points go first so that their rows in the results keep the indices of the
    // recorded positions; the random points follow.
    VPoint2DVec points = on;
    std::mt19937 rng(8);
    for (int i = 0; i < 40; ++i)
        points.append_point(VPoint2D(static_cast<double>(rng() % 8000) / 100.0, static_cast<double>(rng() % 6000) / 100.0));
    VArray out;
    region.calculate_metric_and_vertex_weights(out, points, 2.0, 100.0, true);
    const auto* calculator = dynamic_cast<VConstrainedWarpRegionMetricCalculatorNonLinear*>(region.inq_metric_calculator());
    ASSERT_TRUE(calculator);
    const VArray& weights = calculator->inq_vertex_weights();
    ASSERT_EQ(weights.inq_no_rows(), points.size());
    ASSERT_EQ(weights.inq_no_cols(), t);
    for (int i = 0; i < points.size(); ++i) {
        double sum = 0.0;
        for (int c = 0; c < t; ++c) {
            // A point lying on an outline is at distance zero from a segment, where a plain
            // reciprocal would give infinity or NaN.
            ASSERT_TRUE(std::isfinite(weights(i, c)));
            ASSERT_GE(weights(i, c), 0.0);
            sum += weights(i, c);
        }
        const bool inside = region.inq_raster_mask().inq(unsigned(points[i].y), unsigned(points[i].x), 0) == 255;
        EXPECT_NEAR(sum, inside ? 0.0 : 1.0, 1e-12) << i;
        EXPECT_TRUE(std::isfinite(out(i)));
    }
    for (std::size_t k = 0; k < where.size(); ++k) {
        const int i = static_cast<int>(k);
        // Distance zero from the outline gives the full cap of 100 even though the pixel is off
        // the mask.
        EXPECT_EQ(out(i), 100.0);
        // At fraction u along a segment the start vertex counts 1 - u and the end vertex u; at u =
        // 0.25 these are 0.75 and 0.25.
        EXPECT_NEAR(weights(i, where[k].column), 1.0 - where[k].u, 1e-9);
        EXPECT_NEAR(weights(i, where[k].next), where[k].u, 1e-9);
    }
    // The blended transformation needs records that fit the weights.
    VArray log, translation;
    // No points have been warped with this region, so it holds no outline records to blend, and
    // the log part is expected to sum to zero. The index is also one past the last weight row when
    // counted from zero.
    region.calculate_constrained_transformation_at_mesh_index(points.size(), log, translation);
    EXPECT_EQ(log.inq_sum(), 0.0);
}

TEST(VConstrainedWarpRegionMetric, BorderOutlineAndMembership)
{
    // The points are deliberately out of order and include one interior point, so the region has
    // to pick the border points and sort them around the frame itself.
    const VPoint2DVec mesh = points_of({VPoint2D(0, 50), VPoint2D(0, 0), VPoint2D(0, 100), VPoint2D(100, 0),
                                        VPoint2D(100, 100), VPoint2D(50, 0), VPoint2D(40, 40)});
    VConstrainedWarpRegionBorders borders(100, 100, mesh);
    const auto& outlines = borders.inq_outlines();
    ASSERT_EQ(outlines.size(), 1u);
    // Top (0,0)-(50,0)-(100,0), right (100,0)-(100,100), bottom (100,100)-(0,100),
    // left (0,100)-(0,50)-(0,0).
    const std::vector<std::pair<VPoint2D, VPoint2D>> expected = {
        {VPoint2D(0, 0), VPoint2D(50, 0)},     {VPoint2D(50, 0), VPoint2D(100, 0)},
        {VPoint2D(100, 0), VPoint2D(100, 100)}, {VPoint2D(100, 100), VPoint2D(0, 100)},
        {VPoint2D(0, 100), VPoint2D(0, 50)},   {VPoint2D(0, 50), VPoint2D(0, 0)}};
    // Six border points on a closed outline give six segments; the interior point adds none. The
    // size must match before the loop indexes into the outline.
    ASSERT_EQ(outlines[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(outlines[0][i].inq_point_1(), expected[i].first);
        EXPECT_EQ(outlines[0][i].inq_point_2(), expected[i].second);
    }
    VArray out, fixity(1, 4);
    // Preset on a vertex that is a member, whose value is expected to be overwritten with 1.
    fixity(2) = 5.0;
    // The first vertex is 1 unit from the right border and counts as a member, the second is 1.5
    // away and does not. The third lies on the top border and the fourth is 30 away from the
    // nearest one.
    borders.inq_metric_calculator()->calculate_membership(
        out, points_of({VPoint2D(99, 50), VPoint2D(98.5, 50), VPoint2D(30, 0), VPoint2D(30, 30)}), fixity);
    EXPECT_EQ(out(0), 1.0);
    EXPECT_EQ(out(1), 0.0);
    EXPECT_EQ(out(2), 1.0);
    EXPECT_EQ(fixity(2), 1.0);
    EXPECT_EQ(out(3), 0.0);
    // Border points take the maximum weight; clearing keeps the outline.
    VArray metric;
    borders.calculate_metric_and_vertex_weights(metric, points_of({VPoint2D(0, 30), VPoint2D(30, 30)}), 1.0, 20.0, true);
    EXPECT_EQ(metric(0), 20.0);
    EXPECT_GT(metric(1), 0.0);
    borders.clear_metric_cache(false);
    EXPECT_EQ(borders.inq_outlines().size(), 1u);

    // Without border points there is still one outline, but it has no segments, so callers must
    // not assume that outline 0 has a first element.
    VConstrainedWarpRegionBorders inner(100, 100, points_of({VPoint2D(40, 40)}));
    ASSERT_EQ(inner.inq_outlines().size(), 1u);
    EXPECT_TRUE(inner.inq_outlines()[0].empty());
}

// Follows the order a non-linear move depends on: the vertex weights are calculated for the mesh,
// the warp then records a transform per outline vertex, and the blend combines the two.
TEST(VConstrainedWarpRegionMetric, NonLinearMoveRecordsOutlineTransforms)
{
    // A vector region moved with its own outline points as sources: every
    // outline vertex gets a record, and the blend at a vertex is finite.
    VConstrainedWarpRegionVector region(80, 60, false);
    region.set_mask(disc_mask(80, 60, 40, 30, 10), false);
    region.set_direction(VArray(std::vector<double>{1.0, 0.0}));
    VPoint2DVec outline_points;
    VArray anchor;
    region.inq_metric_calculator()->inq_outline_points(outline_points, anchor);
    const int k = outline_points.size();
    ASSERT_GT(k, 2);
    VPoint2DVec targets;
    // Stretches x by 1.5 about the disc's centre and shifts y by 2, so a vertex at x = 50 moves to
    // 55 and one at x = 30 to 25.
    for (int i = 0; i < k; ++i)
        targets.append_point(VPoint2D(40 + (outline_points[i].x - 40) * 1.5, outline_points[i].y + 2));
    // The mesh must contain the outline's vertices, since records are made for mesh points that
    // coincide with them. The extra point gets index k and lies away from the outline.
    VPoint2DVec mesh = outline_points;
    mesh.append_point(VPoint2D(5, 5));
    VArray metric;
    region.calculate_metric_and_vertex_weights(metric, mesh, 2.0, 100.0, true);
    VPoint2DVec out;
    // One row of weights per mesh point and one column per source, all equal, so no source
    // dominates the fits.
    region.calculate_warped_points(out, outline_points, targets, mesh, VArray::ones_array(mesh.size(), k, 1),
                                   VArray::ones_array(1, k, 1));
    ASSERT_EQ(out.size(), mesh.size());
    EXPECT_EQ(static_cast<int>(region.inq_outline_transforms().size()), k);
    VArray log, translation;
    // Index k is the extra point at (5, 5), whose transform has to be blended from the outline
    // records.
    region.calculate_constrained_transformation_at_mesh_index(k, log, translation);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(log(i)));
    // The logarithm of a stretch above 1 is positive; for a pure stretch by 1.5 it would be about
    // 0.41.
    EXPECT_GT(log(0), 0.0); // stretched along x
    EXPECT_TRUE(std::isfinite(translation(0)) && std::isfinite(translation(1)));
}

TEST(VConstrainedWarpRegionMetric, BlockedSegmentsAndMaskDistance)
{
    VConstrainedWarpRegionLinear region(60, 40, 2);
    region.set_mask(disc_mask(60, 40, 30, 20, 5), false);
    Calculator& calculator = *region.inq_metric_calculator();
    // The edge lines and the box below are read after this update and passed into each query, so
    // they must belong to the same mask state as the distance map.
    calculator.update_mask();
    const std::vector<VLine2D> edges = calculator.inq_roi_edge_lines();
    ASSERT_EQ(edges.size(), 4u);
    const VRect box = calculator.inq_distance_map()->inq_roi_box();
    struct Case {
        VPoint2D p1, p2;
        bool blocked;
    };
    // The disc covers x 25 to 35 and y 15 to 25, and the box leaves a margin of about one pixel
    // around it. The third case passes right through the disc yet is expected to be unblocked,
    // because both of its ends lie outside the box; callers cannot read false as proof of a clear
    // path.
    const std::vector<Case> cases = {
        {VPoint2D(26, 20), VPoint2D(50, 20), true},   // through the disc, clipped at the right edge
        {VPoint2D(50, 20), VPoint2D(26, 20), true},   // the same the other way round
        {VPoint2D(10, 20), VPoint2D(50, 20), false},  // both ends outside the box
        {VPoint2D(26, 20), VPoint2D(34, 20), true},   // inside the box
        {VPoint2D(10, 5), VPoint2D(50, 5), false},    // both ends outside the box
        {VPoint2D(27, 14), VPoint2D(33, 14), false},  // along the box above the disc
    };
    for (const Case& c : cases)
        EXPECT_EQ(calculator.is_segment_blocked(c.p1, c.p2, edges, box), c.blocked) << c.p1.x << ", " << c.p1.y;

    // The first disc starts at x = 36, right next to this region's last pixel at 35. The second
    // starts at 54, about 19 pixels away.
    VConstrainedWarpRegionLinear near(60, 40, 2), far(60, 40, 2);
    near.set_mask(disc_mask(60, 40, 38, 20, 2), false);
    far.set_mask(disc_mask(60, 40, 55, 20, 1), false);
    // Discs of radius 5 and 2 whose centres are 8 apart touch: neighbouring
    // pixels, one pixel from each other's mask.
    EXPECT_NEAR(calculator.inq_mask_distance(near), 1.0, 1e-9);
    EXPECT_GT(calculator.inq_mask_distance(far), 10.0);
}

// Outline boxes are the segments' boxes and their union; the crossing test
// equals a brute-force test of every segment but the skipped one, including
// axis-parallel segments whose boxes are flat.
TEST(VConstrainedWarpRegionMetric, OutlineBoundsAndCrossingTest)
{
    VConstrainedWarpRegionVector region(80, 60, false);
    region.set_mask(ring_mask(80, 60, 40, 30, 11, 6), false);
    std::vector<VRect> outline_boxes;
    std::vector<std::vector<VRect>> segment_boxes;
    region.inq_metric_calculator()->inq_outline_bounds(outline_boxes, segment_boxes);
    const auto& outlines = region.inq_outlines();
    ASSERT_EQ(outline_boxes.size(), outlines.size());
    for (size_t o = 0; o < outlines.size(); ++o) {
        ASSERT_EQ(segment_boxes[o].size(), outlines[o].size());
        // Start values beyond any coordinate used here, so the first point replaces all four.
        double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
        for (const VLineSegment2D& s : outlines[o])
            for (const VPoint2D& p : {s.inq_point_1(), s.inq_point_2()}) {
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
        EXPECT_NEAR(outline_boxes[o].inq_leftmost(), left, 1e-9);
        EXPECT_NEAR(outline_boxes[o].inq_rightmost(), right, 1e-9);
        EXPECT_NEAR(outline_boxes[o].inq_topmost(), top, 1e-9);
        EXPECT_NEAR(outline_boxes[o].inq_bottommost(), bottom, 1e-9);
    }

    // A square with axis-parallel sides and a triangle, probed by random
    // segments and by segments lying along the square's sides.
    const std::vector<Calculator::Outline> shapes = {
        {VLineSegment2D(VPoint2D(10, 10), VPoint2D(30, 10)), VLineSegment2D(VPoint2D(30, 10), VPoint2D(30, 30)),
         VLineSegment2D(VPoint2D(30, 30), VPoint2D(10, 30)), VLineSegment2D(VPoint2D(10, 30), VPoint2D(10, 10))},
        {VLineSegment2D(VPoint2D(50, 5), VPoint2D(70, 25)), VLineSegment2D(VPoint2D(70, 25), VPoint2D(45, 30)),
         VLineSegment2D(VPoint2D(45, 30), VPoint2D(50, 5))}};
    // The crossing test takes three parallel structures: the outlines, one box per outline and one
    // box per segment, with matching indices.
    std::vector<VRect> boxes;
    std::vector<std::vector<VRect>> pieces;
    for (const auto& shape : shapes) {
        pieces.emplace_back();
        double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
        for (const VLineSegment2D& s : shape) {
            // A side parallel to an axis has a box without height or width, so a box test that
            // demanded a positive overlap would lose real crossings.
            pieces.back().push_back(s.inq_bounding_rect());
            for (const VPoint2D& p : {s.inq_point_1(), s.inq_point_2()}) {
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
        }
        // The box is built from its centre, width and height: the square gives centre (20, 20)
        // with sides of 20, the triangle centre (57.5, 17.5) with sides of 25.
        boxes.emplace_back(VPoint2D((left + right) / 2, (top + bottom) / 2), right - left, bottom - top, 0.0);
    }
    std::mt19937 generator(12);
    std::uniform_real_distribution<double> coordinate(0.0, 80.0);
    // The first probe crosses the square's left side at (10, 20), the second ends exactly on its
    // top side and the third lies within that side.
    std::vector<VLineSegment2D> probes = {VLineSegment2D(VPoint2D(0, 20), VPoint2D(20, 20)),
                                          VLineSegment2D(VPoint2D(15, 0), VPoint2D(15, 10)),
                                          VLineSegment2D(VPoint2D(12, 10), VPoint2D(28, 10))};
    for (int i = 0; i < 300; ++i)
        probes.emplace_back(VPoint2D(coordinate(generator), coordinate(generator)),
                            VPoint2D(coordinate(generator), coordinate(generator)));
    // Each probe runs with nothing skipped, with the square's top side skipped and with the
    // triangle's last side skipped. Skipping the top side leaves the third probe without a
    // crossing, since it runs from x = 12 to 28 and does not reach the sides at 10 and 30.
    for (const VLineSegment2D& probe : probes)
        for (const auto& [skip_outline, skip_segment] : {std::pair{-1, -1}, std::pair{0, 0}, std::pair{1, 2}}) {
            bool expected = false;
            for (size_t o = 0; o < shapes.size(); ++o)
                for (size_t k = 0; k < shapes[o].size(); ++k)
                    if (!(int(o) == skip_outline && int(k) == skip_segment) && probe.inq_intersects(shapes[o][k]))
                        expected = true;
            EXPECT_EQ(Calculator::is_crossing_outline(shapes, boxes, pieces, skip_outline, skip_segment, probe), expected);
        }
    // Boxes that do not match the outlines answer false.
    EXPECT_FALSE(Calculator::is_crossing_outline(shapes, {}, pieces, -1, -1, probes[0]));
}

// The warp of many points at once (in parallel, with each thread's scratch and a table
// of outline indices) gives bit for bit what one fit per point gives with fresh arrays,
// and records each outline vertex's fit under the index the linear outline scan finds
// (-0 finds +0; a NaN point finds none).
TEST(VConstrainedWarpRegionMetric, WarpedPointsAndOutlineRecordsMatchOneFitPerPoint)
{
    // Eleven columns by nine rows make 99 points, of which 36 lie on the 100 by 80 border and
    // become outline vertices.
    VPoint2DVec grid;
    for (int y = 0; y <= 80; y += 10)
        for (int x = 0; x <= 100; x += 10)
            grid.append_point(VPoint2D(x, y));
    VConstrainedWarpRegionBorders region(100, 80, grid);
    ASSERT_FALSE(region.inq_outlines().empty());
    ASSERT_FALSE(region.inq_outlines()[0].empty());
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    const VPoint2DVec sources = points_of({VPoint2D(20, 20), VPoint2D(80, 20), VPoint2D(80, 60), VPoint2D(20, 60),
                                           VPoint2D(50, 40)});
    VPoint2DVec targets;
    for (int i = 0; i < sources.size(); ++i)
        targets.append_point(VPoint2D(sources[i].x * 1.1 + jitter(random), sources[i].y + jitter(random)));
    VPoint2DVec points = grid;
    // The comparison treats both zeros as equal, so this changes just the sign bit of one border
    // point. A lookup keyed on raw bits would then miss its vertex.
    for (int i = 0; i < points.size(); ++i)
        if (points[i].x == 0.0 && points[i].y == 40.0)
            points[i].x = -0.0;
    points.append_point(VPoint2D(std::nan(""), 10));
    points.append_point(VPoint2D(33.5, 41.25));
    const int n = points.size(), p_count = sources.size();
    // Each point has its own row of random weights, so mixing up rows between threads would change
    // the results.
    VArray weights(n, p_count);
    std::uniform_real_distribution<double> weight(0.0, 50.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p_count; ++j)
            weights(i, j) = weight(random);

    VPoint2DVec out;
    region.calculate_warped_points(out, sources, targets, points, weights, VArray::ones_array(1, p_count, 1));
    ASSERT_EQ(out.size(), n);
    // Exact comparison on purpose: a tolerance would hide differences in evaluation order. NaN
    // needs its own clause because it does not equal itself.
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    // Read after the warp, which leaves its global affine part in the region; the loop applies
    // that part before each local fit.
    const VArray& linear = region.inq_global_linear_part();
    const VPoint2D offset = region.inq_global_offset();
    int recorded = 0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        VArray row(1, p_count);
        for (int j = 0; j < p_count; ++j)
            row(j) = weights(i, j);
        // A negative index means the point is not an outline vertex, so no log is requested and
        // there is no record to compare.
        const int k = region.inq_outline_vertex_index(points[i]);
        VArray matrix, log, translation;
        region.calculate_local_transformation(matrix, sources, row, targets, points[i], k >= 0 ? &log : nullptr,
                                              translation);
        // Global part first, then the local matrix and translation on the result. Reordering these
        // sums could change the last bits and fail the exact comparison.
        const VPoint2D p(linear(0) * points[i].x + linear(1) * points[i].y + offset.x,
                         linear(2) * points[i].x + linear(3) * points[i].y + offset.y);
        EXPECT_TRUE(same(out[i].x, matrix(0) * p.x + matrix(1) * p.y + translation(0)));
        EXPECT_TRUE(same(out[i].y, matrix(2) * p.x + matrix(3) * p.y + translation(1)));
        if (k < 0)
            continue;
        ++recorded;
        const auto& record = region.inq_outline_transforms()[static_cast<std::size_t>(k)];
        for (int e = 0; e < 4; ++e)
            EXPECT_TRUE(same(record.log_linear_part(e), log(e)));
        for (int e = 0; e < 2; ++e)
            EXPECT_TRUE(same(record.translation(e), translation(e)));
    }
    // Guards against the record checks passing because no point matched an outline vertex.
    EXPECT_GT(recorded, 10);
    EXPECT_EQ(region.inq_outline_vertex_index(VPoint2D(-0.0, 40)), region.inq_outline_vertex_index(VPoint2D(0, 40)));
    EXPECT_GE(region.inq_outline_vertex_index(VPoint2D(0, 40)), 0);
}
