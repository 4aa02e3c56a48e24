#pragma once

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveParams.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VContour;
class VContourVec;
class VFile;
class VQuad;
class VRect;
class VTransform2DSim;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurveSet;
class Skeleton;
class SkeletonEdge;

// One outline curve of the body: a cubic spline in image pixels that runs
// along one bone on one side of it, owned by a curve set.
//
// The curve is tied to its bone through the bone frame, a quadrilateral
// between the bone and an offset line on the curve's side, mapped onto the
// unit square by a homography. Every image point has curve coordinates
// (t, v): t runs from 0 at the first knot to n at the last (n = no_splines)
// and is mapped through `offsets_1D` onto the frame's length; v is the
// distance from the bone in units of `unit_distance_from_bone` (0 on the
// bone, 1 on the offset line).
//
// The frame's two homographies are cached and recomputed when the bone's own
// end positions move; moving a neighbouring joint or changing the parameters
// other than through set_unit_distance keeps them until refresh_frame.
//
// A curve without a bone (none attached yet, or its bone's name missing from
// the skeleton it was re-attached to) is invalid and hidden wherever the
// bone would be read: its frame maps give invalid points, its knots are not
// visible and update_validity clears `curve_valid`.
class BodyCurve
{
public:
    // Empty spline, default parameters, unit distance 0, hidden everywhere,
    // no offsets; the set follows it with init.
    explicit BodyCurve(BodyCurveSet* set_in);
    // As above, then read_from_xml (node) with `curve_valid` true.
    BodyCurve(const OrvixVisionLib::VXmlNode& node, BodyCurveSet* set_in);
    // Every field of the other (its bone and frame cache included), owned by
    // the given set.
    BodyCurve(const BodyCurve& other, BodyCurveSet* set_in);
    BodyCurve(const BodyCurve&) = delete;
    BodyCurve& operator=(const BodyCurve&) = delete;
    // Takes every field of the other but its set.
    void assign(const BodyCurve& other);

    // Attaches the bone, copies the parameters, makes the offsets 0 ... n and
    // updates the validity.
    void init(SkeletonEdge* bone_in, const BodyCurveParams& params_in);
    // The skeleton's bone named in the parameters becomes the curve's bone
    // (none when the skeleton has no such bone); the frame cache is dropped.
    void attach_to_skeleton(const Skeleton& skeleton);

    // ---- fields ----------------------------------------------------------
    BodyCurveSet* inq_set() const { return set; }
    void set_set(BodyCurveSet* s) { set = s; }
    SkeletonEdge* inq_bone() const { return bone; }
    const BodyCurveParams& inq_params() const { return params; }
    int inq_no_splines() const { return params.no_splines; }
    bool is_left_of_bone() const { return params.left_of_bone; }
    const OrvixVisionLib::VCubicSplineCurve2D& inq_spline() const { return spline; }
    void set_spline(const OrvixVisionLib::VCubicSplineCurve2D& s) { spline = s; }
    bool is_valid() const { return curve_valid; }
    void set_valid(bool v) { curve_valid = v; }
    double inq_unit_distance_from_bone() const { return unit_distance_from_bone; }
    const OrvixVisionLib::VPartition& inq_visibility() const { return visibility; }
    void set_visibility(const OrvixVisionLib::VPartition& p) { visibility = p; }
    const OrvixVisionLib::VArray& inq_offsets() const { return offsets_1D; }
    // Whether the cached frame transform (its inverse) may be used as it is.
    bool is_frame_valid() const { return frame_valid; }
    bool is_inverse_frame_valid() const { return inverse_frame_valid; }

