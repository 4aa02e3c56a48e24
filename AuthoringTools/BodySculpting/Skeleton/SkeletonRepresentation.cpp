/*
 * Converts the joint positions of a skeleton between image pixels and four vector layouts, so that
 * a pose can be modelled as plain numbers and turned back. An encoder maps the points into a
 * normalised frame, writes the values per joint and appends values of the image and the face. The
 * matching decoder clears its output, checks the length and applies the inverse maps in reverse
 * order, so both directions need the same width and height. A refused input gives an empty result,
 * which callers detect by its size. The built-in skeleton in the base class supplies joint names
 * and the parent-child tree, and is only read here.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonRepresentation.h"

#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

constexpr int joint_count = 16;

// Encoders that read joints by their standard positions need all 16.
bool has_standard_joints(const VPoint2DVec& points, const char* method)
{
    if (points.size() != joint_count) {
        report_diagnostic("%s -- expects the 16 joints of the standard skeleton\n", method);
        return false;
    }
    return true;
}

} // namespace

// ---- base ------------------------------------------------------------------------------

SkeletonRepresentationBase::SkeletonRepresentationBase(const char* name_in, int global_values, int values_per_joint)
    : name(name_in), no_global_values(global_values), no_values_per_joint(values_per_joint),
      skeleton(Skeleton::build_default(VRect::unit_square()))
{
}

SkeletonRepresentationBase::~SkeletonRepresentationBase() = default;

std::unique_ptr<SkeletonRepresentationBase> SkeletonRepresentationBase::create(const VString& name)
{
    const VString lower = name.inq_lower();
    if (lower == "x_y")
        return std::make_unique<SkeletonRepresentationXY>();
    if (lower == "rotated_x_y")
        return std::make_unique<SkeletonRepresentationRotatedXY>();
    if (lower == "orientation_distance")
        return std::make_unique<SkeletonRepresentationOrientationDistance>();
    if (lower == "parent_orientation_distance")
        return std::make_unique<SkeletonRepresentationParentOrientationDistance>();
    return nullptr;
}

void SkeletonRepresentationBase::inq_vector(VArray& vector, const Skeleton& s, const unsigned& width,
                                            const unsigned& height) const
{
    inq_vector(vector, s.inq_vertex_position_vector(), width, height);
}

// A refusal in either direction shows up as too few decoded points and gives false. With no points
// there is nothing to compare and the result is true. The negated comparison makes a NaN distance
// fail.
bool SkeletonRepresentationBase::check_round_trip(const VPoint2DVec& points, const unsigned& width,
                                                  const unsigned& height) const
{
    VArray vector;
    inq_vector(vector, points, width, height);
    VPoint2DVec decoded;
    inq_points(decoded, vector, width, height);
    if (decoded.size() < points.size())
        return false;
    for (int i = 0; i < points.size(); ++i)
        if (!((decoded[i] - points[i]).inq_norm() <= 0.001))
            return false;
    return true;
}

// Only a shortage is refused. Decoders treat a longer vector differently: the x_y layout derives
// more points from it, while the rotated layout looks for its face values at the end.
bool SkeletonRepresentationBase::check_length(const VArray& vector, const char* method) const
{
    if (vector.inq_no_elements() < inq_vector_length()) {
        report_diagnostic("%s -- the vector holds %d values, fewer than the %d of the layout\n", method,
                          vector.inq_no_elements(), inq_vector_length());
        return false;
    }
    return true;
}

// ---- x_y ----------------------------------------------------------------------------------

SkeletonRepresentationXY::SkeletonRepresentationXY() : SkeletonRepresentationBase("x_y", 1, 2) {}

void SkeletonRepresentationXY::inq_vector(VArray& vector, const VPoint2DVec& points, const unsigned& width,
                                          const unsigned& height) const
{
    const VTransform2DSim u = unit_frame_transform(width, height);
    const int n = points.size();
    // The layout follows the number of points: n points give 2n + 1 values, so 16 give 33.
    vector = VArray(2 * n + 1, 1);
    for (int i = 0; i < n; ++i) {
        const VPoint2D q = u.apply(points[i]);
        vector(2 * i) = q.x;
        vector(2 * i + 1) = q.y;
    }
    // The cast comes before the division: 640 by 480 gives 1.33, where whole-number division would
    // give 1.
    vector(2 * n) = static_cast<double>(width) / height;
}

void SkeletonRepresentationXY::inq_points(VPoint2DVec& points, const VArray& vector, const unsigned& width,
                                          const unsigned& height) const
{
    points.clear();
    if (!check_length(vector, "SkeletonRepresentationXY::inq_points"))
        return;
    const VTransform2DSim inverse = unit_frame_transform(width, height).inq_inverse();
    // Reverses the encoder's count: 33 values give (33 - 1) / 2 = 16 points. The stored ratio is
    // not read, as the frame comes from the width and height passed in.
    const int n = (vector.inq_no_elements() - no_global_values) / 2;
    for (int i = 0; i < n; ++i)
        points.append_point(inverse.apply(VPoint2D(vector(2 * i), vector(2 * i + 1))));
}

// ---- rotated_x_y ----------------------------------------------------------------------------

VTransform2DSim rotated_frame_transform(double width, double height, const VPoint2D& anchor, int face_length,
                                        double angle)
{
    // The right-hand map acts first and brings the anchor to the origin, so the turn is about the
    // anchor. The factor m cancels: 1/800 times 800/100 is 1/100 for a face of 100 pixels, and a
    // joint 50 pixels from the anchor ends 0.5 from the origin. A face_length of 0 would divide by
    // zero, so both callers here refuse faces under one pixel.
    const double m = std::max(width, height);
    const VTransform2DSim to_unit(0.0, 1.0 / m, -anchor.x / m, -anchor.y / m);
    const VTransform2DSim turn(-angle, m / face_length, 0.0, 0.0);
    return turn * to_unit;
}

SkeletonRepresentationRotatedXY::SkeletonRepresentationRotatedXY()
    : SkeletonRepresentationBase("rotated_x_y", 3, 2)
{
}

void SkeletonRepresentationRotatedXY::inq_vector(VArray& vector, const VPoint2DVec& points, const unsigned& width,
                                                 const unsigned& height) const
{
    const char* method = "SkeletonRepresentationRotatedXY::inq_vector";
    vector = VArray();
    if (!has_standard_joints(points, method))
        return;
    // The built-in skeleton turns names into indices of points, so anchor_name must name one of
    // its joints.
    const VPoint2D forehead = points[skeleton.find_vertex("forehead")->inq_index()];
    const VPoint2D anchor = points[skeleton.find_vertex(anchor_name)->inq_index()];
    const double f = forehead.inq_dist(anchor);
    const double b = forehead.inq_angle_to(anchor);
    // The frame divides by the whole-number face length.
    if (!(f >= 1.0) || !std::isfinite(f)) {
        report_diagnostic("%s -- the face is shorter than one pixel\n", method);
        return;
    }
    // Truncation is why the forehead lands near (-1, 0) and not exactly there: a face of 100.6
    // pixels is scaled by 1/100, which puts it at -1.006. The decoder has to truncate in the same
    // way.
    const VTransform2DSim t = rotated_frame_transform(width, height, anchor, static_cast<int>(f), b);
    vector = VArray(2 * joint_count + 5, 1);
    for (int i = 0; i < joint_count; ++i) {
        const VPoint2D q = t.apply(points[i]);
        vector(2 * i) = q.x;
        vector(2 * i + 1) = q.y;
    }
    const double w = width;
    const double h = height;
    // Positions are stored as fractions of the image, so x = 320 in a width of 640 becomes 0.5.
    // The order of these five values is fixed by the decoder, which counts back from the end.
    vector(2 * joint_count) = anchor.x / w;
    vector(2 * joint_count + 1) = anchor.y / h;
    vector(2 * joint_count + 2) = f / std::max(w, h);
    vector(2 * joint_count + 3) = w / h;
    vector(2 * joint_count + 4) = b;
}

void SkeletonRepresentationRotatedXY::inq_points(VPoint2DVec& points, const VArray& vector, const unsigned& width,
                                                 const unsigned& height) const
{
    const char* method = "SkeletonRepresentationRotatedXY::inq_points";
    points.clear();
    if (!check_length(vector, method))
        return;
    // In a vector of 37 values the face values sit at 32 to 36. The ratio at len - 2 is not needed
    // for decoding.
    const int len = vector.inq_no_elements();
    const double w = width;
    const double h = height;
    const VPoint2D anchor(w * vector(len - 5), h * vector(len - 4));
    const double f = std::max(w, h) * vector(len - 3);
    if (!(f >= 1.0) || !std::isfinite(f)) {
        report_diagnostic("%s -- the face is shorter than one pixel\n", method);
        return;
    }
    const VTransform2DSim inverse =
        rotated_frame_transform(w, h, anchor, static_cast<int>(f), vector(len - 1)).inq_inverse();
    for (int i = 0; i < joint_count; ++i)
        points.append_point(inverse.apply(VPoint2D(vector(2 * i), vector(2 * i + 1))));
}

// ---- orientation_distance -----------------------------------------------------------------------

SkeletonRepresentationOrientationDistance::SkeletonRepresentationOrientationDistance()
    : SkeletonRepresentationBase("orientation_distance", 2, 3)
{
}

void SkeletonRepresentationOrientationDistance::inq_vector(VArray& vector, const VPoint2DVec& points,
                                                           const unsigned& width, const unsigned& height) const
{
    const char* method = "SkeletonRepresentationOrientationDistance::inq_vector";
    // Emptied before the checks, so that a refusal does not leave the caller's earlier contents in
    // place.
    vector = VArray();
    if (!has_standard_joints(points, method))
        return;
    const VTransform2DSim u = unit_frame_transform(width, height);
    std::vector<VPoint2D> q;
    for (int i = 0; i < joint_count; ++i)
        q.push_back(u.apply(points[i]));
    const double theta = q[0].inq_angle_to(q[1]);
    const double a = q[1].inq_dist(q[0]);
    if (!(a > 0.0)) {
        report_diagnostic("%s -- forehead and chin coincide\n", method);
        return;
    }
    // In the unit frame, a forehead at (0.5, 0.2) and a chin at (0.5, 0.3) give a = 0.1 and s =
    // (0.5, 0.4).
    const VPoint2D s = q[1] + VPoint2D(std::cos(theta), std::sin(theta)) * a;
    const VTransform2DSim v(theta, 1.0 / a, s.x, s.y);
    vector = VArray(3 * joint_count + 5, 1);
    for (int i = 0; i < joint_count; ++i) {
        const VPoint2D r = v.apply(q[static_cast<std::size_t>(i)]);
        const double phi = s.inq_angle_to(r);
        // Cosine and sine avoid the jump of an angle at half a turn: 3.1 and -3.1 radians are
        // nearly the same direction but differ by 6.2, while their cosines agree and their sines
        // differ by 0.08.
        vector(3 * i) = std::cos(phi);
        vector(3 * i + 1) = std::sin(phi);
        vector(3 * i + 2) = s.inq_dist(r);
    }
    // The joints fill entries 0 to 47, and the two global values follow at 48 and 49. The last
    // three lie beyond the part that the positioners model and are carried through because the
    // decoder needs them to rebuild the transform.
    vector(3 * joint_count) = a;
    vector(3 * joint_count + 1) = static_cast<double>(width) / height;
    vector(3 * joint_count + 2) = s.x;
    vector(3 * joint_count + 3) = s.y;
    vector(3 * joint_count + 4) = theta;
}

void SkeletonRepresentationOrientationDistance::inq_points(VPoint2DVec& points, const VArray& vector,
                                                           const unsigned& width, const unsigned& height) const
{
    const char* method = "SkeletonRepresentationOrientationDistance::inq_points";
    points.clear();
    if (!check_length(vector, method))
        return;
    const double a = vector(3 * joint_count);
    if (!(a > 0.0)) {
        report_diagnostic("%s -- the face length is not positive\n", method);
        return;
    }
    const VPoint2D s(vector(3 * joint_count + 2), vector(3 * joint_count + 3));
    const double theta = vector(3 * joint_count + 4);
    const VTransform2DSim v_inverse = VTransform2DSim(theta, 1.0 / a, s.x, s.y).inq_inverse();
    const VTransform2DSim u_inverse = unit_frame_transform(width, height).inq_inverse();
    for (int i = 0; i < joint_count; ++i) {
        const VPoint2D r = s + VPoint2D(vector(3 * i), vector(3 * i + 1)) * vector(3 * i + 2);
        // The encoder applied the unit frame first and the face transform second, so the face
        // transform is undone first.
        points.append_point(u_inverse.apply(v_inverse.apply(r)));
    }
}

// ---- parent_orientation_distance ------------------------------------------------------------------

SkeletonRepresentationParentOrientationDistance::SkeletonRepresentationParentOrientationDistance()
    : SkeletonRepresentationBase("parent_orientation_distance", 2, 2)
{
}

void SkeletonRepresentationParentOrientationDistance::inq_vector(VArray& vector, const VPoint2DVec& points,
                                                                 const unsigned& width, const unsigned& height) const
{
    vector = VArray();
    if (!has_standard_joints(points, "SkeletonRepresentationParentOrientationDistance::inq_vector"))
        return;
    const VTransform2DSim u = unit_frame_transform(width, height);
    std::vector<VPoint2D> q;
    for (int i = 0; i < joint_count; ++i)
        q.push_back(u.apply(points[i]));
    // The walk takes a pair with a nonzero value as already visited, so it relies on the new
    // vector starting at zero.
    vector = VArray(2 * joint_count + 2, 1);
    vector(0) = q[0].x;
    vector(1) = q[0].y;
    // The reference angle is taken towards the chin's image position.
    const double x = q[0].inq_angle_to(points[1]);
    // Goes depth first from the forehead. The argument alpha is the absolute direction of the bone
    // leading to p, or the reference angle at the root. A std::function is used because the lambda
    // calls itself.
    std::function<void(int, double)> walk = [&](int p, double alpha) {
        for (const VGraphVertex* child : skeleton.inq_vertex(static_cast<unsigned>(p))->inq_children()) {
            const int c = child->inq_index();
            if (vector(2 * c) != 0.0 || vector(2 * c + 1) != 0.0)
                continue;
            const double beta = q[static_cast<std::size_t>(p)].inq_angle_to(q[static_cast<std::size_t>(c)]);
            // Stores the bend against the parent's bone: a bone at 60 degrees below one at 90
            // gives -30 degrees, held in radians. The difference is not wrapped, but the decoder
            // uses the restored angle through cosine and sine, where whole turns change nothing.
            vector(2 * c) = beta - alpha;
            vector(2 * c + 1) = q[static_cast<std::size_t>(p)].inq_dist(q[static_cast<std::size_t>(c)]);
            walk(c, beta);
        }
    };
    walk(0, x);
    vector(2 * joint_count) = static_cast<double>(width) / height;
    // The decoder starts its walk from this value, so the choice of reference cancels out of the
    // decoded positions.
    vector(2 * joint_count + 1) = x;
}

void SkeletonRepresentationParentOrientationDistance::inq_points(VPoint2DVec& points, const VArray& vector,
                                                                 const unsigned& width, const unsigned& height) const
{
    points.clear();
    if (!check_length(vector, "SkeletonRepresentationParentOrientationDistance::inq_points"))
        return;
    // Here the valid flag marks visited joints, so the walk relies on new points being invalid and
    // on assigned ones being valid.
    VPoint2DVec decoded(joint_count);
    decoded[0] = VPoint2D(vector(0), vector(1));
    std::function<void(int, double)> walk = [&](int p, double alpha) {
        for (const VGraphVertex* child : skeleton.inq_vertex(static_cast<unsigned>(p))->inq_children()) {
            const int c = child->inq_index();
            if (decoded[c].valid)
                continue;
            // Undoes the encoder's subtraction: -30 degrees below a bone at 90 gives 60, and a
            // length of 0.1 then puts the child at its parent plus (0.05, 0.087). The parent has
            // to be decoded first, which the recursion ensures.
            const double angle = vector(2 * c) + alpha;
            decoded[c] = decoded[p] + VPoint2D(std::cos(angle), std::sin(angle)) * vector(2 * c + 1);
            walk(c, angle);
        }
    };
    walk(0, vector(2 * joint_count + 1));
    const VTransform2DSim u_inverse = unit_frame_transform(width, height).inq_inverse();
    for (int i = 0; i < joint_count; ++i) {
        VPoint2D p = u_inverse.apply(decoded[i]);
        // Copies the flag across the transform, so that a joint the walk did not reach stays
        // invalid while the list still holds 16 points in joint order.
        p.valid = decoded[i].valid;
        points.append_point(p);
    }
}

} // namespace BodySculpting
