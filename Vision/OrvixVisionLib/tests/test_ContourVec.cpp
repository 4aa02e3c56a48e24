// Contour vectors: editing, queries, the outer boundaries of a mask against
// cv::findContours, and the stream, file and XML forms with truncated input.

#include <gtest/gtest.h>

#include "ContourTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <random>

using namespace OrvixVisionLib;

namespace {

using contour_test::square;

// Coordinates exact in float, so the stream form returns them unchanged.
VContourVec sample_vector()
{
    // A closed square of 4 points, an open contour of 2 and a closed one without points. The
    // counts checked below follow from this: 4 + 2 + 0 = 6 points and 4 + 1 + 0 = 5 line segments,
    // as the open contour has no closing segment.
    return VContourVec(square(0, 0, 2, 2), VContour(VPoint2D(1.5, 2.25), VPoint2D(-3, 4.5), false),
                       VContour(true));
}

} // namespace

TEST(VContourVec, EditingAndQueries)
{
    VContourVec v = sample_vector();
    // Both sums leave v at three contours, whereas append_and_copy changes v itself: it grows to 4
    // and take_first brings it back to 3.
    EXPECT_EQ((v + square(5, 5, 6, 6)).size(), 4);
    EXPECT_EQ((v + v).size(), 6);
    EXPECT_EQ(v.inq_range(1, 3).size(), 2);
    EXPECT_EQ(v.append_and_copy(square(1, 1, 2, 2)).size(), 4);
    EXPECT_EQ(v.take_first(), square(0, 0, 2, 2));
    EXPECT_EQ(v.size(), 3);
    VContourVec empty;
    // Taking from an empty vector gives a default contour and leaves the vector empty.
    EXPECT_EQ(empty.take_first(), VContour());
    EXPECT_TRUE(empty.empty());

    // Closed flags count in the comparison.
    EXPECT_NE(VContourVec(square(0, 0, 1, 1)), VContourVec(square(0, 0, 1, 1, false)));
    EXPECT_EQ(VContourVec(), VContourVec());

    const VContourVec s = sample_vector();
    EXPECT_EQ(s.inq_points().size(), 6);
    EXPECT_EQ(s.inq_line_segments().size(), 5);
    EXPECT_TRUE(s.inq_is_inside(VPoint2D(1, 1)));
    // The same four points enclose nothing once the contour is open.
    EXPECT_FALSE(VContourVec(square(0, 0, 2, 2, false)).inq_is_inside(VPoint2D(1, 1)));
    // Distances are negative inside a closed contour: (1, 0.5) lies 0.5 from the bottom edge y = 0
    // of the square, and that signed value wins over the positive distance to the open contour.
    EXPECT_DOUBLE_EQ(s.inq_dist_to_point(VPoint2D(1, 0.5)), -0.5);
    EXPECT_EQ(empty.inq_dist_to_point(VPoint2D(0, 0)), std::numeric_limits<double>::max());
    EXPECT_TRUE(std::isnan(empty.inq_average_spacing()));
    // The square's points are 2 apart, the two of the open contour hypot(4.5, 2.25), about 5.03.
    // An empty vector also answers 0, so the index alone does not show that a contour exists.
    EXPECT_EQ(s.inq_widest_spacing_index(), 1);
    EXPECT_EQ(empty.inq_widest_spacing_index(), 0);
    const VContourVec far(square(10, 0, 11, 1));
    // The closest pair is (2, 0) and (10, 0).
    EXPECT_DOUBLE_EQ(s.inq_min_point_dist(far), 8.0);
    // Each contour's smallest point distance is taken first, then the largest of these: 8 for the
    // square and about 8.59 for the open contour, from (1.5, 2.25) to (10, 1).
    EXPECT_DOUBLE_EQ(s.inq_range(0, 2).inq_max_min_point_dist(far), std::hypot(8.5, 1.25));
    // The empty third contour has no pair: the largest double.
    EXPECT_EQ(s.inq_max_min_point_dist(far), std::numeric_limits<double>::max());
    EXPECT_EQ(empty.inq_min_point_dist(far), std::numeric_limits<double>::max());
    // A maximum over no contours stays at 0, unlike the minimum above, which stays at the largest
    // double.
    EXPECT_EQ(empty.inq_max_min_point_dist(far), 0.0);
}

