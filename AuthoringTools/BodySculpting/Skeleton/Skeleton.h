#pragma once

#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimate.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph2D.h"

#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VArray;
class VFile;
class VLineSegment2D;
class VRect;
class VStringVector;
class VTransform2DBase;
class VTransform2DSim;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelFace;
class SkeletonEdge;

// A named joint of the skeleton. `pinned_flag` is set when its position was
// placed (by the user, from markup or given when the joint was made); the
// positioners keep pinned joints where they are. `moveable_flag` tells
// whether the skeleton markup lets the user drag it.
class SkeletonVertex : public OrvixVisionLib::VGraph2DVertex
{
public:
    // Empty name, not pinned, moveable, at (0, 0) not valid.
    SkeletonVertex() = default;
    // Pinned when the position is valid; not moveable.
    SkeletonVertex(const OrvixVisionLib::VString& name_in, const OrvixVisionLib::VPoint2D& position_in);
    SkeletonVertex(const OrvixVisionLib::VString& name_in, bool moveable);
    // Name, both flags and position (not the incident bones).
    SkeletonVertex(const SkeletonVertex& other);

    const OrvixVisionLib::VString& inq_name() const { return name; }
    void set_name(const OrvixVisionLib::VString& n) { name = n; }
    bool inq_pinned_flag() const { return pinned_flag; }
    void set_pinned_flag(bool f) { pinned_flag = f; }
    bool inq_moveable_flag() const { return moveable_flag; }
    void set_moveable_flag(bool f) { moveable_flag = f; }

    SkeletonEdge* inq_edge(unsigned i) const;
    std::vector<SkeletonEdge*> inq_edges() const;
    // Some incident bone is valid.
    bool has_valid_edge() const;

    // Node "skeleton_vertex": "name", "pinned_flag", "moveable_flag" and the
    // position as "position_x", "position_y", "position_set_flag".
    OrvixVisionLib::VXmlNode write_to_xml(OrvixVisionLib::VXmlDoc& doc) const;
    bool read_from_xml(const OrvixVisionLib::VXmlNode& node);
    // Name, pinned flag, moveable flag, position.
    bool write(OrvixVisionLib::VFile& file) const;
    bool read(OrvixVisionLib::VFile& file);
    void write(ZWStream& stream) const;
    bool read(ZRStream& stream);

private:
    OrvixVisionLib::VString name;
    bool pinned_flag = false;
    bool moveable_flag = true;
};

// A named bone. `vertex1` is the joint nearer the head, `vertex2` the one
// further out. A bone that is not `valid` is left out of measurements,
// curves and fitting.
class SkeletonEdge : public OrvixVisionLib::VGraph2DEdge
{
public:
    SkeletonEdge() = default;
    SkeletonEdge(const OrvixVisionLib::VString& name_in, SkeletonVertex* from, SkeletonVertex* to);

    const OrvixVisionLib::VString& inq_name() const { return name; }
    void set_name(const OrvixVisionLib::VString& n) { name = n; }
    bool is_valid() const { return valid; }
    void set_valid(bool v) { valid = v; }

    SkeletonVertex* inq_vertex1() const { return static_cast<SkeletonVertex*>(vertex1); }
    SkeletonVertex* inq_vertex2() const { return static_cast<SkeletonVertex*>(vertex2); }
    OrvixVisionLib::VPoint2D inq_vertex1_position() const { return inq_vertex1()->inq_position(); }
    OrvixVisionLib::VPoint2D inq_vertex2_position() const { return inq_vertex2()->inq_position(); }
    OrvixVisionLib::VLineSegment2D inq_line() const;

    // This bone's ends take the positions of the other bone's ends.
    void copy_positions(const SkeletonEdge& other);
    void pin_ends();
    bool both_ends_pinned() const;
    bool any_end_pinned() const;
    bool both_ends_moveable() const;
    bool no_end_moveable() const;
    bool one_end_moveable() const;

    // Whether the limb folds back sharply (within 50 degrees of this bone's
    // reverse direction) at the joint.
    bool is_folded_at_vertex2() const;
    bool is_folded_at_vertex1() const;

    // Node "skeleton_edge" with "name" and "valid".
    OrvixVisionLib::VXmlNode write_to_xml(OrvixVisionLib::VXmlDoc& doc) const;
    // Name and valid flag.
    bool write(OrvixVisionLib::VFile& file) const;
    void write(ZWStream& stream) const;

private:
    OrvixVisionLib::VString name;
    bool valid = true;
};

// The largest absolute value of a list of angles (radians), in degrees; 0 for
// an empty list.
double largest_angle_degrees(const std::vector<double>& angles);

// The distinct ends of the bones in first-seen order (vertex1, then vertex2).
std::vector<SkeletonVertex*> collect_edge_vertices(std::vector<SkeletonEdge*> bones);
std::vector<int> collect_edge_vertex_indices(std::vector<SkeletonEdge*> bones);

