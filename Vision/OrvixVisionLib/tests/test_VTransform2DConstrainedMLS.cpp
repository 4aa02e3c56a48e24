// The constrained moving-least-squares warp against weighted affine
// least-squares fits, matrix logarithms and exponentials computed with Eigen.

#include <gtest/gtest.h>

#include "ConstraintTestSupport.h"
#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/MatrixFunctions>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

using namespace OrvixVisionLib;

namespace {

constexpr int width = 120, height = 90;

// The transform in point mode, which no operation selects after construction.
class PointModeTransform : public VTransform2DConstrainedMLSAff
{
public:
    explicit PointModeTransform(std::shared_ptr<VWarpConstraintManager> m) : VTransform2DConstrainedMLSAff(m, false) {}
};

VPoint2DVec mesh_grid(int step)
{
    VPoint2DVec points;
    for (int y = 0; y <= height; y += step)
        for (int x = 0; x <= width; x += step)
            points.append_point(VPoint2D(x, y));
    return points;
}

// Twelve points on an ellipse (a body outline) and where they go: turned by
// 30 degrees, scaled by 1.2 about the centre, shifted and jittered (seeded).
void body_points(VPoint2DVec& input, VPoint2DVec& output, int count = 12)
{
    std::mt19937 random(2718);
    std::uniform_real_distribution<double> jitter(-1.5, 1.5);
    const double c = std::cos(M_PI / 6.0) * 1.2, s = std::sin(M_PI / 6.0) * 1.2;
    for (int k = 0; k < count; ++k) {
        const double a = 2.0 * M_PI * k / count;
        const VPoint2D p(60.0 + 35.0 * std::cos(a), 45.0 + 25.0 * std::sin(a));
        input.append_point(p);
        const double dx = p.x - 60.0, dy = p.y - 45.0;
        output.append_point(VPoint2D(60.0 + c * dx - s * dy + 4.0 + jitter(random),
                                     45.0 + s * dx + c * dy - 3.0 + jitter(random)));
    }
}

struct AffineMap {
    Eigen::Matrix2d linear;
    Eigen::Vector2d translation;
};

// The affine map minimising sum_j w_j |A p_j + t - q_j|^2.
AffineMap weighted_fit(const VPoint2DVec& p, const VPoint2DVec& q, const VArray& w, int row)
{
    const int n = p.size();
    Eigen::MatrixXd x(n, 3), y(n, 2);
    for (int j = 0; j < n; ++j) {
        const double r = std::sqrt(w(row, j));
        x.row(j) << r * p[j].x, r * p[j].y, r;
        y.row(j) << r * q[j].x, r * q[j].y;
    }
    const Eigen::MatrixXd params = x.colPivHouseholderQr().solve(y); // 3 x 2
    AffineMap map;
    map.linear << params(0, 0), params(1, 0), params(0, 1), params(1, 1);
    map.translation << params(2, 0), params(2, 1);
    return map;
}

Eigen::Vector2d apply(const AffineMap& map, const VPoint2D& v)
{
    return map.linear * Eigen::Vector2d(v.x, v.y) + map.translation;
}

std::shared_ptr<VConstrainedWarpRegionLinear> block_region(int type, int c0, int r0, int c1, int r1)
{
    auto region = std::make_shared<VConstrainedWarpRegionLinear>(width, height, type);
    region->set_mask(block_mask(width, height, c0, r0, c1, r1), false);
    return region;
}

const VPoint2DVec& warp(VTransform2DConstrainedMLSBase& transform, const VPoint2DVec& input,
                        const VPoint2DVec& output, const VPoint2DVec& mesh)
{
    transform.set_control_points(input);
    transform.set_mesh_points(mesh);
    transform.set_output_control_points(output);
    return *transform.calculate_output_mesh();
}

} // namespace

