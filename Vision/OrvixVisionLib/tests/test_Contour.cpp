// Contours: construction and editing, orientation, area and inside test
// through the polygon library (checked against OpenCV), distances,
// parameters, relations and the stream, file and XML forms.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QPolygon>
#include <QPolygonF>
#include <QTemporaryDir>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// The unit square listed (0,0), (0,1), (1,1), (1,0): clockwise with y up.
VContour unit_square(bool closed = true)
{
    return VContour(VPoint2D(0, 0), VPoint2D(0, 1), VPoint2D(1, 1), VPoint2D(1, 0), closed);
}

VContour reversed(const VContour& c)
{
    VPoint2DVec p = c.inq_points();
    p.reverse();
    return VContour(p, c.is_closed());
}

} // namespace

TEST(VContour, ConstructionAndEditing)
{
    ReportCapture capture;
    const VContour none;
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.is_closed());
    EXPECT_FALSE(none.inq_last_point().valid);
    EXPECT_EQ(none.inq_length(), 0);
    // With no point to measure to, the distance is the large finite value 1e30, and no failure is
    // raised.
    EXPECT_EQ(none.inq_dist_to_point(VPoint2D(1, 1), false), 1e30);

    // Five points go in, two of them default-made and so invalid; the vector constructor drops
    // those two and leaves 3.
    const VPoint2DVec mixed(VPoint2D(0, 0), VPoint2D(), VPoint2D(2, 0), VPoint2D(), VPoint2D(2, 2));
    EXPECT_EQ(VContour(mixed, true).size(), 3);
    EXPECT_EQ(VContour(VPoint2D(), VPoint2D(1, 1), false).size(), 2); // the point forms keep them
    const VContour from_rect(VRect(VPoint2D(1, 1), 2, 2, 0));
    EXPECT_TRUE(from_rect.is_closed());
    EXPECT_EQ(from_rect.inq_points(), VPoint2DVec(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(2, 2), VPoint2D(0, 2)));

    VContour c = unit_square();
    EXPECT_FALSE(c.inq_point(4).valid);
    EXPECT_EQ(capture.last(), "VContour::inq_point -- the index is out of range\n");
    EXPECT_FALSE(c.set_point(4, VPoint2D(5, 5)));
    EXPECT_EQ(capture.last(), "VContour::set_point -- index out of range\n");
    EXPECT_FALSE(c.delete_point(9));
    EXPECT_EQ(capture.last(), "VContour::delete_point -- index out of range\n");
    // Three points remain after the deletion, so the insertion index 3 equals the size and
    // appends, which brings the square back.
    EXPECT_TRUE(c.delete_point(3));
    c.insert_point(3, VPoint2D(1, 0));
    EXPECT_EQ(c, unit_square());
    // The end index is exclusive: 1 to 3 takes points 1 and 2. A start beyond the end gives an
    // empty contour.
    EXPECT_EQ(c.inq_sub_contour(1, 3).inq_points(), VPoint2DVec(VPoint2D(0, 1), VPoint2D(1, 1)));
    EXPECT_TRUE(c.inq_sub_contour(3, 1).empty());
    EXPECT_EQ(VContour(c, std::vector<int>{2, 0}, false).inq_points(), VPoint2DVec(VPoint2D(1, 1), VPoint2D(0, 0)));
}

