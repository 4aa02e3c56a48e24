// The skin value stage and the brightening look-up on a 24-megapixel tile. The value
// stage reads the working, target and mean images, two masks and the texture and writes
// the working image, so it runs beside cv::addWeighted of two images of the tile (the
// memory-bound floor of a pass that reads two images and writes one); the brightening's
// unmasked block step runs beside cv::LUT with the same tables. The counters give both
// times and the ratio ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <opencv2/core.hpp>

#include "FaceRetouch/Retouch/BrightenInternal.h"
#include "FaceRetouch/Retouch/SkinStages.h"
#include "Utility/Geometry/ZIntRect.h"

#include <algorithm>

namespace {

void fill_grey(ZGeneralPixelMap& m, int seed)
{
    for (int y = 0; y < m.height; ++y) {
        uint8_t* p = m.row(y);
        for (int x = 0; x < m.width * m.bytes_per_pixel; ++x)
            p[x] = uint8_t((x * 5 + y * 3 + seed) & 255);
    }
}

void BM_SkinValueStageAgainstAddWeighted(benchmark::State& state)
{
    const auto [width, height] = photo_size(24);
    ZGeneralPixelMap working = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    const ZGeneralPixelMap start(working);
    ZGeneralPixelMap target = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap mask(width, height, ZGeneralPixelMap::Alpha8), mean(width, height, ZGeneralPixelMap::Alpha8);
    fill_grey(mask, 1);
    fill_grey(mean, 7);
    ZGeneralPixelMap texture = make_photograph(512, 512, ZGeneralPixelMap::BGRA8);
    SkinValueParameters p;
    p.on = true;
    p.keep_dark = 0.3;
    p.keep_light = 0.2;
    p.mean_dark = 0.2;
    p.mean_light = 0.3;
    p.pull = 0.4;
    p.contrast = 0.2;
    p.highlight = 0.3;
    p.shadow = 0.3;
    p.skin_level = 150;
    p.ref_value = 170;
    const ZIntRect area(0, 0, width, height);
    ZGeneralPixelMap a = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    const cv::Mat first = opencv_header(a), second = opencv_header(target);
    cv::Mat output;
    run_against(
        state, "cv_addweighted",
        [&] {
            working.copy_pixels(start);
            skin_value_stage(mask, mask, target, mean, working, area, ZIntPoint(), p, &texture, {});
        },
        [&] {
            cv::addWeighted(first, 0.5, second, 0.5, 0, output);
            cv::addWeighted(first, 0.5, second, 0.5, 0, output);
        });
}

void BM_BrightenBlockAgainstLUT(benchmark::State& state)
{
    const auto [width, height] = photo_size(24);
    ZGeneralPixelMap image = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    BrightenInternalTyped<uint8_t> op(3);
    BrightenCurveParameters parameters;
    parameters.e = 0.3;
    parameters.knee = 0.5;
    parameters.hardness = 0.5;
    parameters.gain_red = 1.05;
    op.build_tables(parameters);
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(op.tables[2][size_t(i)], op.tables[1][size_t(i)], op.tables[0][size_t(i)],
                                            uint8_t(i));
    ZGeneralPixelMap copy(image);
    const cv::Mat input = opencv_header(copy);
    cv::Mat output;
    ZGeneralPixelMap target(width, height, ZGeneralPixelMap::BGRA8);
    run_against(
        state, "cv_lut",
        [&] { op.process_block(image, nullptr, ZIntRect(0, 0, width, height), ZIntPoint(), target, ZIntPoint()); },
        [&] { cv::LUT(input, lut, output); });
}

}  // namespace

BENCHMARK(BM_SkinValueStageAgainstAddWeighted)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BrightenBlockAgainstLUT)->Unit(benchmark::kMillisecond)->UseManualTime();
