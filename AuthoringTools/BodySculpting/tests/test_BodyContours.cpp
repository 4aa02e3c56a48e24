#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// n points (x0 + j, y) for j = 0 ... n - 1.
VContour straight(int n, double x0, double y)
{
    VContour c(false);
    for (int j = 0; j < n; ++j)
        c.append_point(VPoint2D(x0 + j, y));
    return c;
}

VArray constant(int n, double v)
{
    VArray a(n, 1);
    for (int i = 0; i < n; ++i)
        a(i) = v;
    return a;
}

// Three contours of 5, 4 and 6 points; markup contours lie 2 below the
// estimated ones; all raw amounts 1, so every target is the estimated point.
BodyContours three_contours()
{
    const VContourVec estimated(straight(5, 0, 0), straight(4, 10, 5), straight(6, 20, 9));
    const VContourVec markup(straight(5, 0, 2), straight(4, 10, 7), straight(6, 20, 11));
    BodyContours b;
    std::vector<VArray> amounts, positions;
    for (int i = 0; i < 3; ++i) {
        amounts.push_back(constant(estimated[i].size(), 1.0));
        positions.push_back(constant(estimated[i].size(), 0.0));
    }
    b.set_bulges(estimated, markup, amounts, positions);
    b.set_proportions(0, column({0, 0.5, 1, 0, 1}));
    b.set_proportions(1, column({0.25, 0.25, 0, 0}));
    b.set_proportions(2, column({0, 0, 0, 0, 0, 0.75}));
    return b;
}

QByteArray stream_form(const BodyContours& b)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        b.write_stream(out);
    }
    return buffer.to_qbytearray();
}

bool read_stream_form(BodyContours& b, const QByteArray& bytes)
{
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    return b.read_stream(in);
}

void expect_points(const VContour& c, const std::vector<VPoint2D>& expected)
{
    ASSERT_EQ(c.size(), static_cast<int>(expected.size()));
    EXPECT_FALSE(c.is_closed());
    for (int j = 0; j < c.size(); ++j) {
        EXPECT_DOUBLE_EQ(c.inq_points()[j].x, expected[static_cast<std::size_t>(j)].x) << j;
        EXPECT_DOUBLE_EQ(c.inq_points()[j].y, expected[static_cast<std::size_t>(j)].y) << j;
    }
}

class BodyContoursStorage : public TemporaryFolderTest
{
};

} // namespace

TEST(BodyContours, SegmentsAreRunsOfPositiveProportions)
{
    const BodyContours b = three_contours();
    // Contour 0 [0, 0.5, 1, 0, 1]: points 1-2 and point 4; contour 1: points
    // 0-1; contour 2: point 5.
    const VContourVec est = b.inq_estimated_segments();
    ASSERT_EQ(est.size(), 4);
    expect_points(est[0], {VPoint2D(1, 0), VPoint2D(2, 0)});
    expect_points(est[1], {VPoint2D(4, 0)});
    expect_points(est[2], {VPoint2D(10, 5), VPoint2D(11, 5)});
    expect_points(est[3], {VPoint2D(25, 9)});
    // One contour's segments alone; none out of range.
    const VContourVec est2 = b.inq_estimated_segments(2);
    ASSERT_EQ(est2.size(), 1);
    expect_points(est2[0], {VPoint2D(25, 9)});
    EXPECT_EQ(b.inq_estimated_segments(1).size(), 1);
    EXPECT_EQ(b.inq_estimated_segments(3).size(), 0);
    EXPECT_EQ(b.inq_estimated_segments(-1).size(), 0);
    const VContourVec mk = b.inq_markup_segments(0);
    ASSERT_EQ(mk.size(), 2);
    expect_points(mk[0], {VPoint2D(1, 2), VPoint2D(2, 2)});
    EXPECT_EQ(b.inq_markup_segments().size(), 4);

    // Warped points blend estimated and target by the proportion; with the
    // markup as target (amounts set to 0) the blend lies between the two.
    BodyContours toward_markup = b;
    std::vector<VArray> zero{constant(5, 0.0), constant(4, 0.0), constant(6, 0.0)};
    toward_markup.estimate_warp_targets(zero, zero);
    const VContourVec warped = toward_markup.inq_warped_segments(0);
    ASSERT_EQ(warped.size(), 2);
    expect_points(warped[0], {VPoint2D(1, 1), VPoint2D(2, 2)});
    expect_points(warped[1], {VPoint2D(4, 2)});
    EXPECT_EQ(toward_markup.inq_warped_segments().size(), 4);

    // All zeros: no segments at all for that contour.
    BodyContours none = b;
    none.set_proportions(0, constant(5, 0.0));
    EXPECT_EQ(none.inq_markup_segments(0).size(), 0);
    EXPECT_EQ(none.inq_warped_segments(0).size(), 0);
    EXPECT_EQ(none.inq_estimated_segments().size(), 2);

    // Bulge regions: estimated points then the target's in reverse, closed.
    const VContourVec regions = toward_markup.inq_bulge_regions();
    ASSERT_EQ(regions.size(), 3);
    EXPECT_TRUE(regions[1].is_closed());
    ASSERT_EQ(regions[1].size(), 8);
    EXPECT_EQ(regions[1].inq_points()[4].x, 13.0);
    EXPECT_EQ(regions[1].inq_points()[4].y, 7.0);
}

