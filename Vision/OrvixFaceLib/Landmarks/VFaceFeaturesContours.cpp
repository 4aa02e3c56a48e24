// The feature contours, jaw curve and measures of VFaceFeatures.
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cmath>
#include <initializer_list>
#include <vector>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// The highest index in the 49-point lists below is 48, in inner_mouth, so a list must hold 49
// points before any of them is read.
constexpr int layout_points = 49;
// The internal ranges reach index 76, hence 77 points.
constexpr int internal_points = 77;

// Both ends are included: span(30, 37) gives eight indices. A last below first gives an empty
// list.
std::vector<int> span(int first, int last)
{
    std::vector<int> v;
    for (int k = first; k <= last; ++k)
        v.push_back(k);
    return v;
}

// The first list is taken by value and grown, and b follows it in order, so joined(span(59, 65),
// span(72, 76)) gives twelve indices with 72 right after 65.
std::vector<int> joined(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whether the list holds the points a contour reads; reported when not.
bool long_enough(const VPoint2DVec& points, int needed, const char* operation)
{
    // A longer list passes, and its extra points are simply not read by the fixed index lists.
    if (points.size() >= needed)
        return true;
    report_diagnostic("VFaceFeatures::%s -- %d points given, at least %d needed\n", operation, points.size(), needed);
    return false;
}

// Too short a list gives an empty contour that still carries the closed flag, so callers get a
// usable object either way. With visible_only the points not valid are dropped and the contour may
// be shorter than the index list; without it position k of the contour is the point numbered
// indices[k].
VContour contour_of(const VPoint2DVec& points, const std::vector<int>& indices, bool closed, int needed,
                    const char* operation, bool visible_only = false)
{
    VContour contour(closed);
    if (!long_enough(points, needed, operation))
        return contour;
    // Appended one by one: the contour keeps each point's flag.
    for (int k : indices)
        if (!visible_only || points[k].valid)
            contour.append_point(points[k]);
    return contour;
}

// In this and the lists below, the order is the order in which the contour joins the points, not a
// numeric one. Sorting a list would change the drawn shape.
const std::vector<int> left_eye = {1, 3, 2, 0, 4, 5};
const std::vector<int> right_eye = {7, 8, 9, 6, 11, 10};
const std::vector<int> left_eyebrow = {12, 14, 13, 15};
const std::vector<int> right_eyebrow = {16, 18, 17, 19};
const std::vector<int> outer_lip = {23, 29, 30, 25, 31, 32, 24, 36, 35, 28, 34, 33};
// The positions matter as well as the order: inq_mouth_openness takes positions 0 and 4 (points 23
// and 24) as the corners, 1 to 3 as one lip and 5 to 7 as the other.
const std::vector<int> inner_mouth = {23, 45, 26, 46, 24, 48, 27, 47};
const std::vector<int> nose = {20, 22, 21};
const std::vector<int> face_outline = {40, 41, 38, 43, 37, 44, 39, 42};
// The face outline without point 40, which leaves an open run. Its seven knots make six spans,
// with point 37 at position 3 as the middle; respace_jaw_points relies on these positions.
const std::vector<int> jaw_knots = {41, 38, 43, 37, 44, 39, 42};

// Both ends count, so 30 to 37 sums eight points and divides by 8. The valid flags are not
// consulted, and the caller must have checked the length.
VPoint2D mean_of(const VPoint2DVec& points, int first, int last)
{
    double x = 0.0, y = 0.0;
    for (int k = first; k <= last; ++k) {
        x += points[k].x;
        y += points[k].y;
    }
    const double n = last - first + 1;
    return VPoint2D(x / n, y / n);
}

} // namespace

VContour VFaceFeatures::inq_left_eye_contour(const VPoint2DVec& p)
{
    return contour_of(p, left_eye, true, layout_points, "inq_left_eye_contour");
}
VContour VFaceFeatures::inq_right_eye_contour(const VPoint2DVec& p)
{
    return contour_of(p, right_eye, true, layout_points, "inq_right_eye_contour");
}
VContour VFaceFeatures::inq_left_eyebrow_contour(const VPoint2DVec& p)
{
    return contour_of(p, left_eyebrow, true, layout_points, "inq_left_eyebrow_contour");
}
VContour VFaceFeatures::inq_right_eyebrow_contour(const VPoint2DVec& p)
{
    return contour_of(p, right_eyebrow, true, layout_points, "inq_right_eyebrow_contour");
}
VContour VFaceFeatures::inq_outer_lip_contour(const VPoint2DVec& p)
{
    return contour_of(p, outer_lip, true, layout_points, "inq_outer_lip_contour");
}
VContour VFaceFeatures::inq_inner_mouth_contour(const VPoint2DVec& p)
{
    return contour_of(p, inner_mouth, true, layout_points, "inq_inner_mouth_contour");
}
// The only open contour of the 49-point set: its ends, points 20 and 21, are not joined.
VContour VFaceFeatures::inq_nose_contour(const VPoint2DVec& p)
{
    return contour_of(p, nose, false, layout_points, "inq_nose_contour");
}
VContour VFaceFeatures::inq_face_outline_contour(const VPoint2DVec& p)
{
    return contour_of(p, face_outline, true, layout_points, "inq_face_outline_contour");
}

