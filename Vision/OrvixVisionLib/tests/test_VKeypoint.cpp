/*
 * Pins down how keypoints and descriptor records behave as values: when the valid flag is set,
 * which fields survive a trip through cv::KeyPoint, and who owns a descriptor. The flag needs most
 * care, because copy construction sets it while assignment carries it over, so lists and points
 * made from an invalid keypoint come out valid. Descriptor records copy deeply, and they keep an
 * array only for some element types. The tests share no state and can run in any order.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptor.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/core/types.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace OrvixVisionLib;

TEST(VKeypoint, ValidityOfConstructorsCopiesAndAssignment)
{
    const VKeypoint none;
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.size, 0.0);
    EXPECT_EQ(none.octave, 0);

    const VKeypoint copy(none);
    EXPECT_TRUE(copy.valid) << "a copy is always valid";
    // Starts out valid, so the assignment has to clear the flag for the next check to pass.
    VKeypoint assigned(VPoint2D(1, 2), 0.5, 3, 90, 1);
    assigned = none;
    EXPECT_FALSE(assigned.valid) << "assignment copies the flag";

    VKeypoint k;
    // After the point come response, size, angle and octave. cv::KeyPoint puts size and angle
    // before the response, so arguments must not be carried over by position.
    k.set(VPoint2D(4, 5), 0.25, 7, 45, 2);
    EXPECT_TRUE(k.valid);
    EXPECT_EQ(k.x, 4);
    EXPECT_EQ(k.y, 5);
    EXPECT_EQ(k.response, 0.25);
    EXPECT_EQ(k.size, 7);
    EXPECT_EQ(k.angle, 45);
    EXPECT_EQ(k.octave, 2);
}

TEST(VKeypoint, OpenCvKeypointRoundTrip)
{
    // All values but the response of 0.1f are exact in float, so they can be compared with plain
    // double literals.
    const cv::KeyPoint cv_in(cv::Point2f(3.5f, -1.25f), 12.5f, -1.0f, 0.1f, 3, 42);
    const VKeypoint k(cv_in);
    EXPECT_TRUE(k.valid);
    EXPECT_EQ(k.x, 3.5);
    EXPECT_EQ(k.y, -1.25);
    EXPECT_EQ(k.size, 12.5);
    EXPECT_EQ(k.angle, -1.0);
    EXPECT_EQ(k.response, static_cast<double>(0.1f)) << "widened from float";
    EXPECT_EQ(k.octave, 3);

    const cv::KeyPoint cv_out = k.to_cv_keypoint();
    EXPECT_EQ(cv_out.pt, cv_in.pt);
    EXPECT_EQ(cv_out.size, cv_in.size);
    EXPECT_EQ(cv_out.angle, cv_in.angle);
    EXPECT_EQ(cv_out.response, cv_in.response);
    EXPECT_EQ(cv_out.octave, cv_in.octave);
    // The class id of 42 has no field to live in on the way through, so it comes back as -1, as it
    // does for a default keypoint.
    EXPECT_EQ(cv_out.class_id, -1);
    EXPECT_EQ(VKeypoint().to_cv_keypoint().class_id, -1);
}

TEST(VKeypoint, PointsAndRectangles)
{
    std::vector<VKeypoint> keypoints(3);
    keypoints[0].set(VPoint2D(1, 1), 1, 0, 0, 0);
    keypoints[1].set(VPoint2D(20, 5), 2, 0, 0, 0);
    keypoints[2].set(VPoint2D(10, 0), 3, 0, 0, 0);
    // An invalid keypoint is not filtered out: it counts as lying in the square below and becomes
    // a point like the others.
    keypoints.emplace_back();

    // Edges included: (10, 0) lies on the top edge of the 10 x 10 square.
    const std::vector<VKeypoint> inside = inq_keypoints_in_rect(keypoints, VRect(VPoint2D(0, 0), VPoint2D(10, 10)));
    // Of the four keypoints only (20, 5) is outside. The rest keep their order, and the response
    // tells which is which.
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[0].response, 1);
    EXPECT_EQ(inside[1].response, 3);
    EXPECT_TRUE(inside[2].valid) << "copies are valid";

    const VPoint2D from_invalid(keypoints[3]);
    EXPECT_TRUE(from_invalid.valid);
    const VPoint2D p = keypoints[1];
    EXPECT_EQ(p, VPoint2D(20, 5));

    const VPoint2DVec points(keypoints);
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(points[1], VPoint2D(20, 5));
    EXPECT_TRUE(points[3].valid);
    EXPECT_EQ(VPoint2DVec(std::vector<VKeypoint>()).size(), 0);
}

TEST(VKeypointDescriptor, DescriptorCopiesByElementType)
{
    const VKeypoint k(VPoint2D(2, 3), 1, 4, 5, 0);
    VArray values(3, 1);
    values(1) = 7;
    VKeypointDescriptor d(k, values);
    ASSERT_NE(d.inq_descriptor(), nullptr);
    EXPECT_EQ(d.inq_descriptor()->inq_type(), 'd');
    EXPECT_FALSE(d.is_binary);
    values(1) = 0;
    // The cast relies on the element type 'd' checked above; an image descriptor has type 'c' and
    // must not be read this way.
    EXPECT_EQ(static_cast<const VArray&>(*d.inq_descriptor())(1), 7) << "the record owns a copy";

    VImage bits(8, 1, 1);
    VKeypointDescriptor binary(k, bits);
    binary.is_binary = true;
    ASSERT_NE(binary.inq_descriptor(), nullptr);
    EXPECT_EQ(binary.inq_descriptor()->inq_type(), 'c');

    // Integer arrays are not accepted as descriptors: the record holds a null pointer, which
    // copying has to cope with and users must check for.
    const VKeypointDescriptor from_ints(k, VArrayInt(4, 1, 1));
    EXPECT_EQ(from_ints.inq_descriptor(), nullptr);
    const VKeypointDescriptor copy_without(from_ints);
    EXPECT_EQ(copy_without.inq_descriptor(), nullptr);

    const VKeypointDescriptor copy(binary);
    ASSERT_NE(copy.inq_descriptor(), nullptr);
    // Different pointers show a deep copy, so either record can go away without touching the
    // other's data.
    EXPECT_NE(copy.inq_descriptor(), binary.inq_descriptor());
    EXPECT_TRUE(copy.is_binary);

    std::vector<VKeypointDescriptor> list{d, binary};
    // Assignment has to replace the array by one of another type, from 'd' to 'c', and not merely
    // copy the elements across.
    list[0] = binary;
    EXPECT_EQ(list[0].inq_descriptor()->inq_type(), 'c');
    EXPECT_EQ(VPoint2D(list[1]), VPoint2D(2, 3));
}
