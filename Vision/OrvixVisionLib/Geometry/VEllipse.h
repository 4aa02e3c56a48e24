#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

namespace OrvixVisionLib {

class VArray;
class VCircle;
class VContour;
class VFile;
class VLineSegment2D;
class VPoint2DVec;
class VRect;
class VTransform2DAff;

// A rotated ellipse: full axis lengths width (along the direction angle) and
// height, about a centre. Its bounding rectangle has the same centre, sizes
// and angle. In the normalised frame (the point's unit coordinates in the
// bounding rectangle less (0.5, 0.5)) the ellipse is the circle of radius 0.5
// about the origin.
//
// File form: the centre as a point record, then width, height and angle as
// 8-byte doubles.
class VEllipse
{
public:
    // All zero, centre (0, 0) valid.
    VEllipse();
    VEllipse(const VPoint2D& centre_in, double width_in, double height_in, double angle_in);
    explicit VEllipse(const VCircle& circle);
    // Semi-axis vectors u and v: width 2|u|, height 2|v|, angle of u.
    VEllipse(const VPoint2D& centre_in, const VPoint2D& u, const VPoint2D& v);
    // The inscribed ellipse.
    explicit VEllipse(const VRect& rect);
    // The points x with x' M x <= 1 about the centre ((0, 0) when not given):
    // width 2/sqrt(s1) along the first singular direction, height 2/sqrt(s2).
    explicit VEllipse(const VArray& quadratic_form);
    VEllipse(const VPoint2D& centre_in, const VArray& quadratic_form);

    double inq_area() const;
    VRect inq_bounding_rect() const;
    // Boundary included.
    bool inq_contains_point(const VPoint2D& p) const;
    VPoint2D inq_normalised_coords(const VPoint2D& p) const;
    VPoint2D inq_point_from_normalised(const VPoint2D& q) const;
    // The affine map that sends a point to its normalised coordinates: the
    // bounding rectangle onto [-0.5, 0.5]^2, the ellipse onto the circle of
    // radius 0.5. An ellipse without area has none: reported, identity.
    VTransform2DAff inq_transform() const;
    // n points from angle 0 in steps of 2 pi / n, valid.
    VPoint2DVec inq_polygon_points(unsigned n) const;
    VContour inq_polygon(unsigned n) const;
    std::vector<VLineSegment2D> inq_polygon_segments(unsigned n) const;
    // Areas from a constrained triangulation of both n-gons: the triangles
    // with every corner in both ellipses (in either, for the union), tested
    // on copies grown by 1e-7 relative so that the n-gons' corners count.
    double inq_intersection_area(const VEllipse& other, unsigned n) const;
    double inq_union_area(const VEllipse& other, unsigned n) const;
    // Intersection over union with 100-gons.
    double inq_overlap_ratio(const VEllipse& other) const;
    // Equal centre coordinates, width, height and angle.
    bool operator==(const VEllipse& other) const;
    VEllipse inq_scaled(double factor) const;
    void scale(double factor);
    bool write(VFile& file) const;
    // True only when all four parts were read.
    bool read(VFile& file);

    double width = 0.0;
    double height = 0.0;
    double angle = 0.0;
    VPoint2D centre;

private:
    void set_from_quadratic_form(const VArray& m);
};

} // namespace OrvixVisionLib
