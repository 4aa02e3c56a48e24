// Circles (measures, intersections, pixel scans) and ellipses (containment,
// quadratic forms, triangulated overlap areas, file record).

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QTemporaryDir>

#include "ReportCapture.h"

#include <cmath>
#include <set>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Copies the elements to a std::vector, which gtest can compare and print whole.
std::vector<int> values(const VArrayInt& a)
{
    std::vector<int> v;
    for (int i = 0; i < a.inq_no_elements(); ++i)
        v.push_back(a.inq(i));
    return v;
}

// The pixels of the scan rule, counted the slow way.
std::vector<int> scan_by_definition(const VCircle& c, int rows, int cols)
{
    std::vector<int> v;
    // Both scans include the rounded-up start and exclude the rounded-down end. Centre 10 and
    // radius 5 give rows 5 to 14, not 15, and in row 10, where h = 5, columns 5 to 14.
    for (int i = std::max(0, static_cast<int>(std::ceil(c.centre.y - c.radius)));
         i < std::min(rows, static_cast<int>(std::floor(c.centre.y + c.radius))); ++i) {
        const double h2 = c.radius * c.radius - (i - c.centre.y) * (i - c.centre.y);
        // Rounding in the row bounds can leave h2 just below 0, and its square root would be NaN.
        if (h2 < 0)
            continue;
        const double h = std::sqrt(h2);
        for (int j = std::max(0, static_cast<int>(std::ceil(c.centre.x - h)));
             j < std::min(cols, static_cast<int>(std::floor(c.centre.x + h))); ++j)
            v.push_back(i * cols + j);
    }
    return v;
}

} // namespace

TEST(VCircle, MeasuresAndPolygon)
{
    const VCircle c(VPoint2D(1, 2), 2);
    EXPECT_EQ(c.inq_area(), M_PI * 4);
    EXPECT_EQ(c.inq_leftmost(), -1);
    EXPECT_EQ(c.inq_bottommost(), 4);
    // (3, 2) lies exactly on the circle, which the plain test counts as contained and the strict
    // one does not.
    EXPECT_TRUE(c.inq_contains_point(VPoint2D(3, 2)));
    EXPECT_FALSE(c.inq_strictly_contains_point(VPoint2D(3, 2)));
    // (1, 7) is 5 from the centre, so 5 - 2 = 3 outside. The signed distance on the next line is
    // negative inside and reaches minus the radius at the centre.
    EXPECT_EQ(c.inq_dist_outside(VPoint2D(1, 7)), 3);
    EXPECT_EQ(c.inq_signed_dist(VPoint2D(1, 2)), -2);
    const VRect box = c.inq_bounding_rect();
    EXPECT_EQ(box.inq_top_left(), VPoint2D(-1, 0));
    // The polygon lies on the circle; offsets near integers are exact.
    EXPECT_EQ(c.inq_polygon_points(4), VPoint2DVec(VPoint2D(3, 2), VPoint2D(1, 4), VPoint2D(-1, 2), VPoint2D(1, 0)));
    for (const VLineSegment2D& s : c.inq_polygon_segments(36))
        EXPECT_NEAR(s.inq_point_1().inq_dist(c.centre), 2, 1e-12);
    EXPECT_TRUE(c.inq_polygon(0).empty());
    EXPECT_TRUE(c.inq_polygon(5).is_closed());
}

