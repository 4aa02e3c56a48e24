// Exact resampling of arrays and images through the linear and projective
// transforms, checked layer by layer against OpenCV's own warps.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// rows x cols x layers of varied values.
VArray test_array(int rows, int cols, int layers)
{
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a.inq_data_ptr()[i] = std::sin(0.37 * i) * 100 + 0.25 * (i % 7);
    return a;
}

// OpenCV's warp of one layer of a double array.
cv::Mat reference_layer(const VArray& a, int layer, const cv::Mat& map, int rows, int cols, bool projective)
{
    const cv::Mat in(a.inq_no_rows(), a.inq_no_cols(), CV_64F,
                     const_cast<double*>(a.inq_data_ptr()) + static_cast<std::size_t>(layer) * a.inq_layer_size());
    cv::Mat out;
    if (projective)
        cv::warpPerspective(in, out, map, cv::Size(cols, rows), cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS,
                            cv::BORDER_CONSTANT, cv::Scalar(0));
    else
        cv::warpAffine(in, out, map, cv::Size(cols, rows), cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS,
                       cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

void expect_layers_equal(const VArray& result, const VArray& source, const cv::Mat& map, int rows, int cols,
                         bool projective)
{
    ASSERT_EQ(result.inq_no_rows(), rows);
    ASSERT_EQ(result.inq_no_cols(), cols);
    ASSERT_EQ(result.inq_no_layers(), source.inq_no_layers());
    for (int l = 0; l < source.inq_no_layers(); ++l) {
        const cv::Mat expected = reference_layer(source, l, map, rows, cols, projective);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                ASSERT_EQ(result.inq_data_ptr()[c + cols * (r + rows * l)], expected.at<double>(r, c))
                    << "layer " << l << " row " << r << " col " << c;
    }
}

// The linear part of each transform, written from its parameters: a
// rotation by angle, scaled for a similarity, the four elements for an
// affine transform.
struct Linear {
    double a11, a12, a21, a22;
};

Linear linear_of(const VTransform2DEuc& t)
{
    return {std::cos(t.angle), -std::sin(t.angle), std::sin(t.angle), std::cos(t.angle)};
}

Linear linear_of(const VTransform2DSim& t)
{
    const double c = t.scale * std::cos(t.angle);
    const double s = t.scale * std::sin(t.angle);
    return {c, -s, s, c};
}

Linear linear_of(const VTransform2DAff& t)
{
    return {t.a11, t.a12, t.a21, t.a22};
}

// OpenCV's map for a transform p -> A p + offset sampled into the output
// rectangle: output pixel (0, 0) is the rectangle's top-left corner.
cv::Mat affine_map(const Linear& a, const VTransform2DLinearBase& t, const VRect& output)
{
    const VPoint2D tl = output.inq_top_left();
    return (cv::Mat_<double>(2, 3) << a.a11, a.a12, t.x_offset - tl.x, a.a21, a.a22, t.y_offset - tl.y);
}

} // namespace

TEST(VTransform2DResampling, LinearWarpsMatchOpenCVPerLayer)
{
    const VArray image = test_array(23, 31, 3);
    VTransform2DEuc rotate;
    rotate.set_rotation_about(VPoint2D(31 * 0.5, 23 * 0.5), 0.4);
    const VTransform2DSim resize(0.0, 1.7, 0.0, 0.0);
    const VTransform2DAff shear(1.2, 0.3, -0.1, 0.9, 2.5, -1.25);
    const struct {
        const VTransform2DLinearBase* t;
        Linear a;
        VRect output;
    } cases[] = {
        {&rotate, linear_of(rotate), VRect(image)},
        {&rotate, linear_of(rotate), (rotate * VRect(image)).inq_aligned_rect(1)},
        {&resize, linear_of(resize), VRect(31 * 1.7, 23 * 1.7)},
        {&shear, linear_of(shear), VRect(VPoint2D(20, 10), 30.5, 17.2, 0.0)},
    };
    for (const auto& c : cases) {
        const VArray result = c.t->apply(image, c.output);
        expect_layers_equal(result, image, affine_map(c.a, *c.t, c.output), static_cast<int>(std::ceil(c.output.height)),
                            static_cast<int>(std::ceil(c.output.width)), false);
    }
}

TEST(VTransform2DResampling, ProjectiveWarpMatchesOpenCVPerLayer)
{
    const VArray image = test_array(19, 27, 3);
    const VTransform2DProj h(1.1, 0.2, -3, -0.05, 0.95, 2, 0.001, -0.002, 1);
    const VRect output(VPoint2D(15, 12), 28.5, 21, 0.0);
    const VArray result = h.apply(image, output);
    // P = T(-top-left) H.
    const VPoint2D tl = output.inq_top_left();
    const double* m = h.inq_matrix().inq_data_ptr();
    cv::Mat p(3, 3, CV_64F);
    for (int c = 0; c < 3; ++c) {
        p.at<double>(0, c) = m[c] - tl.x * m[6 + c];
        p.at<double>(1, c) = m[3 + c] - tl.y * m[6 + c];
        p.at<double>(2, c) = m[6 + c];
    }
    expect_layers_equal(result, image, p, 21, 29, true);
}

TEST(VTransform2DResampling, ElementTypesSizesAndRefusals)
{
    // Byte images warp in bytes, as OpenCV does with 8-bit layers.
    VImage bytes(9, 12, 3);
    for (int i = 0; i < bytes.inq_no_elements(); ++i)
        bytes.inq_data_ptr()[i] = static_cast<unsigned char>((i * 37) % 251);
    const VTransform2DSim sim(0.3, 1.4, 2, -1);
    const VRect output(VPoint2D(6, 5), 14, 11, 0.0);
    const VImage warped = sim.apply(bytes, output);
    ASSERT_EQ(warped.inq_no_layers(), 3);
    ASSERT_EQ(warped.inq_no_rows(), 11);
    const VArray through_array = sim.apply(static_cast<const VArrayBase&>(bytes), output);
    const cv::Mat map = affine_map(linear_of(sim), sim, output);
    const std::vector<cv::Mat> layers = bytes.inq_layer_mats();
    for (int l = 0; l < 3; ++l) {
        cv::Mat expected;
        cv::warpAffine(layers[static_cast<std::size_t>(l)], expected, map, cv::Size(14, 11),
                       cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS, cv::BORDER_CONSTANT, cv::Scalar(0));
        for (int r = 0; r < 11; ++r)
            for (int c = 0; c < 14; ++c) {
                ASSERT_EQ(*warped.inq_ptr(r, c, l), expected.at<unsigned char>(r, c));
                ASSERT_EQ(through_array.inq_data_ptr()[c + 14 * (r + 11 * l)], expected.at<unsigned char>(r, c));
            }
    }

    // Float arrays stay floats during the warp.
    const VArrayF floats(test_array(8, 8, 1));
    const VArray from_floats = sim.apply(floats, output);
    ASSERT_EQ(from_floats.inq_no_cols(), 14);
    const cv::Mat float_in(8, 8, CV_32F, const_cast<float*>(floats.inq_data_ptr()));
    cv::Mat float_out;
    cv::warpAffine(float_in, float_out, map, cv::Size(14, 11), cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    EXPECT_EQ(from_floats.inq_data_ptr()[5 + 14 * 4], static_cast<double>(float_out.at<float>(4, 5)));

    // Sizes round up; an empty output rectangle or input gives nothing.
    const VTransform2DEuc identity;
    const VArray image = test_array(5, 6, 1);
    const VArray wide = identity.apply(image, VRect(10.2, 5));
    EXPECT_EQ(wide.inq_no_cols(), 11);
    EXPECT_EQ(wide.inq_no_rows(), 5);
    EXPECT_EQ(wide.inq_data_ptr()[10], 0.0); // outside the source
    EXPECT_EQ(wide.inq_data_ptr()[3], image.inq_data_ptr()[3]);
    EXPECT_EQ(identity.apply(image, VRect(0, 5)).inq_no_elements(), 0);
    EXPECT_EQ(identity.apply(VArray(), VRect(4, 4)).inq_no_elements(), 0);
    EXPECT_EQ(VTransform2DProj().apply(VArray(), VRect(4, 4)).inq_no_elements(), 0);
    // An output too large to allocate gives the empty array, not an OpenCV exception.
    EXPECT_EQ(identity.apply(image, VRect(1e9, 1e9)).inq_no_elements(), 0);

    ReportCapture capture;
    EXPECT_EQ(identity.apply(image, VRect(VPoint2D(3, 3), 4, 4, 0.1)).inq_no_elements(), 0);
    EXPECT_EQ(capture.last(), "VTransform2DAff::apply -- bounding box must be aligned to axes");
    EXPECT_TRUE(identity.apply(bytes, VRect(VPoint2D(3, 3), 4, 4, 0.1)).is_empty());
    EXPECT_EQ(capture.last(), "VTransform2DAff::apply -- bounding box must be aligned to axes");
    EXPECT_EQ(identity.apply(test_array(3, 3, 2), VRect(3, 3)).inq_no_elements(), 0);
    EXPECT_EQ(capture.last(), "VTransform2DAff::apply -- size of the image is not appropriate");
    EXPECT_EQ(VTransform2DProj().apply(image, VRect(VPoint2D(3, 3), 4, 4, 0.1)).inq_no_elements(), 0);
    EXPECT_EQ(capture.last(), "VTransform2DProj::apply -- bounding box must be aligned to axes");
}

TEST(VTransform2DResampling, OpenCVImageForm)
{
    cv::Mat bgr(6, 7, CV_8UC3);
    cv::randu(bgr, 0, 255);
    const VTransform2DEuc shift(0.0, 1.0, 0.0);
    const VArray result = shift.apply(bgr, VRect(7, 6));
    ASSERT_EQ(result.inq_no_layers(), 3);
    // Column c + 1 of the result holds column c of the matrix, channel k in layer k.
    EXPECT_EQ(result.inq_data_ptr()[2 + 7 * (3 + 6 * 1)], bgr.at<cv::Vec3b>(3, 1)[1]);
    EXPECT_EQ(result.inq_data_ptr()[0], 0.0);

    const cv::Mat projected = VTransform2DProj().apply(bgr, VRect(7, 6));
    EXPECT_EQ(cv::norm(projected, bgr, cv::NORM_INF), 0.0);
}

TEST(VTransform2DResampling, SourcesBeyondTheRemapLimitWarpInTiles)
{
    // OpenCV's remap takes sources under 32,767 pixels a side; wider ones are
    // warped tile by tile. Maps that land on whole source pixels give the
    // source values exactly.
    const int cols = 40000;
    VArray wide(2, cols, 1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < cols; ++c)
            wide(r, c) = c + 0.5 * r;
    const VTransform2DEuc shift(0.0, -39000.0, 0.0);
    const VArray shifted = shift.apply(wide, VRect(1000, 2));
    ASSERT_EQ(shifted.inq_no_cols(), 1000);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 1000; ++c)
            ASSERT_EQ(shifted(r, c), wide(r, c + 39000)) << r << ", " << c;

    // A halving samples every second column, across many output tiles.
    const VArray halved = VTransform2DSim(0.0, 0.5, 0.0, 0.0).apply(wide, VRect(cols / 2, 1));
    ASSERT_EQ(halved.inq_no_cols(), cols / 2);
    for (int c = 0; c < cols / 2; ++c)
        ASSERT_EQ(halved(0, c), wide(0, 2 * c)) << c;

    // Byte images of several layers and a projective map with no horizon.
    VImage bytes(2, cols, 3);
    for (int i = 0; i < bytes.inq_no_elements(); ++i)
        bytes.inq_data_ptr()[i] = static_cast<unsigned char>((i * 7) % 251);
    const VImage moved = VTransform2DProj(1, 0, -39000, 0, 1, 0, 0, 0, 1).apply(bytes, VRect(1000, 2));
    ASSERT_EQ(moved.inq_no_cols(), 1000);
    for (int l = 0; l < 3; ++l)
        for (int c = 0; c < 1000; ++c)
            ASSERT_EQ(*moved.inq_ptr(1, c, l), *bytes.inq_ptr(1, c + 39000, l)) << l << ", " << c;

    // So do the byte image's own warps, such as a turned sub-image.
    const VImage turned = bytes.inq_sub_image(VRect(VPoint2D(39000.5, 1), 40, 2, 0.01));
    EXPECT_EQ(turned.inq_no_cols(), 40);
    EXPECT_EQ(turned.inq_no_rows(), 2);
    EXPECT_EQ(turned.inq_no_layers(), 3);

    // The OpenCV forms go the same way.
    cv::Mat bgr(2, cols, CV_8UC3);
    cv::randu(bgr, 0, 255);
    const VArray from_mat = shift.apply(bgr, VRect(1000, 2));
    ASSERT_EQ(from_mat.inq_no_cols(), 1000);
    EXPECT_EQ(from_mat(1, 17, 2), bgr.at<cv::Vec3b>(1, 39017)[2]);
    const cv::Mat projected = VTransform2DProj(1, 0, -39000, 0, 1, 0, 0, 0, 1).apply(bgr, VRect(1000, 2));
    EXPECT_EQ(cv::norm(projected, bgr.colRange(39000, 40000), cv::NORM_INF), 0.0);

    // A horizon inside the output would need the whole source for one tile:
    // refused with a report instead of OpenCV's exception.
    ReportCapture capture;
    const VTransform2DProj horizon(1, 0, 0, 0, 1, 0, 0.001, 0, 1);
    EXPECT_TRUE(horizon.apply(wide, VRect(2000, 2)).is_empty());
    EXPECT_TRUE(capture.last().startsWith("VLayerWarp::warp_perspective -- a 2 x 40000 source is too large"))
        << capture.last().toStdString();
    EXPECT_TRUE(horizon.apply(bgr, VRect(2000, 2)).empty());
    EXPECT_TRUE(capture.last().startsWith("VTransform2DProj::apply -- a 2 x 40000 source is too large"))
        << capture.last().toStdString();
}