// The similarity that maps a W x H image onto the unit square's frame: the
// longer side becomes 1 and the image is centred at (0.5, 0.5).
OrvixVisionLib::VTransform2DSim unit_frame_transform(double width, double height);

// The stick figure of one person: joints (SkeletonVertex) and bones
// (SkeletonEdge) of a plane graph, with the person's scale estimate. The
// standard layout of 16 joints and 15 bones is in StandardSkeleton.h; joints
// and bones are found by name, but several measurements read the standard
// positions (joint 0 forehead, joint 1 chin, the limb bones).
class Skeleton : public OrvixVisionLib::VGraph2D
{
public:
    Skeleton() = default;
    Skeleton(const Skeleton& other);
    Skeleton& operator=(const Skeleton& other);
    Skeleton(Skeleton&& other) noexcept = default;
    Skeleton& operator=(Skeleton&& other) noexcept = default;
    ~Skeleton() override;

    // ---- the standard layout (StandardSkeleton.cpp) -------------------------
    // A standard skeleton whose forehead and chin lie on the middles of the
    // face rectangle's top and bottom sides; the other joints not placed.
    static Skeleton build_default(const OrvixVisionLib::VRect& face_rect);
    static Skeleton build_from_face_points(const OrvixVisionLib::VPoint2D& forehead,
                                           const OrvixVisionLib::VPoint2D& chin);
    // Joint i takes point i and is pinned (points beyond the joints skipped).
    static Skeleton build_from_points(const OrvixVisionLib::VPoint2DVec& points);
    // Mirrors about x = width / 2 and exchanges left and right.
    void mirror(double width);

    // ---- building -------------------------------------------------------------
    bool add_joint(const OrvixVisionLib::VString& name, bool moveable);
    bool add_joint(const OrvixVisionLib::VString& name, const OrvixVisionLib::VPoint2D& position);
    bool add_joint(const SkeletonVertex& joint);
    // A valid, undirected bone from the joint `from` to the joint `to`.
    bool add_edge(const OrvixVisionLib::VString& name, const OrvixVisionLib::VString& from,
                  const OrvixVisionLib::VString& to);
    using OrvixVisionLib::VGraph2D::add_edge;

    // ---- looking up -----------------------------------------------------------
    SkeletonVertex* inq_vertex(unsigned i) const;
    SkeletonEdge* inq_edge(unsigned i) const;
    SkeletonVertex* find_vertex(const OrvixVisionLib::VString& name) const;
    SkeletonEdge* find_edge(const OrvixVisionLib::VString& name) const;
    int inq_edge_index(const OrvixVisionLib::VString& name) const;
    using OrvixVisionLib::VGraph::inq_edge_index;
    std::vector<SkeletonVertex*> inq_vertices() const;
    std::vector<SkeletonEdge*> inq_edges() const;
    std::vector<OrvixVisionLib::VString> inq_edge_names_at_vertex(const OrvixVisionLib::VString& name) const;

    // ---- positions --------------------------------------------------------------
    OrvixVisionLib::VPoint2D inq_vertex_position(unsigned i) const;
    OrvixVisionLib::VPoint2D inq_vertex_position(const OrvixVisionLib::VString& name) const;
    OrvixVisionLib::VPoint2DVec inq_vertex_position_vector() const;
    // 2 x N: row 0 the x values, row 1 the y values.
    OrvixVisionLib::VArray inq_vertex_position_array() const;
    // 2N x 1: x0, y0, x1, y1, ...
    OrvixVisionLib::VArray inq_vertex_position_xy_vector() const;
    // The positions of the joints none of whose bones is named in the list.
    OrvixVisionLib::VPoint2DVec inq_vertex_positions_outside_edges(const OrvixVisionLib::VStringVector& names) const;
    // Joint i takes point i with its flag; a vector of another length is
    // reported and changes nothing. Flags are not touched.
    void set_vertex_position_vector(const OrvixVisionLib::VPoint2DVec& points);
    void set_vertex_positions(const OrvixVisionLib::VPoint2DVec& points) { set_vertex_position_vector(points); }
    // A row or column vector of 2N values; joint i becomes valid.
    void set_vertex_position_xy_vector(const OrvixVisionLib::VArray& xy);
    // Sets the position and pins the joint; false when there is no such joint.
    bool set_vertex_position(unsigned i, const OrvixVisionLib::VPoint2D& p);
    bool set_vertex_position(const OrvixVisionLib::VString& name, const OrvixVisionLib::VPoint2D& p);
    // The same without touching the pinned flag.
    bool update_vertex_position(unsigned i, const OrvixVisionLib::VPoint2D& p);
    bool update_vertex_position(const OrvixVisionLib::VString& name, const OrvixVisionLib::VPoint2D& p);
    void set_pinned_flag(unsigned i, bool flag);
    void set_all_pinned_flags(bool flag);
    // 1 x N: 1.0 for each pinned joint.
    OrvixVisionLib::VArray inq_pinned_flags() const;
    // This skeleton's joint (bones) of the name take the source's positions;
    // names missing on either side are reported and skipped.
    void copy_vertex_position(const Skeleton& source, const OrvixVisionLib::VString& name);
    void copy_edge_positions(const Skeleton& source, const OrvixVisionLib::VStringVector& names);

