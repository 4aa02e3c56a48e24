// The bulge estimator: the outline under the cursor, the patches cut along an
// outline, the corners of a path through a patch and the mapping of patch
// points back onto the photograph and the outline.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BulgeEstimator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int patch_cols = 30;
constexpr int patch_rows = 87;  // floor(30 x 2.9)

VContour polyline(std::initializer_list<VPoint2D> points, bool closed)
{
    VContour c(closed);
    for (const VPoint2D& p : points)
        c.append_point(p);
    return c;
}

// Distance from p to the segment ab, written out.
double dist_to_segment(const VPoint2D& p, const VPoint2D& a, const VPoint2D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance from p to an open polyline.
double dist_to_polyline(const VPoint2D& p, const VContour& c)
{
    double best = 1e30;
    const VPoint2DVec& q = c.inq_points();
    for (int i = 0; i + 1 < q.size(); ++i)
        best = std::min(best, dist_to_segment(p, q[i], q[i + 1]));
    return best;
}

// A grey photograph whose value rises linearly to the right and downwards.
double ramp(double x, double y)
{
    return 10.0 + 0.3 * x + 0.2 * y;
}

VImage ramp_image(int rows, int cols)
{
    VImage image(rows, cols, 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>(std::min(255L, std::lround(ramp(c, r))));
    return image;
}

// n x 1, every value v.
VArray filled(int n, double v)
{
    return VArray::ones_array(n, 1, 1) * v;
}

// The one patch of the horizontal segment (100, 100) -> (130, 100) on a
// 300 x 300 photograph: band height 60 (y = 70 is patch row 0), one pixel
// per column.
BulgePatch horizontal_patch(const BulgeEstimator& estimator)
{
    BodyModelProjectImage image(nullptr);
    image.set_image(ramp_image(300, 300));
    const std::vector<BulgePatch> patches =
        estimator.make_patches(polyline({VPoint2D(100, 100), VPoint2D(130, 100)}, false), image);
    EXPECT_EQ(patches.size(), 1u);
    return patches.empty() ? BulgePatch() : patches[0];
}

void expect_near(const VPoint2D& a, const VPoint2D& b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
}

} // namespace

// Outlines of two people worked out by hand: the contour that touches the
// square about the point and lies nearest it, the first on a tie.
TEST(BulgeEstimator, NearestOutlineTouchingTheSquare)
{
    std::vector<VContourVec> outlines(2);
    // Person 0: an L along y = 0 and x = 10; a closed square 20..30.
    outlines[0].append_contour(polyline({VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(10, 10)}, false));
    outlines[0].append_contour(
        polyline({VPoint2D(20, 20), VPoint2D(30, 20), VPoint2D(30, 30), VPoint2D(20, 30)}, true));
    // Person 1: a line along y = 50 and a vertical line at x = 12.
    outlines[1].append_contour(polyline({VPoint2D(0, 50), VPoint2D(40, 50)}, false));
    outlines[1].append_contour(polyline({VPoint2D(12, 0), VPoint2D(12, 10)}, false));

    struct Case {
        VPoint2D point;
        double radius;
        int model;
        int contour;
    };
    const Case cases[] = {
        {VPoint2D(5, 2), 3, 0, 0},       // the L's bottom, 2 away
        {VPoint2D(5, 3), 3, 0, 0},       // the square's edge lies on the L
        {VPoint2D(11, 5), 2, 0, 0},      // the L and the line at x = 12 both 1 away: the first
        {VPoint2D(11.8, 5), 2, 1, 1},    // now the line at x = 12 is nearer
        {VPoint2D(25, 25), 1, -1, -1},   // inside the closed square, no edge within reach
        {VPoint2D(25, 25), 6, 0, 1},     // the whole square inside: -5, inside counts as nearest
        {VPoint2D(19, 25), 2, 0, 1},     // the square's left edge, 1 away
        {VPoint2D(20, 45), 6, 1, 0},     // the line at y = 50
        {VPoint2D(16, 5), 3, -1, -1},    // x = 12 lies 4 away, beyond the radius
        {VPoint2D(200, 200), 10, -1, -1},
        {VPoint2D(5, 0), -1, 0, 0},      // a negative radius counts as 0: on the L itself
    };
    for (const Case& c : cases) {
        const BulgeOutlineHit hit = BulgeEstimator::find_nearest_outline(outlines, c.point, c.radius);
        EXPECT_EQ(hit.model_index, c.model) << c.point.x << ", " << c.point.y << " r " << c.radius;
        EXPECT_EQ(hit.contour_index, c.contour) << c.point.x << ", " << c.point.y << " r " << c.radius;
        if (c.model >= 0)
            EXPECT_TRUE(hit.contour == outlines[static_cast<std::size_t>(c.model)][c.contour]);
        else
            EXPECT_TRUE(hit.contour.empty());
    }
}

// A project of two people side by side: the outline under the cursor, and
// the bulge record of the target under it.
TEST(BulgeEstimator, ProjectOutlinesAndBulgeRecords)
{
    ReportCapture quiet;
    BodyModelProject project(ramp_image(700, 700));
    Skeleton second = upright_skeleton();
    second.translate_positions(VPoint2D(300, 0));
    project.add_body_model_copy(*fitted_model());
    project.add_body_model_copy(*fitted_model(second));
    project.reset_target_body_models(true);
    BulgeEstimator estimator(&project);

    // Near the second person's outline, the nearest of its contours (by a
    // distance written in the test) is found.
    const VContourVec outline = project.inq_body_model(1)->inq_side_contours(nullptr);
    ASSERT_GT(outline.size(), 2);
    const VPoint2D cursor = outline[2].inq_points()[3] + VPoint2D(0.7, -0.4);
    int nearest = -1;
    double best = 1e30;
    for (int j = 0; j < outline.size(); ++j)
        if (const double d = dist_to_polyline(cursor, outline[j]); d < best) {
            best = d;
            nearest = j;
        }
    const BulgeOutlineHit hit = estimator.find_nearest_outline(cursor, 5.0);
    EXPECT_EQ(hit.model_index, 1);
    EXPECT_EQ(hit.contour_index, nearest);
    EXPECT_TRUE(hit.contour == outline[nearest]);
    EXPECT_EQ(estimator.find_nearest_outline(VPoint2D(650, 690), 5.0).model_index, -1);

    // Without a record the target has no bulge there, and none is created.
    EXPECT_EQ(estimator.find_bulge_at(cursor, 5.0).owner_index, -1);
    EXPECT_FALSE(project.inq_target_body_model(1)->has_contours());

    // With one contour per outline contour, the record's contour is given.
    VContourVec estimated;
    std::vector<VArray> amounts;
    std::vector<VArray> positions;
    for (int j = 0; j < outline.size(); ++j) {
        estimated.append_contour(outline[j] + VPoint2D(2, 0));
        amounts.push_back(filled(outline[j].size(), 1.0));
        positions.push_back(filled(outline[j].size(), 0.0));
    }
    BodyContours& record = project.inq_target_body_model(1)->inq_contours();
    record.set_bulges(estimated, outline, amounts, positions);
    const BulgeContourRef ref = estimator.find_bulge_at(cursor, 5.0);
    EXPECT_EQ(ref.owner_index, 1);
    EXPECT_EQ(ref.contour_index, nearest);
    ASSERT_TRUE(ref.is_usable());
    EXPECT_EQ(ref.estimated, &record.inq_estimated_contours()[nearest]);
    EXPECT_EQ(ref.warp_target, &record.inq_warp_target_contours()[nearest]);
    EXPECT_EQ(ref.proportions, &record.inq_proportions(nearest));
}

// The records are recomputed only when their contour count differs from the
// outline's.
TEST(BulgeEstimator, EstimateLeavesRecordsAsTheyAre)
{
    ReportCapture quiet;
    BodyModelProject project(ramp_image(700, 700));
    project.add_body_model_copy(*fitted_model());
    project.reset_target_body_models(true);
    BulgeEstimator estimator(&project);
    BodyModel& target = *project.inq_target_body_model(0);

    // A record that matches the outline is left alone without a word.
    const VContourVec outline = project.inq_body_model(0)->inq_side_contours(nullptr);
    std::vector<VArray> amounts;
    std::vector<VArray> positions;
    for (int j = 0; j < outline.size(); ++j) {
        amounts.push_back(filled(outline[j].size(), 1.0));
        positions.push_back(filled(outline[j].size(), 0.0));
    }
    target.inq_contours().set_bulges(outline, outline, amounts, positions);
    const BodyContours matching = target.inq_contours();
    {
        ReportCapture reports;
        estimator.estimate_contours();
        EXPECT_EQ(reports.count(), 0);
        EXPECT_TRUE(target.inq_contours().equals(matching));
    }

    // A record of another count is computed again: one estimated contour per
    // outline contour, with its matching outline points; asked again, the record
    // stays as it is.
    target.inq_contours().clear();
    {
        ReportCapture reports;
        estimator.estimate_contours();
        EXPECT_EQ(target.inq_contours().inq_no_contours(), outline.size());
        const BodyContours estimated = target.inq_contours();
        for (int j = 0; j < outline.size(); ++j)
            EXPECT_EQ(estimated.inq_markup_contour(j).size(), estimated.inq_estimated_contours()[j].size()) << j;
        estimator.estimate_contours();
        EXPECT_TRUE(target.inq_contours().equals(estimated));
        EXPECT_EQ(reports.count(), 0);
    }

    // No project: nothing to do.
    BulgeEstimator idle(nullptr);
    ReportCapture reports;
    idle.estimate_contours();
    EXPECT_EQ(idle.find_nearest_outline(VPoint2D(200, 300), 50).model_index, -1);
    EXPECT_EQ(idle.find_bulge_at(VPoint2D(200, 300), 50).owner_index, -1);
    EXPECT_EQ(reports.count(), 0);
}

// Memory running out in the middle of the outline search (injected where the search
// reports each outline done) reaches the caller as std::bad_alloc, whether the search
// runs on several threads or on the calling thread alone, instead of ending the program;
// the searches are left unfinished.
TEST(BulgeEstimator, AFailingOutlineSearchReachesTheCaller)
{
    ReportCapture quiet;
    BodyModelProject project(ramp_image(700, 700));
    project.add_body_model_copy(*fitted_model());
    project.reset_target_body_models(true);
    const BulgeEstimator estimator(&project);
    const int threads_before = omp_get_max_threads();
    for (const int threads : {4, 1}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        std::vector<BulgeEstimator::OutlineSearch> searches = estimator.inq_outline_searches(true);
        ASSERT_EQ(searches.size(), 1u);
        ASSERT_GT(searches[0].outlines.size(), 2);
        std::atomic<int> calls{0};
        const auto failing = [&calls](double) {
            if (++calls == 2)
                throw std::bad_alloc();
            return true;
        };
        EXPECT_THROW(estimator.search_outlines(searches, *project.inq_image(), failing), std::bad_alloc);
        EXPECT_TRUE(searches[0].estimates.empty());
    }
    omp_set_num_threads(threads_before);
}

// Each segment's band: its segment runs along the patch's middle row, its
// long sides lie half the band height to either side, and the patch shows
// the photograph under it.
TEST(BulgeEstimator, PatchesFollowTheirSegments)
{
    BodyModelProjectImage image(nullptr);
    image.set_image(ramp_image(400, 500));
    BulgeEstimator estimator(nullptr);
    ASSERT_EQ(estimator.inq_patch_height(), patch_rows);

    // Segments of length 30 at 0, 30, 90 and -135 degrees: spacing 30, band height 60.
    std::vector<VPoint2D> points = {VPoint2D(150, 150)};
    for (const double degrees : {0.0, 30.0, 90.0, -135.0}) {
        const double a = degrees * std::numbers::pi / 180.0;
        points.push_back(points.back() + VPoint2D(30 * std::cos(a), 30 * std::sin(a)));
    }
    VContour contour(false);
    for (const VPoint2D& p : points)
        contour.append_point(p);
    const double band_height = 60.0;
    const std::vector<BulgePatch> patches = estimator.make_patches(contour, image);
    ASSERT_EQ(patches.size(), 4u);
    for (std::size_t k = 0; k < patches.size(); ++k) {
        const BulgePatch& patch = patches[k];
        ASSERT_FALSE(patch.is_empty());
        const VPoint2D a = points[k];
        const VPoint2D b = points[k + 1];
        const VPoint2D u = (b - a) * (1.0 / 30.0);
        // The side of the band that patch row 0 shows: u turned a quarter
        // counter-clockwise on the screen.
        const VPoint2D n(u.y, -u.x);
        expect_near(patch.band_to_patch.apply(a), VPoint2D(0, patch_rows / 2.0), 1e-9, "segment start");
        expect_near(patch.band_to_patch.apply(b), VPoint2D(patch_cols, patch_rows / 2.0), 1e-9, "segment end");
        expect_near(patch.band_to_patch.apply(a + n * (band_height / 2)), VPoint2D(0, 0), 1e-9, "top-left");
        expect_near(patch.band_to_patch.apply(b - n * (band_height / 2)), VPoint2D(patch_cols, patch_rows), 1e-9,
                    "bottom-right");
        // The whole outline is carried into the patch.
        ASSERT_EQ(patch.outline.size(), contour.size());
        expect_near(patch.outline.inq_points()[static_cast<int>(k)], VPoint2D(0, patch_rows / 2.0), 1e-9,
                    "outline start");
        expect_near(patch.outline.inq_points()[static_cast<int>(k) + 1], VPoint2D(patch_cols, patch_rows / 2.0),
                    1e-9, "outline end");

        // Pixel (r, c) shows the photograph at the band point of patch
        // coordinates (c, r), measured on the ramp.
        ASSERT_EQ(patch.image.inq_no_rows(), patch_rows);
        ASSERT_EQ(patch.image.inq_no_cols(), patch_cols);
        double worst = 0.0;
        for (int r = 0; r < patch_rows; ++r)
            for (int c = 0; c < patch_cols; ++c) {
                const VPoint2D q = a + u * c + n * (band_height / 2 - r * band_height / patch_rows);
                worst = std::max(worst, std::fabs(patch.image.inq(r, c, 0) - ramp(q.x, q.y)));
            }
        EXPECT_LT(worst, 2.0) << "segment " << k;
    }
}

// Bands are clipped to the photograph; a closed contour also has its
// closing segment; a segment outside the photograph or without length gives
// an empty patch.
TEST(BulgeEstimator, PatchesAtTheBorderAndOutside)
{
    BodyModelProjectImage image(nullptr);
    image.set_image(ramp_image(200, 300));
    BulgeEstimator estimator(nullptr);
    const VRect photo(300, 200);

    // Along the top border (spacing 20, band height 40): the band's part
    // above y = 0 is cut off, leaving 25 of its 40 rows.
    const VContour edge = polyline({VPoint2D(100, 5), VPoint2D(130, 5), VPoint2D(130, 5), VPoint2D(160, 5)}, true);
    const std::vector<BulgePatch> patches = estimator.make_patches(edge, image);
    ASSERT_EQ(patches.size(), 4u);
    EXPECT_TRUE(patches[1].is_empty());
    EXPECT_TRUE(patches[1].image.is_empty());
    for (const std::size_t k : {0u, 2u, 3u}) {
        ASSERT_FALSE(patches[k].is_empty()) << k;
        const VPoint2DVec corners = patches[k].band.inq_corners();
        for (int i = 0; i < corners.size(); ++i)
            EXPECT_TRUE(photo.inq_inflated(1e-6).inq_contains_point(corners[i])) << k;
        EXPECT_NEAR(patches[k].band.height, 25.0, 1e-9) << k;
        EXPECT_EQ(patches[k].image.inq_no_cols(), patch_cols);
    }
    // The closing segment runs back from the last point to the first.
    EXPECT_EQ(patches[3].segment.inq_point_1().x, 160.0);
    EXPECT_EQ(patches[3].segment.inq_point_2().x, 100.0);

    const VContour outside = polyline({VPoint2D(400, 300), VPoint2D(430, 300)}, false);
    const std::vector<BulgePatch> none = estimator.make_patches(outside, image);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].is_empty());
    EXPECT_TRUE(none[0].image.is_empty());
}

