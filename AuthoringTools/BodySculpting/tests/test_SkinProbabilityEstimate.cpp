/*
 * Checks which rectangle the skin estimators hand to the network and what size of image comes
 * back. A fake network stands in for the real one, and the tests read the rectangles and image
 * sizes it recorded. The whole-image test expects an empty rectangle, while the person test works
 * out its own box from the fitted model and compares the sides. In both, the report capture has to
 * exist before the estimate runs, because the timing messages are counted from it.
 */
#include "AuthoringTools/BodySculpting/BodyModel/SkinProbabilityEstimate.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "BodyModelTestSupport.h"
#include "SkinNetworkTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// Counts a message only when both its start and its end match, so other reports made during the
// run do not disturb the count.
int timing_lines(const ReportCapture& capture)
{
    int n = 0;
    for (const QString& m : capture.inq_messages())
        n += m.startsWith("tensorflow skin: ") && m.endsWith(" secs\n") ? 1 : 0;
    return n;
}

} // namespace

// The whole image is one run with the empty rectangle, timed once.
TEST(SkinProbabilityEstimate, WholeImageIsOneRunWithoutRegion)
{
    FakeSkinNetwork network;
    // The constructor takes rows before columns, while the recorded size below is a point with the
    // width in x, hence (90, 120) for 120 rows and 90 columns.
    const VImage working(120, 90, 3);
    ReportCapture capture;
    const VImage estimate = estimate_skin_whole_image(network, working);
    ASSERT_EQ(network.rects.size(), 1u);
    EXPECT_TRUE(network.rects[0].is_empty());
    EXPECT_EQ(network.image_sizes[0], VPoint2D(90, 120));
    EXPECT_EQ(estimate.inq_no_rows(), 120);
    EXPECT_EQ(estimate.inq_no_cols(), 90);
    EXPECT_EQ(timing_lines(capture), 1);
}

// The region is the box of the face rectangle's corners and every bone
// contour point, grown by half about its centre and cut to the image; a
// person wholly outside leaves no region, so the whole image is estimated.
TEST(SkinProbabilityEstimate, PersonRegionAroundFaceAndBones)
{
    const struct {
        const char* what;
        VPoint2D shift;
        int cols, rows;
    } cases[] = {
        {"inside", {0, 0}, 500, 900},
        {"cut by the image's right side", {250, 0}, 500, 900},
        {"outside", {5000, 5000}, 500, 900},
    };
    for (const auto& c : cases) {
        Skeleton skeleton = upright_skeleton();
        // Every vertex moves by the same shift, so the pose stays the same and only its place in
        // the image changes.
        for (unsigned j = 0; j < skeleton.inq_vertices().size(); ++j)
            skeleton.update_vertex_position(j, skeleton.inq_vertex_position(j) + c.shift);
        auto model = fitted_model(skeleton);
        // The rectangle is turned by 0.3, so its corners reach further than its unturned sides
        // would; that is why the box is taken from the corners.
        const VPoint2D face_centre = (skeleton.inq_vertex_position(0) + skeleton.inq_vertex_position(1)) * 0.5;
        model->inq_face()->set_face_rect(VRect(face_centre, 70, 90, 0.3));

        // The box worked out here from the same points.
        double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
        // The limits start inside out, so the first valid point sets all four of them. Invalid
        // points are skipped because their coordinates must not stretch the box.
        auto take = [&](const VPoint2D& p) {
            if (!p.valid)
                return;
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        };
        const VRect face = model->inq_face()->inq_face_rect();
        const VPoint2DVec corners = face.inq_corners();
        for (const VPoint2D& p : corners.inq_points())
            take(p);
        const VContourVec bones = model->inq_bone_contours();
        for (int i = 0; i < bones.size(); ++i)
            for (const VPoint2D& p : bones[i].inq_points().inq_points())
                take(p);
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // Growing by half makes the box 1.5 times as wide, which is 0.75 of the old width on each
        // side of the centre. A box from 100 to 300 has centre 200 and becomes 50 to 350.
        const double left = std::max(0.0, cx - 0.75 * (x1 - x0));
        const double right = std::min<double>(c.cols, cx + 0.75 * (x1 - x0));
        const double top = std::max(0.0, cy - 0.75 * (y1 - y0));
        const double bottom = std::min<double>(c.rows, cy + 0.75 * (y1 - y0));

        FakeSkinNetwork network;
        ReportCapture capture;
        const VImage estimate = estimate_skin_for_person(network, VImage(c.rows, c.cols, 3), *model);
        ASSERT_EQ(network.rects.size(), 1u) << c.what;
        EXPECT_EQ(timing_lines(capture), 1) << c.what;
        EXPECT_EQ(estimate.inq_no_rows(), c.rows) << c.what;
        EXPECT_EQ(estimate.inq_no_cols(), c.cols) << c.what;
        const VRect& r = network.rects[0];
        // For a person beyond the right or bottom side, the cut puts left past right or top past
        // bottom. There are then no sides to compare, only the empty rectangle.
        if (left >= right || top >= bottom) {
            EXPECT_TRUE(r.is_empty()) << c.what;
            continue;
        }
        EXPECT_NEAR(r.inq_leftmost(), left, 1e-6) << c.what;
        EXPECT_NEAR(r.inq_rightmost(), right, 1e-6) << c.what;
        EXPECT_NEAR(r.inq_topmost(), top, 1e-6) << c.what;
        EXPECT_NEAR(r.inq_bottommost(), bottom, 1e-6) << c.what;
    }
}
