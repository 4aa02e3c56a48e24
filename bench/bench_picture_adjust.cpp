// A picture-slider move re-adjusts the whole display: adjust_image (colour-table fit and
// the cube over the display, 8-bit BGRA) beside cv::LUT of each channel through a 256-entry
// table, the cheapest per-channel tone mapping of the same pixels.

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "BenchAgainst.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <random>

namespace {

ZGeneralPixelMap display_image(int w, int h)
{
    ZGeneralPixelMap map(w, h, ZGeneralPixelMap::BGRA8);
    std::mt19937 random(17);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = map.row(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x + 0] = uint8_t((x * 255 / w + random() % 16) & 255);
            row[4 * x + 1] = uint8_t((y * 255 / h + random() % 16) & 255);
            row[4 * x + 2] = uint8_t(((x + y) * 255 / (w + h) + random() % 16) & 255);
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

void BM_AdjustImageAgainstLut(benchmark::State& state)
{
    const int w = 2560;
    const int h = 1440;
    const ZGeneralPixelMap photo = display_image(w, h);
    BodySculpting::ImageAdjuster adjuster(&photo);
    adjuster.set_slider_position(2, 0.6);  // exposure
    adjuster.set_slider_position(0, 0.4);  // temperature
    ZGeneralPixelMap ours(photo);
    const OrvixVisionLib::VRect region(photo);

    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(255.0 * std::pow(i / 255.0, 0.8));
    const cv::Mat source(h, w, CV_8UC4, photo.data, size_t(photo.stride));
    cv::Mat reference(h, w, CV_8UC4);
    run_against(
        state, "lut",
        [&] {
            adjuster.adjust_image(photo, ours, region);
            benchmark::DoNotOptimize(ours.data);
        },
        [&] {
            // One table per channel (alpha through the identity), as the adjustment maps each.
            std::vector<cv::Mat> planes;
            cv::split(source, planes);
            for (int c = 0; c < 3; ++c)
                cv::LUT(planes[size_t(c)], lut, planes[size_t(c)]);
            cv::merge(planes, reference);
            benchmark::DoNotOptimize(reference.data);
        });
}

} // namespace

BENCHMARK(BM_AdjustImageAgainstLut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
