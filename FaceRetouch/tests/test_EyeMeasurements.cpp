// Measurements on the photograph: the eye edge width on drawn steps blurred by OpenCV,
// the iris finder on a drawn eye, and the eye-whitening statistics of drawn scleras.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/B3EyeWhitenRecord.h"
#include "FaceRetouch/Retouch/EyeEdgeWidth.h"
#include "FaceRetouch/Retouch/FindIrisOperation.h"
#include "Utility/Geometry/ZIntRect.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

// Wraps a BGRA8 or BGRA16 map as an OpenCV matrix sharing its pixels.
cv::Mat as_mat(ZGeneralPixelMap& m)
{
    return cv::Mat(m.height, m.width, m.type == ZGeneralPixelMap::BGRA16 ? CV_16UC4 : CV_8UC4, m.data,
                   static_cast<size_t>(m.stride));
}

// Vertical stripes 16 pixels wide, black and white, blurred with the given sigma.
ZGeneralPixelMap stripes(int w, int h, double sigma, bool wide)
{
    ZGeneralPixelMap m(w, h, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    cv::Mat mat = as_mat(m);
    const double full = wide ? 65535 : 255;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = (x / 16) % 2 ? full : 0;
            if (wide)
                mat.at<cv::Vec4w>(y, x) = cv::Vec4w(v, v, v, full);
            else
                mat.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, full);
        }
    if (sigma > 0) {
        cv::Mat blurred;
        cv::GaussianBlur(mat, blurred, cv::Size(0, 0), sigma);
        blurred.copyTo(mat);
    }
    return m;
}

}  // namespace

TEST(EyeEdgeWidth, GrowsWithTheBlurOfDrawnSteps)
{
    for (const bool wide : {false, true}) {
        ZGeneralPixelMap sharp = stripes(400, 60, 0, wide);
        EXPECT_EQ(measure_edge_width(sharp, ZIntRect(0, 0, 400, 60)), 1);
        int previous = 1;
        for (const double sigma : {1.0, 2.0, 3.5}) {
            ZGeneralPixelMap soft = stripes(400, 60, sigma, wide);
            const int w = measure_edge_width(soft, ZIntRect(0, 0, 400, 60));
            EXPECT_GT(w, previous) << "sigma " << sigma << (wide ? " 16-bit" : " 8-bit");
            previous = w;
        }
    }
    // A rectangle narrower and lower than 20 pixels has no window: 2. A flat picture has
    // no transition: 2. A rectangle outside the image: 2.
    ZGeneralPixelMap sharp = stripes(400, 60, 0, false);
    EXPECT_EQ(measure_edge_width(sharp, ZIntRect(0, 0, 19, 19)), 2);
    ZGeneralPixelMap flat(100, 100, ZGeneralPixelMap::BGRA8);
    std::memset(flat.data, 128, static_cast<size_t>(flat.stride) * 100);
    EXPECT_EQ(measure_edge_width(flat, ZIntRect(0, 0, 100, 100)), 2);
    EXPECT_EQ(measure_edge_width(sharp, ZIntRect(500, 500, 900, 900)), 2);
    // A green range of 31 or less adds nothing.
    ZGeneralPixelMap weak = stripes(400, 60, 0, false);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 400; ++x)
            weak.row(y)[4 * x + 1] = static_cast<uint8_t>(weak.row(y)[4 * x + 1] ? 131 : 100);
    EXPECT_EQ(measure_edge_width(weak, ZIntRect(0, 0, 400, 60)), 2);
}