TEST(VContourVec, PointsNearAllContours)
{
    // Grid points of the rectangle 0 .. 4 x 0 .. 4 (x < 4, y < 4) closer than
    // 1 to both squares, brute force over the same grid.
    const VContourVec v(square(0, 0, 2, 2), square(1, 1, 3, 3));
    const VPoint2DVec near = v.inq_points_near_all(VRect(VPoint2D(0, 0), VPoint2D(4, 4)), 1.0);
    std::vector<std::pair<double, VPoint2D>> expected;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const double a = v[0].inq_dist_to_point(VPoint2D(x, y), true);
            const double b = v[1].inq_dist_to_point(VPoint2D(x, y), true);
            if (a < 1 && b < 1)
                expected.emplace_back(a + b, VPoint2D(x, y));
        }
    // Results are expected by rising sum of the two distances. Ties keep grid order, x before y:
    // (1, 2) and (2, 1) lie on both outlines with sum 0, so (1, 2) comes first. An unstable sort
    // could swap them.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    ASSERT_EQ(near.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < near.size(); ++i)
        EXPECT_EQ(near[i], expected[static_cast<std::size_t>(i)].second) << i;
    // With no contours every grid point would trivially be near all of them; the result is empty
    // instead.
    EXPECT_EQ(VContourVec().inq_points_near_all(VRect(4, 4), 1.0).size(), 0);
}