TEST(VCircle, SegmentIntersectionsKeepOnlyPointsOnTheSegment)
{
    const VCircle c(VPoint2D(0, 0), 5);
    const struct {
        VLineSegment2D s;
        // The tolerance is relative to the segment's length. From (-10, 0) to (-6, 0) the crossing
        // at (-5, 0) is 1 beyond the end, which is 1 / 4 = 0.25 of the length and so within 0.3.
        double tolerance;
        int count;
    } cases[] = {
        {VLineSegment2D(VPoint2D(-10, 0), VPoint2D(10, 0)), 0, 2},  // through
        {VLineSegment2D(VPoint2D(0, 0), VPoint2D(10, 0)), 0, 1},    // from inside out
        {VLineSegment2D(VPoint2D(-10, 0), VPoint2D(-6, 0)), 0, 0},  // stops short; its line crosses
        {VLineSegment2D(VPoint2D(-10, 0), VPoint2D(-6, 0)), 0.3, 1}, // reached within the tolerance
        {VLineSegment2D(VPoint2D(-1, 1), VPoint2D(1, 1)), 0, 0},    // wholly inside
        {VLineSegment2D(VPoint2D(-3, 5), VPoint2D(3, 5)), 0, 1},    // tangent
        {VLineSegment2D(VPoint2D(-3, 6), VPoint2D(3, 6)), 0, 0},    // misses
    };
    for (const auto& k : cases) {
        const VPoint2DVec p = c.inq_segment_intersections(k.s, k.tolerance);
        EXPECT_EQ(p.size(), k.count) << k.s.inq_point_1().x << ", " << k.s.inq_point_2().x;
        for (int i = 0; i < p.size(); ++i)
            EXPECT_NEAR(p[i].inq_norm(), 5, 1e-9);
    }
    const VPoint2DVec both = c.inq_segment_intersections(VLineSegment2D(VPoint2D(-10, 0), VPoint2D(10, 0)), 0);
    EXPECT_EQ(both[0], VPoint2D(5, 0)); // the larger root first

    // The sides lie at 4 from the centre, and 4, 3, 5 is a right triangle, so each side is crossed
    // at -3 and +3: eight points for four sides.
    const VContour square(VRect(VPoint2D(0, 0), 8, 8, 0));
    VArray distances;
    const VPoint2DVec crossings = c.inq_contour_intersections(square, 0, &distances);
    EXPECT_EQ(crossings.size(), 8);
    EXPECT_EQ(distances.inq_no_elements(), 8);
    EXPECT_NEAR(distances(3), 0, 1e-12);

    // No edge of this rectangle touches the circle, so a test of edge crossings alone would miss
    // it.
    EXPECT_TRUE(c.inq_intersects_rect(VRect(VPoint2D(0, 0), 1, 1, 0)));  // holds the centre
    // The rectangle spans x from 4 to 8 and y from -2 to 2; its top and bottom edges cross the
    // circle near x = 4.58, the root of 25 - 4.
    EXPECT_TRUE(c.inq_intersects_rect(VRect(VPoint2D(6, 0), 4, 4, 0)));  // an edge crosses
    EXPECT_FALSE(c.inq_intersects_rect(VRect(VPoint2D(20, 0), 4, 4, 0))); // only the edge lines would
}

TEST(VCircle, ClipContourKeepsThePartInside)
{
    const VCircle c(VPoint2D(0, 0), 5);
    const VContour line(VPoint2D(-10, 0), VPoint2D(0, 0), VPoint2D(10, 0), false);
    const VContour clipped = c.clip_contour(line);
    EXPECT_FALSE(clipped.is_closed());
    // The outer ends are replaced by the crossings at -5 and 5, while the vertex inside the circle
    // is kept in its place.
    EXPECT_EQ(clipped.inq_points(), VPoint2DVec(VPoint2D(-5, 0), VPoint2D(0, 0), VPoint2D(5, 0)));
    const VContour far(VPoint2D(20, 20), VPoint2D(30, 20), VPoint2D(30, 30), true);
    EXPECT_TRUE(c.clip_contour(far).empty());
    // The new end points lie on the circle itself, so this relies on containment including the
    // boundary.
    for (int i = 0; i < clipped.size(); ++i)
        EXPECT_TRUE(c.inq_contains_point(clipped.inq_points()[i]));
}