    // ---- coordinates and geometry -----------------------------------------
    // The image point of the curve coordinates (c.x, c.y) = (t, v); t is
    // clamped to [0, n], v is not.
    OrvixVisionLib::VPoint2D inq_point_at(const OrvixVisionLib::VPoint2D& c) const;
    // The curve coordinates (t, v) of an image point, valid.
    OrvixVisionLib::VPoint2D inq_curve_coordinates(const OrvixVisionLib::VPoint2D& p) const;
    // The same through the cached transforms as they are, without looking at
    // the bone's ends.
    OrvixVisionLib::VPoint2D inq_curve_coordinates_cached(const OrvixVisionLib::VPoint2D& p) const;
    OrvixVisionLib::VPoint2D inq_spline_position(double t) const;
    // v of the spline point at t.
    double inq_distance_at(double t) const;
    // (n + 1) x 1: v of every knot point.
    OrvixVisionLib::VArray inq_knot_distances() const;
    double inq_mean_distance() const;
    // The bone's point at fraction clamp(t, 0, n) / n.
    OrvixVisionLib::VPoint2D inq_bone_point_at(double t) const;
    // inq_point_at((t, 1)) - inq_point_at((t, 0)).
    OrvixVisionLib::VPoint2D inq_unit_offset_at(double t) const;
    // The bone's length times mean_dist (max_dist).
    double inq_scaled_mean_dist() const;
    double inq_scaled_max_dist() const;
    // The frame's offset vector at the bone's start (end <= 0) or end (>= 1):
    // the normal on the curve's side times the unit distance, or the mitre
    // with the neighbouring bone at a non-perpendicular end. An end without a
    // neighbouring bone takes the perpendicular offset.
    OrvixVisionLib::VPoint2D inq_end_offset(int end) const;
    // Whether the bone is long enough to have a direction of its own; the
    // frame of a shorter one borrows a neighbour's direction and a minimum length.
    bool inq_bone_has_direction() const;
    // The bone's direction, or for a bone too short to have one, its
    // neighbour's (straight down without either).
    OrvixVisionLib::VPoint2D inq_frame_direction() const;
    // Corners Q0 (bone, start), Q1 (offset line, start), Q2 (bone, end),
    // Q3 (offset line, end): the images of the unit square's (0, 0), (0, 1),
    // (1, 0) and (1, 1).
    OrvixVisionLib::VQuad inq_frame_quad() const;
    OrvixVisionLib::VTransform2DProj inq_frame_transform() const;
    OrvixVisionLib::VTransform2DProj inq_inverse_frame_transform() const;
    void refresh_frame();
    // Sets the unit distance and marks both cached transforms stale.
    void set_unit_distance(double d);
    // unit distance = s * mean_dist, then refresh_frame.
    void set_unit_distance_from_scale(double s);
    // Unit distance times s, placed points and spline scaled about the
    // origin (BodyCurveTransforms.cpp); the frame maps are recomputed on
    // their next use.
    void scale(double s);
    // Unit distance times the similarity's scale, placed points and spline
    // mapped by it; the frame maps are recomputed on their next use.
    void transform(const OrvixVisionLib::VTransform2DSim& sim);

    // ---- spline and contours ----------------------------------------------
    // The knot points (closed when the ends meet); empty and open when the
    // curve is not valid.
    OrvixVisionLib::VContour inq_contour() const;
    // One contour per visible stretch of [0, n].
    OrvixVisionLib::VContourVec inq_visible_contours() const;
    // The 3n + 1 control points of the spline's Bezier form.
    OrvixVisionLib::VPoint2DVec inq_bezier_points() const;
    // The spline becomes the Bezier curve with these control points (3n + 1
    // of them, else reported and nothing changes).
    void set_bezier_points(const OrvixVisionLib::VPoint2DVec& points);

    // ---- offsets -------------------------------------------------------------
    // refresh_frame, then offsets_1D[i] = n * (frame position of knot i along
    // the bone). Nothing when the spline does not have n segments.
    void update_offsets();
    // Arrays of other than n + 1 elements are reported and change nothing;
    // one-row arrays print "problem" and are taken.
    void set_offsets(const OrvixVisionLib::VArray& a);
    // offsets_1D - (0, 1, ..., n).
    OrvixVisionLib::VArray inq_offset_deviations() const;
    void set_offset_deviations(const OrvixVisionLib::VArray& d);
    // offsets_1D[i] = i + x; an index outside 0 ... n is reported.
    void set_offset_deviation(int i, double x);
    // Deviations beyond 3 are cut to 3 (keeping their sign).
    void limit_offset_deviations();
    double map_parameter(double t) const;
    double unmap_parameter(double w) const;
    int find_offset_segment(double w) const;
    // A diagnostic of the offset map on a random ten-entry map (stdout).
    static void print_offset_map();

    // ---- validity and visibility ---------------------------------------------
    // `curve_valid` from the bone's valid flag, cleared on the inner side of
    // a joint folded below 50 degrees at the end of a limb chain.
    void update_validity();
    // Visible everywhere when valid, hidden everywhere otherwise.
    void reset_visibility();
    bool is_visible_at(double t) const;
    bool is_visible_at_start() const;
    bool is_visible_at_end() const;
    // The visible length inside [a, b] over b - a.
    double inq_visible_fraction(double a, double b) const;
    // Visible stretches of length at most len become hidden.
    void remove_short_intervals(double len);
    // (n + 1) x 1: 1 where the bone is valid and the knot visible.
    OrvixVisionLib::VArray inq_knot_visibility() const;

    // ---- occlusion (CurveOcclusion.cpp) ------------------------------------------
    // Hides the curve where it runs inside the closed region, wholly when its
    // bone is missing or not valid; visible stretches can only be lost. The
    // knots decide inside or outside (the ends probed 0.01 inwards) and a
    // change between two knots is bisected to 0.01 in t. A positive growth
    // first moves the region's outline outwards by that distance.
    void occlude(const OrvixVisionLib::VContour& region, double occluder_growth);
    // The visibility occlude would leave with the rectangle's (the circle's,
    // as 36 points) contour; the curve keeps its own.
    OrvixVisionLib::VPartition inq_visibility_outside_rect(const OrvixVisionLib::VRect& rect) const;
    OrvixVisionLib::VPartition inq_visibility_outside_circle(const OrvixVisionLib::VPoint2D& centre,
                                                             double radius) const;

