/*
 * Checks how a face detection and the face record holding it are stored as bytes and as XML, and
 * how the record's box and points react to copying, scaling, turning and transforming. One
 * filled-in detection feeds the storage tests, and values stored as floats are compared after the
 * same narrowing. The stream tests share a path: write into memory, pin the total length, read
 * into a fresh record, then read every shorter prefix and expect a refusal. The expected lengths
 * and slot positions fix the stored layout, so changing the order or width of a field breaks them.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"

#include "AuthoringTools/BodySculpting/Fitting/FaceDetectionStream.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

#include "StreamTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <future>
#include <numbers>

using namespace BodySculpting;
using namespace OrvixVisionLib;
using OrvixFaceLib::VFaceDetection;

namespace {

constexpr double pi = std::numbers::pi;

// Every field gets a value of its own, so two swapped slots cannot cancel out. Some values, such
// as 0.25 and 3.5, are exact in a float, while 0.1 and 0.45 are not and show whether narrowing
// took place.
VFaceDetection sample_detection()
{
    VFaceDetection d;
    d.rect = VRect(VPoint2D(320.5, 240.25), 120, 150, 0.3);
    d.yaw_class = -1;
    d.rotation = 0.25;
    d.yaw = 0.1;
    d.size = 118.0;
    d.rotation_mean = 0.2;
    d.yaw_mean = -0.35;
    d.roll = 0.5;
    d.roll_mean = 0.45;
    d.score = 3.5;
    return d;
}

// Gives the double that is left after a value has been through a four-byte float, which allows
// exact comparison with what a stream returns.
double as_float(double v)
{
    return static_cast<double>(static_cast<float>(v));
}

} // namespace

TEST(FaceDetectionStream, SlotsLayoutAndRoundTrip)
{
    const VFaceDetection d = sample_detection();
    const QByteArray bytes = bytes_written([&](ZWStream& s) { write_face_detection(d, s); });
    // The box (21 bytes), six integers and six floats.
    ASSERT_EQ(bytes.size(), 21 + 24 + 24);
    // Skips the 21-byte box. The integers start here with the yaw class, and the floats follow 24
    // bytes later.
    const char* p = bytes.constData() + 21;
    EXPECT_EQ(qFromBigEndian<qint32>(p), -1);
    // The other five integer slots are written as zero but still take up space, so the floats keep
    // their offset.
    for (int k = 1; k < 6; ++k)
        EXPECT_EQ(qFromBigEndian<qint32>(p + 4 * k), 0);
    // Stored order, not the order of assignment above: the plain yaw comes last, after the means
    // and the rolls.
    const double stored[6] = {d.rotation, d.rotation_mean, d.yaw_mean, d.roll, d.roll_mean, d.yaw};
    for (int k = 0; k < 6; ++k) {
        // The four bytes are put into host order as an integer first and only then copied into a
        // float, because the swap has to work on the raw bits.
        const quint32 bits = qFromBigEndian<quint32>(p + 24 + 4 * k);
        float f = 0.0f;
        std::memcpy(&f, &bits, 4);
        EXPECT_EQ(f, static_cast<float>(stored[k])) << k;
    }

    VFaceDetection read;
    // Marker values: if the reader reset or filled these two fields, 7 and 9 would be gone
    // afterwards.
    read.size = 7.0;
    read.score = 9.0;
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    ASSERT_TRUE(read_face_detection(read, in));
    EXPECT_EQ(read.yaw, as_float(0.1));
    // Confirms that the yaw really was narrowed, since 0.1 has no exact float form. The box values
    // below are exact in a float and need no conversion.
    EXPECT_NE(read.yaw, 0.1);
    EXPECT_EQ(read.yaw_class, -1);
    EXPECT_EQ(read.roll_mean, as_float(d.roll_mean));
    EXPECT_EQ(read.rect.width, 120.0);
    EXPECT_EQ(read.rect.centre.y, 240.25);
    // Size and score are not stored.
    EXPECT_EQ(read.size, 7.0);
    EXPECT_EQ(read.score, 9.0);
}

TEST(BodyModelFace, NewRecordsAndTheBoxFromASkeleton)
{
    const BodyModelFace empty(nullptr);
    EXPECT_TRUE(empty.is_female());
    EXPECT_TRUE(empty.inq_face_rect().is_empty());
    const VContour contour = empty.inq_face_contour();
    EXPECT_TRUE(contour.inq_points().empty());
    EXPECT_TRUE(contour.is_closed());

    // The two face points are 100 apart with their middle at (100, 100), which gives a square box
    // of side 100 around that middle.
    const Skeleton s = Skeleton::build_from_face_points(VPoint2D(100, 50), VPoint2D(100, 150));
    const BodyModelFace face(s, nullptr);
    EXPECT_TRUE(face.is_female());
    const VRect box = face.inq_face_rect();
    EXPECT_NEAR(box.centre.x, 100, 1e-9);
    EXPECT_NEAR(box.centre.y, 100, 1e-9);
    EXPECT_NEAR(box.width, 100, 1e-9);
    EXPECT_NEAR(box.height, 100, 1e-9);
    // The remainder by a full turn accepts an angle of 0 as well as one of 2 pi.
    EXPECT_NEAR(std::remainder(box.angle, 2 * pi), 0.0, 1e-12);

    // Back: the face joints from a turned box, flags untouched.
    BodyModelFace turned(nullptr);
    // Upright, the middle of the box's top edge would be 40 above the centre, at (200, 260). The
    // quarter turn carries that offset (0, -40) to (40, 0), so joint 0 lands at (240, 300) and
    // joint 1 opposite it at (160, 300).
    turned.set_face_rect(VRect(VPoint2D(200, 300), 80, 80, pi / 2));
    Skeleton t = Skeleton::build_default(VRect::unit_square());
    // One flag is cleared and the other left set, so placing the joints can neither set nor clear
    // both unnoticed.
    t.set_pinned_flag(0, false);
    t.place_face_joints(turned);
    EXPECT_NEAR(t.inq_vertex_position(0u).x, 240, 1e-9);
    EXPECT_NEAR(t.inq_vertex_position(0u).y, 300, 1e-9);
    EXPECT_NEAR(t.inq_vertex_position(1u).x, 160, 1e-9);
    EXPECT_FALSE(t.inq_vertex(0u)->inq_pinned_flag());
    EXPECT_TRUE(t.inq_vertex(1u)->inq_pinned_flag());
}

TEST(BodyModelFace, AssignmentCopiesAndSelfAssignmentReturns)
{
    BodyModelFace a(nullptr);
    a.set_feature_points(VPoint2DVec(VPoint2D(1, 2), VPoint2D(3, 4)));
    a.set_detection(sample_detection());
    a.set_female(false);
    const BodyModelFace b(a, nullptr);
    EXPECT_EQ(b.inq_feature_points(), a.inq_feature_points());
    EXPECT_FALSE(b.is_female());
    EXPECT_EQ(b.inq_detection().score, 3.5);

    // Would deadlock on the non-recursive lock if it took both sides' locks.
    auto done = std::async(std::launch::async, [&] {
        a = a;
        return a.inq_feature_points().size();
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get(), 2);
}

TEST(BodyModelFace, ScaleRotateAndTransform)
{
    BodyModelFace f(nullptr);
    f.set_feature_points(VPoint2DVec(VPoint2D(10, 20), VPoint2D(-4, 6)));
    f.set_face_rect(VRect(VPoint2D(50, 60), 30, 40, 0.1));
    // A negative factor negates the points, (10, 20) becoming (-10, -20), but the box collapses to
    // zero width at the origin. That is why the box is set again before each of the next steps.
    f.scale(-1);
    EXPECT_EQ(f.inq_feature_points()[0], VPoint2D(-10, -20));
    EXPECT_EQ(f.inq_face_rect().width, 0.0);
    EXPECT_EQ(f.inq_face_rect().centre, VPoint2D(0, 0));

    f.set_face_rect(VRect(VPoint2D(50, 60), 30, 40, 3.0));
    f.rotate_half_turn();
    // 3.0 plus half a turn is about 6.14, which is beyond pi, so the stored angle is wrapped back
    // by a full turn to about -0.14.
    EXPECT_NEAR(f.inq_face_rect().angle, 3.0 + pi - 2 * pi, 1e-12);

    f.set_face_rect(VRect(VPoint2D(50, 60), 30, 40, 0.0));
    // Quarter turn, doubling, then a shift of 5 along x: (x, y) goes to (5 - 2y, 2x). The centre
    // (50, 60) becomes (-115, 100), and the first point, still (-10, -20) from the scaling,
    // becomes (45, -20).
    f.transform(std::make_unique<VTransform2DSim>(pi / 2, 2.0, 5.0, 0.0));
    const VRect r = f.inq_face_rect();
    EXPECT_NEAR(r.centre.x, -115, 1e-9);
    EXPECT_NEAR(r.centre.y, 100, 1e-9);
    EXPECT_NEAR(r.width, 60, 1e-9);
    EXPECT_NEAR(r.height, 80, 1e-9);
    EXPECT_NEAR(r.angle, pi / 2, 1e-12);
    EXPECT_NEAR(f.inq_feature_points()[0].x, 45, 1e-9);
    EXPECT_NEAR(f.inq_feature_points()[0].y, -20, 1e-9);
}

TEST(BodyModelFace, StreamRoundTripAndTruncations)
{
    BodyModelFace f(nullptr);
    f.set_feature_points(VPoint2DVec(VPoint2D(1.5, 2.5), VPoint2D(3, 4), VPoint2D(5, 6)));
    f.set_detection(sample_detection());
    f.set_female(false);
    const QByteArray bytes = bytes_written([&](ZWStream& s) { f.write_stream(s); });
    // Count, points, box, the 48 bytes of detection values, female.
    ASSERT_EQ(bytes.size(), 4 + 3 * 9 + 21 + 48 + 1);

    BodyModelFace g(nullptr);
    {
        ZByteBuffer buffer(bytes);
        ZRMemory in(&buffer);
        ASSERT_TRUE(g.read_stream(in));
    }
    EXPECT_EQ(g.inq_feature_points(), f.inq_feature_points());
    EXPECT_FALSE(g.is_female());
    EXPECT_EQ(g.inq_face_yaw(), as_float(0.1));
    // The score is not part of the stream, so the fresh record keeps its zero instead of the 3.5
    // that was written.
    EXPECT_EQ(g.inq_detection().score, 0.0);

    // Every length from 0 to one byte short must fail and leave the record as it was: its one
    // point, the female flag and the empty box. A reader therefore has to collect all values
    // before it changes the record.
    for (int n = 0; n < bytes.size(); ++n) {
        BodyModelFace h(nullptr);
        h.set_feature_points(VPoint2DVec(VPoint2D(9, 9)));
        ZByteBuffer buffer(bytes.left(n));
        ZRMemory in(&buffer);
        ASSERT_FALSE(h.read_stream(in)) << n;
        ASSERT_EQ(h.inq_feature_points().size(), 1);
        ASSERT_TRUE(h.is_female());
        ASSERT_TRUE(h.inq_face_rect().is_empty());
    }
    // A negative or huge count.
    QByteArray bad = bytes;
    // The point count is the first four bytes, so overwriting them in place damages nothing else.
    qToBigEndian<qint32>(-2, bad.data());
    ZByteBuffer negative(bad);
    ZRMemory in_negative(&negative);
    EXPECT_FALSE(g.read_stream(in_negative));
    // At nine bytes a point this count would ask for about 19 GB from a buffer of 101 bytes. The
    // record read earlier must still hold its three points.
    qToBigEndian<qint32>(0x7FFFFFFF, bad.data());
    ZByteBuffer huge(bad);
    ZRMemory in_huge(&huge);
    EXPECT_FALSE(g.read_stream(in_huge));
    EXPECT_EQ(g.inq_feature_points().size(), 3);
}

TEST(BodyModelFace, OldStreamForm)
{
    // The older layout has the points, a single yaw float, the box and the female flag, without
    // the integer slots or the other five angles. 0.75 is exact in a float, so it compares
    // directly.
    const QByteArray bytes = bytes_written([](ZWStream& s) {
        VPoint2DVec(VPoint2D(7, 8)).write(s);
        s.write_float(0.75f);
        VRect(VPoint2D(20, 30), 40, 50, 0).write(s);
        s.write_bool(false);
    });
    BodyModelFace f(nullptr);
    {
        ZByteBuffer buffer(bytes);
        ZRMemory in(&buffer);
        ASSERT_TRUE(f.read_stream_old(in));
    }
    EXPECT_EQ(f.inq_face_yaw(), 0.75);
    EXPECT_EQ(f.inq_face_rect().height, 50.0);
    EXPECT_FALSE(f.is_female());
    EXPECT_EQ(f.inq_feature_points().size(), 1);
    for (int n = 0; n < bytes.size(); ++n) {
        BodyModelFace g(nullptr);
        ZByteBuffer buffer(bytes.left(n));
        ZRMemory in(&buffer);
        ASSERT_FALSE(g.read_stream_old(in)) << n;
        // The flag is the last byte and is written as false, so a record that is still female
        // shows that no cut stream got that far.
        ASSERT_TRUE(g.is_female());
    }
}

TEST_F(TemporaryFolderTest, BodyModelFaceXmlRoundTrip)
{
    BodyModelFace f(nullptr);
    f.set_feature_points(VPoint2DVec(VPoint2D(1.5, 2.5), VPoint2D(3, 4)));
    f.set_detection(sample_detection());
    f.set_female(false);
    const VString file = path("face.xml");
    {
        // The writing document goes out of scope before the file is parsed, so the values below
        // come from the disk alone.
        VXmlDoc doc;
        doc.append_node(f.write_xml(doc));
        ASSERT_TRUE(doc.save(file));
    }
    VXmlDoc doc(file);
    const BodyModelFace g(doc.inq_root(), nullptr);
    // These short decimals survive the text form exactly, whereas the detection's values are
    // compared within 1e-6.
    EXPECT_EQ(g.inq_feature_points(), f.inq_feature_points());
    EXPECT_NEAR(g.inq_face_yaw(), 0.1, 1e-6);
    EXPECT_NEAR(g.inq_face_rect().centre.x, 320.5, 1e-6);
    EXPECT_NEAR(g.inq_face_rect().angle, 0.3, 1e-6);
    EXPECT_FALSE(g.is_female());
}
