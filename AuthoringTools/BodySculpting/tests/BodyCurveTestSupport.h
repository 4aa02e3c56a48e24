#pragma once

// Skeletons and curves shared by the body-curve tests.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QByteArray>

#include <cmath>
#include <numbers>

// A standard skeleton standing upright, seen from the front, arms and legs
// straight down: the right arm at x = 140 (shoulder 150, elbow 250, wrist
// 350), the left arm at x = 260, the spine from (200, 150) to (200, 350).
inline BodySculpting::Skeleton upright_skeleton()
{
    using OrvixVisionLib::VPoint2D;
    OrvixVisionLib::VPoint2DVec p;
    for (const VPoint2D& q : {VPoint2D(200, 50), VPoint2D(200, 100), VPoint2D(200, 150), VPoint2D(260, 150),
                              VPoint2D(260, 250), VPoint2D(260, 350), VPoint2D(140, 150), VPoint2D(140, 250),
                              VPoint2D(140, 350), VPoint2D(200, 350), VPoint2D(230, 350), VPoint2D(230, 500),
                              VPoint2D(230, 650), VPoint2D(170, 350), VPoint2D(170, 500), VPoint2D(170, 650)})
        p.append_point(q);
    return BodySculpting::Skeleton::build_from_points(p);
}

// Moves the right shoulder so that, seen from the elbow, the lower arm (which
// points straight down) lies `degrees` clockwise from the upper arm.
inline void bend_right_elbow(BodySculpting::Skeleton& s, double degrees)
{
    const double phi = (90.0 - degrees) * std::numbers::pi / 180.0;
    const OrvixVisionLib::VPoint2D elbow = s.inq_vertex_position("right_elbow");
    s.update_vertex_position("right_shoulder",
                             elbow + OrvixVisionLib::VPoint2D(std::cos(phi), std::sin(phi)) * 100.0);
}

inline BodySculpting::BodyCurveParams curve_params(const char* bone, bool left, int n, std::int32_t type)
{
    BodySculpting::BodyCurveParams p;
    p.bone_name = bone;
    p.left_of_bone = left;
    p.no_splines = n;
    p.type = type;
    return p;
}

// The curve's spline becomes the line through the knots at distance v.
inline void lay_curve_at(BodySculpting::BodyCurve& c, double v)
{
    OrvixVisionLib::VPoint2DVec knots;
    for (int k = 0; k <= c.inq_no_splines(); ++k)
        knots.append_point(c.inq_point_at(OrvixVisionLib::VPoint2D(k, v)));
    c.set_spline(OrvixVisionLib::VCubicSplineCurve2D(knots, false));
}

// The standard right-arm set on the skeleton: lower arm L, R, upper arm L, R,
// each laid at distance v, unit distance 20.
inline void add_right_arm(BodySculpting::BodyCurveSet& set, const BodySculpting::Skeleton& s, int n = 15,
                          double v = 1.0)
{
    using BodySculpting::BodyCurveParams;
    const struct {
        const char* bone;
        bool left;
        std::int32_t type;
    } rows[] = {{"right_lower_arm", true, BodyCurveParams::end_only_perp},
                {"right_lower_arm", false, BodyCurveParams::end_only_perp},
                {"right_upper_arm", true, BodyCurveParams::start_only_perp},
                {"right_upper_arm", false, BodyCurveParams::start_only_perp}};
    for (const auto& r : rows)
        set.inq_positioner()->add_curve(s.find_edge(r.bone), curve_params(r.bone, r.left, n, r.type));
    for (BodySculpting::BodyCurve* c : set.inq_curves()) {
        c->set_unit_distance(20.0);
        lay_curve_at(*c, v);
    }
}

// The stream form of a curve or curve set, and reading one back.
template <class T>
QByteArray stream_form(const T& value)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        value.write(out);
    }
    return buffer.to_qbytearray();
}

template <class T>
bool read_stream_form(T& value, const QByteArray& bytes)
{
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    return value.read(in);
}
