/*
 * Maps points and resamples images under p -> A p + t, where t is held here and A comes from the
 * concrete class through inq_linear_part. The overloads of apply that take an output rectangle
 * share one path: refuse a rotated rectangle, build the 2 x 3 matrix with the rectangle's top left
 * corner as origin, then pass it to VLayerWarp with the rounded-up size. A refused input is
 * reported and answered with an empty result, so callers have to test for that.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DLinearBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VLayerWarp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace OrvixVisionLib {

namespace {

const char* const aligned_message = "VTransform2DAff::apply -- bounding box must be aligned to axes";

} // namespace

VTransform2DLinearBase::~VTransform2DLinearBase() = default;

VImage VTransform2DLinearBase::apply(const VImage& image, const VRect& output) const
{
    if (output.angle != 0.0) {
        report_diagnostic("%s", aligned_message);
        return VImage();
    }
    double m[6];
    affine_matrix(output.inq_top_left(), m);
    return VLayerWarp::warp_affine(image, m, round_up(output.height), round_up(output.width));
}

VArray VTransform2DLinearBase::apply(const VArrayBase& image, const VRect& output) const
{
    if (!image.is_three_layer() && !image.is_2d()) {
        report_diagnostic("VTransform2DAff::apply -- size of the image is not appropriate");
        return VArray();
    }
    if (output.angle != 0.0) {
        report_diagnostic("%s", aligned_message);
        return VArray();
    }
    double m[6];
    affine_matrix(output.inq_top_left(), m);
    return VLayerWarp::warp_affine(image, m, round_up(output.height), round_up(output.width));
}

VArray VTransform2DLinearBase::apply(const cv::Mat& source, const VRect& output) const
{
    if (output.angle != 0.0) {
        report_diagnostic("%s", aligned_message);
        return VArray();
    }
    const int rows = round_up(output.height);
    const int cols = round_up(output.width);
    // An empty source or a rectangle without area returns quietly, before a matrix of that size is
    // requested.
    if (source.empty() || rows <= 0 || cols <= 0)
        return VArray();
    // The product is formed in 64 bits because two int sizes can overflow 32: 50000 x 50000 is
    // 2,500,000,000, above the int limit of 2,147,483,647. The check has to come before the output
    // matrix is created.
    if (!fits_allocation_budget(static_cast<std::int64_t>(rows) * cols, source.elemSize())) {
        report_diagnostic("VTransform2DAff::apply -- no memory for a %d x %d output\n", rows, cols);
        return VArray();
    }
    double m[6];
    affine_matrix(output.inq_top_left(), m);
    cv::Mat warped(rows, cols, source.type(), cv::Scalar::all(0));
    if (!VLayerWarp::warp_mat(source, warped, m, false, "VTransform2DAff::apply"))
        return VArray();
    return VArray(VImage(warped, false));
}

VPoint2D VTransform2DLinearBase::operator*(const VPoint2D& p) const
{
    return apply(p);
}

std::vector<VPoint2D> VTransform2DLinearBase::operator*(const std::vector<VPoint2D>& points) const
{
    return apply(points);
}

VContour VTransform2DLinearBase::operator*(const VContour& contour) const
{
    VContour result(contour);
    for (int i = 0; i < result.size(); ++i) {
        const VPoint2D& p = result.inq_point(static_cast<unsigned>(i));
        if (p.valid)
            result.set_point(static_cast<unsigned>(i), apply(p));
    }
    return result;
}

VArray VTransform2DLinearBase::inq_translation() const
{
    const double t[2] = {x_offset, y_offset};
    return VArray(t, 2);
}

void VTransform2DLinearBase::set_offset(const VPoint2D& t)
{
    x_offset = t.x;
    y_offset = t.y;
}

// The shift is applied after A, so it moves the mapped result by t whatever the linear part is.
void VTransform2DLinearBase::add_offset(const VPoint2D& t)
{
    x_offset += t.x;
    y_offset += t.y;
}

VArray VTransform2DLinearBase::inq_affine_matrix(const VPoint2D& origin) const
{
    double m[6];
    affine_matrix(origin, m);
    return VArray(2, 3, m);
}

// The points are read as two rows stored one after the other, x first, so element i of row r is at
// r * n + i. The means are taken from the untouched input while the copy is changed. A row 1, 2, 6
// has mean 3 and becomes -2, -1, 3.
VArray VTransform2DLinearBase::centred_rows(const VArray& points)
{
    const int n = points.inq_no_cols();
    VArray centred(points);
    for (int r = 0; r < 2; ++r) {
        double mean = 0.0;
        for (int i = 0; i < n; ++i)
            mean += points.inq_data_ptr()[r * n + i];
        mean /= n;
        for (int i = 0; i < n; ++i)
            centred.inq_data_ptr()[r * n + i] -= mean;
    }
    return centred;
}

// Subtracting the origin turns mapped coordinates into positions within the output rectangle. With
// A the identity, t = (5, 7) and origin (10, 20), the last column is (-5, -13), so the point (10,
// 20) lands at (5, 7). The linear part is read row by row.
void VTransform2DLinearBase::affine_matrix(const VPoint2D& origin, double m[6]) const
{
    const VArray a = inq_linear_part();
    m[0] = a.inq_data_ptr()[0];
    m[1] = a.inq_data_ptr()[1];
    m[2] = x_offset - origin.x;
    m[3] = a.inq_data_ptr()[2];
    m[4] = a.inq_data_ptr()[3];
    m[5] = y_offset - origin.y;
}

} // namespace OrvixVisionLib
