// Quadrilaterals: construction from rectangles and images, the inside test
// and the area in either orientation, bounds and the stream form.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QByteArray>

using namespace OrvixVisionLib;

TEST(VQuad, ConstructionAndBounds)
{
    // The rectangle is centred on (2, 1), so its corners run from (0, 0) to (4, 2), taken in the
    // order top left, top right, bottom right, bottom left.
    const VQuad from_rect(VRect(VPoint2D(2, 1), 4, 2, 0));
    EXPECT_EQ(from_rect.inq_points(), VPoint2DVec(VPoint2D(0, 0), VPoint2D(4, 0), VPoint2D(4, 2), VPoint2D(0, 2)));
    // The array has 3 rows and 5 columns; columns become x and rows become y, so the far corner is
    // (5, 3).
    EXPECT_EQ(VQuad(VArray(3, 5)).inq_point_3(), VPoint2D(5, 3));
    EXPECT_EQ(VQuad().inq_point_2(), VPoint2D(1, 0));

    const VQuad q(VPoint2D(1, 5), VPoint2D(6, 2), VPoint2D(7, 9), VPoint2D(-1, 4));
    EXPECT_EQ(q.inq_min_x(), -1);
    EXPECT_EQ(q.inq_max_y(), 9);
    const VRect box = q.inq_bounding_rect();
    EXPECT_EQ(box.inq_top_left(), VPoint2D(-1, 2));
    EXPECT_EQ(box.inq_bottom_right(), VPoint2D(7, 9));
    const auto edges = q.inq_edges();
    ASSERT_EQ(edges.size(), 4u);
    // The fourth edge closes the outline, running from point 4 back to point 1.
    EXPECT_EQ(edges[3].inq_point_2(), VPoint2D(1, 5));

    VQuad invalid(VPoint2D(), VPoint2D(1, 0), VPoint2D(1, 1), VPoint2D(0, 1));
    EXPECT_TRUE(invalid == VQuad()); // flags are not compared
    EXPECT_FALSE(invalid.inq_point_1().valid);
    // Scaling yields valid points even from an invalid one, so the flag does not survive
    // arithmetic.
    EXPECT_TRUE((invalid * 2).inq_point_1().valid);
    EXPECT_EQ((invalid * 2).inq_point_3(), VPoint2D(2, 2));

    ReportCapture capture;
    EXPECT_TRUE(q.inq_internal_aligned_rect().is_empty());
    EXPECT_EQ(capture.last(), "VQuad:: inq_internal_aligned_rect -- this routine not yet written");
}

TEST(VQuad, InsideTestInEitherOrientation)
{
    const VQuad clockwise;
    const VQuad anticlockwise(VPoint2D(0, 0), VPoint2D(0, 1), VPoint2D(1, 1), VPoint2D(1, 0));
    // Points on an edge or a corner count as inside, while a point only 1e-9 beyond an edge does
    // not.
    const struct {
        VPoint2D p;
        bool inside;
    } cases[] = {{VPoint2D(0.5, 0.5), true}, {VPoint2D(1, 0.5), true}, {VPoint2D(0, 0), true},
                 {VPoint2D(1.5, 0.5), false}, {VPoint2D(0.5, -1e-9), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(clockwise.is_inside(c.p), c.inside) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(anticlockwise.is_inside(c.p), c.inside) << c.p.x << ", " << c.p.y;
    }
}

// The shoelace area (worked out by hand) in either orientation; collinear
// corners give 0 without a report.
TEST(VQuad, AreaInEitherOrientation)
{
    ReportCapture capture;
    EXPECT_EQ(VQuad().inq_area(), 1.0);
    EXPECT_EQ(VQuad(VPoint2D(0, 0), VPoint2D(0, 1), VPoint2D(1, 1), VPoint2D(1, 0)).inq_area(), 1.0);
    // The cross terms are -28, 40, 37 and -9; their sum is 40, and half of that is 20.
    EXPECT_EQ(VQuad(VPoint2D(1, 5), VPoint2D(6, 2), VPoint2D(7, 9), VPoint2D(-1, 4)).inq_area(), 20.0);
    // All four corners lie on y = x, so each cross term vanishes, as in 5 * 50 - 50 * 5.
    EXPECT_EQ(VQuad(VPoint2D(5, 5), VPoint2D(50, 50), VPoint2D(100, 100), VPoint2D(20, 20)).inq_area(), 0.0);
    EXPECT_EQ(capture.count(), 0);
}

TEST(VQuad, StreamFormIsFourPoints)
{
    // The second point is left invalid on purpose, to see whether its flag is stored.
    const VQuad q(VPoint2D(1, 2), VPoint2D(), VPoint2D(3.5, 4), VPoint2D(-5, 6));
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        q.write(out);
    }
    // Four points of 9 bytes each. That is too little for two full doubles, so the coordinates are
    // stored in a shorter form; the small values used here come back unchanged.
    EXPECT_EQ(buffer.to_qbytearray().size(), 36);
    ZRMemory in(&buffer);
    VQuad back;
    back.read(in);
    EXPECT_EQ(back, q);
    // Equality of quads ignores the flags, so the comparison above would not notice a lost one.
    EXPECT_FALSE(back.inq_point_2().valid);
}
