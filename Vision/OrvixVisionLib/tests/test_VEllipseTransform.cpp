// The ellipse's normalising transform: the bounding rectangle goes onto
// [-0.5, 0.5]^2, and the transform agrees with the normalised coordinates.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

using namespace OrvixVisionLib;

// The corners fix the orientation of the map, which the ring of polygon points cannot do alone: a
// transform that turned or mirrored the ellipse would still put the ring on the circle, but would
// send the top left corner to the wrong place.
TEST(VEllipseTransform, BoundingBoxGoesOntoTheCentredUnitSquare)
{
    // A circle at the origin, then two ellipses off the origin with unequal sizes and a non-zero
    // angle of either sign, so that shift, scale and rotation all have to be right together.
    const VEllipse ellipses[] = {VEllipse(VPoint2D(0, 0), 2, 2, 0), VEllipse(VPoint2D(10, -4), 6, 2, 0.7),
                                 VEllipse(VPoint2D(-3, 5), 1, 9, -2.5)};
    for (const VEllipse& e : ellipses) {
        const VTransform2DAff t = e.inq_transform();
        const VRect box = e.inq_bounding_rect();
        const struct {
            VPoint2D corner;
            VPoint2D expected;
        } corners[] = {{box.inq_top_left(), VPoint2D(-0.5, -0.5)},
                       {box.inq_top_right(), VPoint2D(0.5, -0.5)},
                       {box.inq_bottom_right(), VPoint2D(0.5, 0.5)},
                       {box.inq_bottom_left(), VPoint2D(-0.5, 0.5)},
                       {e.centre, VPoint2D(0, 0)}};
        for (const auto& c : corners) {
            const VPoint2D q = t * c.corner;
            EXPECT_NEAR(q.x, c.expected.x, 1e-12);
            EXPECT_NEAR(q.y, c.expected.y, 1e-12);
        }
        // The polygon points lie on the circle of radius 0.5.
        const VPoint2DVec ring = e.inq_polygon_points(12);
        for (int i = 0; i < ring.size(); ++i) {
            const VPoint2D q = t * ring[i];
            EXPECT_NEAR(q.inq_norm(), 0.5, 1e-12);
            const VPoint2D n = e.inq_normalised_coords(ring[i]);
            EXPECT_NEAR(q.x, n.x, 1e-12);
            EXPECT_NEAR(q.y, n.y, 1e-12);
        }
    }

    ReportCapture capture;
    // A zero extent cannot be scaled to length 1, so the call reports the problem and falls back
    // to the identity.
    EXPECT_TRUE(VEllipse(VPoint2D(1, 1), 0, 3, 0).inq_transform().is_identity());
    EXPECT_EQ(capture.last(), "VEllipse::inq_transform -- the ellipse has no area\n");
}