TEST(BodyContours, WarpTargetsFollowTheSmoothedAmounts)
{
    const VContour e = straight(5, 0, 0);
    const VContour m = straight(5, 0, 4);
    struct Case {
        VArray amounts;
        std::vector<double> t; // expected fraction from the markup point
    };
    // Equal amounts smooth to themselves. With equal positions every weight
    // is 0.2; trimming 0.1 off both ends of the sorted amounts -1, 1, 1, 1, 1
    // leaves (-0.1 + 0.7) / 0.8 = 0.75, so the lone amount of the other sign
    // keeps its markup point and the others move 0.75 of the way; an amount
    // of 0 keeps its markup point too.
    const Case cases[] = {
        {constant(5, 2.0), {1, 1, 1, 1, 1}},
        {column({1, 1, 1, 1, -1}), {0.75, 0.75, 0.75, 0.75, 0}},
        {column({3, 3, 0, 3, 3}), {NAN, NAN, 0, NAN, NAN}},
    };
    for (const Case& c : cases) {
        BodyContours b;
        b.set_bulges(VContourVec(e), VContourVec(m), std::vector<VArray>{c.amounts},
                     std::vector<VArray>{constant(5, 0.0)});
        const VContour& target = b.inq_warp_target_contours()[0];
        ASSERT_EQ(target.size(), 5);
        for (int j = 0; j < 5; ++j) {
            const VPoint2D p = target.inq_points()[j];
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << j;
            EXPECT_EQ(p.x, j);
            if (!std::isnan(c.t[static_cast<std::size_t>(j)])) {
                EXPECT_NEAR(p.y, 4.0 - 4.0 * c.t[static_cast<std::size_t>(j)], 1e-12) << j;
            }
        }
        EXPECT_EQ(b.inq_proportions(0).inq_no_elements(), 5);
        EXPECT_EQ(b.inq_proportions(0).inq_sum(), 0.0);
    }
    // Positions far apart give neighbours no weight: each point keeps its own
    // amount, so every target reaches the estimated point.
    BodyContours spread;
    const std::vector<VArray> amounts{column({1, 5, -2, 7, 3})};
    const std::vector<VArray> positions{column({0, 100, 200, 300, 400})};
    spread.set_bulges(VContourVec(e), VContourVec(m), amounts, positions);
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(spread.inq_warp_target_contours()[0].inq_points()[j].y, 0.0, 1e-9) << j;
    // Without amounts for a contour the targets stay on the markup.
    BodyContours missing;
    missing.set_bulges(VContourVec(e), VContourVec(m), {}, {});
    EXPECT_EQ(missing.inq_warp_target_contours()[0], m);
}

