#pragma once

// Point comparisons and the enlarged face line shared by the body-warp tests.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

inline void expect_near(const OrvixVisionLib::VPoint2D& a, const OrvixVisionLib::VPoint2D& b, double tolerance,
                        const char* what)
{
    EXPECT_LE(a.inq_dist(b), tolerance) << what << ": (" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y
                                        << ")";
}

inline void expect_same_points(const OrvixVisionLib::VPoint2DVec& a, const OrvixVisionLib::VPoint2DVec& b,
                               double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        expect_near(a[i], b[i], tolerance, "point");
}

// The top and bottom side midpoints of the face box enlarged by 1.25, worked
// out from the box's centre, height and angle.
inline OrvixVisionLib::VPoint2DVec enlarged_face_line(const OrvixVisionLib::VRect& f)
{
    const double h = 1.25 * f.height / 2;
    const OrvixVisionLib::VPoint2D down(-std::sin(f.angle) * h, std::cos(f.angle) * h);
    return OrvixVisionLib::VPoint2DVec(f.centre - down, f.centre + down);
}

// How a warp's mesh lists a curve set after the face line.
enum class MeshPart { none, bezier, joints_and_bezier };

// The model's sets against the warped mesh points w (face line first): joints
// where listed, and the knots of the rebuilt curves (every third Bezier
// point; the rebuild finds each knot's place along its bone again with a
// minimiser, hence the looser tolerance).
inline void expect_sets_follow_warp(const BodySculpting::BodyModel& m, const OrvixVisionLib::VPoint2DVec& w,
                                    const std::vector<MeshPart>& parts, double joint_tolerance)
{
    int a = 2;
    for (int k = 0; k < m.inq_no_curves(); ++k) {
        SCOPED_TRACE(k);
        const MeshPart part = parts[static_cast<std::size_t>(k)];
        if (part == MeshPart::none)
            continue;
        const BodySculpting::BodyCurveSet* set = m.inq_curve(static_cast<unsigned>(k));
        if (part == MeshPart::joints_and_bezier) {
            const OrvixVisionLib::VPoint2DVec joints = set->inq_skeleton_points();
            for (int i = 0; i < joints.size(); ++i)
                expect_near(joints[i], w[a + i], joint_tolerance, "joint");
            a += joints.size();
        }
        const OrvixVisionLib::VPoint2DVec bezier = set->inq_bezier_points();
        for (int i = 0; i < bezier.size(); i += 3)
            expect_near(bezier[i], w[a + i], 0.01, "knot");
        a += bezier.size();
    }
    EXPECT_EQ(a, w.size());
}
