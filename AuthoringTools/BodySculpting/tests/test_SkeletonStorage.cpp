/*
 * Writes one prepared skeleton in three stored forms, XML, a little-endian file and a big-endian
 * stream, and reads it back. The helpers turn a skeleton into bytes and bytes into a skeleton, so
 * a test can cut or alter the bytes in between. Reads that must be refused start from a default
 * skeleton of 16 joints or an empty one, and the tests then look for changes in it. The agreement
 * asked for follows the form: close for XML, exact for the file's doubles, and exact after
 * rounding to float for the stream.
 */
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

#include "SkeletonTestSupport.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A standard skeleton with every joint placed, one bone invalid, one joint
// unpinned and an estimate.
Skeleton stored_skeleton()
{
    // The fixed seed 42 gives the same points on each call, so separately built copies can be
    // compared.
    Skeleton s = Skeleton::build_from_points(random_standard_points(42, 1200, 900));
    s.inq_edge(6u)->set_valid(false);
    s.inq_vertex(12u)->set_pinned_flag(false);
    s.update_vertex_position(14u, VPoint2D(3, 4));
    // The estimate comes last, so that it belongs to the joints and bones as just changed.
    s.estimate_scale(true);
    return s;
}

// The sizes are asserted first because the loop indexes both arrays by a's count. A failed ASSERT
// leaves this helper only, and the calling test goes on.
void expect_same_array(const VArray& a, const VArray& b, double tolerance)
{
    ASSERT_EQ(a.inq_no_elements(), b.inq_no_elements());
    for (int i = 0; i < a.inq_no_elements(); ++i)
        EXPECT_NEAR(a(i), b(i), tolerance) << i;
}

QByteArray stream_form(const Skeleton& s)
{
    ZByteBuffer buffer;
    {
        // The inner scope destroys the writer before the buffer is turned into bytes.
        ZWMemory out(&buffer);
        s.write(out);
    }
    return buffer.to_qbytearray();
}

// Returns the reader's verdict. The skeleton is passed by reference so that a caller can inspect
// what a refused read left in it.
bool read_stream_form(Skeleton& s, const QByteArray& bytes)
{
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    return s.read(in);
}

class SkeletonStorage : public TemporaryFolderTest
{
protected:
    // Saves the skeleton's node as an XML file; its text.
    static QByteArray xml_form(const Skeleton& s, const VString& file)
    {
        // EXPECT is used because ASSERT needs a function returning void; after a failed save the
        // text returned is whatever the file holds.
        VXmlDoc doc;
        doc.append_node(s.write_to_xml(doc));
        EXPECT_TRUE(doc.save(file));
        return bytes_of(file);
    }
};

} // namespace

TEST_F(SkeletonStorage, XmlRoundTripAndFreshEstimate)
{
    const Skeleton s = stored_skeleton();
    const VString file = path("skeleton.xml");
    xml_form(s, file);
    VXmlDoc doc(file);
    Skeleton read;
    ASSERT_TRUE(read.read_from_xml(doc.inq_root()));
    // 5e-7 is the most that rounding to six decimals can shift a value.
    expect_same_skeleton(s, read, 5e-7);
    EXPECT_NEAR(read.inq_scale_estimate().scale, s.inq_scale_estimate().scale, 5e-7);
    expect_same_array(read.inq_scale_estimate().props, s.inq_scale_estimate().props, 5e-7);
    expect_same_array(read.inq_scale_estimate().foreshortening, s.inq_scale_estimate().foreshortening, 5e-7);

    // Without the estimate's node the reader estimates afresh.
    QByteArray text = bytes_of(file);
    const int from = text.indexOf("<SkeletonScaleEstimate");
    // The closing tag's own length is added so that the removal takes the tag too and the
    // remaining XML stays well formed.
    const int to = text.indexOf("</SkeletonScaleEstimate>") + static_cast<int>(std::strlen("</SkeletonScaleEstimate>"));
    ASSERT_GT(from, 0);
    text.remove(from, to - from);
    put_bytes(file, text);
    VXmlDoc without(file);
    Skeleton fresh;
    ASSERT_TRUE(fresh.read_from_xml(without.inq_root()));
    // The comparison is with an estimate made from the joints just read, not with that of s, whose
    // coordinates may differ slightly. Equal input allows an exact match, and the check for a
    // scale above 0 rules out two empty estimates.
    Skeleton estimated(fresh);
    estimated.estimate_scale(true);
    EXPECT_EQ(fresh.inq_scale_estimate().scale, estimated.inq_scale_estimate().scale);
    EXPECT_GT(fresh.inq_scale_estimate().scale, 0.0);
}

