// The view a markup stage shows of the part it works on: the part with its margin, fitted
// to the canvas, never zoomed in beyond the largest zoom (a small photograph's small part
// is shown with its surroundings), and kept on the photograph.
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupViewRect.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

TEST(TorvaneMarkupViewRect, ZoomStaysWithinTheLargestAndTheViewOnThePhotograph)
{
    TestApplicationMember application;
    VQCanvas canvas;
    canvas.resize(800, 600);
    struct Case
    {
        const char* name;
        VRect picture;
        VRect part;
        // The width the view should have: the part's with its margin when that zooms in no
        // further than the largest zoom, else the canvas's width over the largest zoom.
        double width;
    };
    const Case cases[] = {
        // A lower arm of the 548 x 342 football player: blown up 10 times without the cap.
        {"small part of a small photograph", VRect(VPoint2D(274, 171), 548, 342, 0.0), VRect(VPoint2D(300, 200), 20, 45, 0.0),
         800 / markup_view_max_zoom},
        // A torso of a 24-megapixel photograph: shown at its margin, far below the cap.
        {"large part of a large photograph", VRect(VPoint2D(3000, 1872), 6000, 3744, 0.0),
         VRect(VPoint2D(3000, 1500), 1200, 900, 0.0), 1200 * 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VRect view = markup_view_rect(c.part, 1.25, c.picture, &canvas);
        ASSERT_FALSE(view.is_empty());
        EXPECT_NEAR(view.width / view.height, 800.0 / 600.0, 1e-6);
        EXPECT_LE(800.0 / view.width, markup_view_max_zoom + 1e-9) << "canvas pixels per photograph pixel";
        EXPECT_NEAR(view.width, c.width, 1e-6);
        // The part shows whole, and the view stays on the photograph where it fits.
        EXPECT_TRUE(view.inq_contains_point(c.part.centre));
        if (view.width <= c.picture.width)
            EXPECT_GE(view.inq_leftmost(), c.picture.inq_leftmost() - 1e-9);
        if (view.height <= c.picture.height)
            EXPECT_LE(view.inq_bottommost(), c.picture.inq_bottommost() + 1e-9);
    }
}
