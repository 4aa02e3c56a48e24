// Hands and feet: the default and four-contour records, parts beyond the
// lists held, the stream form against a byte layout written here, truncated
// and damaged records, the XML reader's partial cases, the binary file form
// and parts traced from masks.

#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

QByteArray stream_of(const HandsFeet& record)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        record.write_stream(out);
    }
    return buffer.to_qbytearray();
}

bool read_from(HandsFeet& record, const QByteArray& bytes)
{
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    return record.read_stream(in);
}

VContour square(double x, double y, double side)
{
    VContour c(true);
    c.append_point(VPoint2D(x, y));
    c.append_point(VPoint2D(x + side, y));
    c.append_point(VPoint2D(x + side, y + side));
    c.append_point(VPoint2D(x, y + side));
    return c;
}

VContourVec four_squares()
{
    VContourVec v;
    for (int k = 0; k < 4; ++k)
        v.append_contour(square(10 * k, 5, 2 + k));
    return v;
}

} // namespace

TEST(HandsFeet, RecordsAndParts)
{
    const HandsFeet empty;
    EXPECT_FALSE(empty.inq_initialised());
    ASSERT_EQ(empty.inq_no_lists(), 4);
    for (const VContourVec& list : empty.inq_parts()) {
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].size(), 0);
        EXPECT_FALSE(list[0].is_closed());
    }

    const HandsFeet four(four_squares());
    EXPECT_TRUE(four.inq_initialised());
    EXPECT_EQ(four.inq_part(true, true)[0], square(0, 5, 2));
    EXPECT_EQ(four.inq_part(false, true)[0], square(10, 5, 3));
    EXPECT_EQ(four.inq_part(true, false)[0], square(20, 5, 4));
    EXPECT_EQ(four.inq_part(false, false)[0], square(30, 5, 5)); // the right foot

    // Three contours: one report, three lists, and the fourth part reads empty.
    VContourVec three = four_squares();
    three.resize(3);
    ReportCapture capture;
    const HandsFeet short_record(three);
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(capture.last().contains("wrong number of contours"));
    EXPECT_EQ(short_record.inq_no_lists(), 3);
    EXPECT_EQ(short_record.inq_part(false, false).size(), 0);
    EXPECT_EQ(short_record.inq_parts().size(), 4u);

    HandsFeet cleared(four_squares());
    cleared.clear();
    EXPECT_EQ(cleared.inq_no_lists(), 0);
    EXPECT_EQ(cleared.inq_part(true, true).size(), 0);
}

TEST(HandsFeet, StreamLayoutRoundTripAndDamage)
{
    // The default record: flag 0, count 4, four lists of one open contour
    // without points.
    QByteArray expected;
    expected.append('\0');
    expected.append(QByteArray::fromHex("00000004"));
    for (int k = 0; k < 4; ++k)
        expected.append(QByteArray::fromHex("00000001" "00" "00000000"));
    EXPECT_EQ(stream_of(HandsFeet()), expected);

    const QByteArray stored = stream_of(HandsFeet(four_squares()));
    HandsFeet read;
    ASSERT_TRUE(read_from(read, stored));
    EXPECT_TRUE(read.inq_initialised());
    EXPECT_EQ(read.inq_parts(), HandsFeet(four_squares()).inq_parts());

    // A record read with another count holds that many lists; parts beyond read empty.
    QByteArray two = stream_of(HandsFeet());
    two[4] = 2;
    two.chop(2 * 9);
    HandsFeet fewer(four_squares());
    ASSERT_TRUE(read_from(fewer, two));
    EXPECT_EQ(fewer.inq_no_lists(), 2);
    EXPECT_EQ(fewer.inq_part(true, false).size(), 0);
    EXPECT_FALSE(fewer.inq_initialised());

    // Truncations, a negative count and a count far beyond the data are
    // refused and change nothing; random damage never crashes.
    const auto unchanged = [](const HandsFeet& r) { return r.inq_parts() == HandsFeet().inq_parts() && !r.inq_initialised(); };
    for (int n = 0; n < stored.size(); ++n) {
        HandsFeet r;
        EXPECT_FALSE(read_from(r, stored.left(n))) << n;
        EXPECT_TRUE(unchanged(r)) << n;
    }
    for (const char* count : {"ffffffff", "7fffffff"}) {
        QByteArray b = stored;
        b.replace(1, 4, QByteArray::fromHex(count));
        HandsFeet r;
        EXPECT_FALSE(read_from(r, b));
        EXPECT_TRUE(unchanged(r));
    }
    std::mt19937 random(21);
    for (int trial = 0; trial < 300; ++trial) {
        QByteArray b = stored;
        const auto at = static_cast<int>(random() % static_cast<unsigned>(b.size()));
        b[at] = static_cast<char>(b[at] ^ (1 << (random() % 8)));
        HandsFeet r;
        if (!read_from(r, b)) {
            EXPECT_TRUE(unchanged(r)) << trial;
        }
    }
}