TEST(VContourVec, MaskBoundariesEqualFindContours)
{
    std::mt19937 generator(5);
    // One pixel in four of the lower left corner is set, which gives specks and blobs touching the
    // image border.
    std::uniform_int_distribution<int> coin(0, 3);
    for (int trial = 0; trial < 5; ++trial) {
        // Random blobs, one ring with a hole, and noise.
        cv::Mat mask = cv::Mat::zeros(40, 50, CV_8UC1);
        cv::rectangle(mask, cv::Rect(5, 5, 20, 20), cv::Scalar(255), cv::FILLED);
        cv::rectangle(mask, cv::Rect(10, 10, 8, 8), cv::Scalar(0), cv::FILLED);
        // The values 255, 1 and 7 check that any nonzero byte counts as foreground, not just 255.
        cv::circle(mask, cv::Point(38, 28), 6, cv::Scalar(1), cv::FILLED);
        for (int r = 30; r < 40; ++r)
            for (int c = 0; c < 20; ++c)
                if (coin(generator) == 0)
                    mask.at<unsigned char>(r, c) = 7;
        std::vector<std::vector<cv::Point>> found;
        std::vector<cv::Vec4i> hierarchy;
        // RETR_CCOMP puts outer boundaries on the top level and holes below them;
        // CHAIN_APPROX_NONE keeps every boundary pixel instead of only the corners.
        cv::findContours(mask.clone(), found, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
        VContourVec expected;
        for (std::size_t k = 0; k < found.size(); ++k) {
            // Entry 3 of a hierarchy record is the parent index. A contour with a parent is the
            // edge of a hole, such as the one in the ring, and is left out.
            if (hierarchy[k][3] != -1)
                continue;
            // Built closed because the closed flag takes part in the comparison.
            VContour c(true);
            for (const cv::Point& p : found[k])
                c.append_point(VPoint2D(p.x, p.y));
            expected.append_contour(c);
        }
        const VImage image(mask, false);
        const VContourVec boundaries(image);
        EXPECT_EQ(boundaries, expected);
        for (int i = 0; i < boundaries.size(); ++i)
            EXPECT_TRUE(boundaries[i].is_closed());
        if (trial == 0) {
            // The ring gives its outer boundary only.
            EXPECT_TRUE(boundaries.inq_is_inside(VPoint2D(5, 5)));
            // The ring and the disc are drawn in each trial and touch neither each other nor the
            // noise, so there are at least two boundaries.
            EXPECT_GE(boundaries.size(), 2);
        }
    }
    EXPECT_EQ(VContourVec(VImage()).size(), 0);
}

// gtest does not let TEST and TEST_F share a suite name, so the tests that need a temporary folder
// get their own.
class VContourVecForms : public TemporaryFolderTest
{
};

TEST_F(VContourVecForms, StreamFileAndXmlRoundTrips)
{
    const VContourVec v = sample_vector();
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        v.write(out);
    }
    // The count 3 as four bytes, highest first, then the first byte of the first contour.
    EXPECT_EQ(buffer.to_qbytearray().left(5).toHex(' '), QByteArray("00 00 00 03 01"));
    {
        ZRMemory in(&buffer);
        // Starts with a contour of its own to show that read replaces the old content rather than
        // adding to it.
        VContourVec back(square(9, 9, 10, 10));
        EXPECT_TRUE(back.read(in));
        EXPECT_EQ(back, v);
    }
    // Truncated streams fail and keep the contours read so far.
    const QByteArray all = buffer.to_qbytearray();
    // The cut always stays below the full size, so at least one byte is missing; cuts 0 and 3 do
    // not even hold the whole count.
    for (int cut = 0; cut < all.size(); cut += 3) {
        ZByteBuffer part;
        part.append(all.constData(), cut);
        ZRMemory in(&part);
        VContourVec back;
        EXPECT_FALSE(back.read(in)) << cut;
        EXPECT_LT(back.size(), 3);
    }

    const VString name = path("contours.bin");
    {
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(v.write_file(file));
    }
    {
        VFile file(name, VFile::binary_read);
        VContourVec back;
        EXPECT_TRUE(back.read_file(file));
        EXPECT_EQ(back, v);
    }
    const QByteArray file_bytes = bytes_of(name);
    // Starts at 4 so that the count itself is always complete.
    for (int cut = 4; cut < file_bytes.size(); cut += 7) {
        put_bytes(name, file_bytes.left(cut));
        VFile file(name, VFile::binary_read);
        VContourVec back;
        EXPECT_FALSE(back.read_file(file)) << cut;
        // The rest appended empty and open, unless the count cannot fit.
        EXPECT_EQ(back.size(), cut - 4 < 3 * 8 ? 0 : 3) << cut;
    }
    // A count the file cannot hold appends nothing.
    QByteArray huge = file_bytes;
    huge[0] = '\xff';
    huge[1] = '\xff';
    huge[2] = '\xff';
    put_bytes(name, huge);
    {
        ReportCapture capture;
        VFile file(name, VFile::binary_read);
        VContourVec back;
        EXPECT_FALSE(back.read_file(file));
        EXPECT_EQ(back.size(), 0);
    }

    // Built nodes are read back through a document holding them.
    VXmlDoc doc;
    doc.append_node(v.write_to_xml(doc));
    const VXmlNode node = doc.inq_root();
    EXPECT_EQ(node.inq_name(), VString("ContourVec"));
    VContourVec from_xml;
    EXPECT_TRUE(from_xml.read_from_xml(node));
    EXPECT_EQ(from_xml, v);
    VXmlDoc empty_doc;
    empty_doc.append_node(VContourVec().write_to_xml(empty_doc));
    // Starts filled, so a node without contours must both succeed and clear it.
    VContourVec none(square(0, 0, 1, 1));
    EXPECT_TRUE(none.read_from_xml(empty_doc.inq_root()));
    EXPECT_EQ(none.size(), 0);
    // "no_contours" says 3 but two children follow: two are read, false.
    VXmlDoc short_doc;
    VXmlNode short_node(short_doc, "ContourVec");
    short_node.add_property("no_contours", 3u);
    short_node.add_child(square(0, 0, 1, 1).write_to_xml(short_doc));
    short_node.add_child(square(0, 0, 2, 2).write_to_xml(short_doc));
    short_doc.append_node(short_node);
    VContourVec partial;
    EXPECT_FALSE(partial.read_from_xml(short_doc.inq_root()));
    // The contours read before the shortfall are kept, as in the stream form; the file form would
    // fill up to the count.
    EXPECT_EQ(partial.size(), 2);
}