// Each case spoils a single attribute: a bone's end, a bone's start, or the row count of a stored
// array. The refusal must be reported and must leave the skeleton with its 16 joints and no
// estimate, even when the fault lies in the estimate.
TEST_F(SkeletonStorage, XmlRefusesBadBonesAndEstimates)
{
    const Skeleton s = stored_skeleton();
    const VString file = path("skeleton.xml");
    const QByteArray text = xml_form(s, file);
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"connect_to=\"left_wrist\"", "connect_to=\"left_hand\""},
        {"connect_from=\"chest\"", "connect_from=\"nobody\""},
        {"no_rows=\"15\"", "no_rows=\"14\""},
    };
    for (const Case& c : cases) {
        QByteArray changed = text;
        // Ensures that the text to be replaced is there; otherwise the case would read an
        // unchanged file.
        ASSERT_GE(changed.indexOf(c.before), 0) << c.before;
        // Replaces the first occurrence only, so one node is damaged and the rest stays valid.
        changed.replace(changed.indexOf(c.before), static_cast<int>(std::strlen(c.before)), c.after);
        put_bytes(file, changed);
        VXmlDoc doc(file);
        Skeleton read = Skeleton::build_default(VRect::unit_square());
        ReportCapture capture;
        EXPECT_FALSE(read.read_from_xml(doc.inq_root())) << c.after;
        EXPECT_GE(capture.count(), 1);
        EXPECT_EQ(read.inq_no_vertices(), 16);
        EXPECT_TRUE(read.inq_scale_estimate().is_empty());
    }
}

TEST_F(SkeletonStorage, FileFormRoundTripAndLayout)
{
    const Skeleton s = stored_skeleton();
    const VString file = path("skeleton.bin");
    {
        // The scope closes the file before its bytes are read back.
        VFile out(file, VFile::binary_write);
        ASSERT_TRUE(s.write(out));
    }
    const QByteArray bytes = bytes_of(file);
    ASSERT_GE(bytes.size(), 4);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 16);
    // The bone part starts after 16 joints: each an int32 name length and the
    // name, two int32 flags, two doubles and an int32 flag.
    int offset = 4;
    // A joint takes 32 bytes plus its name: "left_wrist" has 10 characters, so its record is 4 +
    // 10 + 4 + 4 + 8 + 8 + 4 = 42 bytes. The sum then points at the bone count.
    for (unsigned i = 0; i < 16; ++i)
        offset += 4 + static_cast<int>(std::strlen(s.inq_vertex(i)->inq_name().c_str())) + 4 + 4 + 8 + 8 + 4;
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + offset), 15);
    {
        VFile in(file, VFile::binary_read);
        Skeleton read;
        ASSERT_TRUE(read.read(in));
        // The file keeps full doubles, so the tolerance is zero.
        expect_same_skeleton(s, read, 0.0);
        EXPECT_EQ(read.inq_scale_estimate().scale, s.inq_scale_estimate().scale);
        expect_same_array(read.inq_scale_estimate().props, s.inq_scale_estimate().props, 0.0);
    }
    // Every truncation is refused and leaves the skeleton alone.
    for (int n = 0; n < bytes.size(); ++n) {
        put_bytes(file, bytes.left(n));
        VFile in(file, VFile::binary_read);
        Skeleton read = Skeleton::build_default(VRect::unit_square());
        ReportCapture capture;
        ASSERT_FALSE(read.read(in)) << n;
        ASSERT_EQ(read.inq_no_vertices(), 16);
    }
    // A joint count beyond the file is refused before anything is allocated.
    QByteArray huge = bytes;
    // 0x7FFFFFF0 is 2147483632, a positive count, so a test for negative counts alone would let it
    // through.
    qToLittleEndian<qint32>(0x7FFFFFF0, huge.data());
    put_bytes(file, huge);
    VFile in(file, VFile::binary_read);
    Skeleton read;
    ReportCapture capture;
    EXPECT_FALSE(read.read(in));
}

TEST(SkeletonStreamForm, RoundTripAtFloatPrecision)
{
    const Skeleton s = stored_skeleton();
    const QByteArray bytes = stream_form(s);
    Skeleton read;
    ASSERT_TRUE(read_stream_form(read, bytes));
    // Rounding to float moves a value between 1024 and 2048 by at most 2^-14, about 6e-5, well
    // inside 1e-3.
    expect_same_skeleton(s, read, 1e-3);
    for (unsigned i = 0; i < 16; ++i) {
        // Converting to float and back gives the very value a stored float yields, which permits
        // exact comparison.
        EXPECT_EQ(read.inq_vertex_position(i).x, static_cast<double>(static_cast<float>(s.inq_vertex_position(i).x)));
        EXPECT_EQ(read.inq_vertex_position(i).y, static_cast<double>(static_cast<float>(s.inq_vertex_position(i).y)));
    }
    const SkeletonScaleEstimate& e = read.inq_scale_estimate();
    EXPECT_EQ(e.scale, static_cast<double>(static_cast<float>(s.inq_scale_estimate().scale)));
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(e.props(k), static_cast<double>(static_cast<float>(s.inq_scale_estimate().props(k))));
    // The parameters are recomputed from the proportions.
    ASSERT_EQ(e.parameters.inq_no_elements(), 15);
    // The parameters are normalised exponentials, exp(p) over the sum of them all. The expected
    // value uses the proportions read, already rounded to float, because the original doubles
    // would miss the 1e-15 tolerance.
    double sum = 0;
    for (int k = 0; k < 15; ++k)
        sum += std::exp(e.props(k));
    EXPECT_NEAR(e.parameters(3), std::exp(e.props(3)) / sum, 1e-15);
}