TEST(VContour, OrientationAreaCentroidAndInside)
{
    const VContour cw = unit_square();
    const VContour ccw = reversed(cw);
    EXPECT_TRUE(cw.inq_is_clockwise());
    EXPECT_FALSE(ccw.inq_is_clockwise());
    // Open contours answer false although the same points closed are clockwise, so false alone
    // does not mean counter-clockwise.
    EXPECT_FALSE(unit_square(false).inq_is_clockwise());
    EXPECT_EQ(cw.inq_area(), 1);
    EXPECT_EQ(ccw.inq_area(), 1);
    EXPECT_EQ(unit_square(false).inq_area(), 0);
    EXPECT_EQ(cw.inq_centroid(), VPoint2D(0.5, 0.5));
    EXPECT_FALSE(unit_square(false).inq_centroid().valid);
    // A point on an edge counts as inside; 0.001 below the bottom edge is already outside.
    EXPECT_TRUE(cw.inq_is_inside(VPoint2D(0.5, 0)));
    EXPECT_FALSE(cw.inq_is_inside(VPoint2D(0.5, -0.001)));
    EXPECT_FALSE(unit_square(false).inq_is_inside(VPoint2D(0.5, 0.5)));

    // A concave L-shape in both orientations; a repeated closing point
    // changes nothing.
    VContour l_shape(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(2, 1), VPoint2D(1, 1), VPoint2D(1, 2), VPoint2D(0, 2),
                     true);
    EXPECT_EQ(l_shape.inq_area(), 3);
    EXPECT_EQ(reversed(l_shape).inq_area(), 3);
    EXPECT_NE(l_shape.inq_is_clockwise(), reversed(l_shape).inq_is_clockwise());
    VContour repeated = l_shape;
    repeated.append_point(VPoint2D(0, 0));
    EXPECT_EQ(repeated.inq_area(), 3);
    EXPECT_FALSE(l_shape.inq_is_inside(VPoint2D(1.5, 1.5)));
    // (0.5, 0.5) is inside, (1.5, 1.5) lies in the notch, and (1, 1) is the inner corner, where
    // the boundary counts: 2 in all.
    EXPECT_EQ(l_shape.inq_no_points_inside(VPoint2DVec(VPoint2D(0.5, 0.5), VPoint2D(1.5, 1.5), VPoint2D(1, 1))), 2);

    ReportCapture capture;
    // Three points on one line enclose nothing, so there is no direction to find: false, with a
    // report.
    EXPECT_FALSE(VContour(VPoint2D(0, 0), VPoint2D(1, 1), VPoint2D(2, 2), true).inq_is_clockwise());
    EXPECT_EQ(capture.last(), "VContour::inq_is_clockwise -- points are colinear");
}

TEST(VContour, InsideTestAgreesWithOpenCV)
{
    // Random star-shaped polygons (simple by construction) and random points.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int run = 0; run < 10; ++run) {
        VContour star(true);
        std::vector<cv::Point2f> cv_star;
        const int n = 5 + run * 3;
        for (int k = 0; k < n; ++k) {
            // Each angle is shifted by less than half a step, so the angles rise strictly and the
            // edges cannot cross. The widest gap stays below 1.5 steps, 108 degrees for n = 5.
            const double a = (k + 0.5 * unit(random)) * 2 * M_PI / n;
            const double r = 20 + 30 * unit(random);
            // Both polygons are built from the same float values, so a mismatch cannot come from
            // rounding the vertices on one side only.
            const float x = static_cast<float>(50 + r * std::cos(a));
            const float y = static_cast<float>(50 + r * std::sin(a));
            star.append_point(VPoint2D(x, y));
            cv_star.emplace_back(x, y);
        }
        // An independent area from the cross products of neighbouring points; % n joins the last
        // point to the first. The sign depends on the direction, hence the absolute value.
        double shoelace = 0;
        for (int k = 0; k < n; ++k)
            shoelace += static_cast<double>(cv_star[k].x) * cv_star[(k + 1) % n].y -
                        static_cast<double>(cv_star[(k + 1) % n].x) * cv_star[k].y;
        EXPECT_NEAR(star.inq_area(), std::fabs(shoelace) / 2, 1e-6);
        EXPECT_NEAR(reversed(star).inq_area(), star.inq_area(), 1e-9);
        for (int i = 0; i < 200; ++i) {
            const VPoint2D p(100 * unit(random), 100 * unit(random));
            // With the last argument true OpenCV returns a signed distance, positive inside. The
            // contour's own distance is negative inside, so size and sign are compared separately
            // below.
            const double side = cv::pointPolygonTest(cv_star, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)), true);
            if (std::fabs(side) < 1e-3)
                continue; // too near the boundary for float coordinates
            EXPECT_EQ(star.inq_is_inside(p), side > 0) << p.x << ", " << p.y;
            EXPECT_NEAR(std::fabs(star.inq_dist_to_point(p, false)), std::fabs(side), 1e-3);
            EXPECT_EQ(star.inq_dist_to_point(p, false) < 0, side > 0);
        }
    }
}