TEST(VCircle, PixelScans)
{
    const VCircle c(VPoint2D(10, 10), 5);
    VImage image(30, 30, 1);
    image.zeros(30, 30, 1);
    c.add_to_image(image, 200);
    c.add_to_image(image, 100); // saturates
    EXPECT_EQ(*image.inq_ptr(5, 10), 0); // row 5 spans no column: h = 0
    // In row 6, h is the root of 25 - 16, which is 3, so the row covers columns 7 to 12.
    EXPECT_EQ(*image.inq_ptr(6, 7), 255);
    EXPECT_EQ(*image.inq_ptr(6, 6), 0);
    EXPECT_EQ(*image.inq_ptr(14, 10), 255);
    EXPECT_EQ(*image.inq_ptr(15, 10), 0);
    EXPECT_EQ(*image.inq_ptr(10, 5), 255);
    EXPECT_EQ(*image.inq_ptr(10, 14), 255);
    EXPECT_EQ(*image.inq_ptr(10, 15), 0);
    // The image holds the saturated 255 here and not 300, so 255 - 250 leaves 5.
    c.subtract_from_image(image, 250);
    EXPECT_EQ(*image.inq_ptr(10, 10), 5);

    // The circles lie wholly inside the raster, over its edges at fractional coordinates, wholly
    // outside it, and across its left and top edges.
    const struct {
        VCircle circle;
        int rows, cols;
    } scans[] = {{c, 30, 30}, {VCircle(VPoint2D(1.3, 2.7), 4.2), 6, 9}, {VCircle(VPoint2D(50, 50), 3), 20, 20},
                 {VCircle(VPoint2D(-2, 3), 4.5), 10, 10}};
    for (const auto& s : scans) {
        const std::vector<int> expected = scan_by_definition(s.circle, s.rows, s.cols);
        EXPECT_EQ(values(s.circle.inq_pixel_indices(s.rows, s.cols)), expected);
        VCircleIterator it(s.rows, s.cols, s.circle);
        std::vector<int> walked;
        // Index 0 is a valid pixel, so the walk ends on a negative value and not on zero.
        for (int i = it.next(); i >= 0; i = it.next())
            walked.push_back(i);
        EXPECT_EQ(walked, expected);
        // A finished iterator stays finished when it is asked again.
        EXPECT_EQ(it.next(), -1);
    }

    const std::vector<int> outline = values(c.inq_outline_indices(30, 30));
    EXPECT_TRUE(std::is_sorted(outline.begin(), outline.end()));
    // A set drops repeated values, so equal sizes mean that no outline pixel is listed twice.
    EXPECT_EQ(std::set<int>(outline.begin(), outline.end()).size(), outline.size());
    EXPECT_TRUE(VCircle(VPoint2D(-20, -20), 3).inq_outline_indices(10, 10).is_empty());

    VImage filled(20, 20, 1);
    filled.zeros(20, 20, 1);
    c.fill_image(filled, 9);
    EXPECT_EQ(*filled.inq_ptr(10, 10), 9);
    EXPECT_EQ(*filled.inq_ptr(0, 0), 0);

    // The first pair is the row range, 5 to 15; after it comes one pair of column limits for each
    // row. Row 10 is therefore pair 1 + (10 - 5) = 6, at elements 12 and 13. A default rectangle
    // means no clipping.
    const VArrayInt spans = c.inq_row_spans(VRect());
    EXPECT_EQ(spans.inq(0), 5);
    EXPECT_EQ(spans.inq(1), 15);
    EXPECT_EQ(spans.inq(2 * 6), 5); // row 10: columns 5 to 15
    EXPECT_EQ(spans.inq(2 * 6 + 1), 15);
    // The rectangle spans 8 to 12 on both axes. In row 8 the circle alone would reach from about
    // 5.4 to 14.6, so the columns are cut to 8 and 12.
    const VArrayInt clipped = c.inq_row_spans(VRect(VPoint2D(10, 10), 4, 4, 0));
    EXPECT_EQ(clipped.inq(0), 8);
    EXPECT_EQ(clipped.inq(1), 12);
    EXPECT_EQ(clipped.inq(2), 8);
    EXPECT_EQ(clipped.inq(3), 12);
}

TEST(VCircle, HugeAndNonFiniteCirclesScanOnlyTheRaster)
{
    // Bounds beyond the int range are held at its ends, NaN bounds give
    // nothing: a circle far larger than the raster covers all of it.
    const double nan = std::nan("");
    const struct {
        VCircle circle;
        int pixels; // of a 10 x 10 raster
    } cases[] = {{VCircle(VPoint2D(5, 5), 1e12), 100}, {VCircle(VPoint2D(5, 5), HUGE_VAL), 100},
                 {VCircle(VPoint2D(1e300, -1e300), 5), 0}, {VCircle(VPoint2D(nan, 5), 3), 0},
                 {VCircle(VPoint2D(5, 5), nan), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.circle.centre.x << ", " << c.circle.centre.y << " r " << c.circle.radius);
        EXPECT_EQ(c.circle.inq_pixel_indices(10, 10).inq_no_elements(), c.pixels);
        VImage image = VImage::zeros_image(10, 10, 1);
        c.circle.fill_image(image, 7);
        int filled = 0;
        for (int i = 0; i < 100; ++i)
            filled += image.inq_data_ptr()[i] == 7;
        EXPECT_EQ(filled, c.pixels);
        // The adding scan has no result to compare here; it has to return for these bounds too.
        // The outline can hold at most the 100 pixels of the raster.
        c.circle.add_to_image(image, 1);
        EXPECT_TRUE(c.circle.inq_outline_indices(10, 10).inq_no_elements() <= 100);
    }

    // Unclipped, the spans of a huge circle would need billions of rows.
    ReportCapture capture;
    EXPECT_TRUE(VCircle(VPoint2D(5, 5), 1e12).inq_row_spans(VRect()).is_empty());
    EXPECT_TRUE(capture.last().startsWith("VCircle::inq_row_spans --"));
    const VArrayInt clipped = VCircle(VPoint2D(5, 5), 1e12).inq_row_spans(VRect(VPoint2D(5, 5), 4, 4, 0));
    // The row range 3 to 7 comes first, then the same column limits for rows 3, 4, 5 and 6, as the
    // end row has no pair of its own: ten values.
    EXPECT_EQ(values(clipped), (std::vector<int>{3, 7, 3, 7, 3, 7, 3, 7, 3, 7}));
}