TEST(VTransform2DConstrainedMLS, WithoutRegionsEveryVertexIsTheWeightedAffineFit)
{
    auto manager = std::make_shared<VWarpConstraintManager>();
    VTransform2DConstrainedMLSAff transform(manager);
    EXPECT_EQ(transform.inq_type(), 7);
    VPoint2DVec input, output;
    body_points(input, output);
    const VPoint2DVec mesh = mesh_grid(10);
    const VPoint2DVec result = warp(transform, input, output, mesh);
    const VArray& w = manager->inq_weight_matrix(input, mesh, false);
    ASSERT_EQ(result.size(), mesh.size());
    for (int i = 0; i < mesh.size(); ++i) {
        const Eigen::Vector2d expected = apply(weighted_fit(input, output, w, i), mesh[i]);
        EXPECT_NEAR(result[i].x, expected.x(), 1e-8) << i;
        EXPECT_NEAR(result[i].y, expected.y(), 1e-8) << i;
    }

    // Point mode gives the same vertices.
    auto point_manager = std::make_shared<VWarpConstraintManager>();
    PointModeTransform point_mode(point_manager);
    const VPoint2DVec points = warp(point_mode, input, output, mesh);
    ASSERT_EQ(points.size(), mesh.size());
    for (int i = 0; i < mesh.size(); ++i) {
        EXPECT_NEAR(points[i].x, result[i].x, 1e-8) << i;
        EXPECT_NEAR(points[i].y, result[i].y, 1e-8) << i;
    }
}

