/*
 * Pins the byte layout of a stored face detection and the reader's behaviour on short input. A
 * sample detection is turned into bytes by hand, and those bytes serve both tests: the writer's
 * output must equal them, and the reader is fed from them directly, so matching mistakes in writer
 * and reader cannot cancel out. Values are stored as 32-bit floats, which is why doubles come back
 * narrowed. The second test cuts the same record at chosen lengths and checks which fields were
 * already stored when reading failed.
 */
#include "AuthoringTools/BodySculpting/Fitting/FaceDetectionStream.h"

#include "StreamTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace BodySculpting;
using namespace OrvixVisionLib;
using OrvixFaceLib::VFaceDetection;

namespace {

// Mixes values a float holds exactly, such as 64.5 and -0.125, with 1/3, 0.2 and 0.1, which change
// when narrowed. size and score are set although the record has no place for them.
VFaceDetection sample()
{
    VFaceDetection d;
    d.rect = VRect(VPoint2D(64.5, -12.25), 30.0, 40.0, -0.75);
    d.yaw_class = 2;
    d.rotation = -0.125;
    d.rotation_mean = 1.0 / 3.0;
    d.yaw_mean = 0.2;
    d.roll = -2.5;
    d.roll_mean = 7.0;
    d.yaw = 0.1;
    d.size = 31.0;
    d.score = 4.25;
    return d;
}

// The record's bytes written out by hand: rectangle width, height, angle,
// centre x, y and valid flag, then six integers, then six floats with the
// yaw last.
QByteArray expected_bytes(const VFaceDetection& d)
{
    QByteArray out;
    put_float(out, static_cast<float>(d.rect.width));
    put_float(out, static_cast<float>(d.rect.height));
    put_float(out, static_cast<float>(d.rect.angle));
    put_float(out, static_cast<float>(d.rect.centre.x));
    put_float(out, static_cast<float>(d.rect.centre.y));
    out.append(char(1));
    put_int(out, d.yaw_class);
    // Five zero integers fill the places after yaw_class.
    for (int k = 1; k < 6; ++k)
        put_int(out, 0);
    for (double v : {d.rotation, d.rotation_mean, d.yaw_mean, d.roll, d.roll_mean, d.yaw})
        put_float(out, static_cast<float>(v));
    return out;
}

} // namespace

TEST(FaceDetectionStream, BytesEqualTheHandWrittenBigEndianLayout)
{
    const VFaceDetection d = sample();
    const QByteArray bytes = bytes_written([&](ZWStream& s) { write_face_detection(d, s); });
    EXPECT_EQ(bytes.toHex(), expected_bytes(d).toHex());

    // Reading the hand-written bytes gives the narrowed values; size and
    // score keep the reader's own.
    VFaceDetection back;
    back.size = -3.0;
    back.score = 0.5;
    ZByteBuffer buffer(expected_bytes(d));
    ZRMemory in(&buffer);
    ASSERT_TRUE(read_face_detection(back, in));
    EXPECT_EQ(back.rect.centre.x, 64.5);
    EXPECT_EQ(back.rect.angle, -0.75);
    EXPECT_EQ(back.yaw_class, 2);
    EXPECT_EQ(back.rotation_mean, static_cast<double>(1.0f / 3.0f));
    // The exact double value of 0.1f, so the comparison needs no tolerance.
    EXPECT_EQ(back.yaw, 0.100000001490116119384765625);
    EXPECT_EQ(back.size, -3.0);
    EXPECT_EQ(back.score, 0.5);
}

TEST(FaceDetectionStream, TruncatedStreamsFailAndKeepTheUnreadFields)
{
    const VFaceDetection d = sample();
    const QByteArray bytes = expected_bytes(d);
    // Five floats and the flag make 21 bytes, six integers bring it to 45 and six floats to 69.
    ASSERT_EQ(bytes.size(), 69);
    // Cut after the rectangle (21 bytes), inside the integers, before the
    // floats, inside the floats and one byte short of the end.
    const struct {
        // yaw_class is complete at 21 + 4 = 25 bytes, so 23 leaves it unread. Past 45 each full 4
        // bytes give one more float: 60 holds 15 further bytes, thus three floats, and 68 holds
        // 23, thus five.
        int length;
        bool yaw_class_read;
        int floats_read;
    } cases[] = {{0, false, 0}, {21, false, 0}, {23, false, 0}, {25, true, 0}, {45, true, 0},
                 {49, true, 1}, {60, true, 3}, {68, true, 5}};
    for (const auto& c : cases) {
        VFaceDetection r;
        // Neither -7 nor 99.0 occurs in the sample, so a field still holding it was not stored.
        r.yaw_class = -7;
        r.rotation = r.rotation_mean = r.yaw_mean = r.roll = r.roll_mean = r.yaw = 99.0;
        ZByteBuffer buffer(bytes.left(c.length));
        ZRMemory in(&buffer);
        EXPECT_FALSE(read_face_detection(r, in)) << c.length;
        EXPECT_NE(in.inq_state(), ZRStream::STATE_OK) << c.length;
        if (c.length >= 21)
            EXPECT_EQ(r.rect.width, 30.0) << c.length;
        EXPECT_EQ(r.yaw_class, c.yaw_class_read ? 2 : -7) << c.length;
        // Both arrays follow the stream order, so index k is stored exactly when k is below
        // floats_read.
        const double stored[6] = {r.rotation, r.rotation_mean, r.yaw_mean, r.roll, r.roll_mean, r.yaw};
        const double written[6] = {d.rotation, d.rotation_mean, d.yaw_mean, d.roll, d.roll_mean, d.yaw};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(stored[k], k < c.floats_read ? static_cast<double>(static_cast<float>(written[k])) : 99.0)
                << c.length << " float " << k;
    }
}
