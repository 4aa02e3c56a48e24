#pragma once

#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"

namespace cv {
class Mat;
}

namespace OrvixVisionLib {

// The linear transforms p -> A p + t (Euclidean, similarity, affine): the
// translation t lives here, A in the concrete classes. Images and arrays are
// resampled exactly through OpenCV's affine warp (bilinear, border 0) into an
// axis-aligned output rectangle of round_up(width) columns and
// round_up(height) rows, layer by layer in the input's element type.
class VTransform2DLinearBase : public VTransform2DBase
{
public:
    using VTransform2DBase::apply;
    using VTransform2DBase::operator*;

    ~VTransform2DLinearBase() override;

    // A rotated output rectangle is reported and gives the empty image; an
    // empty input gives the empty image.
    VImage apply(const VImage& image, const VRect& output) const override;
    // Input of three layers or at most two dims (else reported, empty); a
    // rotated output rectangle is reported and gives the empty array; an
    // empty input gives the empty array.
    VArray apply(const VArrayBase& image, const VRect& output) const override;

    // A copy of this Euclidean, similarity or affine transform; empty for
    // any other type.
    std::unique_ptr<VTransform2DLinearBase> clone() const;

    // A (2 x 2).
    virtual VArray inq_linear_part() const = 0;
    // t (2 x 1).
    virtual VArray inq_translation() const;
    // 2 x 3 [A | t - origin]: the map followed by the shift that puts the
    // origin at (0, 0).
    virtual VArray inq_affine_matrix(const VPoint2D& origin) const;

    // t as a valid point.
    VPoint2D inq_offset() const { return VPoint2D(x_offset, y_offset); }
    void set_offset(const VPoint2D& t);
    void add_offset(const VPoint2D& t);
    // An OpenCV image resampled into the output rectangle; the result goes
    // through a byte image (colour format from the channel count).
    VArray apply(const cv::Mat& source, const VRect& output) const;

    // The point mappings.
    VPoint2D operator*(const VPoint2D& p) const;
    std::vector<VPoint2D> operator*(const std::vector<VPoint2D>& points) const;
    // Valid points mapped, invalid ones kept, the closed flag kept.
    VContour operator*(const VContour& contour) const;

    double x_offset = 0.0;
    double y_offset = 0.0;

protected:
    VTransform2DLinearBase() = default;
    VTransform2DLinearBase(double x_offset_in, double y_offset_in) : x_offset(x_offset_in), y_offset(y_offset_in) {}
    VTransform2DLinearBase(const VTransform2DLinearBase&) = default;
    VTransform2DLinearBase& operator=(const VTransform2DLinearBase&) = default;

    // The six numbers of inq_affine_matrix, row by row.
    void affine_matrix(const VPoint2D& origin, double m[6]) const;
    // The 2 x N point array with each row's mean taken off.
    static VArray centred_rows(const VArray& points);
};

} // namespace OrvixVisionLib
