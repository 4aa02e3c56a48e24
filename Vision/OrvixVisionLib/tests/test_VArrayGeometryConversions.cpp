/*
 * Checks how points, point sets, rotations, transforms, cameras and sizes turn into arrays, and
 * that the resulting arrays agree with the geometry classes when used for calculation. A table
 * pairs each constructor call with its expected dims and elements. The camera test then multiplies
 * points by the converted matrix and its inverse and compares the results with the camera's own
 * mapping. The last test covers adding a point to an array, including arrays with more or fewer
 * elements than a point needs.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Geometry/VSize2D.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using namespace OrvixVisionLib;

namespace {

struct ConversionCase
{
    const char* name;
    // Held as a function so that the conversion runs inside the loop, where a failure can be
    // reported under the name of the case.
    std::function<VArray()> make;
    std::vector<int> dims; // the five stored dims: cols, rows, layers, 1, 1
    std::vector<double> values;
};

} // namespace

// Shapes and elements (in storage order, row after row) of the constructors
// from points, point sets, rotations, transforms, cameras and sizes.
TEST(VArrayGeometryConversions, ShapesAndElements)
{
    const VPoint2D invalid;
    const std::vector<VPoint3D> two = {{1, 2, 3}, {4, 5, 6}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Point sets become one column per point, with all x values in the first row; the stacked form
    // puts x and y of each point below one another in one column. Two kinds of empty result exist:
    // an empty VPoint2DVec gives five zero dims, while an empty std::vector gives zero columns and
    // 1 in the other dims. In the size cases the width sets the columns and is cut to a whole
    // number, 4.9 to 4, and a negative or NaN width gives none.
    const ConversionCase cases[] = {
        {"point", [] { return VArray(VPoint2D(1.5, -2)); }, {1, 2, 1, 1, 1}, {1.5, -2}},
        {"invalid point", [&] { return VArray(invalid); }, {1, 2, 1, 1, 1}, {0, 0}},
        {"point vector", [] { return VArray(VPoint2DVec(VPoint2D(1, 2), VPoint2D(3, 4), VPoint2D(5, 6))); },
         {3, 2, 1, 1, 1}, {1, 3, 5, 2, 4, 6}},
        {"stacked point vector", [] { return VArray(VPoint2DVec(VPoint2D(1, 2), VPoint2D(3, 4)), true); },
         {1, 4, 1, 1, 1}, {1, 2, 3, 4}},
        {"empty point vector", [] { return VArray(VPoint2DVec()); }, {0, 0, 0, 0, 0}, {}},
        {"empty stacked point vector", [] { return VArray(VPoint2DVec(), true); }, {0, 0, 0, 0, 0}, {}},
        {"point vector list",
         [] {
             // The empty set in the middle adds no column, so the three points end up side by
             // side.
             return VArray(std::vector<VPoint2DVec>{VPoint2DVec(VPoint2D(1, 2)), VPoint2DVec(),
                                                    VPoint2DVec(VPoint2D(3, 4), VPoint2D(5, 6))});
         },
         {3, 2, 1, 1, 1},
         {1, 3, 5, 2, 4, 6}},
        {"empty point vector list", [] { return VArray(std::vector<VPoint2DVec>()); }, {0, 1, 1, 1, 1}, {}},
        {"3-D point", [] { return VArray(VPoint3D(1, 2, 3)); }, {1, 3, 1, 1, 1}, {1, 2, 3}},
        {"3-D points", [&] { return VArray(two); }, {2, 3, 1, 1, 1}, {1, 4, 2, 5, 3, 6}},
        {"no 3-D points", [] { return VArray(std::vector<VPoint3D>()); }, {0, 1, 1, 1, 1}, {}},
        {"3-D point sets",
         [&] { return VArray(std::vector<std::vector<VPoint3D>>{two, {}, {{7, 8, 9}}}); },
         {3, 3, 1, 1, 1},
         {1, 4, 7, 2, 5, 8, 3, 6, 9}},
        {"3-D point sets after an empty first",
         [&] { return VArray(std::vector<std::vector<VPoint3D>>{{}, two}); },
         {2, 3, 1, 1, 1},
         {1, 4, 2, 5, 3, 6}},
        {"no 3-D point sets", [] { return VArray(std::vector<std::vector<VPoint3D>>()); }, {0, 1, 1, 1, 1}, {}},
        {"quaternion", [] { return VArray(VRotation3DQuat(2, -1, 0.5, 3)); }, {1, 4, 1, 1, 1}, {2, -1, 0.5, 3}},
        {"rigid transform",
         [] {
             // A quarter turn about z. The matrix is not symmetric, so a transposed copy would
             // show; the translation becomes the fourth column, making the first row 0, -1, 0, 7.
             const double r[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
             return VArray(VTransform3DEuc(VArray(r, 3, 3), VPoint3D(7, 8, 9)));
         },
         {4, 3, 1, 1, 1},
         {0, -1, 0, 7, 1, 0, 0, 8, 0, 0, 1, 9}},
        {"new camera", [] { return VArray(VCameraIntrinsic()); }, {3, 3, 1, 1, 1}, {640, 0, 320, 0, 640, 240, 0, 0, 1}},
        {"camera with skew", [] { return VArray(VCameraIntrinsic(500, 510, 300, 200, 2)); }, {3, 3, 1, 1, 1},
         {500, 2, 300, 0, 510, 200, 0, 0, 1}},
        {"size", [] { return VArray(VSize2D(4.9, 2.7)); }, {4, 2, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative size", [] { return VArray(VSize2D(-3, 2)); }, {0, 2, 1, 1, 1}, {}},
        {"size that is not a number", [nan] { return VArray(VSize2D(nan, 1)); }, {0, 1, 1, 1, 1}, {}},
    };
    for (const ConversionCase& c : cases) {
        const VArray a = c.make();
        std::vector<int> dims;
        for (int i = 0; i < 5; ++i)
            dims.push_back(a.inq_dim(i));
        EXPECT_EQ(dims, c.dims) << c.name;
        // Must stop the test on a mismatch, because the loop below indexes the expected values by
        // the length of the array.
        ASSERT_EQ(a.inq_length(), static_cast<int>(c.values.size())) << c.name;
        for (int i = 0; i < a.inq_length(); ++i)
            EXPECT_EQ(a(i), c.values[static_cast<std::size_t>(i)]) << c.name << " element " << i;
    }
}

TEST(VArrayGeometryConversions, CameraMatrixMapsAndInverts)
{
    // The arguments are the two focal lengths, the principal point and the skew, giving the rows
    // 500, 2, 300 and 0, 510, 200 and 0, 0, 1.
    const VCameraIntrinsic camera(500, 510, 300, 200, 2);
    const VArray k(camera);
    const VArray k_inv = k.invert();
    ASSERT_FALSE(k_inv.is_empty());
    EXPECT_TRUE((k * k_inv).is_equal_within(VArray::eye_array(3), 1e-12));

    // The matrix maps homogeneous points as to_pixels does, and its inverse
    // as to_normalised does.
    const VPoint3D p(0.3, -0.2, 1.5);
    // No division by z takes place: x is 500 * 0.3 - 2 * 0.2 + 300 * 1.5 = 599.6, y is 510 * -0.2
    // + 200 * 1.5 = 198, and z stays 1.5.
    const VPoint3D pixels = camera.to_pixels(p);
    const VArray by_matrix = k * VArray(p);
    EXPECT_NEAR(pixels.x, by_matrix(0), 1e-12);
    EXPECT_NEAR(pixels.y, by_matrix(1), 1e-12);
    EXPECT_NEAR(pixels.z, by_matrix(2), 1e-12);
    const VPoint3D back = camera.to_normalised(pixels);
    const VArray back_by_matrix = k_inv * VArray(pixels);
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    EXPECT_NEAR(back.x, back_by_matrix(0), 1e-12);

    // Plane points, point vectors and 2 x N arrays round trip.
    const VPoint2D q(-0.25, 0.4);
    const VPoint2D q_back = camera.to_normalised(camera.to_pixels(q));
    EXPECT_NEAR(q_back.x, q.x, 1e-12);
    EXPECT_NEAR(q_back.y, q.y, 1e-12);
    // The result is marked valid even though the default point passed in is not.
    EXPECT_TRUE(camera.to_pixels(VPoint2D()).valid);
    const VPoint2DVec points(q, VPoint2D(0, 0));
    // The origin of the normalised plane lands on the principal point.
    EXPECT_EQ(camera.to_pixels(points)[1], VPoint2D(300, 200));
    const VArray grid = VArray(points);
    EXPECT_TRUE(camera.to_normalised(camera.to_pixels(grid)).is_equal_within(grid, 1e-12));

    EXPECT_EQ(VArray(VCameraIntrinsic(640u, 480u)), VArray(VCameraIntrinsic()));
    // From a size alone, the focal length is the larger side and the principal point the middle:
    // 300 x 500 gives 500 and (150, 250), just as 640 x 480 gives 640 and (320, 240).
    EXPECT_EQ(VArray(VCameraIntrinsic(VSize2D(300, 500))), VArray(VCameraIntrinsic(500, 500, 150, 250, 0)));
}

TEST(VArrayGeometryConversions, TwoElementPointPlusPoint)
{
    const double v[2] = {1, 2};
    EXPECT_EQ(VArray(v, 2) + VPoint2D(3, 4), VArray(VPoint2D(4, 6)));
    // Further elements of the first layer are kept; further layers dropped.
    VArray a(2, 2, 2);
    a(3) = 9;
    a(4) = 5;
    const VArray moved = a + VPoint2D(1, -1);
    ASSERT_EQ(moved.inq_no_layers(), 1);
    const double expected[4] = {1, -1, 0, 9};
    EXPECT_EQ(moved, VArray(expected, 2, 2));

    ReportCapture capture;
    // One element cannot take both coordinates, so the sum is refused with a report and an empty
    // result.
    EXPECT_TRUE((VArray(1, 1) + VPoint2D(1, 1)).is_empty());
    EXPECT_EQ(capture.last(), "VArray::operator+ -- the array must hold at least two elements\n");
}
