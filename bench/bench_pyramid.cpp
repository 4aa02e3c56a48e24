// Building the pyramid of a photograph beside the same chain of halvings done with
// OpenCV's area resize, on the same input and thread count: BM_Pyramid and
// BM_OpenCVAreaChain alone on the 24-megapixel BGRA8 photograph (6000 x 4000), and
// BM_PyramidAgainstOpenCV on the grid of sizes (2, 12, 24 megapixels) and pixel types
// (BGRA8, BGRA16, 8-bit grey), reporting both times and the ratio ours / OpenCV's. Both
// sides allocate their levels afresh on every build, as a newly opened photograph does.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <chrono>
#include <vector>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

// Our pyramid: every level built from the one below.
void build_ours(ZGeneralPixelMap& base)
{
    ZPixelMapPyramid pyramid(base, true, false);
    pyramid.build_all_levels();
    benchmark::DoNotOptimize(pyramid.inq_level(pyramid.inq_level_count() - 1).data);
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

// Arguments: megapixels, pixel type.
void BM_PyramidAgainstOpenCV(benchmark::State& state)
{
    cv::setNumThreads(omp_get_max_threads());
    const auto [width, height] = photo_size(double(state.range(0)));
    ZGeneralPixelMap base = make_photograph(width, height, ZGeneralPixelMap::PixelType(state.range(1)));
    const cv::Mat mat = opencv_header(base);
    run_against(state, "opencv", [&] { build_ours(base); }, [&] { build_opencv(mat); });
}

} // namespace

BENCHMARK(BM_Pyramid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVAreaChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PyramidAgainstOpenCV)
    ->ArgNames({"MP", "type"})
    ->ArgsProduct({{2, 12, 24}, grid_types})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
