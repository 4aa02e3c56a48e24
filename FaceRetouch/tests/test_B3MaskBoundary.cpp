// Mask boundary points: on a drawn disc the points lie on the outline OpenCV traces, their
// directions point inwards and their inside runs cross the disc; 8-bit and 16-bit masks
// agree; the thinning, empty and narrow masks, flat windows and moves as the engine uses
// them; and the face mesh taking the boundary in while reshaping slider 15 is set.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <set>
#include <utility>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3MaskBoundary.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// A w x h mask, inside where the predicate holds (255, or 65535 for 16 bits).
template <class F>
ZGeneralPixelMap make_mask(int w, int h, bool wide, F inside)
{
    ZGeneralPixelMap m(w, h, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (wide)
                reinterpret_cast<uint16_t*>(m.row(y))[x] = inside(x, y) ? 65535 : 0;
            else
                m.row(y)[x] = inside(x, y) ? 255 : 0;
        }
    return m;
}

bool in_disc(int x, int y) { return (x - 200) * (x - 200) + (y - 200) * (y - 200) <= 100 * 100; }

const ZIntRect FACE(100, 100, 300, 300);

} // namespace

TEST(B3MaskBoundary, DiscPointsLieOnItsOutlineWithInwardDirections)
{
    const ZGeneralPixelMap mask = make_mask(400, 400, false, in_disc);
    cv::Mat image(400, 400, CV_8UC1);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            image.at<uint8_t>(y, x) = in_disc(x, y) ? 255 : 0;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(image, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    ASSERT_EQ(contours.size(), 1u);
    std::set<std::pair<int, int>> outline;
    for (const cv::Point& p : contours[0])
        outline.insert({p.x, p.y});

    B3MaskBoundary boundary;
    boundary.compute(mask, FACE, ZVector(), false, false, false, 12);
    const ZVector points = boundary.inq_points();
    const int n = points.inq_count() / 2;
    ASSERT_GT(n, 20);
    EXPECT_EQ(boundary.inq_boundary_count(), n);
    EXPECT_DOUBLE_EQ(boundary.inq_spacing(), 200.0 / 12);
    const ZVector& d = boundary.inq_directions();
    const ZVector& runs = boundary.inq_edge_distances();
    for (int i = 0; i < n; ++i) {
        const int x = int(points[2 * i]), y = int(points[2 * i + 1]);
        EXPECT_TRUE(outline.count({x, y})) << "(" << x << ", " << y << ") is not on the outline";
        // Inwards: along the direction towards the centre.
        const double cx = 200 - x, cy = 200 - y;
        const double r = std::hypot(cx, cy);
        EXPECT_GT((d[2 * i] * cx + d[2 * i + 1] * cy) / r, 0.9) << i;
        EXPECT_NEAR(std::hypot(d[2 * i], d[2 * i + 1]), 1.0, 1e-12);
        // The inside run crosses the disc roughly through its centre.
        EXPECT_GT(runs[i], 150.0) << i;
        EXPECT_LT(runs[i], 205.0) << i;
    }
    // The 16-bit form finds the same.
    const ZGeneralPixelMap wide = make_mask(400, 400, true, in_disc);
    B3MaskBoundary same;
    same.compute(wide, FACE, ZVector(), false, false, false, 12);
    const ZVector same_points = same.inq_points();
    ASSERT_EQ(same_points.inq_count(), points.inq_count());
    for (int i = 0; i < points.inq_count(); ++i) {
        EXPECT_EQ(same_points[i], points[i]) << i;
        EXPECT_NEAR(same.inq_directions()[i], d[i], 1e-12) << i;
    }
}

TEST(B3MaskBoundary, MovesOutwardsAndInwardsOnlyWhereTheyFaceTheTop)
{
    const ZGeneralPixelMap mask = make_mask(400, 400, false, in_disc);
    B3MaskBoundary boundary;
    boundary.compute(mask, FACE, ZVector(), false, false, false, 12);
    const ZVector points = boundary.inq_points();
    EXPECT_TRUE(boundary.inq_moved_points(0.0) == points);

    const ZVector out = boundary.inq_moved_points(10.0);
    const ZVector in = boundary.inq_moved_points(-10.0);
    int moved_out = 0;
    for (int i = 0; i < points.inq_count() / 2; ++i) {
        const double r0 = std::hypot(points[2 * i] - 200, points[2 * i + 1] - 200);
        const double r_out = std::hypot(out[2 * i] - 200, out[2 * i + 1] - 200);
        const double r_in = std::hypot(in[2 * i] - 200, in[2 * i + 1] - 200);
        EXPECT_GE(r_out, r0 - 1e-9) << i;
        EXPECT_LE(r_in, r0 + 1e-9) << i;
        EXPECT_LE(r_out - r0, 10.0 + 1e-9);
        moved_out += r_out > r0 + 1.0;
    }
    EXPECT_GT(moved_out, 5);
}

TEST(B3MaskBoundary, EdgeCases)
{
    ZVector none;
    // All outside, all inside.
    for (bool value : {false, true}) {
        B3MaskBoundary b;
        b.compute(make_mask(50, 40, false, [&](int, int) { return value; }), ZIntRect(0, 0, 50, 40), none, false,
                  false, false, 12);
        EXPECT_EQ(b.inq_points().inq_count(), 0);
        EXPECT_EQ(b.inq_directions().inq_count(), 0);
        EXPECT_TRUE(b.inq_neighbours().empty());
    }
    // Narrower than 3 pixels: nothing from the row scan.
    EXPECT_EQ(find_mask_boundary(make_mask(2, 10, false, [](int, int) { return true; }), ZIntRect(0, 0, 2, 10),
                                 none, 12, false)
                  .inq_count(),
              0);
    // A strip two pixels wide, grid step 4: of the two hits of a row the later stays.
    const ZVector strip = find_mask_boundary(make_mask(20, 20, false, [](int x, int) { return x == 5 || x == 6; }),
                                             ZIntRect(0, 0, 20, 8), none, 2, false);
    ASSERT_EQ(strip.inq_count(), 10);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(strip[2 * k], 6);
        EXPECT_EQ(strip[2 * k + 1], 4 * k);
    }
    // With corners.
    const ZVector corners = find_mask_boundary(make_mask(20, 20, false, [](int, int) { return false; }),
                                               ZIntRect(0, 0, 20, 8), none, 2, true);
    const double want[8] = {0, 0, 19, 0, 19, 19, 0, 19};
    ASSERT_EQ(corners.inq_count(), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(corners[k], want[k]);
    // A flat window: no direction, no run, no move; appended features keep their place.
    const ZGeneralPixelMap disc = make_mask(400, 400, false, in_disc);
    ZVector centre(2);
    centre[0] = 200;
    centre[1] = 200;
    const ZVector flat = inq_mask_directions(disc, centre);
    EXPECT_EQ(flat[0], 0.0);
    EXPECT_EQ(flat[1], 0.0);
    EXPECT_EQ(inq_mask_edge_distances(disc, centre, flat)[0], 0.0);
    B3MaskBoundary b;
    b.compute(disc, FACE, centre, true, false, true, 12);
    const ZVector all = b.inq_points();
    const int n = b.inq_boundary_count();
    ASSERT_EQ(all.inq_count(), 2 * n + 2 + 8);
    EXPECT_EQ(all[2 * n], 200);
    EXPECT_EQ(all[2 * n + 2 + 4], 400);
    const ZVector moved = b.inq_moved_points(25.0);
    for (int k = 2 * n; k < all.inq_count(); ++k)
        EXPECT_EQ(moved[k], all[k]);
    EXPECT_EQ(b.inq_edge_distances()[n], 0.0);
}

TEST(B3MaskBoundary, TriangulatedPointsCoverTheirCorners)
{
    const ZGeneralPixelMap disc = make_mask(400, 400, false, in_disc);
    B3MaskBoundary b;
    b.compute(disc, FACE, ZVector(), true, true, false, 12);
    const ZVector p = b.inq_points();
    const ZIntVector& t = b.inq_triangles();
    ASSERT_GT(t.inq_count(), 0);
    double sum = 0.0;
    for (int i = 0; i < t.inq_count(); i += 3) {
        const int a = t[i], c = t[i + 1], e = t[i + 2];
        sum += 0.5 * std::fabs((p[2 * c] - p[2 * a]) * (p[2 * e + 1] - p[2 * a + 1]) -
                               (p[2 * e] - p[2 * a]) * (p[2 * c + 1] - p[2 * a + 1]));
    }
    EXPECT_NEAR(sum, 400.0 * 400.0, 1e-6);
}

TEST(B3MaskBoundary, FaceMeshTakesTheBoundaryWhileSlider15IsSet)
{
    ZbData kind;
    kind.markup = std::make_unique<MarkupData>();
    kind.mesh = std::make_unique<MeshData>();
    // Pairs of points 3 pixels apart (so that boundary points beyond 3 pixels of them
    // stay), the scale points 250 apart.
    kind.markup->add_point(MarkupPoint(ZString("##00345"), ZDoublePoint(200, 290)));
    kind.markup->add_point(MarkupPoint(ZString("##00344"), ZDoublePoint(203, 290)));
    kind.markup->add_point(MarkupPoint(ZString("##00489"), ZDoublePoint(200, 40)));
    kind.markup->add_point(MarkupPoint(ZString("##00496"), ZDoublePoint(203, 40)));
    B3FaceModel model;
    model.set_markup(kind);
    model.regularise_markup(400, 400);
    const ZGeneralPixelMap disc = make_mask(400, 400, false, in_disc);
    model.set_boundary_mask(&disc);
    EXPECT_TRUE(model.is_boundary_changed());
    const int boundary = model.inq_boundary().inq_boundary_count();
    ASSERT_GT(boundary, 0);

    model.build_mesh_points();
    EXPECT_EQ(model.inq_mesh_points().inq_count(), 2 * (40 + 4));
    B3ReshapeSettings settings;
    settings.entries[15] = 0.5;
    model.set_boundary_amount(1.0);
    model.update_boundary_switch(settings);
    EXPECT_TRUE(model.is_boundary_in_mesh());
    ASSERT_EQ(model.inq_mesh_points().inq_count(), 2 * (40 + 4 + boundary));
    // The deformed boundary points are the boundary moved by one scale unit (10 pixels).
    const ZVector moved = model.inq_boundary().inq_moved_points(10.0);
    const ZVector& deformed = model.inq_deformed_mesh_points();
    for (int k = 0; k < moved.inq_count(); ++k)
        EXPECT_DOUBLE_EQ(deformed[2 * 44 + k], moved[k]);
    settings.entries[15] = 0.0;
    model.update_boundary_switch(settings);
    EXPECT_EQ(model.inq_mesh_points().inq_count(), 2 * (40 + 4));
}
