// The Gaussian blur and the box reduction of a 24-megapixel BGRA8 photograph (6000 x
// 4000) beside OpenCV's GaussianBlur and resize(INTER_AREA), on the same input and thread
// count. The kernel exp(-1.5 d^2 / sigma^2) cut at R = ceil(sigma) is OpenCV's Gaussian of
// deviation sigma / sqrt(3) with a (2R + 1)-tap window. Each benchmark's counters give
// both times and the ratio ours / OpenCV's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <cmath>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapFilter.h"

namespace {

cv::Mat opencv_view(ZGeneralPixelMap& map)
{
    cv::setNumThreads(omp_get_max_threads());
    return cv::Mat(map.height, map.width, CV_8UC4, map.data, static_cast<size_t>(map.stride));
}

// Argument: sigma.
void BM_GaussianBlurAgainstOpenCV(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    const int r = static_cast<int>(std::ceil(sigma));
    ZGeneralPixelMap ours(photograph());
    ZGeneralPixelMap source(photograph());
    const cv::Mat input = opencv_view(source);
    cv::Mat output;
    ZPixelMapFilter filter(&ours, false);
    run_against(
        state, "opencv", [&] { filter.gaussian_blur_bgra8(sigma); },
        [&] { cv::GaussianBlur(input, output, cv::Size(2 * r + 1, 2 * r + 1), sigma / std::sqrt(3.0)); });
    state.counters["megapixels"] = photo_width * photo_height / 1e6;
}

// Argument: the reduction factor.
void BM_BoxReductionAgainstOpenCV(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    ZGeneralPixelMap source(photograph());
    ZGeneralPixelMap reduced(photo_width / f, photo_height / f, ZGeneralPixelMap::BGRA8);
    const cv::Mat input = opencv_view(source);
    cv::Mat output;
    run_against(
        state, "opencv", [&] { reduced.downsample_box(source, ZIntRect(0, 0, photo_width, photo_height), f); },
        [&] { cv::resize(input, output, cv::Size(photo_width / f, photo_height / f), 0, 0, cv::INTER_AREA); });
    state.counters["megapixels"] = photo_width * photo_height / 1e6;
}

BENCHMARK(BM_GaussianBlurAgainstOpenCV)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BoxReductionAgainstOpenCV)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