VContour VFaceFeatures::inq_internal_left_eye_contour(const VPoint2DVec& p)
{
    return contour_of(p, span(30, 37), true, internal_points, "inq_internal_left_eye_contour");
}
VContour VFaceFeatures::inq_internal_right_eye_contour(const VPoint2DVec& p)
{
    return contour_of(p, span(40, 47), true, internal_points, "inq_internal_right_eye_contour");
}
VContour VFaceFeatures::inq_internal_left_eyebrow_contour(const VPoint2DVec& p)
{
    return contour_of(p, span(16, 21), true, internal_points, "inq_internal_left_eyebrow_contour");
}
VContour VFaceFeatures::inq_internal_right_eyebrow_contour(const VPoint2DVec& p)
{
    return contour_of(p, span(22, 27), true, internal_points, "inq_internal_right_eyebrow_contour");
}
VContour VFaceFeatures::inq_internal_outer_lip_contour(const VPoint2DVec& p)
{
    return contour_of(p, joined(span(59, 65), span(72, 76)), true, internal_points, "inq_internal_outer_lip_contour");
}
VContour VFaceFeatures::inq_internal_nose_contour(const VPoint2DVec& p)
{
    // The first three indices run downwards, so that the path goes 50, 49, 48 and on to 54 without
    // doubling back.
    return contour_of(p, joined({50, 49, 48}, span(54, 58)), true, internal_points, "inq_internal_nose_contour");
}
VContour VFaceFeatures::inq_internal_face_outline_contour(const VPoint2DVec& p)
{
    // Points 0 and 12 are left out; the path steps from 11 straight to 13 and closes from 15 back
    // to 1.
    return contour_of(p, joined(span(1, 11), span(13, 15)), true, internal_points,
                      "inq_internal_face_outline_contour");
}
VContour VFaceFeatures::inq_internal_jaw_contour(const VPoint2DVec& p)
{
    return contour_of(p, span(1, 11), true, internal_points, "inq_internal_jaw_contour");
}
// The eye of points 30 to 37 comes first, then that of 40 to 47. The length is checked for each
// eye, so a short list is reported twice and gives two empty contours.
VContourVec VFaceFeatures::inq_internal_visible_eye_contours(const VPoint2DVec& p)
{
    return VContourVec(contour_of(p, span(30, 37), true, internal_points, "inq_internal_visible_eye_contours", true),
                       contour_of(p, span(40, 47), true, internal_points, "inq_internal_visible_eye_contours", true));
}
// Where a lip point is not visible, its neighbours on either side become adjacent in the contour.
VContour VFaceFeatures::inq_internal_visible_outer_lip_contour(const VPoint2DVec& p)
{
    return contour_of(p, joined(span(59, 65), span(72, 76)), true, internal_points,
                      "inq_internal_visible_outer_lip_contour", true);
}

// The curve runs through the seven jaw knots in list order. A short list gives a default curve, so
// callers that need knots check the length first.
VCubicSplineCurve2D VFaceFeatures::inq_jaw_curve(const VPoint2DVec& p)
{
    if (!long_enough(p, layout_points, "inq_jaw_curve"))
        return VCubicSplineCurve2D();
    VPoint2DVec knots;
    for (int k : jaw_knots)
        knots.push_back(p[k]);
    return VCubicSplineCurve2D(knots, false);
}

// The order of the eight contours is fixed, since they carry no names. The length is checked here
// once, so a short list gives no contours and one report instead of a run of empty ones.
VContourVec VFaceFeatures::inq_feature_contours(const VPoint2DVec& p)
{
    VContourVec contours;
    if (!long_enough(p, layout_points, "inq_feature_contours"))
        return contours;
    // The jaw takes the place of the closed face outline: its contour is built from the curve's
    // knots and leaves out point 40.
    contours.append_contour(VContour(inq_jaw_curve(p).inq_knot_points(), false));
    contours.append_contour(inq_left_eye_contour(p));
    contours.append_contour(inq_right_eye_contour(p));
    contours.append_contour(inq_outer_lip_contour(p));
    contours.append_contour(inq_inner_mouth_contour(p));
    contours.append_contour(inq_nose_contour(p));
    contours.append_contour(inq_left_eyebrow_contour(p));
    contours.append_contour(inq_right_eyebrow_contour(p));
    return contours;
}

