#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <memory>

namespace BodySculpting {

class BodyContours;

// One step of a free-hand warp tool: a circular area of influence around the
// cursor with a weight profile, a strength and one way of moving points. The
// tools mode makes one brush per stroke step and the image warper applies it
// to the body models and to the mesh.
//
// Strengths are fractions of the image diagonal D: the strength parameter s
// in [0, 1] gives minimum + (maximum - minimum) s^2, and a step moves a point
// by at most weight x strength x D pixels. Points at the radius or farther
// never move, and neither do points marked invalid (a joint that was not
// found keeps its place and flag).
//
// Type codes: 0 move, 1 contract, 2 dilate, 3 revert, 4 rigid revert,
// 5 rigid move.
class MeshBrushBase
{
public:
    MeshBrushBase(double radius, const OrvixVisionLib::VPoint2D& centre, const OrvixVisionLib::VRect& image_rect,
                  double strength_parameter, double maximum_strength, double minimum_strength, double sigma_factor);
    virtual ~MeshBrushBase() = default;

    virtual bool has_warp_step() const = 0;
    virtual int inq_type() const = 0;
    // Gaussian exp(-d^2 / (2 sigma^2)) with sigma = sigma factor x radius.
    virtual double inq_weight(const OrvixVisionLib::VPoint2D& p) const;

    void set_strength(double strength_parameter);
    double inq_strength() const { return strength; }
    double inq_sigma_factor() const { return sigma_factor; }
    void set_sigma_factor(double factor) { sigma_factor = factor; }
    // strength x D.
    double inq_step_length() const;
    double inq_radius() const { return radius; }
    const OrvixVisionLib::VPoint2D& inq_centre() const { return centre; }
    const OrvixVisionLib::VRect& inq_image_rect() const { return image_rect; }

protected:
    // The rigid move overrides its strength after construction.
    void set_strength_value(double value) { strength = value; }

private:
    double radius;
    double sigma_factor;
    double strength = 0.0;
    OrvixVisionLib::VPoint2D centre;
    OrvixVisionLib::VRect image_rect;
    double maximum_strength;
    double minimum_strength;
};

// Brushes that push points: apply_warp moves every point inside the radius
// by displace_point with the step weight x strength x D.
class MeshBrushWarpBase : public MeshBrushBase
{
public:
    using MeshBrushBase::MeshBrushBase;

    bool has_warp_step() const override { return true; }
    virtual OrvixVisionLib::VPoint2D displace_point(const OrvixVisionLib::VPoint2D& p, double step) const = 0;
    OrvixVisionLib::VPoint2DVec apply_warp(const OrvixVisionLib::VPoint2DVec& points) const;
};

// Pushes points along the drag from the anchor towards the centre.
class MeshBrushWarpMove final : public MeshBrushWarpBase
{
public:
    MeshBrushWarpMove(double radius, const OrvixVisionLib::VPoint2D& centre, const OrvixVisionLib::VPoint2D& anchor,
                      const OrvixVisionLib::VRect& image_rect, double strength_parameter);
    int inq_type() const override { return 0; }
    OrvixVisionLib::VPoint2D displace_point(const OrvixVisionLib::VPoint2D& p, double step) const override;
    const OrvixVisionLib::VPoint2D& inq_anchor() const { return anchor; }

private:
    OrvixVisionLib::VPoint2D anchor;
};

// Draws points towards the centre, never past it.
class MeshBrushWarpContract final : public MeshBrushWarpBase
{
public:
    MeshBrushWarpContract(double radius, const OrvixVisionLib::VPoint2D& centre,
                          const OrvixVisionLib::VRect& image_rect, double strength_parameter);
    int inq_type() const override { return 1; }
    // Difference of Gaussians: 0 at the centre.
    double inq_weight(const OrvixVisionLib::VPoint2D& p) const override;
    OrvixVisionLib::VPoint2D displace_point(const OrvixVisionLib::VPoint2D& p, double step) const override;
};

// Pushes points away from the centre.
class MeshBrushWarpDilate final : public MeshBrushWarpBase
{
public:
    MeshBrushWarpDilate(double radius, const OrvixVisionLib::VPoint2D& centre, const OrvixVisionLib::VRect& image_rect,
                        double strength_parameter);
    int inq_type() const override { return 2; }
    double inq_weight(const OrvixVisionLib::VPoint2D& p) const override;
    OrvixVisionLib::VPoint2D displace_point(const OrvixVisionLib::VPoint2D& p, double step) const override;
};

// Brings points back towards their unedited positions.
class MeshBrushRevert : public MeshBrushBase
{
public:
    MeshBrushRevert(double radius, const OrvixVisionLib::VPoint2D& centre, const OrvixVisionLib::VRect& image_rect,
                    double strength_parameter);

    bool has_warp_step() const override { return false; }
    int inq_type() const override { return 3; }
    // The current points with those inside the radius moved towards the
    // originals (same length and order as both lists). Lists of different
    // lengths are reported and the currents come back unchanged.
    virtual OrvixVisionLib::VPoint2DVec revert_points(const OrvixVisionLib::VPoint2DVec& originals,
                                                      const OrvixVisionLib::VPoint2DVec& currents) const;
    // Lowers the bulge corrections of the record near the centre by up to
    // the proportion step, less farther along each contour, within [0, 1].
    void revert_warp_proportions(BodyContours& record) const;
    double inq_proportion_step() const { return proportion_step; }

protected:
    MeshBrushRevert(double radius, const OrvixVisionLib::VPoint2D& centre, const OrvixVisionLib::VRect& image_rect,
                    double strength_parameter, double maximum_strength, double minimum_strength);

private:
    double proportion_step = 0.05;
};

// Takes out the non-rigid part of the local deformation, keeping its rigid
// motion.
class MeshBrushRigidRevert : public MeshBrushRevert
{
public:
    MeshBrushRigidRevert(double radius, const OrvixVisionLib::VPoint2D& centre,
                         const OrvixVisionLib::VRect& image_rect, double strength_parameter);
    int inq_type() const override { return 4; }
    OrvixVisionLib::VPoint2DVec revert_points(const OrvixVisionLib::VPoint2DVec& originals,
                                              const OrvixVisionLib::VPoint2DVec& currents) const override;

protected:
    MeshBrushRigidRevert(double radius, const OrvixVisionLib::VPoint2D& centre,
                         const OrvixVisionLib::VRect& image_rect, double strength_parameter, double maximum_strength,
                         double minimum_strength);
};

// A drag that keeps the dragged area rigid: the move of its move brush (none
// when the drag is within a pixel) followed by its own rigid revert step at
// strength 0.3.
class MeshBrushWarpMoveRigid final : public MeshBrushRigidRevert
{
public:
    MeshBrushWarpMoveRigid(double radius, const OrvixVisionLib::VPoint2D& centre,
                           const OrvixVisionLib::VPoint2D& anchor, const OrvixVisionLib::VRect& image_rect,
                           double strength_parameter);
    ~MeshBrushWarpMoveRigid() override;

    bool has_warp_step() const override { return true; }
    int inq_type() const override { return 5; }
    // Null when the drag is within a pixel.
    const MeshBrushWarpMove* inq_move_brush() const { return move_brush.get(); }

private:
    std::unique_ptr<MeshBrushWarpMove> move_brush;
};

} // namespace BodySculpting