TEST(BodyContours, SoftBrush)
{
    // Eleven points with unit spacing; the brush sits on point 5 with r = 3.
    BodyContours b;
    b.set_bulges(VContourVec(straight(11, 0, 0)), VContourVec(straight(11, 0, 1)), {}, {});
    struct Case {
        VPoint2D p;
        double start, strength;
    };
    const Case cases[] = {
        {VPoint2D(5, 0), 0.0, 0.5},   // adds 0.5 exp(-0.2 |k - 5| / 3) within 3 of P
        {VPoint2D(5, 0), 0.8, 0.5},   // clamped at 1
        {VPoint2D(5, 0), 0.3, -0.5},  // erasing, clamped at 0
        {VPoint2D(5, 2.5), 0.0, 0.5}, // only points within 3 of P: 4, 5, 6
        {VPoint2D(5, 10), 0.2, 0.5},  // farther than r from every point: unchanged
    };
    for (const Case& c : cases) {
        b.set_proportions(0, constant(11, c.start));
        const std::vector<BulgeContourRef> refs = b.inq_contour_refs();
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_EQ(refs[0].owner_index, -1);
        EXPECT_EQ(refs[0].contour_index, 0);
        EXPECT_FALSE(refs[0].is_usable());
        BulgeContourRef ref = refs[0];
        ref.owner_index = 0;
        const VArray x = b.inq_brushed_proportions(c.p, 3.0, c.strength, ref);
        ASSERT_EQ(x.inq_no_elements(), 11);
        for (int k = 0; k < 11; ++k) {
            // Brute force: the nearest point is 5, the arc length |k - 5|.
            double expected = c.start;
            if (VPoint2D(k, 0).inq_dist(c.p) <= 3.0 && VPoint2D(5, 0).inq_dist(c.p) < 3.0)
                expected = std::clamp(c.start + c.strength * std::exp(-0.2 * std::abs(k - 5) / 3.0), 0.0, 1.0);
            EXPECT_NEAR(x(k), expected, 1e-15) << k;
        }
        // The record itself is not changed.
        EXPECT_EQ(b.inq_proportions(0)(5), c.start);
    }
    EXPECT_EQ(b.inq_brushed_proportions(VPoint2D(5, 0), 3, 0.5, BulgeContourRef()).inq_no_elements(), 0);
}

TEST(BodyContours, CopiesAndEquality)
{
    const BodyContours b = three_contours();
    BodyContours copy = b;
    EXPECT_TRUE(copy.equals(b));
    // Warp targets are not compared; proportions, estimated and markup are.
    copy.estimate_warp_targets({}, {});
    EXPECT_TRUE(copy.equals(b));
    copy.set_proportions(2, constant(6, 0.5));
    EXPECT_FALSE(copy.equals(b));
    EXPECT_FALSE(BodyContours().equals(b));
    EXPECT_FALSE(b.equals(BodyContours()));
    EXPECT_FALSE(copy.set_proportions(3, constant(2, 0)));
    EXPECT_EQ(b.inq_proportions(7).inq_no_elements(), 0);
    EXPECT_EQ(b.inq_markup_contour(-1).size(), 0);
    EXPECT_EQ(b.inq_markup_contour(1), straight(4, 10, 7));
    copy.clear();
    EXPECT_EQ(copy.inq_no_contours(), 0);
    EXPECT_EQ(b.inq_no_contours(), 3);
}

TEST_F(BodyContoursStorage, XmlRoundTripAndRefusals)
{
    const BodyContours b = three_contours();
    const VString file = path("bulges.xml");
    {
        VXmlDoc doc;
        doc.append_node(b.write_xml(doc));
        ASSERT_TRUE(doc.save(file));
    }
    const QByteArray text = bytes_of(file);
    {
        VXmlDoc doc(file);
        EXPECT_EQ(doc.inq_root().inq_name(), VString("bulges"));
        BodyContours read;
        ASSERT_TRUE(read.read_xml(doc.inq_root()));
        EXPECT_TRUE(read.equals(b));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(read.inq_proportions(i), b.inq_proportions(i)) << i;
        EXPECT_EQ(read.inq_warp_target_contours(), b.inq_warp_target_contours());
    }
    // A missing item, a count other than the contours', and a proportion
    // array of another length are refused and leave the record alone.
    struct Case {
        const char* before;
        const char* after;
        bool reported;
    };
    const Case cases[] = {
        {"warp_target_contours>", "other_contours>", false},
        {"no_contours=\"3\"", "no_contours=\"2\"", true},
        {"no_contours=\"3\"", "no_contours=\"4\"", true},
        {"<warp_proportions2 no_rows=\"6\"", "<warp_proportions2 no_rows=\"5\"", true},
    };
    for (const Case& c : cases) {
        // The first occurrence is the record's own (its attributes come
        // before the children); a renamed element is renamed at both tags.
        QByteArray changed = text;
        const int at = changed.indexOf(c.before);
        ASSERT_GE(at, 0) << c.before;
        if (c.reported) {
            changed.replace(at, static_cast<int>(std::strlen(c.before)), c.after);
        } else {
            changed.replace(c.before, c.after);
        }
        put_bytes(file, changed);
        VXmlDoc doc(file);
        BodyContours read = three_contours();
        read.set_proportions(0, constant(5, 0.125));
        const BodyContours before = read;
        ReportCapture capture;
        EXPECT_FALSE(read.read_xml(doc.inq_root())) << c.after;
        EXPECT_TRUE(read.equals(before)) << c.after;
        if (c.reported) {
            EXPECT_TRUE(capture.last().contains("BodyContours::read_xml")) << c.after;
        }
    }
    // A contour without points round-trips with its empty proportion array.
    BodyContours empty;
    empty.set_bulges(VContourVec(VContour(false), straight(2, 0, 0)), VContourVec(VContour(false), straight(2, 0, 1)),
                     {}, {});
    VXmlDoc doc;
    doc.append_node(empty.write_xml(doc));
    ASSERT_TRUE(doc.save(file));
    VXmlDoc loaded(file);
    BodyContours read;
    ASSERT_TRUE(read.read_xml(loaded.inq_root()));
    EXPECT_TRUE(read.equals(empty));
}

