#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QReadWriteLock>

#include <memory>

class ZRStream;
class ZWStream;

namespace OrvixFaceLib {
struct VFaceDetection;
}

namespace OrvixVisionLib {
class VContour;
class VRect;
class VTransform2DBase;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;
class Skeleton;

// The face part of one person's body model: the facial feature points, the
// face detection (its box is the face rectangle, its yaw the face's yaw) and
// whether the person is female. The feature points are shared between the
// GUI thread and the mode initialiser's worker thread and are guarded by a
// non-recursive read-write lock; box, yaw, gender and detection are not.
class BodyModelFace
{
public:
    // No points, female, a zero detection.
    explicit BodyModelFace(BodyModel* owner_in);
    BodyModelFace(const BodyModelFace& source, BodyModel* owner_in);
    // The box from the skeleton's forehead and chin.
    BodyModelFace(const Skeleton& skeleton, BodyModel* owner_in);
    BodyModelFace(const OrvixVisionLib::VXmlNode& node, BodyModel* owner_in);
    BodyModelFace(const BodyModelFace&) = delete;
    ~BodyModelFace();

    // Copies points (under both locks), gender, owner and the whole detection.
    // Assigning a record to itself does nothing.
    BodyModelFace& operator=(const BodyModelFace& source);

    BodyModel* inq_owner() const { return owner; }
    OrvixVisionLib::VPoint2DVec inq_feature_points() const;
    void set_feature_points(const OrvixVisionLib::VPoint2DVec& points);
    bool is_female() const { return female; }
    void set_female(bool f) { female = f; }
    OrvixVisionLib::VRect inq_face_rect() const;
    void set_face_rect(const OrvixVisionLib::VRect& rect);
    double inq_face_yaw() const;
    void set_face_yaw(double yaw);
    OrvixFaceLib::VFaceDetection inq_detection() const;
    void set_detection(const OrvixFaceLib::VFaceDetection& d);

    // The box: the square whose top side is centred on the forehead and its
    // bottom side on the chin. Points, yaw and gender stay.
    void set_from_skeleton(const Skeleton& skeleton);
    // The box's angle plus pi, brought into [-pi, pi).
    void rotate_half_turn();
    // Points times s; the box's size and centre times max(s, 0).
    void scale(double s);
    // Points and box mapped by the transform, which is destroyed afterwards.
    void transform(std::unique_ptr<OrvixVisionLib::VTransform2DBase> t);
    // Without points an empty closed contour; otherwise the open contour
    // through the points, offset by 0.1 of the box's width.
    OrvixVisionLib::VContour inq_face_contour() const;

    // Element "body_model_face": "feature_points", "face_yaw", "face_rect",
    // "female". The reader keeps members whose attribute is missing.
    OrvixVisionLib::VXmlNode write_xml(OrvixVisionLib::VXmlDoc& doc) const;
    bool read_xml(const OrvixVisionLib::VXmlNode& node);
    // Point count, points, the detection (see FaceDetectionStream.h), female.
    void write_stream(ZWStream& stream) const;
    // False, with the record unchanged, when the stream ends early or the
    // point count is negative.
    bool read_stream(ZRStream& stream);
    // The older form: points, the yaw as a float, the box, female.
    bool read_stream_old(ZRStream& stream);

private:
    BodyModel* owner = nullptr;
    OrvixVisionLib::VPoint2DVec feature_points;
    bool female = true;
    std::unique_ptr<OrvixFaceLib::VFaceDetection> detection;
    mutable QReadWriteLock lock;
};

} // namespace BodySculpting