TEST(HandsFeet, XmlForms)
{
    const HandsFeet four(four_squares());
    VXmlDoc doc;
    doc.append_node(four.write_xml(doc));
    EXPECT_EQ(doc.inq_root().inq_name(), VString("hands_feet"));
    HandsFeet read;
    ASSERT_TRUE(read.read_xml(doc.inq_root()));
    EXPECT_TRUE(read.inq_initialised());
    EXPECT_EQ(read.inq_parts(), four.inq_parts());

    // Without "left_foot_contours": the hands, then two empty foot lists.
    VXmlDoc partial_doc;
    VXmlNode partial(partial_doc, "hands_feet");
    partial.add_property("initialised", true);
    partial.add_property("left_hand_contours", four.inq_part(true, true), partial_doc);
    partial.add_property("right_hand_contours", four.inq_part(false, true), partial_doc);
    partial.add_property("right_foot_contours", four.inq_part(false, false), partial_doc);
    partial_doc.append_node(partial);
    HandsFeet hands;
    EXPECT_FALSE(hands.read_xml(partial_doc.inq_root()));
    ASSERT_EQ(hands.inq_no_lists(), 4);
    EXPECT_EQ(hands.inq_part(false, true), four.inq_part(false, true));
    EXPECT_EQ(hands.inq_part(true, false).size(), 0);
    EXPECT_EQ(hands.inq_part(false, false).size(), 0);

    // Without "initialised": four empty lists and the flag kept.
    VXmlDoc bare_doc;
    VXmlNode bare(bare_doc, "hands_feet");
    bare.add_property("left_hand_contours", four.inq_part(true, true), bare_doc);
    bare_doc.append_node(bare);
    HandsFeet flagged(four_squares());
    EXPECT_FALSE(flagged.read_xml(bare_doc.inq_root()));
    EXPECT_TRUE(flagged.inq_initialised());
    ASSERT_EQ(flagged.inq_no_lists(), 4);
    for (const VContourVec& list : flagged.inq_parts())
        EXPECT_EQ(list.size(), 0);

    // A short record is written with empty lists for the parts it lacks.
    VContourVec three = four_squares();
    three.resize(3);
    const HandsFeet short_record(three);
    VXmlDoc short_doc;
    short_doc.append_node(short_record.write_xml(short_doc));
    HandsFeet from_short;
    EXPECT_TRUE(from_short.read_xml(short_doc.inq_root()));
    EXPECT_EQ(from_short.inq_part(false, false).size(), 0);
    EXPECT_EQ(from_short.inq_part(true, false), short_record.inq_part(true, false));
}

TEST(HandsFeet, BinaryFileForm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("hands_feet.bin");
    {
        VFile file(VString(path), 1);
        ASSERT_TRUE(HandsFeet(four_squares()).write_binary(file));
    }
    {
        VFile file(VString(path), 0);
        HandsFeet read;
        ASSERT_TRUE(read.read_binary(file));
        EXPECT_TRUE(read.inq_initialised());
        EXPECT_EQ(read.inq_parts(), HandsFeet(four_squares()).inq_parts());
    }
    // A list count the file cannot hold is refused before anything is made.
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
    raw.seek(4);
    const qint32 huge = 0x10000000;
    raw.write(reinterpret_cast<const char*>(&huge), 4);
    raw.resize(40);
    raw.close();
    VFile file(VString(path), 0);
    HandsFeet read;
    EXPECT_FALSE(read.read_binary(file));
    EXPECT_FALSE(read.inq_initialised());
    EXPECT_EQ(read.inq_no_lists(), 4);
}

TEST(HandsFeet, PartsFromMasks)
{
    // A filled 6 x 4 block at (20, 30) of a 100 x 100 image: its traced
    // outline simplifies to the four corner pixels.
    VImage block(4, 6);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            block.set(r, c, 255);
    const VCharCompressedArray mask(block, VRect(VPoint2D(20, 30), VPoint2D(26, 34)), VRect(100, 100));

    VContourVec three = four_squares();
    three.resize(1);
    HandsFeet record(three);
    record.set_part_from_mask(3, mask); // beyond the one list held
    ASSERT_EQ(record.inq_no_lists(), 4);
    const VContourVec foot = record.inq_part(false, false);
    ASSERT_EQ(foot.size(), 1);
    // Every kept point is a boundary pixel of the block, and every boundary
    // pixel lies within the tolerance of the simplified outline.
    const VContour& outline = foot[0];
    ASSERT_GE(outline.size(), 3);
    EXPECT_TRUE(outline.is_closed());
    const auto on_boundary = [](double x, double y) {
        return x >= 20 && x <= 25 && y >= 30 && y <= 33 && (x == 20 || x == 25 || y == 30 || y == 33);
    };
    for (int i = 0; i < outline.size(); ++i)
        EXPECT_TRUE(on_boundary(outline.inq_point(i).x, outline.inq_point(i).y)) << i;
    const auto distance_to_outline = [&](double x, double y) {
        double best = 1e9;
        for (int i = 0; i < outline.size(); ++i) {
            const VPoint2D a = outline.inq_point(i), b = outline.inq_point((i + 1) % outline.size());
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
        }
        return best;
    };
    for (int x = 20; x <= 25; ++x)
        for (int y = 30; y <= 33; ++y)
            if (on_boundary(x, y)) {
                EXPECT_LE(distance_to_outline(x, y), 1.415) << x << " " << y;
            }

    record.set_part_from_mask(true, false, mask);
    EXPECT_EQ(record.inq_part(true, false), foot);
    record.set_part_from_mask(7, VCharCompressedArray());
    EXPECT_EQ(record.inq_part(true, true)[0], square(0, 5, 2));
}
