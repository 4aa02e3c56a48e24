#pragma once

class ZRStream;
class ZWStream;

namespace OrvixFaceLib {
struct VFaceDetection;
}

namespace BodySculpting {

// The stream form of a face detection inside body-model and project streams,
// big-endian: the rectangle (VRect::write), six 32-bit integers and six 32-bit
// floats. The record's fields fill these slots as follows:
//   integer 1     yaw_class        integers 2 to 6   0 (read and ignored)
//   float 1       rotation         float 4           roll
//   float 2       rotation_mean    float 5           roll_mean
//   float 3       yaw_mean         float 6           yaw
// size (the rectangle's width when the face came from two points) and score
// are not stored; a record read back keeps its own values of both.
void write_face_detection(const OrvixFaceLib::VFaceDetection& detection, ZWStream& stream);
// Reads the fields in the same order; the stream's state tells whether all
// were there (true when it is still good). Fields after the end of the data
// keep what the failed reads left.
bool read_face_detection(OrvixFaceLib::VFaceDetection& detection, ZRStream& stream);

} // namespace BodySculpting