TEST(BodyContoursStream, RoundTripLayoutAndRefusals)
{
    BodyContours b = three_contours();
    b.set_proportions(1, column({0.1, 0.2, 0.3, 0.4}));
    const QByteArray bytes = stream_form(b);
    BodyContours read;
    ASSERT_TRUE(read_stream_form(read, bytes));
    EXPECT_EQ(read.inq_estimated_contours(), b.inq_estimated_contours());
    EXPECT_EQ(read.inq_markup_contours(), b.inq_markup_contours());
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(read.inq_proportions(1)(j), static_cast<double>(static_cast<float>(b.inq_proportions(1)(j))));
    EXPECT_EQ(stream_form(read), bytes);

    // Layout: three contour lists of 3 contours (count, then per contour a
    // flag byte, a count and 9 bytes a point), the array count, then arrays
    // of 24 + 4 m bytes.
    const int lists = 3 * (4 + 3 * 5 + 9 * (5 + 4 + 6));
    ASSERT_EQ(bytes.size(), lists + 4 + (24 + 20) + (24 + 16) + (24 + 24));
    EXPECT_EQ(qFromBigEndian<quint32>(bytes.constData() + lists), 3u);
    EXPECT_EQ(qFromBigEndian<qint32>(bytes.constData() + lists + 4), 5);

    ReportCapture capture;
    const BodyContours before = three_contours();
    // Every truncation is refused and leaves the record alone.
    for (int n = 0; n < bytes.size(); ++n) {
        BodyContours r = before;
        ASSERT_FALSE(read_stream_form(r, bytes.left(n))) << n;
        ASSERT_TRUE(r.equals(before)) << n;
    }
    // An array count other than the contours', and an array of another
    // length (the second array's rows said to be 3).
    QByteArray count = bytes;
    qToBigEndian<quint32>(0x7FFFFFFFu, count.data() + lists);
    BodyContours r = before;
    EXPECT_FALSE(read_stream_form(r, count));
    QByteArray rows = bytes;
    qToBigEndian<qint32>(3, rows.data() + lists + 4 + 44 + 4 + 4);
    rows.remove(lists + 4 + 44 + 24, 4);
    EXPECT_FALSE(read_stream_form(r, rows));
    EXPECT_TRUE(capture.last().contains("BodyContours::read_stream"));
    EXPECT_TRUE(r.equals(before));
}

TEST(BodyContoursStream, BitFlipsNeverCrash)
{
    const QByteArray bytes = stream_form(three_contours());
    std::mt19937 rng(20261214);
    ReportCapture capture;
    for (int trial = 0; trial < 2000; ++trial) {
        QByteArray damaged = bytes;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            const int at = static_cast<int>(rng() % static_cast<unsigned>(damaged.size()));
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
        }
        BodyContours r;
        if (read_stream_form(r, damaged)) {
            // Whatever reads is consistent and can be queried.
            ASSERT_EQ(r.inq_markup_contours().size(), r.inq_no_contours());
            for (int i = 0; i < r.inq_no_contours(); ++i)
                ASSERT_EQ(r.inq_proportions(i).inq_no_elements(), r.inq_estimated_contours()[i].size());
            r.inq_warped_segments();
            r.inq_markup_segments();
            r.inq_bulge_regions();
        }
    }
}
