// The smart selection brush on a real photograph: a stroke along the edge between the
// pitch and the advertising boards of the opencv-doc football photograph selects the grass
// it is painted on and leaves the boards beyond the edge unselected, where the plain brush
// crosses it.

#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/tests/RealPhotographTestSupport.h"

namespace {

bool grass(const cv::Vec3b& p)
{
    return p[1] > 60 && p[1] > p[2] + 25 && p[1] > p[0] + 25;
}

} // namespace

TEST(GraphCutSegmenterPhotograph, StrokeAlongThePitchEdgeStaysOnTheGrass)
{
    std::string reason;
    const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const cv::Mat bgr = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    ZGeneralPixelMap photo(bgr.cols, bgr.rows, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            uint8_t* q = photo.row(y) + 4 * x;
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        }
    // The pitch's top edge under the boards on the left: the first row from which every
    // pixel down to 20 rows below is grass, per column.
    const int x0 = 20, x1 = 180;
    int edge = 0;
    for (int x = x0; x <= x1; x += 10) {
        int top = -1;
        for (int y = 200; y < bgr.rows - 20 && top < 0; ++y) {
            bool all = true;
            for (int k = 0; k < 20 && all; ++k)
                all = grass(bgr.at<cv::Vec3b>(y + k, x));
            if (all)
                top = y;
        }
        ASSERT_GT(top, 0) << "no pitch under column " << x;
        edge = std::max(edge, top);
    }
    ZPixelMapPyramid pyramid(photo, true, false);
    for (bool smart : {true, false}) {
        ZGeneralPixelMap mask(photo.width, photo.height, ZGeneralPixelMap::Alpha8), base(mask);
        mask.clear();
        base.clear();
        GraphCutSegmenter seg(&mask, &base, &pyramid);
        seg.set_brush(10, 0.4, 1.0, smart, false);
        seg.set_value(1);
        seg.limit = 220;
        ZIntRect changed;
        seg.fill_region(x0, edge + 6, changed, true);
        for (int x = x0 + 4; x <= x1; x += 4)
            seg.fill_region(x, edge + 6, changed, false);
        // Above the edge: the boards' bottom rows, within the brush's reach.
        int above = 0, on_grass = 0, cores = 0, crossing = 0;
        for (int x = x0 + 10; x <= x1 - 10; ++x) {
            for (int y = edge - 8; y < edge - 3; ++y)
                above = std::max(above, int(mask.row(y)[x]));
            crossing += mask.row(edge - 1)[x] >= 60;
            cores += mask.row(edge + 6)[x] == 220;
            on_grass += mask.row(edge + 6)[x] > 0;
        }
        const int columns = x1 - x0 - 19;
        if (smart) {
            EXPECT_LE(above, 60) << "the boards above the pitch stay out of the selection";
            EXPECT_GE(cores, columns * 9 / 10) << "the grass along the stroke reaches the limit";
        } else {
            EXPECT_GE(crossing, columns * 9 / 10) << "the plain brush crosses the edge";
            EXPECT_EQ(on_grass, columns);
        }
    }
}
