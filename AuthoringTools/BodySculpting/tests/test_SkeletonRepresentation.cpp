/*
 * Pins down how sixteen joints are turned into a numeric vector and back for the four skeleton
 * representations, which are created by name. Shared tests check vector lengths, round trips over
 * many image sizes and the refusal of unusable input. Others fix single entries by hand-computed
 * values for the plain, face-aligned and parent-relative forms. The expected numbers also fix the
 * order of entries within a vector, so a change of layout shows up here.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonRepresentation.h"

#include "SkeletonTestSupport.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// The order matters: the creation test pairs each name with the length at the same index.
const char* const names[] = {"x_y", "rotated_x_y", "orientation_distance", "parent_orientation_distance"};

} // namespace

TEST(SkeletonRepresentation, CreateByNameInAnyCase)
{
    const int lengths[] = {33, 37, 53, 34};
    for (int k = 0; k < 4; ++k) {
        const auto r = SkeletonRepresentationBase::create(names[k]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->inq_name(), names[k]);
        EXPECT_EQ(r->inq_vector_length(), lengths[k]);
        // The per-joint and global values may fall short of the whole vector but must never exceed
        // it.
        EXPECT_LE(16 * r->inq_no_values_per_joint() + r->inq_no_global_values(), lengths[k]);
    }
    // The temporary owner lives until the end of the full expression, so the pointer from get() is
    // still good when it is compared.
    EXPECT_NE(dynamic_cast<SkeletonRepresentationRotatedXY*>(SkeletonRepresentationBase::create("ROTATED_X_Y").get()),
              nullptr);
    EXPECT_EQ(SkeletonRepresentationBase::create("xy"), nullptr);
}

TEST(SkeletonRepresentation, RoundTripOnRandomSkeletonsAndImageSizes)
{
    // One generator runs on through all four names, so each representation meets different image
    // sizes, while the joint seeds 1000 to 1049 repeat for each name.
    std::mt19937 rng(99);
    std::uniform_int_distribution<unsigned> side(50, 4000);
    for (const char* name : names) {
        const auto r = SkeletonRepresentationBase::create(name);
        for (unsigned trial = 0; trial < 50; ++trial) {
            const unsigned w = side(rng);
            const unsigned h = side(rng);
            const VPoint2DVec points = random_standard_points(1000 + trial, w, h);
            EXPECT_TRUE(r->check_round_trip(points, w, h)) << name << " " << w << " x " << h;
            VArray v;
            r->inq_vector(v, Skeleton::build_from_points(points), w, h);
            EXPECT_EQ(v.inq_no_elements(), r->inq_vector_length());
        }
    }
}

TEST(SkeletonRepresentation, XYMapsIntoTheUnitFrame)
{
    // The longer side, 2000, is scaled to 1 and the shorter one is centred. So y = 0 becomes (1 -
    // 0.5) / 2 = 0.25, and the corner (2000, 1000) becomes (1, 0.5 + 0.25) = (1, 0.75). The last
    // entry is width over height, 2.
    SkeletonRepresentationXY r;
    VPoint2DVec points = VPoint2DVec::zeros(16);
    points[1] = VPoint2D(2000, 1000);
    VArray v;
    r.inq_vector(v, points, 2000, 1000);
    ASSERT_EQ(v.inq_no_elements(), 33);
    EXPECT_NEAR(v(0), 0.0, 1e-15);
    EXPECT_NEAR(v(1), 0.25, 1e-15);
    EXPECT_NEAR(v(2), 1.0, 1e-15);
    EXPECT_NEAR(v(3), 0.75, 1e-15);
    EXPECT_EQ(v(32), 2.0);
}

TEST(SkeletonRepresentation, RotatedFrameOfTheFace)
{
    SkeletonRepresentationRotatedXY r;
    struct Case {
        double face_length;
        double expected_x;
    };
    // The forehead lands at (-f / F, 0) with F the face length truncated.
    const Case cases[] = {{120.0, -1.0}, {120.75, -120.75 / 120.0}, {1.5, -1.5}};
    // The chin is the origin and the x axis runs from forehead to chin, so the forehead has a
    // negative x. A length of 120.75 is divided by 120 and gives -1.00625; 1.5 is divided by 1.
    for (const Case& c : cases) {
        VPoint2DVec points = random_standard_points(5, 640, 480);
        // Along (0.6, 0.8), so that the face lengths are exact.
        const double a = std::atan2(0.8, 0.6);
        // Replaced after the random joints are drawn; the offset (0.6, 0.8) has length 1, so the
        // factor is the face length itself.
        points[0] = VPoint2D(300, 200);
        points[1] = points[0] + VPoint2D(0.6, 0.8) * c.face_length;
        VArray v;
        r.inq_vector(v, points, 640, 480);
        ASSERT_EQ(v.inq_no_elements(), 37);
        EXPECT_NEAR(v(2), 0.0, 1e-12);
        EXPECT_NEAR(v(3), 0.0, 1e-12);
        EXPECT_NEAR(v(0), c.expected_x, 1e-12);
        EXPECT_NEAR(v(1), 0.0, 1e-12);
        // The last entry keeps the face's angle in the image, which the rotation takes out of the
        // joints.
        EXPECT_NEAR(v(36), a, 1e-12);
    }
}

TEST(SkeletonRepresentation, ParentAnglesOfTheNeck)
{
    SkeletonRepresentationParentOrientationDistance r;
    const VPoint2DVec points = random_standard_points(17, 1000, 1000);
    VArray v;
    r.inq_vector(v, points, 1000, 1000);
    // A square image maps by a scale and a shift only, so angles between
    // joints are those of the image.
    const double neck = points[1].inq_angle_to(points[2]) - points[0].inq_angle_to(points[1]);
    // Entries 4 and 5 belong to joint 2, the chest: the direction from chin to chest relative to
    // that from forehead to chin, then the distance as a share of the 1000-pixel side.
    EXPECT_NEAR(v(4), neck, 1e-9);
    EXPECT_NEAR(v(5), points[1].inq_dist(points[2]) / 1000.0, 1e-12);
}

TEST(SkeletonRepresentation, DecodersRefuseShortVectorsAndEmptyFaces)
{
    ReportCapture capture;
    for (const char* name : names) {
        const auto r = SkeletonRepresentationBase::create(name);
        // Starts with three points, so that an empty result shows the decoder cleared its output
        // rather than left it alone.
        VPoint2DVec points(3);
        r->inq_points(points, VArray(), 640, 480);
        EXPECT_TRUE(points.empty()) << name;
        r->inq_points(points, VArray(r->inq_vector_length() - 1, 1), 640, 480);
        EXPECT_TRUE(points.empty()) << name;
    }
    // A face shorter than a pixel truncates to a zero face length.
    SkeletonRepresentationRotatedXY rotated;
    VPoint2DVec points = random_standard_points(3, 640, 480);
    // The length is sqrt(0.25 + 0.04) = 0.54, which truncates to 0 and could not be divided by.
    points[1] = points[0] + VPoint2D(0.5, 0.2);
    VArray v;
    rotated.inq_vector(v, points, 640, 480);
    EXPECT_TRUE(v.is_empty());
    VArray crafted(37, 1);
    // The same case for decoding: half a pixel at a width of 640.
    crafted(34) = 0.5 / 640;
    VPoint2DVec decoded;
    rotated.inq_points(decoded, crafted, 640, 480);
    EXPECT_TRUE(decoded.empty());
    // Four names with two short vectors each give 8 reports; the refused encoding and the refused
    // decoding add one each.
    EXPECT_GE(capture.count(), 10);
}