// The order differs from inq_feature_contours: the outline leads, and the right eye and eyebrow
// come before the left ones.
VContourVec VFaceFeatures::inq_internal_feature_contours(const VPoint2DVec& p)
{
    VContourVec contours;
    if (!long_enough(p, internal_points, "inq_internal_feature_contours"))
        return contours;
    // A longer list (a hair-prior template's) is read by its first 77 points.
    VPoint2DVec first;
    for (int k = 0; k < internal_points; ++k)
        first.push_back(p[k]);
    contours.append_contour(inq_internal_face_outline_contour(p));
    contours.append_contour(inq_internal_right_eye_contour(p));
    contours.append_contour(inq_internal_left_eye_contour(p));
    contours.append_contour(inq_internal_outer_lip_contour(p));
    // The inner mouth is defined only in the 49-point layout, so the points are converted first.
    contours.append_contour(inq_inner_mouth_contour(inq_points_from_internal(first)));
    contours.append_contour(inq_internal_nose_contour(p));
    contours.append_contour(inq_internal_right_eyebrow_contour(p));
    contours.append_contour(inq_internal_left_eyebrow_contour(p));
    return contours;
}

VPoint2D VFaceFeatures::inq_internal_left_eye_centre(const VPoint2DVec& p)
{
    if (!long_enough(p, internal_points, "inq_internal_left_eye_centre"))
        return VPoint2D();
    return mean_of(p, 30, 37);
}

VPoint2D VFaceFeatures::inq_internal_right_eye_centre(const VPoint2DVec& p)
{
    if (!long_enough(p, internal_points, "inq_internal_right_eye_centre"))
        return VPoint2D();
    return mean_of(p, 40, 47);
}

// The distance runs between the means of the two eight-point eye outlines. A short list gives 0.0,
// as do coinciding centres.
double VFaceFeatures::inq_internal_eye_distance(const VPoint2DVec& p)
{
    if (!long_enough(p, internal_points, "inq_internal_eye_distance"))
        return 0.0;
    return mean_of(p, 30, 37).inq_dist(mean_of(p, 40, 47));
}

// The mean distance of the three middle points of one lip from the line of the other, divided by
// the mouth's width, so the size of the face cancels out. Distances of 2, 3 and 4 with corners 10
// apart give 9 / 3 / 10 = 0.3.
double VFaceFeatures::inq_mouth_openness(const VPoint2DVec& points)
{
    // Only a list of exactly 77 points is converted; any other length is read as the 49-point
    // layout.
    const VPoint2DVec p = points.size() == internal_points ? inq_points_from_internal(points) : points;
    if (!long_enough(p, layout_points, "inq_mouth_openness"))
        return 0.0;
    const VContour c = inq_inner_mouth_contour(p);
    const VPoint2DVec& m = c.inq_points();
    // The other lip from corner to corner, joining points 24, 48, 27, 47 and 23. Both corners are
    // needed, or the distances near the ends would be measured to too short a line.
    const VContour lower(VPoint2DVec(m[4], m[5], m[6], m[7], m[0]), false);
    const double corners = m[4].inq_dist(m[0]);
    // Coinciding corners measure no mouth.
    if (!(corners > 0.0) || !std::isfinite(corners))
        return 0.0;
    double sum = 0.0;
    // Absolute values keep distances of opposite sign from cancelling in the sum.
    for (int k = 1; k <= 3; ++k)
        sum += std::abs(lower.inq_dist_to_point(m[k], false));
    const double openness = sum / 3.0 / corners;
    // The corners were checked, but the points between them may still hold values that are not
    // finite.
    return std::isfinite(openness) ? openness : 0.0;
}

void VFaceFeatures::respace_jaw_points(VPoint2DVec& points)
{
    if (!long_enough(points, layout_points, "respace_jaw_points"))
        return;
    // Curve and distances are both taken before any point moves, so every target is measured on
    // the old jaw.
    const VCubicSplineCurve2D curve = inq_jaw_curve(points);
    double d[6];
    // Straight distances between neighbouring knots, not lengths along the curve. Spans 0 to 2
    // lead from point 41 to 37, spans 3 to 5 from 37 to 42.
    for (int j = 0; j < 6; ++j)
        d[j] = points[jaw_knots[j]].inq_dist(points[jaw_knots[j + 1]]);
    const double halves[2] = {d[0] + d[1] + d[2], d[3] + d[4] + d[5]};
    struct Target
    {
        int half;
        double fraction;
        int point;
    };
    // Fractions count in knot order, so the second half starts at point 37. That makes 0.3 there
    // the mirror of 0.7 in the first half.
    const Target targets[] = {{0, 0.5, 38}, {0, 0.7, 43}, {1, 0.3, 44}, {1, 0.5, 39}};
    VPoint2DVec placed = points;
    for (const Target& t : targets) {
        const double half = halves[t.half];
        // A half of no length has nothing to respace along.
        if (!(half > 0.0) || !std::isfinite(half))
            continue;
        double e = 0.0;
        for (int j = 3 * t.half; j < 3 * t.half + 3; ++j) {
            const double next = e + d[j] / half;
            // The half's last span is taken whatever the sum, so rounding cannot leave a target
            // without a place.
            if (next >= t.fraction || j == 3 * t.half + 2) {
                // A span of no length gives 0 here instead of a division by zero.
                const double within = next > e ? (t.fraction - e) / (next - e) : 0.0;
                // The curve position is the knot number plus the fraction of the way to the next
                // knot.
                placed[t.point] = curve.inq_position(j + within);
                break;
            }
            e = next;
        }
    }
    points = placed;
}

} // namespace OrvixFaceLib