TEST(VContour, SegmentsNormalsAndDistances)
{
    ReportCapture capture;
    // A closed pair lists one segment, yet asking for segment 1 by index still gives the closing
    // one, which starts at (1, 0). For the open pair index 1 is out of range and the segment
    // returned has invalid points.
    EXPECT_EQ(VContour(VPoint2D(0, 0), VPoint2D(1, 0), true).inq_line_segments().size(), 1);
    VContour single(false);
    single.append_point(VPoint2D(1, 1));
    EXPECT_EQ(single.inq_line_segments().size(), 0);
    const VContour open_pair(VPoint2D(0, 0), VPoint2D(1, 0), false);
    EXPECT_FALSE(open_pair.inq_line_segment(1).inq_point_1().valid);
    EXPECT_EQ(capture.last(), "VContour::inq_line_segment -- index out of range\n");
    EXPECT_EQ(VContour(VPoint2D(0, 0), VPoint2D(1, 0), true).inq_line_segment(1).inq_point_1(), VPoint2D(1, 0));
    EXPECT_EQ(unit_square(false).inq_segment_angles().inq_no_elements(), 3);
    EXPECT_EQ(unit_square().inq_segment_angles().inq_no_elements(), 4);
    EXPECT_DOUBLE_EQ(unit_square().inq_segment_angles()(3), M_PI); // (1, 0) back to (0, 0)

    // Outward normals point away from the inside whichever way the points run.
    for (const VContour& square : {unit_square(), reversed(unit_square())}) {
        for (unsigned i = 0; i < 4; ++i) {
            // A step of 0.1 normals from the middle of a side is small against the side length of
            // 1, so it cannot reach the opposite side.
            const VLineSegment2D s = square.inq_line_segment(i);
            EXPECT_FALSE(square.inq_is_inside(s.inq_mid_point() + square.inq_segment_normal(i) * 0.1));
            EXPECT_TRUE(square.inq_is_inside(s.inq_mid_point() + square.inq_inward_segment_normal(i) * 0.1));
        }
        const VPoint2D corner = square.inq_point_normal(0);
        EXPECT_NEAR(corner.inq_norm(), 1, 1e-12);
        EXPECT_FALSE(square.inq_is_inside(square.inq_points()[0] + corner * 0.1));
    }

    EXPECT_EQ(unit_square().inq_dist_to_point(VPoint2D(0.5, 0.25), false), -0.25);
    // The flag chooses between the endless line and the segment: (2, 0) lies on the line through
    // the pair, so 0, but is 1 away from the end (1, 0).
    EXPECT_EQ(open_pair.inq_dist_to_point(VPoint2D(2, 0), true), 0);
    EXPECT_EQ(open_pair.inq_dist_to_point(VPoint2D(2, 0), false), 1);
    EXPECT_EQ(unit_square().inq_closest_point(VPoint2D(0.5, 3)), VPoint2D(0.5, 1));
    double distance = 0;
    // The whole part is the segment, the rest the way along it: segment 1 runs from (0, 1) to (1,
    // 1) and x = 0.25 is a quarter of it. The distance is 3 - 1 = 2.
    EXPECT_DOUBLE_EQ(unit_square().inq_closest_param(VPoint2D(0.25, 3), &distance), 1.25);
    EXPECT_EQ(distance, 2);
    EXPECT_EQ(unit_square().inq_opposite_point(VPoint2D(0.1, 0.9)), VPoint2D(1, 0));
}