    // ---- bone and set ----------------------------------------------------------
    bool is_on_bone(const OrvixVisionLib::VString& name) const;
    bool is_on_bone(const SkeletonEdge* b) const { return bone == b; }
    // The position in the set's list; -1 without a set or when missing.
    int inq_index_in_set() const;
    const OrvixVisionLib::VPoint2DVec& inq_constrained_points() const { return constrained_points; }
    void set_constrained_points(const OrvixVisionLib::VPoint2DVec& p) { constrained_points = p; }
    void clear_constrained_points();

    // ---- stored forms ----------------------------------------------------------
    // Every reader refuses (reports, false, curve unchanged) a record whose
    // segment count is below 1, whose spline has neither no segments nor n,
    // or whose offsets do not number n + 1. The visibility and the frame
    // cache are not part of the XML form.
    OrvixVisionLib::VXmlNode write_to_xml(OrvixVisionLib::VXmlDoc& doc) const;
    // Absent properties keep their values; without "offsets_1D" the offsets
    // become 0 ... n.
    bool read_from_xml(const OrvixVisionLib::VXmlNode& node);
    // Big-endian: constrained points, unit distance (float), valid (byte),
    // spline, visibility, offsets, parameters.
    void write(ZWStream& stream) const;
    bool read(ZRStream& stream);
    // Constrained points, unit distance, valid, spline, visibility and
    // parameters; the offsets are not stored (after a read they stay, or
    // become 0 ... n when their count no longer fits).
    bool write(OrvixVisionLib::VFile& file) const;
    bool read(OrvixVisionLib::VFile& file);

private:
    // n >= 1 and n + 1 offsets (a curve made but not yet initialised has none).
    bool has_offset_map() const;
    // The frame corners Q0 ... Q3 from the bone's current ends.
    void frame_corners(OrvixVisionLib::VPoint2D corners[4]) const;
    // The two cached transforms, recomputed when stale (false without a bone).
    bool ensure_frame() const;
    bool ensure_inverse_frame() const;
    // Whether the cached bone ends are the bone's current end positions; when
    // they are not, they are replaced and the other transform is marked stale.
    bool cache_holds_bone_ends(bool& other_flag) const;
    // The curve coordinates through the given transforms.
    OrvixVisionLib::VPoint2D coordinates_through(const OrvixVisionLib::VTransform2DProj& frame,
                                                 const OrvixVisionLib::VTransform2DProj& inverse,
                                                 const OrvixVisionLib::VPoint2D& p) const;
    // What a reader takes in: checked (reported with the reader's name) and
    // installed only when consistent; the frame cache is then stale.
    struct StoredFields {
        OrvixVisionLib::VPoint2DVec constrained_points;
        double unit_distance_from_bone = 0.0;
        bool curve_valid = false;
        OrvixVisionLib::VCubicSplineCurve2D spline;
        OrvixVisionLib::VPartition visibility;
        OrvixVisionLib::VArray offsets_1D;
        BodyCurveParams params;
    };
    bool take_read(StoredFields&& f, const char* method);
    // 0, 1, ..., n as an (n + 1) x 1 column.
    static OrvixVisionLib::VArray even_offsets(int n);

    BodyCurveSet* set = nullptr;
    SkeletonEdge* bone = nullptr;
    OrvixVisionLib::VPoint2DVec constrained_points;
    OrvixVisionLib::VCubicSplineCurve2D spline;
    BodyCurveParams params;
    bool curve_valid = false;
    double unit_distance_from_bone = 0.0;
    OrvixVisionLib::VPartition visibility;
    OrvixVisionLib::VArray offsets_1D;

    // The frame cache: never stored.
    mutable OrvixVisionLib::VTransform2DProj inverse_frame;
    mutable bool inverse_frame_valid = false;
    mutable OrvixVisionLib::VTransform2DProj frame;
    mutable bool frame_valid = false;
    mutable OrvixVisionLib::VPoint2DVec cached_bone_ends;
};

// The two bend tests on a bone: the bone ends its chain and folds back within
// 50 degrees at its first joint (at the start), or the bone (not "spine") is
// followed by a bone that ends its chain and the limb folds back within 50
// degrees at the bone's second joint (at the end). False without a bone.
bool is_chain_bent_at_start(const SkeletonEdge* bone);
bool is_chain_bent_at_end(const SkeletonEdge* bone);

} // namespace BodySculpting