    // ---- whole-figure changes ---------------------------------------------------
    void scale_positions(double s);
    void transform_positions(const OrvixVisionLib::VTransform2DBase& transform);
    void translate_positions(const OrvixVisionLib::VPoint2D& offset);
    // Per bone: vertex2's position minus vertex1's.
    OrvixVisionLib::VPoint2DVec inq_edge_vectors() const;
    // Rebuilds the joints from one vector per bone, walking from joint 0,
    // while joint `anchor` keeps its position. One vector per bone and an
    // existing anchor are required (else reported, nothing changes).
    void set_from_edge_vectors(const OrvixVisionLib::VPoint2DVec& vectors, unsigned anchor);
    // A copy of a with joint i at (1 - t) a_i + t b_i, t clamped to [0, 1].
    // Skeletons of different joint counts are reported and give an empty
    // skeleton.
    static Skeleton interpolate(const Skeleton& a, const Skeleton& b, double t);

    // ---- measurements -----------------------------------------------------------
    // E x 1: each bone's length when valid, else 0.
    OrvixVisionLib::VArray inq_edge_lengths() const;
    // The mean length of the valid bones; 0 when there is none.
    double inq_mean_edge_length() const;
    double inq_max_edge_length() const;
    // The square implied by forehead and chin: side |chin - forehead|,
    // centred between them and turned with them.
    OrvixVisionLib::VRect inq_face_rect() const;
    // The axis-aligned bounding rectangle of forehead, chin, pelvis, chest and
    // the limb joints whose bones are valid (all of them when all is true).
    OrvixVisionLib::VRect inq_bounding_rect(bool all) const;
    OrvixVisionLib::VArray inq_squared_distances(const Skeleton& other) const;
    OrvixVisionLib::VArray inq_image_relative_distances(const Skeleton& other, double image_height,
                                                        double image_width) const;
    // Distances in units of a figure whose forehead-to-left-ankle chain
    // measures 170. Different joint counts or a chain joint missing are
    // reported and give an empty array.
    OrvixVisionLib::VArray inq_body_relative_distances(const Skeleton& other) const;
    void print_edges() const;

    // ---- scale estimate (SkeletonScaleEstimator.cpp) ----------------------------
    const SkeletonScaleEstimate& inq_scale_estimate() const { return scale_estimate; }
    void set_scale_estimate(const SkeletonScaleEstimate& estimate) { scale_estimate = estimate; }
    void reset_scale_estimate() { scale_estimate.reset(); }
    // Runs the estimator when force is set or no estimate is held.
    const SkeletonScaleEstimate& estimate_scale(bool force);
    // Runs the estimator and takes only that bone's foreshortening (the whole
    // estimate when none is held).
    const SkeletonScaleEstimate& estimate_edge_scale(unsigned bone);

    // Joints 0 and 1 on the middles of the face record's box's top and bottom
    // sides (BodyModelFace.cpp).
    void place_face_joints(const BodyModelFace& face);

    // ---- stored forms (SkeletonStorage.cpp) -------------------------------------
    // Joints in order, bones in order with their ends' names, then the scale
    // estimate. The readers replace the skeleton only when the whole record
    // reads: a bone end that names no joint, estimate arrays that do not hold
    // one value per bone (or none), counts beyond the data and a short file
    // or stream are reported (the skeleton unchanged, false).
    OrvixVisionLib::VXmlNode write_to_xml(OrvixVisionLib::VXmlDoc& doc) const;
    bool read_from_xml(const OrvixVisionLib::VXmlNode& node);
    bool write(OrvixVisionLib::VFile& file) const;
    bool read(OrvixVisionLib::VFile& file);
    void write(ZWStream& stream) const;
    bool read(ZRStream& stream);

    SkeletonScaleEstimate scale_estimate;

private:
    // Appends a copy of the bone with this skeleton's joints of the same
    // indices as its ends.
    void append_bone(const OrvixVisionLib::VString& name, bool valid, int from, int to);
    // Replaces the joint order and the bone order (mirror orders: position i
    // takes what was at order[i]).
    void reorder(const std::vector<int>& joint_order, const std::vector<int>& bone_order);
    // Checks the estimate read with the bones and installs the parts.
    bool adopt(Skeleton& read_skeleton, const char* method);
};

} // namespace BodySculpting
