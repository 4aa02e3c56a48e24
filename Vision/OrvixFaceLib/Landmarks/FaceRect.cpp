/*
 * Picks the role points out of a shape by layout, bins the head's yaw into one of five categories
 * and fits a similarity from that category's row of canonical targets to the image points. The
 * canonical face square sent through this fit is the box. Nothing is kept between calls, and
 * missing input comes back as an empty rectangle.
 */
#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"

#include "Vision/OrvixFaceLib/Landmarks/FaceYaw.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <array>
#include <cmath>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Canonical targets of one pose category in the 250 x 250 face frame: the
// first and second correspondence (anchor role and target) and X1, X2.
struct CanonicalTargets
{
    // 'A' and 'B' choose those points; any other letter falls to F in the anchor lambda.
    char first_role;
    double first_x, first_y;
    char second_role;
    double second_x, second_y;
    double x1_x, x1_y, x2_x, x2_y;
};

// Indexed by pose category, so the row order must follow the bins of inq_pose_category_from_yaw.
// Rows 0 and 1 anchor on B with F, rows 3 and 4 on A with F, and only the frontal row uses both
// eye corners.
constexpr std::array<CanonicalTargets, 5> canonical_targets = {{
    {'B', 151.0, 95.0, 'F', 112.6, 149.65, 112.6, 230.0, 112.6, 35.0},
    {'B', 159.5, 99.5, 'F', 115.0, 147.0, 115.0, 230.0, 115.0, 35.0},
    {'A', 88.0, 101.0, 'B', 162.0, 101.0, 125.0, 230.0, 125.0, 35.0},
    {'A', 90.5, 99.5, 'F', 135.0, 147.0, 135.0, 250.0, 135.0, 5.0},
    {'A', 99.0, 95.0, 'F', 137.4, 149.65, 137.4, 230.0, 137.4, 35.0},
}};

} // namespace

int inq_pose_category_from_yaw(double yaw)
{
    const double d = yaw * 57.29577951308232;
    // NaN fails each comparison and would otherwise fall through to 4, so it is caught first. A
    // yaw of 0.3 is about 17.2 degrees and gives 3.
    if (std::isnan(d) || d < -35.0)
        return 0;
    if (d < -14.0)
        return 1;
    if (d < 14.0)
        return 2;
    if (d <= 35.0)
        return 3;
    return 4;
}

int inq_pose_category(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c, const VPoint2D& d, const VPoint2D& e)
{
    // The yaw regression reads all five points, so with both eye corners present the other three
    // must be valid too.
    if (a.valid && b.valid) {
        if (!c.valid || !d.valid || !e.valid)
            return -1;
        return inq_pose_category_from_yaw(inq_yaw_from_five_points(a, b, c, d, e));
    }
    // From here at most one eye corner is valid, which decides the category without a yaw.
    if (a.valid)
        return 4;
    if (b.valid)
        return 0;
    return -1;
}

VRect inq_face_rect_from_points(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c, const VPoint2D& d,
                                const VPoint2D& e, const VPoint2D& f, const VPoint2D& x1, const VPoint2D& x2)
{
    if (!a.valid || !b.valid || !c.valid || !d.valid || !e.valid || !f.valid)
        return VRect();
    const int category = inq_pose_category(a, b, c, d, e);
    // The cast below would turn -1 into a huge index.
    if (category < 0)
        return VRect();
    const CanonicalTargets& targets = canonical_targets[static_cast<std::size_t>(category)];
    const auto anchor = [&](char role) -> const VPoint2D& { return role == 'A' ? a : role == 'B' ? b : f; };

    // The two lists are matched slot by slot, so whatever is added to one must be added to the
    // other in the same order.
    VPoint2DVec canonical(VPoint2D(targets.first_x, targets.first_y), VPoint2D(targets.second_x, targets.second_y));
    VPoint2DVec image(anchor(targets.first_role), anchor(targets.second_role));
    if (x1.valid && x2.valid) {
        canonical.push_back(VPoint2D(targets.x1_x, targets.x1_y));
        canonical.push_back(VPoint2D(targets.x2_x, targets.x2_y));
        image.push_back(x1);
        image.push_back(x2);
    }
    const VTransform2DSim similarity(canonical, image);
    // With frontal eye corners 148 pixels apart against 74 in the canonical frame, and no outline
    // points, the scale is 2 and the box side 300.
    return similarity * VRect(VPoint2D(125.0, 125.0), 150.0, 150.0, 0.0);
}

VRect inq_face_rect_from_shape(const VPoint2DVec& shape, bool layout77, bool use_extra)
{
    // Each minimum is the highest index read plus one: 65, 40 or 25. The outline points 6 and 14
    // of the 77-point layout lie below 65, so use_extra does not change its minimum.
    const int needed = layout77 ? 66 : (use_extra ? 41 : 26);
    if (shape.size() < needed) {
        report_diagnostic("inq_face_rect_from_shape -- the shape has %d points, at least %d are needed",
                          shape.size(), needed);
        return VRect();
    }
    const VPoint2D missing;
    if (layout77)
        return inq_face_rect_from_points(shape[34], shape[44], shape[52], shape[59], shape[65], shape[62],
                                         use_extra ? shape[6] : missing, use_extra ? shape[14] : missing);
    return inq_face_rect_from_points(shape[0], shape[6], shape[22], shape[23], shape[24], shape[25],
                                     use_extra ? shape[37] : missing, use_extra ? shape[40] : missing);
}

} // namespace OrvixFaceLib