// The previous estimated point as the start row of the next patch (row r
// of the horizontal patch lies at y = 70 + r x 60 / 87).
TEST(BulgeEstimator, StartRowOfTheNextPatch)
{
    BulgeEstimator estimator(nullptr);
    const BulgePatch patch = horizontal_patch(estimator);
    const auto at_row = [](double row) { return VPoint2D(110, 70 + row * 60.0 / patch_rows); };
    struct Case {
        double row;
        int expected;
    };
    const Case cases[] = {{10.4, 10}, {10.6, 11}, {0.0, 0}, {-0.4, 0}, {-0.6, -1}, {-3.0, -1},
                          {86.2, 86}, {87.0, 86}, {200.0, 86}};
    for (const Case& c : cases)
        EXPECT_EQ(estimator.inq_start_row(patch, at_row(c.row)), c.expected) << c.row;
}

// Corners of paths worked out by hand: a path flat at row 40 over columns
// 0 ... 15 that then climbs 3 rows a column to row 82 at column 29.
TEST(BulgeEstimator, CornersOfAPath)
{
    BulgeEstimator estimator(nullptr);
    VArray path(1, patch_cols);
    for (int c = 0; c < patch_cols; ++c)
        path(c) = c <= 15 ? 40.0 : 40.0 + 3.0 * (c - 15);
    const VArray sure = filled(patch_cols, 0.5);
    const double middle = patch_rows / 2.0;  // 43.5

    struct Case {
        const char* name;
        bool first_patch;
        int corner_limit;
        int unsure_column;  // its variance 2.0, -1 for none
        std::vector<VPoint2D> expected;
    };
    // The kink at column 15 ranks 3, the last column (and in the first
    // patch column 0) 4; the climb from (15, 40) to (29, 82) crosses the
    // middle row at column 15 + 14 x 3.5 / 42.
    const VPoint2D crossing(15.0 + 14.0 * 3.5 / 42.0, middle);
    // Without the kink the climb from (0, 40) to (29, 82) crosses it earlier.
    const VPoint2D early_crossing(29.0 * 3.5 / 42.0, middle);
    const Case cases[] = {
        {"first patch", true, 4, -1, {VPoint2D(0, 40), VPoint2D(15, 40), crossing, VPoint2D(29, 82)}},
        {"later patch", false, 4, -1, {VPoint2D(15, 40), crossing, VPoint2D(29, 82)}},
        {"limit 2", true, 2, -1, {VPoint2D(0, 40), early_crossing, VPoint2D(29, 82)}},
        {"unsure kink", true, 4, 15, {VPoint2D(0, 40), early_crossing, VPoint2D(29, 82)}},
        {"unsure end", false, 4, 29, {VPoint2D(15, 40)}},
    };
    for (const Case& c : cases) {
        estimator.corner_limit = c.corner_limit;
        VArray variances = sure;
        if (c.unsure_column >= 0)
            variances(c.unsure_column) = 2.0;
        const VPoint2DVec corners = estimator.find_corners(path, variances, c.first_patch);
        ASSERT_EQ(corners.size(), static_cast<int>(c.expected.size())) << c.name;
        for (int i = 0; i < corners.size(); ++i)
            expect_near(corners[i], c.expected[static_cast<std::size_t>(i)], 1e-12, c.name);
    }
    estimator.corner_limit = 4;

    // A second kink one column before the end yields to the last column.
    VArray late = path;
    late(29) = late(28);
    const VPoint2DVec late_corners = estimator.find_corners(late, sure, false);
    ASSERT_EQ(late_corners.size(), 3);
    expect_near(late_corners[2], VPoint2D(29, 79), 1e-12, "late kink");
    // All variances at the limit or above: no corners.
    EXPECT_TRUE(estimator.find_corners(path, filled(patch_cols, 2.0), true).empty());
    EXPECT_TRUE(estimator.find_corners(path, filled(patch_cols - 1, 1.0), true).empty());
}