namespace {

// A drawn eye: skin around, a white sclera band, a brown iris ring and a dark pupil.
ZGeneralPixelMap drawn_eye(int w, int h, cv::Point centre, int iris_radius, int pupil_radius, bool wide)
{
    cv::Mat eye(h, w, CV_8UC4, cv::Scalar(120, 150, 200, 255));                 // skin (B, G, R)
    cv::ellipse(eye, cv::Point(w / 2, h / 2), cv::Size(w / 2 - 2, h / 2 - 2), 0, 0, 360, cv::Scalar(220, 214, 214, 255), cv::FILLED);
    cv::circle(eye, centre, iris_radius, cv::Scalar(83, 77, 90, 255), cv::FILLED);  // iris: G 77, B - G 6
    cv::circle(eye, centre, pupil_radius, cv::Scalar(27, 26, 28, 255), cv::FILLED);  // pupil: G 26, B - G 1
    ZGeneralPixelMap m(w, h, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    cv::Mat target = as_mat(m);
    if (wide)
        eye.convertTo(target, CV_16UC4, 257);
    else
        eye.copyTo(target);
    return m;
}

}  // namespace

TEST(IrisFinder, FindsADrawnIris)
{
    // A 50 x 24 box: cell 1 and every pixel votes.
    const int w = 60, h = 40;
    const cv::Point centre(31, 20);
    const int radius = 10;
    for (const bool wide : {false, true}) {
        ZGeneralPixelMap image = drawn_eye(w, h, centre, radius, 4, wide);
        std::vector<ZDoublePoint> points = {{5, 20}, {17, 30}, {30, 32}, {43, 30}, {55, 20},
                                            {5, 20}, {17, 10}, {30, 8},  {43, 10}, {55, 20}};
        std::array<PixelOutline, 2> outlines;
        outlines[1] = PixelOutline{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}};
        outlines[0] = PixelOutline{{kMissingOutlinePoint, 1, 2, 3, 4}, {5, 6, 7, 8, 9}};
        B3EllipseRegion regions[2];
        regions[0].clear();
        regions[1].clear();
        find_irises_seeded(image, points, outlines, regions, radius, -1, false, 7);
        // The first eye has no outline: its region stays cleared.
        EXPECT_EQ(regions[0].centre_x, 0);
        EXPECT_EQ(regions[0].axis2_y, 0);
        EXPECT_NEAR(regions[1].centre_x, centre.x, 1.0) << (wide ? "16-bit" : "8-bit");
        EXPECT_NEAR(regions[1].centre_y, centre.y, 1.0);
        EXPECT_NEAR(regions[1].axis2_y, radius, 0.05 * radius);
        EXPECT_EQ(regions[1].axis1_y, 0);
        EXPECT_GT(regions[1].inner_ratio, 0.3);
        EXPECT_LE(regions[1].inner_ratio, 0.5);
        // Flattened for a profile face: the first axis is 0.3 of the second.
        B3EllipseRegion flat[2];
        find_irises_seeded(image, points, outlines, flat, radius, 1, true, 7);
        EXPECT_NEAR(flat[1].axis1_x, 0.3 * flat[1].axis2_y, 1e-9);
    }
}

TEST(IrisFinder, GridSetUps)
{
    struct Case { double l, r, t, b, radius; int cell, cols, rows, sample_level; };
    const Case cases[] = {
        {10, 60, 5, 25, 20, 1, 50, 20, 655360},
        {0, 250, 0, 120, 20, 2, 125, 60, 21845},
        {60, 10, 5.5, 5.2, 20, 1, 1, 1, 655360000},  // reversed and empty: one pixel each way
        {0.5, 99.5, 0, 1, 0.5, 1, 100, 1, 6553600},
    };
    for (const Case& c : cases) {
        FindIrisOperation<uint8_t> op;
        op.init(c.l, c.r, c.t, c.b, c.radius);
        EXPECT_EQ(op.cell, c.cell);
        EXPECT_EQ(op.grid_cols, c.cols);
        EXPECT_EQ(op.grid_rows, c.rows);
        EXPECT_EQ(op.sample_level, c.sample_level);
        EXPECT_EQ(op.weights.size(), static_cast<size_t>(c.cols * c.rows));
    }
    FindIrisOperation<uint8_t> op;
    op.init(0, 50, 0, 20, 20);
    const int outer[6] = {19, 21, 19, 21, 19, 21}, inner[6] = {9, 10, 7, 8, 6, 7};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(op.outer[k], outer[k]);
        EXPECT_EQ(op.inner[k], inner[k]);
    }
    EXPECT_EQ(op.window, 28);
    // No cell above the threshold: the default, candidate 1 at the middle cell.
    B3EllipseRegion r;
    r.clear();
    op.take_best_region(r, false);
    EXPECT_EQ(r.centre_x, 25);
    EXPECT_EQ(r.centre_y, 10);
    EXPECT_EQ(r.axis2_y, 21);
    EXPECT_DOUBLE_EQ(r.inner_ratio, 10.0 / 21);
    EXPECT_EQ(r.det, 0);  // left for the engine
    // A radius too small for the cells: no candidate has a size, the region is untouched.
    FindIrisOperation<uint8_t> tiny;
    tiny.init(0, 500, 0, 100, 3);
    B3EllipseRegion untouched;
    untouched.clear();
    untouched.centre_x = 77;
    tiny.take_best_region(untouched, false);
    EXPECT_EQ(untouched.centre_x, 77);
    EXPECT_FALSE(std::isnan(untouched.inner_ratio));
}