// Cuts the stream at each length short of the whole, then damages a count and a name while keeping
// the size.
TEST(SkeletonStreamForm, EveryTruncationIsRefused)
{
    const QByteArray bytes = stream_form(stored_skeleton());
    ReportCapture capture;
    for (int n = 0; n < bytes.size(); ++n) {
        Skeleton read = Skeleton::build_default(VRect::unit_square());
        ASSERT_FALSE(read_stream_form(read, bytes.left(n))) << n;
        ASSERT_EQ(read.inq_no_vertices(), 16);
        ASSERT_TRUE(read.inq_scale_estimate().is_empty());
    }
    // A negative count, and a bone whose end names no joint.
    QByteArray negative = bytes;
    // The joint count is the stream's first int32, in big-endian order, unlike in the file form.
    qToBigEndian<qint32>(-3, negative.data());
    Skeleton read;
    EXPECT_FALSE(read_stream_form(read, negative));
    QByteArray renamed = bytes;
    // Joints are stored before bones, so the last occurrence is a bone's end. Changing one letter
    // keeps the name's length valid while "Xeft_wrist" matches no joint.
    const int at = renamed.lastIndexOf("left_wrist");
    ASSERT_GT(at, 0);
    renamed[at] = 'X';
    EXPECT_FALSE(read_stream_form(read, renamed));
    // The same empty skeleton went through both refusals and must still be empty.
    EXPECT_EQ(read.inq_no_vertices(), 0);
}

TEST(SkeletonScaleEstimate, ResetLengthsAndForms)
{
    SkeletonScaleEstimate e;
    e.scale = 200;
    e.props = VArray(15, 1);
    for (int k = 0; k < 15; ++k)
        e.props(k) = (k + 1) / 120.0;
    e.parameters = VArray(9, 1);
    // The length is scale times proportion: bone 2 has 3 / 120, and 200 * 3 / 120 = 5. Index 15 is
    // past the last bone and gives 0.
    EXPECT_DOUBLE_EQ(e.inq_bone_length(2), 5.0);
    EXPECT_EQ(e.inq_bone_length(15), 0.0);
    e.reset();
    EXPECT_TRUE(e.is_empty());
    EXPECT_EQ(e.inq_bone_length(2), 0.0);
    // reset leaves the parameters at their 9 elements, so is_empty does not depend on them.
    EXPECT_EQ(e.parameters.inq_no_elements(), 9);
}

// A joint or an estimate value that is not finite (or lies absurdly far out)
// refuses the record in every form and leaves the skeleton as it was.
TEST_F(SkeletonStorage, ValuesThatAreNotFiniteAreRefusedInEveryForm)
{
    // 1e30 is finite and fits a float, so it needs a range check and not merely a test for
    // infinity or NaN.
    const double bad_values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e30};
    for (const double bad : bad_values) {
        for (int where = 0; where < 2; ++where) {
            SCOPED_TRACE(testing::Message() << bad << (where == 0 ? " joint" : " estimate"));
            Skeleton s = stored_skeleton();
            if (where == 0)
                s.update_vertex_position(5u, VPoint2D(bad, 10.0));
            else {
                // The estimate is changed in a copy and set back whole.
                SkeletonScaleEstimate e = s.inq_scale_estimate();
                e.props(3) = bad;
                s.set_scale_estimate(e);
            }

            // Compares with a second default skeleton at zero tolerance, which catches changes
            // that a joint count would miss.
            const auto expect_untouched = [](const Skeleton& read) {
                EXPECT_EQ(read.inq_no_vertices(), 16);
                expect_same_skeleton(Skeleton::build_default(VRect::unit_square()), read, 0.0);
            };
            ReportCapture capture;
            {
                Skeleton read = Skeleton::build_default(VRect::unit_square());
                EXPECT_FALSE(read_stream_form(read, stream_form(s)));
                expect_untouched(read);
            }
            {
                const VString file = path("bad.bin");
                {
                    VFile out(file, VFile::binary_write);
                    // Writing succeeds even with the bad value; the refusal is the reader's part.
                    ASSERT_TRUE(s.write(out));
                }
                VFile in(file, VFile::binary_read);
                Skeleton read = Skeleton::build_default(VRect::unit_square());
                EXPECT_FALSE(read.read(in));
                expect_untouched(read);
            }
            {
                VXmlDoc doc;
                // The node is read straight from memory, without passing through a saved file.
                const VXmlNode node = s.write_to_xml(doc);
                Skeleton read = Skeleton::build_default(VRect::unit_square());
                EXPECT_FALSE(read.read_from_xml(node));
                expect_untouched(read);
            }
            // One capture spans the three reads, so this asks that at least one of them gave
            // either wording.
            EXPECT_TRUE(capture.inq_messages().join("").contains("not finite") ||
                        capture.inq_messages().join("").contains("not at a finite position"));
        }
    }
}