TEST(VContour, ParametersAndSplitting)
{
    const VContour open(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(3, 0), false);
    // A parameter's whole part names a point and its fraction the way to the next. Beyond either
    // end the outermost segment is continued: 2.5 gives x = 3 + 0.5 * 2 = 4. The index matches
    // floor(t) + 1, the place for a new point at t: 1.5 gives 2, -0.5 gives 0.
    const struct {
        double t;
        VPoint2D point;
        int index;
    } cases[] = {{1.5, VPoint2D(2, 0), 2}, {2, VPoint2D(3, 0), 3}, {2.5, VPoint2D(4, 0), 3}, {-0.5, VPoint2D(-0.5, 0), 0}};
    for (const auto& c : cases) {
        int index = -1;
        EXPECT_EQ(open.inq_point_at_param(c.t, &index), c.point) << c.t;
        EXPECT_EQ(index, c.index) << c.t;
    }
    double fraction = 0;
    // The segments are 1 and 2 long. Length 2 uses up the first and half of the second, so 1 and
    // 0.5. Length 4 passes the total of 3: the index is the last point and the fraction counts
    // from the start of the last segment, (4 - 1) / 2 = 1.5.
    EXPECT_EQ(open.inq_param_at_length(2, fraction), 1);
    EXPECT_EQ(fraction, 0.5);
    EXPECT_EQ(open.inq_param_at_length(0, fraction), 0);
    EXPECT_EQ(fraction, 0);
    EXPECT_EQ(open.inq_param_at_length(4, fraction), 2);
    EXPECT_EQ(fraction, 1.5);
    VContour grown = open;
    grown.insert_point_at_param(0.5);
    EXPECT_EQ(grown.inq_points()[1], VPoint2D(0.5, 0));

    VContour five(false);
    for (int i = 0; i < 5; ++i)
        five.append_point(VPoint2D(i, 0));
    // Zeros cut the contour and drop their own points: points 1 and 2 form one run and point 4
    // another, so a run may be a single point.
    const double mask[] = {0, 1, 1, 0, 1};
    const VContourVec runs = five.inq_split(VArray(5, 1, mask));
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].inq_points(), VPoint2DVec(VPoint2D(1, 0), VPoint2D(2, 0)));
    EXPECT_EQ(runs[1].inq_points(), VPoint2DVec(VPoint2D(4, 0)));
    // Only zero separates: -1 keeps its point, and all three stay in one run.
    const double negative[] = {1, -1, 1};
    EXPECT_EQ(open.inq_split(VArray(3, 1, negative)).size(), 1);
    EXPECT_EQ(open.inq_split(VArray(3, 1, negative))[0].size(), 3);
}