TEST(VEllipse, ContainmentAndQuadraticForms)
{
    const VEllipse from_circle(VCircle(VPoint2D(1, 1), 3));
    // Width and height are full axes, so a radius of 3 gives 6.
    EXPECT_EQ(from_circle.width, 6);
    EXPECT_DOUBLE_EQ(from_circle.inq_area(), 9 * M_PI);

    // The quarter turn puts the width of 8 along y and the height of 4 along x. The boundary is
    // therefore reached at y = 20 + 4 and x = 10 + 2, and points on it count as contained.
    const VEllipse e(VPoint2D(10, 20), 8, 4, M_PI / 2); // long axis downward
    EXPECT_TRUE(e.inq_contains_point(VPoint2D(10, 24)));
    EXPECT_FALSE(e.inq_contains_point(VPoint2D(10, 24.01)));
    EXPECT_TRUE(e.inq_contains_point(VPoint2D(12, 20)));
    EXPECT_FALSE(e.inq_contains_point(VPoint2D(12.01, 20)));
    const VPoint2D q = e.inq_normalised_coords(VPoint2D(11, 21));
    const VPoint2D back = e.inq_point_from_normalised(q);
    EXPECT_NEAR(back.x, 11, 1e-12);
    EXPECT_NEAR(back.y, 21, 1e-12);
    for (const VLineSegment2D& s : e.inq_polygon_segments(12))
        EXPECT_NEAR(e.inq_normalised_coords(s.inq_point_1()).inq_norm(), 0.5, 1e-12);

    // An eigenvalue v of the form gives a half axis of 1 / sqrt(v): 0.25 gives 2 and a width of 4,
    // 1 / 9 gives 3 and a height of 6.
    const double diagonal[] = {0.25, 0, 0, 1.0 / 9};
    const VEllipse form(VArray(2, 2, diagonal));
    EXPECT_DOUBLE_EQ(form.width, 4);
    EXPECT_DOUBLE_EQ(form.height, 6);
    EXPECT_EQ(form.angle, 0);
    EXPECT_EQ(form.centre, VPoint2D(0, 0));
    // A rotated form R diag(1, 1/4) R' gives its axes back, width along the
    // larger eigenvalue.
    const double a = 0.3, c = std::cos(a), s = std::sin(a);
    const double rotated[] = {c * c + s * s / 4, c * s - c * s / 4, c * s - c * s / 4, s * s + c * c / 4};
    const VEllipse turned(VPoint2D(5, 5), VArray(2, 2, rotated));
    EXPECT_NEAR(turned.width, 2, 1e-12);
    EXPECT_NEAR(turned.height, 4, 1e-12);
    // An ellipse turned by half a circle is the same ellipse, so the angle may come back with pi
    // added. The sine of the difference is near 0 in both cases.
    EXPECT_NEAR(std::sin(turned.angle - a), 0, 1e-12);
}

