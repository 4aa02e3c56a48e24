// The Gaussian blur (BGRA8, the only type it takes) and the box reduction of photographs
// of 2, 12 and 24 megapixels (the reduction also in BGRA16 and 8-bit grey) beside OpenCV's
// GaussianBlur and resize(INTER_AREA), on the same input and thread count; both sides
// write into outputs they keep across iterations. The kernel exp(-1.5 d^2 / sigma^2) cut at R = ceil(sigma) is OpenCV's Gaussian of
// deviation sigma / sqrt(3) with a (2R + 1)-tap window. Each benchmark's counters give
// both times and the ratio ours / OpenCV's.
// Which arithmetic each side has: the blur's numbers are not OpenCV's (weights truncated to
// integers, every (2R + 1) / 8-th tap, taps past the edges dropped and the rest
// renormalised), so it is written by hand: each worker blurs a band of rows, the
// horizontal results of the rows its window covers kept in a ring of 2R + 1 rows (no copy
// of the map, one parallel region); each pass sums a row's taps over contiguous samples,
// exactly in 32 bits, and divides by a multiply and shifts. With AVX2 the 8-bit sums take
// sixteen samples at a time in 16-bit multiply-adds, each weight split into two 15-bit
// halves (the weights reach 9,000,000, where OpenCV's fixed point keeps 16 bits). The
// reduction by 2 is OpenCV's INTER_AREA arithmetic exactly ((sum + 2) >> 2, bit-equal in
// the tests), but downsample_box keeps the destination's alpha, which no OpenCV call does,
// and its rows go over the project's own OpenMP row bands; so it too is a hand-written
// loop (SSE2 over whole pixels). The reduction by 4 rounds half up where OpenCV's rounds
// half to even (differences of 1).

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

// Arguments: megapixels, sigma.
void BM_GaussianBlurAgainstOpenCV(benchmark::State& state)
{
    cv::setNumThreads(omp_get_max_threads());
    const auto [width, height] = photo_size(double(state.range(0)));
    const double sigma = static_cast<double>(state.range(1));
    const int r = static_cast<int>(std::ceil(sigma));
    ZGeneralPixelMap source = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap ours(source);
    const cv::Mat input = opencv_header(source);
    cv::Mat output;
    ZPixelMapFilter filter(&ours, false);
    run_against(
        state, "opencv", [&] { filter.gaussian_blur_bgra8(sigma); },
        [&] { cv::GaussianBlur(input, output, cv::Size(2 * r + 1, 2 * r + 1), sigma / std::sqrt(3.0)); });
}

// Arguments: megapixels, pixel type, the reduction factor.
void BM_BoxReductionAgainstOpenCV(benchmark::State& state)
{
    cv::setNumThreads(omp_get_max_threads());
    const auto [width, height] = photo_size(double(state.range(0)));
    const auto type = ZGeneralPixelMap::PixelType(state.range(1));
    const int f = static_cast<int>(state.range(2));
    ZGeneralPixelMap source = make_photograph(width, height, type);
    ZGeneralPixelMap reduced(width / f, height / f, type);
    const cv::Mat input = opencv_header(source);
    cv::Mat output;
    run_against(
        state, "opencv", [&] { reduced.downsample_box(source, ZIntRect(0, 0, width, height), f); },
        [&] { cv::resize(input, output, cv::Size(width / f, height / f), 0, 0, cv::INTER_AREA); });
}

} // namespace

BENCHMARK(BM_GaussianBlurAgainstOpenCV)
    ->ArgNames({"MP", "sigma"})
    ->ArgsProduct({{2, 12, 24}, {3, 10}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_BoxReductionAgainstOpenCV)
    ->ArgNames({"MP", "type", "factor"})
    ->ArgsProduct({{2, 12, 24}, grid_types, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