TEST(VContour, RelationsBetweenContours)
{
    const VContour outer(VRect(VPoint2D(5, 5), 10, 10, 0));
    const VContour inner(VRect(VPoint2D(5, 5), 2, 2, 0));
    const VContour apart(VRect(VPoint2D(50, 5), 2, 2, 0));
    // Intersecting concerns the outlines, and the inner square (4 to 6) touches no edge of the
    // outer one (0 to 10). Overlapping also counts containment, whichever contour holds the other.
    EXPECT_FALSE(outer.inq_intersects(inner));
    EXPECT_TRUE(outer.inq_overlaps(inner));
    EXPECT_TRUE(inner.inq_overlaps(outer));
    EXPECT_FALSE(outer.inq_overlaps(apart));
    EXPECT_TRUE(outer.inq_intersects(outer));
    EXPECT_FALSE(outer.inq_intersects(VContour()));
    EXPECT_TRUE(outer.inq_intersects_segment(VLineSegment2D(VPoint2D(5, 5), VPoint2D(20, 5))));
    EXPECT_EQ(outer.inq_intersections(VLineSegment2D(VPoint2D(-5, 5), VPoint2D(20, 5))).size(), 2);
    // This rectangle spans x from -1 to 11 and y from -0.5 to 0.5, so it holds the whole bottom
    // edge. The next one, 3 to 7, lies within the square and meets no edge.
    EXPECT_TRUE(outer.inq_has_segment_in_rect(VRect(VPoint2D(5, 0), 12, 1, 0)));
    EXPECT_FALSE(outer.inq_has_segment_in_rect(VRect(VPoint2D(5, 5), 4, 4, 0)));
    EXPECT_EQ(inner.inq_min_point_dist(apart), 43);
    EXPECT_EQ(inner.inq_min_point_dist(VContour()), 1.7976931348623157e308);
    // The maximum runs over both contours of the vector. It comes from apart, 51 - 4 = 47 across
    // and 6 - 4 = 2 up; outer reaches only hypot(6, 6), about 8.5.
    EXPECT_EQ(inner.inq_max_point_dist(VContourVec(apart, outer)), std::hypot(47, 2));
    EXPECT_EQ(inner.inq_min_dist_to_segment(VLineSegment2D(VPoint2D(0, 10), VPoint2D(10, 10))), 4);
    EXPECT_EQ(inner.inq_sum_dist_to(outer), -16); // every corner 4 inside
    EXPECT_EQ(inner.inq_symmetric_dist(inner), 0);

    // The first and third segments cross at (1, 1). In the open contour below, neighbours merely
    // share (1, 0), which does not count as crossing.
    const VContour bow_tie(VPoint2D(0, 0), VPoint2D(2, 2), VPoint2D(2, 0), VPoint2D(0, 2), true);
    EXPECT_TRUE(bow_tie.inq_is_self_intersecting());
    EXPECT_FALSE(outer.inq_is_self_intersecting());
    EXPECT_FALSE(VContour(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(1, 1), false).inq_is_self_intersecting());
}

TEST(VContour, QtPolygonsAndSavedForms)
{
    const VContour c(VPoint2D(1.5, -1.5), VPoint2D(2.25, 0.5), VPoint2D(), true); // exact in float
    // Halves round away from zero: 1.5 to 2, -1.5 to -2 and 0.5 to 1.
    const QPolygon rounded = c.inq_qpolygon();
    EXPECT_EQ(rounded[0], QPoint(2, -2));
    EXPECT_EQ(rounded[1], QPoint(2, 1));
    EXPECT_EQ(c.inq_qpolygonf()[1], QPointF(2.25, 0.5));

    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        c.write(out);
    }
    // Pins the stored layout, which a round trip alone would not. The bytes 00 00 00 03 are the
    // point count, high byte first, with the invalid third point included.
    EXPECT_EQ(buffer.to_qbytearray().left(5).toHex(' '), QByteArray("01 00 00 00 03"));
    ZRMemory in(&buffer);
    VContour back;
    EXPECT_TRUE(back.read(in));
    EXPECT_EQ(back, c);
    EXPECT_FALSE(back.inq_points()[2].valid);

    QTemporaryDir dir;
    const VString name(dir.filePath("contour.bin"));
    {
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(c.write_file(file));
    }
    // Declared after dir and so destroyed before it, which closes the reader before the temporary
    // directory is removed.
    VFile file(name, VFile::binary_read);
    VContour from_file;
    EXPECT_TRUE(from_file.read_file(file));
    EXPECT_EQ(from_file, c);

    const VString path(dir.filePath("contour.xml"));
    {
        VXmlDoc doc;
        VXmlNode root(doc, "Root");
        root.add_child(c.write_to_xml(doc));
        doc.append_node(root);
        ASSERT_TRUE(doc.save(path));
    }
    VXmlDoc loaded(path);
    ASSERT_TRUE(loaded.is_loaded());
    const VXmlNode node = loaded.inq_root().inq_child("Contour");
    VContour from_xml;
    EXPECT_TRUE(from_xml.read_from_xml(node));
    EXPECT_EQ(from_xml, c);
    VContour untouched = unit_square();
    EXPECT_TRUE(untouched.read_from_xml(loaded.inq_root())); // no properties: fields kept
    EXPECT_EQ(untouched, unit_square());
}