// Patch points back on the photograph and the outline of the horizontal
// patch.
TEST(BulgeEstimator, PatchPointsMapBack)
{
    BulgeEstimator estimator(nullptr);
    const BulgePatch patch = horizontal_patch(estimator);
    const double pixel_rows = 60.0 / patch_rows;
    const auto image_y = [&](double row) { return 70.0 + row * pixel_rows; };

    VPoint2DVec points;
    points.append_point(VPoint2D(15, 23.5));  // 20 rows above the outline
    points.append_point(VPoint2D(16, 23.5));  // one pixel on: dropped
    points.append_point(VPoint2D(17.5, 23.5)); // 2.5 pixels from the last kept
    points.append_point(VPoint2D(18, 43.5));  // on the outline
    points.append_point(VPoint2D(24, 63.5));  // 20 rows below
    BulgeContourEstimate estimate;
    estimator.append_patch_points(patch, 3, points, estimate);

    const double above = 100.0 - image_y(23.5);
    const double below = image_y(63.5) - 100.0;
    const VPoint2D expected_estimated[] = {VPoint2D(115, image_y(23.5)), VPoint2D(117.5, image_y(23.5)),
                                           VPoint2D(118, 100), VPoint2D(124, image_y(63.5))};
    const VPoint2D expected_markup[] = {VPoint2D(115, 100), VPoint2D(117.5, 100), VPoint2D(118, 100),
                                        VPoint2D(124, 100)};
    // Above the segment on the screen is its negative side.
    const double expected_distance[] = {-above, -above, 0.0, below};
    const double expected_parameter[] = {3.5, 3.0 + 17.5 / 30, 3.6, 3.8};
    ASSERT_EQ(estimate.estimated.size(), 4);
    ASSERT_EQ(estimate.markup.size(), 4);
    ASSERT_EQ(estimate.distances.size(), 4u);
    ASSERT_EQ(estimate.parameters.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        expect_near(estimate.estimated.inq_points()[i], expected_estimated[i], 1e-9, "estimated");
        expect_near(estimate.markup.inq_points()[i], expected_markup[i], 1e-9, "markup");
        EXPECT_NEAR(estimate.distances[static_cast<std::size_t>(i)], expected_distance[i], 1e-9) << i;
        EXPECT_NEAR(estimate.parameters[static_cast<std::size_t>(i)], expected_parameter[i], 1e-12) << i;
    }

    // The next patch continues from the last estimated point.
    VPoint2DVec again;
    again.append_point(VPoint2D(24, 63.5 + 0.5));
    estimator.append_patch_points(patch, 4, again, estimate);
    EXPECT_EQ(estimate.estimated.size(), 4);
}

