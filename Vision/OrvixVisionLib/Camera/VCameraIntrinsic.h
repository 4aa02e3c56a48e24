#pragma once

namespace OrvixVisionLib {

class VArray;
class VPoint2D;
class VPoint2DVec;
class VPoint3D;
class VSize2D;

// The five intrinsic parameters of a pinhole camera, mapping between
// normalised image coordinates and pixels through
// K = [focal_x skew centre_x; 0 focal_y centre_y; 0 0 1].
// A new camera holds 640, 640, 320, 240, 0 (a 640 x 480 picture).
class VCameraIntrinsic
{
public:
    VCameraIntrinsic() = default;
    VCameraIntrinsic(double focal_x_in, double focal_y_in, double centre_x_in, double centre_y_in, double skew_in)
        : focal_x(focal_x_in), focal_y(focal_y_in), centre_x(centre_x_in), centre_y(centre_y_in), skew(skew_in)
    {
    }
    // From a picture size: both focal lengths max(width, height), the
    // principal point at the picture's centre, no skew.
    VCameraIntrinsic(unsigned width, unsigned height);
    explicit VCameraIntrinsic(const VSize2D& size);

    // (x focal_x + y skew + centre_x, y focal_y + centre_y), valid.
    VPoint2D to_pixels(const VPoint2D& p) const;
    VPoint2DVec to_pixels(const VPoint2DVec& points) const;
    // A 2 x N array of points, column by column; other shapes are reported
    // (by the conversion) and give the empty array.
    VArray to_pixels(const VArray& points) const;
    // K p of a homogeneous point (x, y, z).
    VPoint3D to_pixels(const VPoint3D& p) const;

    // The inverse mappings: y = (v - centre_y) / focal_y,
    // x = (u - centre_x - y skew) / focal_x; a zero focal length gives
    // values that are not finite.
    VPoint2D to_normalised(const VPoint2D& p) const;
    VPoint2DVec to_normalised(const VPoint2DVec& points) const;
    VArray to_normalised(const VArray& points) const;
    // K^-1 p of a homogeneous point (u, v, z).
    VPoint3D to_normalised(const VPoint3D& p) const;

    double focal_x = 640.0;
    double focal_y = 640.0;
    double centre_x = 320.0;
    double centre_y = 240.0;
    double skew = 0.0;
};

} // namespace OrvixVisionLib
