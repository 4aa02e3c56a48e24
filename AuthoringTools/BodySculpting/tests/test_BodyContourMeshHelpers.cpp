#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BodyContourMeshHelpers.h"
#include "BodyModelTestSupport.h"
#include "MlsTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A point given by its place on a contour: segment s, fraction t along it.
struct OnSegment {
    int s;
    double t;
};

VPoint2D point_on(const VContour& c, const OnSegment& at)
{
    const VPoint2D a = c.inq_points()[at.s];
    const VPoint2D b = c.inq_points()[(at.s + 1) % c.size()];
    return a + (b - a) * at.t;
}

// The contour with one vertex added at each place (fractions strictly
// inside their segments, each segment at most once).
VContour with_vertices(const VContour& c, std::vector<OnSegment> places)
{
    std::sort(places.begin(), places.end(), [](const OnSegment& a, const OnSegment& b) { return a.s < b.s; });
    VContour out(c.is_closed());
    std::size_t next = 0;
    for (int k = 0; k < c.size(); ++k) {
        out.append_point(c.inq_points()[k]);
        if (next < places.size() && places[next].s == k)
            out.append_point(point_on(c, places[next++]));
    }
    return out;
}

void expect_same_contours(const VContourVec& got, const VContourVec& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (int j = 0; j < got.size(); ++j) {
        SCOPED_TRACE(j);
        ASSERT_EQ(got[j].size(), expected[j].size());
        for (int k = 0; k < got[j].size(); ++k)
            EXPECT_LE(got[j].inq_points()[k].inq_dist(expected[j].inq_points()[k]), 1e-9) << k;
    }
}

VContour line(const VPoint2D& from, const VPoint2D& step, int n)
{
    VContour c(false);
    for (int k = 0; k < n; ++k)
        c.append_point(from + step * k);
    return c;
}

VArray proportions(const std::vector<double>& values)
{
    VArray x(static_cast<int>(values.size()), 1);
    for (std::size_t k = 0; k < values.size(); ++k)
        x(static_cast<int>(k)) = values[k];
    return x;
}

} // namespace

// Two people: the second person's record points add vertices to the second
// person's contours (on both sides), never to the first person's; a point
// within 0.01 of a vertex's parameter adds none. The record points come from
// the markup contours or from the estimated contours' proportion sections.
TEST(BodyContourMeshHelpers, MatchedContoursGainVerticesOnTheirOwnPerson)
{
    BodyModels originals;
    originals.add_body_model(fitted_model());
    Skeleton second_skeleton = upright_skeleton();
    second_skeleton.translate_positions(VPoint2D(400, 0));
    originals.add_body_model(fitted_model(second_skeleton));
    BodyModels targets;
    for (int m = 0; m < 2; ++m) {
        targets.add_body_model(originals.inq(static_cast<unsigned>(m))->clone());
        targets.inq(static_cast<unsigned>(m))->transform(VTransform2DSim(0.01, 1.02, 3, -2));
    }

    std::vector<int> starts;
    const VContourVec plain_originals = originals.inq_warp_contours(&originals, &starts);
    const VContourVec plain_targets = targets.inq_warp_contours(&originals);
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(plain_targets.size(), plain_originals.size());
    const int first = starts[1];
    const int j = 1;
    const VContour& base = plain_originals[first + j];
    ASSERT_GE(base.size(), 8);
    ASSERT_EQ(plain_targets[first + j].size(), base.size());

    // Added where the record points fall inside a segment; none for a point
    // on a vertex or 0.005 past one.
    const std::vector<OnSegment> added = {{1, 0.5}, {4, 0.3}, {6, 0.75}};
    const std::vector<OnSegment> kept = {{2, 0.0}, {5, 0.005}};
    // The estimated contour's last point has no proportion: it would add a
    // vertex if it were used.
    VContour estimated(false);
    for (const OnSegment& at : {added[0], kept[0], added[1], kept[1], added[2]})
        estimated.append_point(point_on(base, at));
    estimated.append_point(point_on(base, {3, 0.5}));
    VContour markup(false);
    for (const OnSegment& at : {added[2], added[0], kept[0]})
        markup.append_point(point_on(base, at));

    BodyContours& record = targets.inq(1)->inq_contours();
    record.set_bulges(VContourVec(VContour(false), estimated), VContourVec(VContour(false), markup), {}, {});
    record.set_proportions(j, proportions({1, 1, 0.5, 1, 1, 0}));

    struct Case {
        bool use_markup;
        std::vector<OnSegment> places;
    };
    const Case cases[] = {{false, added}, {true, {added[0], added[2]}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use_markup);
        for (const bool return_targets : {false, true}) {
            SCOPED_TRACE(return_targets);
            const VContourVec& plain = return_targets ? plain_targets : plain_originals;
            VContourVec expected = plain;
            expected[first + j] = with_vertices(plain[first + j], c.places);
            expect_same_contours(inq_matched_body_contours(return_targets, originals, targets, c.use_markup),
                                 expected);
        }
    }
}