TEST(VTransform2DConstrainedMLS, AVertexIsWarpedAloneAsAmongOthers)
{
    // Meshes of one to nine vertices, each the start of one long list: every vertex comes
    // out bit for bit as in the whole list, with a fixed region among the constraints
    // (vertices are summed in groups; a short last group must not mix its lanes).
    VPoint2DVec input, output;
    body_points(input, output, 30);
    const VPoint2DVec all = mesh_grid(7);
    const auto warp_with_region = [&](const VPoint2DVec& mesh) {
        auto manager = std::make_shared<VWarpConstraintManager>();
        manager->add_constraint(block_region(0, 70, 10, 110, 40));
        VTransform2DConstrainedMLSAff transform(manager);
        return warp(transform, input, output, mesh);
    };
    const VPoint2DVec whole = warp_with_region(all);
    ASSERT_EQ(whole.size(), all.size());
    for (int n = 1; n <= 9; ++n) {
        VPoint2DVec start;
        for (int i = 0; i < n; ++i)
            start.append_point(all[i + 3]);
        const VPoint2DVec part = warp_with_region(start);
        ASSERT_EQ(part.size(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(part[i].x, whole[i + 3].x) << n << " " << i;
            EXPECT_EQ(part[i].y, whole[i + 3].y) << n << " " << i;
        }
    }
}

TEST(VTransform2DConstrainedMLS, DegenerateControlPointsTranslate)
{
    struct Case {
        const char* name;
        VPoint2DVec input, output;
    };
    const Case cases[] = {
        {"identity", VPoint2DVec(VPoint2D(10, 10), VPoint2D(100, 20), VPoint2D(50, 80), VPoint2D(20, 70)),
         VPoint2DVec(VPoint2D(10, 10), VPoint2D(100, 20), VPoint2D(50, 80), VPoint2D(20, 70))},
        {"one point", VPoint2DVec(VPoint2D(30, 40)), VPoint2DVec(VPoint2D(35, 38))},
        {"two points", VPoint2DVec(VPoint2D(30, 40), VPoint2D(90, 40)),
         VPoint2DVec(VPoint2D(33, 44), VPoint2D(95, 41))},
        {"collinear", VPoint2DVec(VPoint2D(10, 10), VPoint2D(40, 30), VPoint2D(70, 50), VPoint2D(100, 70)),
         VPoint2DVec(VPoint2D(12, 10), VPoint2D(44, 33), VPoint2D(70, 55), VPoint2D(101, 72))},
    };
    const VPoint2DVec mesh = mesh_grid(15);
    for (const Case& c : cases) {
        auto manager = std::make_shared<VWarpConstraintManager>();
        VTransform2DConstrainedMLSAff transform(manager);
        const VPoint2DVec result = warp(transform, c.input, c.output, mesh);
        const VArray& w = manager->inq_weight_matrix(c.input, mesh, false);
        ASSERT_EQ(result.size(), mesh.size()) << c.name;
        for (int i = 0; i < mesh.size(); ++i) {
            // v + q* - p*, the centroids weighted by the manager's weights.
            double px = 0, py = 0, qx = 0, qy = 0, sw = 0;
            for (int j = 0; j < c.input.size(); ++j) {
                px += w(i, j) * c.input[j].x;
                py += w(i, j) * c.input[j].y;
                qx += w(i, j) * c.output[j].x;
                qy += w(i, j) * c.output[j].y;
                sw += w(i, j);
            }
            ASSERT_TRUE(std::isfinite(result[i].x) && std::isfinite(result[i].y)) << c.name << " " << i;
            EXPECT_NEAR(result[i].x, mesh[i].x + (qx - px) / sw, 1e-9) << c.name << " " << i;
            EXPECT_NEAR(result[i].y, mesh[i].y + (qy - py) / sw, 1e-9) << c.name << " " << i;
        }
    }
}

// A vertex inside a Fixed region held with fixity f takes (1 - f) of the
// control points' map: f = 0.005 keeps L and scales t, f = 0.5 halves the
// logarithm of L.
TEST(VTransform2DConstrainedMLS, PartlyHeldVerticesFollowTheirFixity)
{
    VPoint2DVec input, output;
    body_points(input, output);
    const VPoint2DVec mesh = mesh_grid(10);
    for (const double f : {0.005, 0.5}) {
        auto manager = std::make_shared<VWarpConstraintManager>();
        auto region = block_region(0, 45, 35, 75, 55);
        region->set_influence_limit(f);
        manager->add_constraint(region);
        VTransform2DConstrainedMLSAff transform(manager);
        const VPoint2DVec result = warp(transform, input, output, mesh);
        const VArray& w = manager->inq_weight_matrix(input, mesh, false);
        int members = 0;
        for (int i = 0; i < mesh.size(); ++i) {
            if (manager->inq_vertex_label(i) != 0)
                continue;
            ++members;
            ASSERT_EQ(manager->inq_vertex_fixity(i), f);
            const AffineMap fit = weighted_fit(input, output, w, i);
            const Eigen::Vector2d v(mesh[i].x, mesh[i].y);
            Eigen::Vector2d expected;
            if (f < 0.01) {
                expected = fit.linear * v + (1.0 - f) * fit.translation;
            } else {
                const Eigen::Matrix2d half = (0.5 * fit.linear.log()).exp();
                expected = half * v + 0.5 * fit.translation;
            }
            EXPECT_NEAR(result[i].x, expected.x(), 1e-7) << f << " " << i;
            EXPECT_NEAR(result[i].y, expected.y(), 1e-7) << f << " " << i;
        }
        EXPECT_GT(members, 4) << f;
    }
}

TEST(VTransform2DConstrainedMLS, FixedRegionHoldsItsVerticesAndSlowsItsNeighbours)
{
    VPoint2DVec input, output;
    body_points(input, output);
    const VPoint2DVec mesh = mesh_grid(5);
    auto plain_manager = std::make_shared<VWarpConstraintManager>();
    VTransform2DConstrainedMLSAff plain(plain_manager);
    const VPoint2DVec free_result = warp(plain, input, output, mesh);

    auto manager = std::make_shared<VWarpConstraintManager>();
    manager->add_constraint(block_region(0, 46, 36, 74, 54));
    VTransform2DConstrainedMLSAff transform(manager);
    const VPoint2DVec held = warp(transform, input, output, mesh);
    int members = 0, neighbours = 0;
    for (int i = 0; i < mesh.size(); ++i) {
        const VPoint2D& v = mesh[i];
        if (manager->inq_vertex_label(i) == 0) {
            ++members;
            EXPECT_EQ(held[i].x, v.x) << i;
            EXPECT_EQ(held[i].y, v.y) << i;
        } else if (v.x >= 40 && v.x <= 80 && (v.y == 30 || v.y == 60)) {
            ++neighbours;
            EXPECT_LT(held[i].inq_dist(v), free_result[i].inq_dist(v)) << i;
        }
    }
    EXPECT_GT(members, 10);
    EXPECT_GT(neighbours, 10);
}

TEST(VTransform2DConstrainedMLS, CachesAndRefusals)
{
    auto manager = std::make_shared<VWarpConstraintManager>();
    VTransform2DConstrainedMLSAff transform(manager);
    {
        ReportCapture capture;
        EXPECT_TRUE(transform.calculate_output_mesh()->empty());
        EXPECT_TRUE(capture.last().contains("A necessary member variable is not instantiates"));
    }
    VPoint2DVec input, output;
    body_points(input, output);
    const VPoint2DVec mesh = mesh_grid(30);
    const VPoint2DVec* first = &warp(transform, input, output, mesh);
    const VPoint2DVec before = *first;
    EXPECT_EQ(transform.calculate_output_mesh(), first);
    transform.set_output_control_points(output);
    EXPECT_EQ(transform.calculate_output_mesh(), first);
    {
        ReportCapture capture;
        VPoint2DVec longer = output;
        longer.append_point(VPoint2D(1, 1));
        transform.set_output_control_points(longer);
        EXPECT_TRUE(capture.last().contains("does not match input"));
    }
    EXPECT_TRUE(*transform.calculate_output_mesh() == before);
    EXPECT_FALSE(transform.apply(VPoint2D(1, 2)).valid);
    EXPECT_FALSE(transform.is_identity());
    transform.set_identity();
    EXPECT_TRUE(transform.is_identity());
}

namespace {

// The affine map that takes the points onto the moved points, by least
// squares, and the largest distance of a moved point from it.
AffineMap fitted_motion(const VPoint2DVec& from, const VPoint2DVec& to, double& worst)
{
    VArray w = VArray::ones_array(1, from.size(), 1);
    const AffineMap map = weighted_fit(from, to, w, 0);
    worst = 0.0;
    for (int i = 0; i < from.size(); ++i) {
        const Eigen::Vector2d p = apply(map, from[i]);
        worst = std::max(worst, std::hypot(p.x() - to[i].x, p.y() - to[i].y));
    }
    return map;
}

} // namespace

// Rigid, Similarity and VectorGlobal regions carry the vertices they hold as
// one body: one map of their kind takes every held vertex to its place, and
// the body does move with the control points.
TEST(VTransform2DConstrainedMLS, RegionsMoveTheirVerticesAsOneBody)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<VConstrainedWarpRegionBase>()> make;
    };
    const Case cases[] = {
        {"Rigid", [] { return block_region(2, 46, 36, 74, 54); }},
        {"Similarity", [] { return block_region(3, 46, 36, 74, 54); }},
        {"VectorGlobal",
         [] {
             auto region = std::make_shared<VConstrainedWarpRegionVector>(width, height, true);
             region->set_mask(block_mask(width, height, 46, 36, 74, 54), false);
             VArray d(2, 1);
             d(0) = 0.6;
             d(1) = 0.8;
             region->set_direction(d);
             return std::shared_ptr<VConstrainedWarpRegionBase>(region);
         }},
    };
    VPoint2DVec input, output;
    body_points(input, output);
    const VPoint2DVec mesh = mesh_grid(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = std::make_shared<VWarpConstraintManager>();
        manager->add_constraint(c.make());
        VTransform2DConstrainedMLSAff transform(manager);
        const VPoint2DVec result = warp(transform, input, output, mesh);
        const VArray& flags = manager->inq_free_vertex_flags(mesh);
        VPoint2DVec from, to;
        for (int i = 0; i < mesh.size(); ++i)
            if (flags(i) == 0.0 && manager->inq_vertex_label(i) == 0) {
                from.append_point(mesh[i]);
                to.append_point(result[i]);
            }
        // The 5 x 3 vertices of the mesh inside the block.
        ASSERT_EQ(from.size(), 15);
        double worst = 0.0;
        const AffineMap body = fitted_motion(from, to, worst);
        EXPECT_LT(worst, 1e-9);
        // It moves: the control points turn the body by 30 degrees and shift it.
        EXPECT_GT((body.translation).norm() + (body.linear - Eigen::Matrix2d::Identity()).norm(), 0.1);
        const Eigen::Matrix2d gram = body.linear.transpose() * body.linear;
        if (std::string(c.name) == "Rigid") {
            EXPECT_TRUE(gram.isApprox(Eigen::Matrix2d::Identity(), 1e-9)) << gram;
            EXPECT_GT(body.linear.determinant(), 0.0);
        } else if (std::string(c.name) == "Similarity") {
            EXPECT_NEAR(gram(0, 1), 0.0, 1e-9);
            EXPECT_NEAR(gram(0, 0), gram(1, 1), 1e-9);
            EXPECT_GT(body.linear.determinant(), 0.0);
        } else {
            // A stretch along d = (0.6, 0.8) only: the perpendicular stays.
            const Eigen::Vector2d across(-0.8, 0.6);
            EXPECT_TRUE((body.linear * across).isApprox(across, 1e-9)) << body.linear;
        }
    }
}

