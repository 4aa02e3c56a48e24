/*
 * Stores a face detection as a fixed record of a rectangle, six integers and six floats. Writing
 * and reading go through one slot table, so the float order stays the same in both directions.
 */
#include "AuthoringTools/BodySculpting/Fitting/FaceDetectionStream.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"

#include <cstdint>

namespace BodySculpting {

namespace {

// The six stored doubles in slot order; the sixth is the yaw.
double* stored_doubles(OrvixFaceLib::VFaceDetection& d, int slot)
{
    double* const slots[6] = {&d.rotation, &d.rotation_mean, &d.yaw_mean, &d.roll, &d.roll_mean, &d.yaw};
    return slots[slot];
}

} // namespace

void write_face_detection(const OrvixFaceLib::VFaceDetection& detection, ZWStream& stream)
{
    detection.rect.write(stream);
    stream.write_int32(detection.yaw_class);
    for (int k = 1; k < 6; ++k)
        stream.write_int32(0);
    // The slot table hands out non-const pointers, so the const detection is copied first.
    // Narrowing to float drops the digits a float cannot hold.
    OrvixFaceLib::VFaceDetection copy = detection;
    for (int k = 0; k < 6; ++k)
        stream.write_float(static_cast<float>(*stored_doubles(copy, k)));
}

bool read_face_detection(OrvixFaceLib::VFaceDetection& detection, ZRStream& stream)
{
    detection.rect.read(stream);
    std::int32_t value = 0;
    if (stream.read_int32(value))
        detection.yaw_class = value;
    // The five unused integers must still be read, or the floats would start at the wrong
    // position.
    for (int k = 1; k < 6; ++k)
        stream.read_int32(value);
    for (int k = 0; k < 6; ++k) {
        float f = 0.0f;
        if (stream.read_float(f))
            *stored_doubles(detection, k) = f;
    }
    return stream.inq_state() == ZRStream::STATE_OK;
}

} // namespace BodySculpting
