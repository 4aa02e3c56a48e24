// Building the pyramid of a 24-megapixel BGRA8 photograph (6000 x 4000) beside the same
// chain of halvings done with OpenCV's area resize, on the same input and thread count.
// BM_PyramidAgainstOpenCV reports both times and the ratio ours / OpenCV's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <chrono>
#include <random>
#include <vector>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

constexpr int photo_width = 6000;
constexpr int photo_height = 4000;

// A synthetic photograph: smooth gradients with noise, the same for every run.
const ZGeneralPixelMap& photograph()
{
    static const ZGeneralPixelMap photo = [] {
        ZGeneralPixelMap map(photo_width, photo_height, ZGeneralPixelMap::BGRA8);
        std::mt19937 random(7);
        for (int y = 0; y < map.height; ++y) {
            uint8_t* p = map.row(y);
            for (int x = 0; x < map.width; ++x, p += 4) {
                const uint32_t noise = random();
                p[0] = static_cast<uint8_t>((x >> 4) + (noise & 15));
                p[1] = static_cast<uint8_t>((y >> 4) + ((noise >> 4) & 15));
                p[2] = static_cast<uint8_t>(((x + y) >> 5) + ((noise >> 8) & 15));
                p[3] = 255;
            }
        }
        return map;
    }();
    return photo;
}

// Our pyramid: every level built from the one below.
void build_ours(ZGeneralPixelMap& base)
{
    ZPixelMapPyramid pyramid(base, true, false);
    pyramid.build_all_levels();
    benchmark::DoNotOptimize(pyramid.levels.back()->data);
}

// OpenCV: the same level sizes, each from the one below with INTER_AREA.
void build_opencv(const cv::Mat& base)
{
    std::vector<cv::Mat> levels{base};
    int w = base.cols, h = base.rows;
    while (w > 1 && h > 1) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        cv::Mat next;
        cv::resize(levels.back(), next, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        levels.push_back(std::move(next));
    }
    benchmark::DoNotOptimize(levels.back().data);
}

cv::Mat opencv_view(ZGeneralPixelMap& map)
{
    cv::setNumThreads(omp_get_max_threads());
    return cv::Mat(map.height, map.width, CV_8UC4, map.data, static_cast<size_t>(map.stride));
}

void BM_Pyramid(benchmark::State& state)
{
    ZGeneralPixelMap base(photograph());
    for (auto _ : state)
        build_ours(base);
    state.counters["megapixels"] = photo_width * photo_height / 1e6;
}

void BM_OpenCVAreaChain(benchmark::State& state)
{
    ZGeneralPixelMap base(photograph());
    const cv::Mat mat = opencv_view(base);
    for (auto _ : state)
        build_opencv(mat);
}

void BM_PyramidAgainstOpenCV(benchmark::State& state)
{
    ZGeneralPixelMap base(photograph());
    const cv::Mat mat = opencv_view(base);
    run_against(state, "opencv", [&] { build_ours(base); }, [&] { build_opencv(mat); });
}

BENCHMARK(BM_Pyramid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVAreaChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PyramidAgainstOpenCV)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