// A local fit that mirrors (det < 0) or flattens (det = 0) the picture has
// no real logarithm: Eigen's threw mirrored vertices far away and a flat fit
// gave NaN to every vertex. Next to a Fixed region such a vertex now blends
// the maps themselves: v + lambda (L v + t - v), the affine fit L, t of the
// control points weighed against the region's identity by lambda (from
// lambda 0.99 on, L v + lambda t, as every vertex there).
TEST(VTransform2DConstrainedMLS, LocalFitWithoutPositiveDeterminantBlendsTheMaps)
{
    VPoint2DVec input, ignored;
    body_points(input, ignored);
    VPoint2DVec mirrored, flattened;
    for (int j = 0; j < input.size(); ++j) {
        mirrored.append_point(VPoint2D(120.0 - input[j].x, input[j].y));
        flattened.append_point(VPoint2D(input[j].x, 45.0));
    }
    const VPoint2DVec mesh = mesh_grid(5);
    for (const VPoint2DVec* targets : {&mirrored, &flattened}) {
        SCOPED_TRACE(targets == &mirrored ? "mirrored" : "flattened");
        auto manager = std::make_shared<VWarpConstraintManager>();
        manager->add_constraint(block_region(0, 46, 36, 74, 54));
        VTransform2DConstrainedMLSAff transform(manager);
        const VPoint2DVec result = warp(transform, input, *targets, mesh);
        ASSERT_EQ(result.size(), mesh.size());
        const VArray& w = manager->inq_weight_matrix(input, mesh, false);
        const VArray g = manager->inq_region_weights(mesh);
        int blended = 0;
        for (int i = 0; i < mesh.size(); ++i) {
            ASSERT_TRUE(std::isfinite(result[i].x) && std::isfinite(result[i].y)) << i;
            if (manager->inq_vertex_fixity(i) > 0.0)
                continue;
            double e = 0.0;
            for (int j = 0; j < input.size(); ++j)
                e += w(i, j);
            const double lambda = e / (g(0, i) + e);
            const AffineMap fit = weighted_fit(input, *targets, w, i);
            ASSERT_LE(fit.linear.determinant(), 1e-9);
            const Eigen::Vector2d v(mesh[i].x, mesh[i].y);
            const Eigen::Vector2d expected = lambda < 0.99 ? Eigen::Vector2d(v + lambda * (apply(fit, mesh[i]) - v))
                                                           : Eigen::Vector2d(fit.linear * v + lambda * fit.translation);
            EXPECT_NEAR(result[i].x, expected.x(), 1e-7) << i;
            EXPECT_NEAR(result[i].y, expected.y(), 1e-7) << i;
            if (lambda < 0.99)
                ++blended;
        }
        EXPECT_GT(blended, 20);
    }
}

// A target that is not a number (a damaged joint) neither crashes the warp
// nor reaches Eigen's matrix functions.
TEST(VTransform2DConstrainedMLS, NonFiniteTargetsDoNotReachTheMatrixFunctions)
{
    VPoint2DVec input, output;
    body_points(input, output);
    output[3] = VPoint2D(std::numeric_limits<double>::quiet_NaN(), 40.0);
    const VPoint2DVec mesh = mesh_grid(10);
    auto manager = std::make_shared<VWarpConstraintManager>();
    manager->add_constraint(block_region(2, 46, 36, 74, 54));
    VTransform2DConstrainedMLSAff transform(manager);
    ReportCapture capture;
    const VPoint2DVec result = warp(transform, input, output, mesh);
    EXPECT_EQ(result.size(), mesh.size());
}