TEST(EyeWhitening, MeasuresDrawnScleras)
{
    // Eye 0: a sclera of level 240 around an iris; eye 1: no sclera pixel (the iris covers
    // the band).
    for (const bool wide : {false, true}) {
        const int k = wide ? 257 : 1;
        cv::Mat eye(40, 80, CV_8UC4, cv::Scalar(240, 240, 240, 255));
        cv::circle(eye, cv::Point(20, 20), 7, cv::Scalar(40, 70, 90, 255), cv::FILLED);
        ZGeneralPixelMap image(80, 40, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
        cv::Mat target = as_mat(image);
        if (wide)
            eye.convertTo(target, CV_16UC4, 257);
        else
            eye.copyTo(target);
        std::vector<ZDoublePoint> points = {{4, 20},  {12, 28}, {20, 30}, {28, 28}, {36, 20},
                                            {4, 20},  {12, 12}, {20, 10}, {28, 12}, {36, 20},
                                            {54, 20}, {57, 21}, {60, 21}, {63, 21}, {66, 20},
                                            {54, 20}, {57, 19}, {60, 19}, {63, 19}, {66, 20}};
        const std::array<PixelOutline, 2> outlines = {PixelOutline{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}},
                                                      PixelOutline{{10, 11, 12, 13, 14}, {15, 16, 17, 18, 19}}};
        B3EllipseRegion iris0, iris1;
        iris0.set_circle(20, 20, 9, 2, false);  // the sclera starts at 0.9 x 9, past the drawn iris
        iris1.set_circle(60, 20, 30, 5, false);
        B3EyeWhitenRecord r0, r1;
        r0.reset();
        r1.reset();
        measure_eye_whitening(image, points, outlines, ZIntRect(100, 100, 180, 140), ZIntPoint(100, 100), iris0, iris1,
                              r0, r1);
        EXPECT_GT(r0.sclera_count, 50);
        EXPECT_EQ(r0.sclera_level, static_cast<int64_t>(200.0 * k * 0.2 + 240 * k * 0.8));
        EXPECT_EQ(r0.sclera_sq_sum, static_cast<int64_t>(20.0 * k * 0.2));
        EXPECT_EQ(r0.sclera_colour[0], 240 * k);
        EXPECT_GT(r0.iris_weight, 0);
        EXPECT_GT(r0.iris_colour[2], 90 * k);   // the iris ring, weighted towards its coloured pixels
        EXPECT_LT(r0.iris_colour[2], 150 * k);
        EXPECT_GT(r0.disc_level, 0);
        EXPECT_EQ(r1.sclera_count, 0);
        EXPECT_EQ(r1.sclera_level, 200 * k);
        EXPECT_EQ(r1.sclera_sq_sum, 20 * k);
        EXPECT_EQ(r1.sclera_colour[2], 178 * k);
        // Measuring again changes nothing: eye 0 is measured, eye 1 starts from empty sums.
        const B3EyeWhitenRecord again0 = r0, again1 = r1;
        measure_eye_whitening(image, points, outlines, ZIntRect(100, 100, 180, 140), ZIntPoint(100, 100), iris0, iris1,
                              r0, r1);
        EXPECT_EQ(std::memcmp(&again0, &r0, sizeof r0), 0);
        EXPECT_EQ(std::memcmp(&again1, &r1, sizeof r1), 0);
    }
}
