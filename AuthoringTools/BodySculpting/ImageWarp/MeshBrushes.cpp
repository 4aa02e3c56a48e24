#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

MeshBrushBase::MeshBrushBase(double radius_in, const VPoint2D& centre_in, const VRect& image_rect_in,
                             double strength_parameter, double maximum, double minimum, double sigma_factor_in)
    : radius(radius_in), sigma_factor(sigma_factor_in), centre(centre_in), image_rect(image_rect_in),
      maximum_strength(maximum), minimum_strength(minimum)
{
    set_strength(strength_parameter);
}

double MeshBrushBase::inq_weight(const VPoint2D&) const { return 0.0; }
void MeshBrushBase::set_strength(double s) { strength = minimum_strength + (maximum_strength - minimum_strength) * s * s; }
double MeshBrushBase::inq_step_length() const { return 0.0; }

VPoint2DVec MeshBrushWarpBase::apply_warp(const VPoint2DVec& points) const { return points; }

MeshBrushWarpMove::MeshBrushWarpMove(double radius, const VPoint2D& centre, const VPoint2D& anchor_in,
                                     const VRect& image_rect, double s)
    : MeshBrushWarpBase(radius, centre, image_rect, s, 0.005, 0.0001, 0.5), anchor(anchor_in)
{
}
VPoint2D MeshBrushWarpMove::displace_point(const VPoint2D& p, double) const { return p; }

MeshBrushWarpContract::MeshBrushWarpContract(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushWarpBase(radius, centre, image_rect, s, 0.0005, 0.00005, 1.0)
{
}
double MeshBrushWarpContract::inq_weight(const VPoint2D&) const { return 0.0; }
VPoint2D MeshBrushWarpContract::displace_point(const VPoint2D& p, double) const { return p; }

MeshBrushWarpDilate::MeshBrushWarpDilate(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushWarpBase(radius, centre, image_rect, s, 0.0005, 0.00001, 1.0)
{
}
double MeshBrushWarpDilate::inq_weight(const VPoint2D&) const { return 0.0; }
VPoint2D MeshBrushWarpDilate::displace_point(const VPoint2D& p, double) const { return p; }

MeshBrushRevert::MeshBrushRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushRevert(radius, centre, image_rect, s, 0.003, 0.0001)
{
}
MeshBrushRevert::MeshBrushRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s,
                                 double maximum, double minimum)
    : MeshBrushBase(radius, centre, image_rect, s, maximum, minimum, 0.5)
{
}
VPoint2DVec MeshBrushRevert::revert_points(const VPoint2DVec&, const VPoint2DVec& currents) const { return currents; }
void MeshBrushRevert::revert_warp_proportions(BodyContours&) const {}

MeshBrushRigidRevert::MeshBrushRigidRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushRigidRevert(radius, centre, image_rect, s, 0.3, 0.001)
{
}
MeshBrushRigidRevert::MeshBrushRigidRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s,
                                           double maximum, double minimum)
    : MeshBrushRevert(radius, centre, image_rect, s, maximum, minimum)
{
}
VPoint2DVec MeshBrushRigidRevert::revert_points(const VPoint2DVec&, const VPoint2DVec& currents) const
{
    return currents;
}

MeshBrushWarpMoveRigid::MeshBrushWarpMoveRigid(double radius, const VPoint2D& centre, const VPoint2D& anchor,
                                               const VRect& image_rect, double s)
    : MeshBrushRigidRevert(radius, centre, image_rect, s, 0.01, 0.0001)
{
    set_strength_value(0.3);
    (void)anchor;
}
MeshBrushWarpMoveRigid::~MeshBrushWarpMoveRigid() = default;

} // namespace BodySculpting