TEST(VEllipse, OverlapAreas)
{
    const VEllipse e(VPoint2D(50, 50), 40, 20, 0.4);
    // The areas come from polygons, so even the overlap with itself may fall slightly short of 1.
    const double ratio = e.inq_overlap_ratio(e);
    EXPECT_GT(ratio, 0.95);
    EXPECT_LE(ratio, 1.0);
    const double union_area = e.inq_union_area(e, 100);
    // An inscribed 100-gon covers about 99.93 % of its ellipse, well within the 1 % allowed.
    EXPECT_NEAR(union_area, e.inq_area(), 0.01 * e.inq_area()); // the 100-gon's area
    EXPECT_EQ(e.inq_overlap_ratio(VEllipse(VPoint2D(500, 50), 40, 20, 0)), 0);

    // Two unit circles a radius apart: the lens area.
    const VEllipse left(VPoint2D(0, 0), 2, 2, 0), right(VPoint2D(1, 0), 2, 2, 0);
    // For unit circles at distance 1 the lens is 2 acos(1/2) - sqrt(3) / 2, about 1.228. The union
    // is both full areas less the lens, which is counted twice.
    const double lens = 2 * std::acos(0.5) - 0.5 * std::sqrt(3.0);
    EXPECT_NEAR(left.inq_intersection_area(right, 200), lens, 0.01);
    EXPECT_NEAR(left.inq_union_area(right, 200), 2 * M_PI - lens, 0.01);

    // An ellipse without width has no area. The union must then be exactly the other ellipse's own
    // area, not a polygon's, whichever of the two is asked.
    const VEllipse flat(VPoint2D(50, 50), 0, 10, 0);
    EXPECT_EQ(flat.inq_intersection_area(e, 50), 0);
    EXPECT_EQ(flat.inq_union_area(e, 50), e.inq_area());
    EXPECT_EQ(e.inq_union_area(flat, 50), e.inq_area());
}

TEST(VEllipse, FileRecordRoundTrip)
{
    QTemporaryDir dir;
    const VString name(dir.filePath("ellipse.bin"));
    const VEllipse e(VPoint2D(1.5, -2), 3, 4, 0.7);
    {
        // The writer goes out of scope before the same file is opened for reading.
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(e.write(file));
    }
    VFile file(name, VFile::binary_read);
    VEllipse back;
    EXPECT_TRUE(back.read(file));
    EXPECT_EQ(back, e);
    VEllipse again;
    EXPECT_FALSE(again.read(file)); // nothing left
}

TEST(VCircle, ThroughThreePointsAndDefault)
{
    EXPECT_TRUE(VCircle().centre.valid);
    EXPECT_EQ(VCircle().radius, 0);
    // Points on one line, or two equal points, define no circle: the centre is marked invalid at
    // (0, 0) and the radius is the distance from there to the first point, 1 for (1, 0) and
    // sqrt(2) for (1, 1).
    const struct {
        VPoint2D a, b, c;
        bool valid;
        VPoint2D centre;
        double radius;
    } cases[] = {
        {VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(0, 2), true, VPoint2D(1, 1), std::sqrt(2.0)},
        {VPoint2D(1, 0), VPoint2D(2, 0), VPoint2D(3, 0), false, VPoint2D(0, 0), 1.0},
        {VPoint2D(1, 1), VPoint2D(1, 1), VPoint2D(4, 5), false, VPoint2D(0, 0), std::sqrt(2.0)},
        {VPoint2D(7, 3), VPoint2D(3, 7), VPoint2D(-1, 3), true, VPoint2D(3, 3), 4.0},
    };
    for (const auto& c : cases) {
        const VCircle circle(c.a, c.b, c.c);
        EXPECT_EQ(circle.centre.valid, c.valid);
        EXPECT_NEAR(circle.centre.x, c.centre.x, 1e-12);
        EXPECT_NEAR(circle.centre.y, c.centre.y, 1e-12);
        EXPECT_NEAR(circle.radius, c.radius, 1e-12);
    }

    // The worked walk: rows 3 to 6, column 3 of row 5 visited and column 7 not.
    VCircleIterator it(10, 10, VCircle(VPoint2D(5, 5), 2));
    std::vector<int> walked;
    for (int i = it.next(); i >= 0; i = it.next())
        walked.push_back(i);
    // Row 3 has h = 0 and gives nothing. Rows 4 and 6 have h of about 1.73, so columns 4 and 5;
    // row 5 has h = 2, so columns 3 to 6.
    EXPECT_EQ(walked, (std::vector<int>{44, 45, 53, 54, 55, 56, 64, 65}));
    VImage colour(10, 10, 3);
    VCircleIterator from_image(colour, VCircle(VPoint2D(5, 5), 20));
    int last = -1;
    for (int i = from_image.next(); i >= 0; i = from_image.next())
        last = i;
    // The circle covers the whole raster, and the index counts pixels of one layer: the last is
    // 99, not 299, despite the three layers.
    EXPECT_EQ(last, 99);
    // With radius 0 the start and end rows are equal, so the first call already reports the end.
    EXPECT_EQ(VCircleIterator(10, 10, VCircle(VPoint2D(5, 5), 0)).next(), -1);
}
