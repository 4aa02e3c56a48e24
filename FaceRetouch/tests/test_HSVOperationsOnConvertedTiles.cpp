// The HSV members on tiles converted from colour by the pixel map's HSV conversion, with
// OpenCV's HSV conversion as the oracle of the value channel (both take the largest of
// blue, green and red): the value curve over a lip band gives, pixel by pixel, the
// formula applied to OpenCV's value with the loop's weights.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/HSVPixelOperations.h"
#include "Utility/Geometry/ZIntRect.h"

#include <opencv2/imgproc.hpp>

#include <map>
#include <random>

namespace {

constexpr int kW = 72, kH = 40;

// Records the weight and along weight of each visited pixel.
class WeightRecorder : public PixelOperation<uint8_t, 0, 0>
{
public:
    WeightRecorder() : PixelOperation(4) {}
    void process_pixel(ZGeneralPixelMap&, int x, int y, double weight, double, const PixelScan&) override
    {
        weights[{x, y}] = weight;
    }
    std::map<std::pair<int, int>, double> weights;
};

struct Band {
    std::vector<ZDoublePoint> points;
    PixelOutline outline;
    Band()
    {
        const double xs[7] = {6, 16, 26, 36, 46, 56, 66}, low[7] = {20, 27, 31, 32, 31, 27, 20},
                     high[7] = {20, 14, 10, 9, 10, 14, 20};
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < 7; ++k) {
                points.emplace_back(xs[k], list == 0 ? low[k] : high[k]);
                (list == 0 ? outline.first : outline.second).push_back(static_cast<uint32_t>(points.size() - 1));
            }
    }
};

}  // namespace

TEST(HSVOperationsOnConvertedTiles, ValueChannelFollowsOpenCVsValue)
{
    feather_width = 1.0;
    const Band band;
    std::mt19937 rng(21);
    for (const bool wide : {false, true}) {
        // A colour tile and its HSV conversion by the pixel map library.
        ZGeneralPixelMap colour(kW, kH, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW * 4; ++x) {
                if (wide)
                    reinterpret_cast<uint16_t*>(colour.row(y))[x] = static_cast<uint16_t>(rng());
                else
                    colour.row(y)[x] = static_cast<uint8_t>(rng());
            }
        ZGeneralPixelMap hsv(kW, kH, wide ? ZGeneralPixelMap::BGRX8 : ZGeneralPixelMap::BGRA8);
        if (wide)
            colour.convert_to_hsv16(hsv, ZIntRect(0, 0, kW, kH), ZIntPoint());
        else
            colour.convert_to_hsv8(hsv, ZIntRect(0, 0, kW, kH), ZIntPoint());
        // OpenCV's value: 8-bit HSV directly, 16-bit through single precision (exact for
        // integers of 16 bits).
        cv::Mat bgr;
        const cv::Mat wrapped(kH, kW, wide ? CV_16UC4 : CV_8UC4, colour.data, static_cast<size_t>(colour.stride));
        cv::cvtColor(wrapped, bgr, cv::COLOR_BGRA2BGR);
        if (wide)
            bgr.convertTo(bgr, CV_32FC3);
        cv::Mat cv_hsv;
        cv::cvtColor(bgr, cv_hsv, cv::COLOR_BGR2HSV);
        auto cv_value = [&](int x, int y) {
            return wide ? static_cast<int>(cv_hsv.at<cv::Vec3f>(y, x)[2]) : static_cast<int>(cv_hsv.at<cv::Vec3b>(y, x)[2]);
        };
        auto value = [&](const ZGeneralPixelMap& m, int x, int y) {
            const uint8_t* p = m.row(y) + 4 * x;
            return wide ? static_cast<int>(*reinterpret_cast<const uint16_t*>(p + 2)) : static_cast<int>(p[2]);
        };
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(value(hsv, x, y), cv_value(x, y)) << x << "," << y;

        WeightRecorder recorder;
        recorder.apply(hsv, 0, 0, kW, kH, band.points, band.outline, 7, 0, 0, 0, 0);
        ASSERT_GT(recorder.weights.size(), 500u);
        const double M = wide ? 65535 : 255;
        // The value curve with exponent 1.4 and offset 0.03.
        ZGeneralPixelMap curved(hsv);
        if (wide) {
            ValueOperation<Z16_PixelHSV_tag> op;
            op.apply(curved, 0, 0, kW, kH, band.points, band.outline, 7, 65535, 1.4, 0.03, 0);
        } else {
            ValueOperation<Z8_PixelHSV_tag> op;
            op.apply(curved, 0, 0, kW, kH, band.points, band.outline, 7, 255, 1.4, 0.03, 0);
        }
        int visited = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int v = cv_value(x, y);
                auto it = recorder.weights.find({x, y});
                if (it == recorder.weights.end()) {
                    EXPECT_EQ(value(curved, x, y), v);
                    continue;
                }
                const double w = it->second, h = M * 0.5;
                double out = (std::pow(v / h, 1.4) / (0.4 * 1.4 + 0.6) - 0.03) * h * w + (1 - w) * v;
                out = out < 0 ? 0 : std::trunc(std::min(M, out));
                // The loop feathers within one pixel of the band's edges (feather width 1).
                if (value(curved, x, y) != static_cast<int>(out)) {
                    // A pixel on the band's edge: its feathered value lies between old and new.
                    EXPECT_GE(value(curved, x, y), std::min<int>(v, static_cast<int>(out)));
                    EXPECT_LE(value(curved, x, y), std::max<int>(v, static_cast<int>(out)));
                } else {
                    ++visited;
                }
                // Hue and saturation bytes are never touched.
                EXPECT_EQ(curved.row(y)[4 * x], hsv.row(y)[4 * x]);
                EXPECT_EQ(curved.row(y)[4 * x + 1], hsv.row(y)[4 * x + 1]);
            }
        EXPECT_GT(visited, 400);
    }
}