// The edge search along a straight outline on a photograph whose edge follows
// the outline except for a bump: the estimated points lie on the drawn edge
// (within 2 pixels) and their polyline passes the bump's tip; the matching outline points
// lie on the outline, the distances are their signed gaps and the parameters
// grow along the contour.
TEST(BulgeEstimator, EstimatedEdgeFollowsADrawnBump)
{
    ReportCapture quiet;
    // Dark to the left of x = edge(y), bright to the right; the bump reaches 14
    // pixels out around y = 250.
    const auto edge = [](double y) {
        const double t = (y - 250.0) / 30.0;
        return 150.0 + (std::abs(t) < 1.0 ? 14.0 * std::sqrt(1.0 - t * t) : 0.0);
    };
    VImage picture(500, 300, 3);
    for (int r = 0; r < 500; ++r)
        for (int c = 0; c < 300; ++c)
            for (int l = 0; l < 3; ++l)
                *picture.inq_ptr(r, c, l) = static_cast<unsigned char>(c < edge(r) ? 60 + 10 * l : 200 - 5 * l);
    BodyModelProject project(picture);
    BulgeEstimator estimator(&project);
    VContour outline(false);
    for (int y = 60; y <= 440; y += 40)
        outline.append_point(VPoint2D(150, y));
    const BulgeContourEstimate estimate = estimator.estimate_contour(outline, *project.inq_image());
    ASSERT_GE(estimate.estimated.size(), 5);
    ASSERT_EQ(estimate.markup.size(), estimate.estimated.size());
    ASSERT_EQ(estimate.distances.size(), static_cast<std::size_t>(estimate.estimated.size()));
    ASSERT_EQ(estimate.parameters.size(), estimate.distances.size());
    for (int k = 0; k < estimate.estimated.size(); ++k) {
        const VPoint2D& e = estimate.estimated.inq_point(static_cast<unsigned>(k));
        const VPoint2D& m = estimate.markup.inq_point(static_cast<unsigned>(k));
        EXPECT_NEAR(e.x, edge(e.y), 2.0) << k << " at y " << e.y;
        EXPECT_NEAR(m.x, 150.0, 1e-6) << k;
        EXPECT_NEAR(std::abs(estimate.distances[static_cast<std::size_t>(k)]), e.inq_dist(m), 1e-9) << k;
        if (k > 0)
            EXPECT_GT(estimate.parameters[static_cast<std::size_t>(k)], estimate.parameters[static_cast<std::size_t>(k) - 1]);
    }
    // The bump is found: the estimated edge passes its tip and reaches out 14 pixels.
    EXPECT_LT(dist_to_polyline(VPoint2D(164, 250), estimate.estimated), 1.5);
    double deepest = 0.0;
    for (const double d : estimate.distances)
        deepest = std::max(deepest, std::abs(d));
    EXPECT_NEAR(deepest, 14.0, 1.5);
}
