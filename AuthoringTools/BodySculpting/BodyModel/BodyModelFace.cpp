/*
 * Keeps one person's face record and moves it between memory, XML and two stream layouts. The
 * readers parse into local values, check them for finiteness and then store them, so a refused
 * read leaves the record as it was. Feature points are copied in and out under the lock, which
 * lets another thread work on its own copy. Skeleton and box feed each other: set_from_skeleton
 * derives the box from the joints, and place_face_joints at the end puts the joints back on the
 * box.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"

#include "AuthoringTools/BodySculpting/BodyModel/StoredValues.h"
#include "AuthoringTools/BodySculpting/Fitting/FaceDetectionStream.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <numbers>

using namespace OrvixVisionLib;
using OrvixFaceLib::VFaceDetection;

namespace BodySculpting {

namespace {

// Every point and number of a face record read from a file is finite.
bool is_stored_face(const VPoint2DVec& points, const VFaceDetection& d)
{
    // The whole detection is tested, including fields the XML form does not store. In read_xml
    // those come from the current record, so a non-finite score already held there refuses the
    // element too.
    if (are_stored_points(points) && is_stored_rect(d.rect) && is_stored_value(d.rotation) &&
        is_stored_value(d.yaw) && is_stored_value(d.size) && is_stored_value(d.rotation_mean) &&
        is_stored_value(d.yaw_mean) && is_stored_value(d.roll) && is_stored_value(d.roll_mean) &&
        is_stored_value(d.score))
        return true;
    report_diagnostic("BodyModelFace -- the face record holds a value that is not finite\n");
    return false;
}

} // namespace

// The other constructors delegate to this one, so the detection exists before they run and the
// methods can dereference it without a null test.
BodyModelFace::BodyModelFace(BodyModel* owner_in) : owner(owner_in), detection(std::make_unique<VFaceDetection>()) {}

BodyModelFace::BodyModelFace(const BodyModelFace& source, BodyModel* owner_in) : BodyModelFace(owner_in)
{
    *this = source;
    // The assignment has just copied the source's owner; without this line the copy would point at
    // the model it was copied from.
    owner = owner_in;
}

BodyModelFace::BodyModelFace(const Skeleton& skeleton, BodyModel* owner_in) : BodyModelFace(owner_in)
{
    set_from_skeleton(skeleton);
}

BodyModelFace::BodyModelFace(const VXmlNode& node, BodyModel* owner_in) : BodyModelFace(owner_in)
{
    // The result is dropped here: after a refused element the object still holds the defaults of
    // the delegated constructor.
    read_xml(node);
}

// Defined here because the header only declares VFaceDetection, and destroying the unique_ptr
// needs the complete type.
BodyModelFace::~BodyModelFace() = default;

BodyModelFace& BodyModelFace::operator=(const BodyModelFace& source)
{
    // The target's write lock is held while the source's read lock is taken:
    // the same non-recursive lock twice would deadlock.
    if (this == &source)
        return *this;
    {
        QWriteLocker locker(&lock);
        // The getter returns a copy made under the source's read lock, so no reference into the
        // source's points outlives that lock.
        feature_points = source.inq_feature_points();
    }
    female = source.female;
    owner = source.owner;
    *detection = *source.detection;
    return *this;
}

VPoint2DVec BodyModelFace::inq_feature_points() const
{
    QReadLocker locker(&lock);
    return feature_points;
}

void BodyModelFace::set_feature_points(const VPoint2DVec& points)
{
    QWriteLocker locker(&lock);
    feature_points = points;
}

VRect BodyModelFace::inq_face_rect() const { return detection->rect; }
void BodyModelFace::set_face_rect(const VRect& rect) { detection->rect = rect; }
double BodyModelFace::inq_face_yaw() const { return detection->yaw; }
void BodyModelFace::set_face_yaw(double yaw) { detection->yaw = yaw; }
VFaceDetection BodyModelFace::inq_detection() const { return *detection; }
void BodyModelFace::set_detection(const VFaceDetection& d) { *detection = d; }

void BodyModelFace::set_from_skeleton(const Skeleton& skeleton)
{
    detection->rect = skeleton.inq_face_rect();
}

void BodyModelFace::rotate_half_turn()
{
    // Width, height and centre stay. An angle of 3pi/4 becomes 7pi/4 and is brought back to -pi/4.
    detection->rect.angle = normalise_angle(detection->rect.angle + std::numbers::pi);
}

void BodyModelFace::scale(double s)
{
    QWriteLocker locker(&lock);
    for (int k = 0; k < feature_points.size(); ++k)
        feature_points[k] = feature_points[k] * s;
    detection->rect *= s;
}

void BodyModelFace::transform(std::unique_ptr<VTransform2DBase> t)
{
    // A null transform means no change, and returning here avoids taking the write lock.
    if (!t)
        return;
    QWriteLocker locker(&lock);
    feature_points = t->apply(feature_points);
    VRect& r = detection->rect;
    // An empty box has no corners to span a rectangle from, so just its centre follows the
    // transform.
    if (r.is_empty()) {
        r.centre = t->apply(r.centre);
    } else {
        // The image of the corners: exact for similarities, the nearest
        // rectangle for other transforms.
        const VPoint2D tl = t->apply(r.inq_top_left());
        const VPoint2D tr = t->apply(r.inq_top_right());
        const VPoint2D bl = t->apply(r.inq_bottom_left());
        // Three corners fix centre, size and angle. Doubling a box with corners (0,0), (4,0) and
        // (0,2) passes (0,0), (8,0) and (0,4), giving width 8 and height 4.
        r.set_from_corners(tl, tr, bl);
    }
}

VContour BodyModelFace::inq_face_contour() const
{
    QReadLocker locker(&lock);
    if (feature_points.empty())
        return VContour(VPoint2DVec(), true);
    // The margin grows with the face: a box 200 wide gives an offset of 20.
    return VContour(feature_points, false).inq_offset_outward(0.1 * detection->rect.width);
}

VXmlNode BodyModelFace::write_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "body_model_face");
    node.add_property("feature_points", feature_points, doc);
    // Of the detection, yaw and box go into the XML; score, size, roll and the means do not, and a
    // reader keeps its present values for them.
    node.add_property("face_yaw", detection->yaw);
    node.add_property("face_rect", detection->rect, doc);
    node.add_property("female", female);
    return node;
}

bool BodyModelFace::read_xml(const VXmlNode& node)
{
    // Each reader leaves its target unchanged when the property is missing;
    // the record changes only when every value read is finite.
    VPoint2DVec points = inq_feature_points();
    VFaceDetection d = *detection;
    bool f = female;
    if (node.has_child("feature_points"))
        node.inq_prop_val("feature_points", points);
    node.inq_prop_val("face_yaw", d.yaw);
    if (node.has_child("face_rect"))
        node.inq_prop_val("face_rect", d.rect);
    node.inq_prop_val("female", f);
    if (!is_stored_face(points, d))
        return false;
    {
        QWriteLocker locker(&lock);
        feature_points = std::move(points);
    }
    *detection = d;
    female = f;
    return true;
}

void BodyModelFace::write_stream(ZWStream& stream) const
{
    {
        QReadLocker locker(&lock);
        feature_points.write(stream);
    }
    write_face_detection(*detection, stream);
    stream.write_bool(female);
}

bool BodyModelFace::read_stream(ZRStream& stream)
{
    VPoint2DVec points;
    VFaceDetection d = *detection;
    bool f = true;
    // The order must match write_stream: points, detection, gender. The chain stops at the first
    // failure, and finiteness is tested last, once the locals are filled. A refusal does not
    // rewind the stream.
    if (!points.read(stream) || !read_face_detection(d, stream) || !stream.read_bool(f) || !is_stored_face(points, d))
        return false;
    {
        QWriteLocker locker(&lock);
        feature_points = std::move(points);
    }
    *detection = d;
    female = f;
    return true;
}

bool BodyModelFace::read_stream_old(ZRStream& stream)
{
    VPoint2DVec points;
    float yaw = 0.0f;
    VRect rect;
    bool f = true;
    if (!points.read(stream) || !stream.read_float(yaw))
        return false;
    rect.read(stream);
    // This layout carries yaw and box alone, so those are tested directly instead of through
    // is_stored_face, and the remaining detection fields keep their values.
    if (!stream.read_bool(f) || !are_stored_points(points) || !is_stored_value(yaw) || !is_stored_rect(rect))
        return false;
    {
        QWriteLocker locker(&lock);
        feature_points = std::move(points);
    }
    detection->yaw = yaw;
    detection->rect = rect;
    female = f;
    return true;
}

// ---- Skeleton: the face joints from the face record -----------------------------------------

void Skeleton::place_face_joints(const BodyModelFace& face)
{
    // The middles of the box's top and bottom sides: the images of (0.5, 0)
    // and (0.5, 1) under the map of the unit square onto the box.
    const VRect r = face.inq_face_rect();
    // Vertex 0 gets the top middle and vertex 1 the bottom middle. Top corners (10,20) and (50,20)
    // put vertex 0 at (30,20).
    update_vertex_position(0u, (r.inq_top_left() + r.inq_top_right()) * 0.5);
    update_vertex_position(1u, (r.inq_bottom_left() + r.inq_bottom_right()) * 0.5);
}

} // namespace BodySculpting