// Mesh points inside a band between a proportion section and its corrected
// position follow the correction; points outside every band keep their
// places exactly.
TEST(BodyContourMeshHelpers, MeshPointsInsideABandFollowTheCorrection)
{
    // One contour x = 100 from y = 100 to 200; its markup, the warp target,
    // at x = 110. Points 2 ... 8 are corrected fully: the band is the
    // rectangle 100 ... 110 x 120 ... 180.
    BodyModels people;
    people.add_body_model(std::make_unique<BodyModel>());
    BodyContours& record = people.inq(0)->inq_contours();
    record.set_bulges(VContourVec(line(VPoint2D(100, 100), VPoint2D(0, 10), 11)),
                      VContourVec(line(VPoint2D(110, 100), VPoint2D(0, 10), 11)), {}, {});
    record.set_proportions(0, proportions({0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0}));

    const VContourVec bands = inq_correction_bands(record);
    ASSERT_EQ(bands.size(), 1);
    EXPECT_TRUE(bands[0].is_closed());
    VContour band(true);
    band.append_point(VPoint2D(100, 120));
    for (const VPoint2D& p : {VPoint2D(100, 180), VPoint2D(110, 180), VPoint2D(110, 120)})
        band.append_point(p);
    EXPECT_EQ(bands[0].size(), 14);
    for (int k = 0; k < bands[0].size(); ++k)
        EXPECT_LE(band.inq_dist_to_point(bands[0].inq_points()[k], false), 1e-12) << k;

    VPoint2DVec mesh;
    std::vector<bool> inside;
    for (double y = 91.5; y < 200; y += 3)
        for (double x = 91.5; x < 120; x += 1.5) {
            mesh.append_point(VPoint2D(x, y));
            inside.push_back(x > 100 && x < 110 && y > 120 && y < 180);
        }

    // Without body-warp control points near the band, every point inside it
    // moves by the section's shift.
    const VPoint2DVec far_controls(VPoint2D(0, 0), VPoint2D(500, 500));
    VPoint2DVec warped = warp_mesh_points_by_proportions(far_controls, mesh, people);
    ASSERT_EQ(warped.size(), mesh.size());
    int moved = 0;
    for (int i = 0; i < mesh.size(); ++i) {
        const VPoint2D expected = inside[static_cast<std::size_t>(i)] ? mesh[i] + VPoint2D(10, 0) : mesh[i];
        EXPECT_LE(warped[i].inq_dist(expected), 1e-9) << mesh[i].x << ", " << mesh[i].y;
        moved += inside[static_cast<std::size_t>(i)];
    }
    EXPECT_GT(moved, 50);

    // A body-warp control point on a band point (more than a pixel from the
    // section) anchors it: the band then follows the affine warp of the
    // section points and the anchor.
    const VPoint2D anchor(105, 151.5);
    const VPoint2DVec controls(VPoint2D(0, 0), anchor + VPoint2D(0.3, -0.4));
    warped = warp_mesh_points_by_proportions(controls, mesh, people);
    VPoint2DVec inside_points;
    for (int i = 0; i < mesh.size(); ++i)
        if (inside[static_cast<std::size_t>(i)])
            inside_points.append_point(mesh[i]);
    const VPoint2DVec sections = record.inq_estimated_segments().inq_points();
    const VPoint2DVec corrected = record.inq_warped_segments().inq_points();
    const VPoint2DVec anchors(anchor);
    const VPoint2DVec reference = affine_mls_reference(sections.inq_concatenated(anchors),
                                                       corrected.inq_concatenated(anchors), inside_points);
    int k = 0;
    for (int i = 0; i < mesh.size(); ++i) {
        const VPoint2D expected = inside[static_cast<std::size_t>(i)] ? reference[k++] : mesh[i];
        EXPECT_LE(warped[i].inq_dist(expected), 1e-9) << mesh[i].x << ", " << mesh[i].y;
    }
}

// Nothing moves without target people, or when no person has a proportion
// above 0.
TEST(BodyContourMeshHelpers, NoSectionsLeaveTheMeshUnchanged)
{
    BodyModels nobody;
    BodyModels uncorrected;
    uncorrected.add_body_model(std::make_unique<BodyModel>());
    uncorrected.inq(0)->inq_contours().set_bulges(VContourVec(line(VPoint2D(10, 10), VPoint2D(0, 10), 5)),
                                                  VContourVec(line(VPoint2D(20, 10), VPoint2D(0, 10), 5)), {}, {});
    const VPoint2DVec mesh(VPoint2D(15, 25), VPoint2D(12, 30));
    for (const BodyModels* people : {&nobody, &uncorrected}) {
        const VPoint2DVec warped = warp_mesh_points_by_proportions(mesh, mesh, *people);
        EXPECT_TRUE(warped == mesh);
    }
}
