// The blurs of the image operations on a 24-megapixel BGRA8 photograph (6000 x 4000)
// beside the nearest OpenCV operations, on the same input and thread count:
// - smart blur at radius 4 and 10 beside cv::bilateralFilter of the same diameter
//   (2 ceil(radius) + 1) on the BGR channels;
// - the decimated Gaussian blur at radius 5 and 60 beside cv::GaussianBlur with its
//   equivalent deviation 3 sigma / sqrt(8), sigma = radius / 2.05;
// - depth of field with maximum blur 40 (focus row in the middle, half depth a quarter
//   of the height) beside cv::GaussianBlur of radius 40 (an 81-tap window).
// Each benchmark's counters give both times and the ratio ours / OpenCV's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <cmath>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "AuthoringTools/BodySculpting/ImageOperations/DepthOfFieldInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace BodySculpting;

namespace {

cv::Mat opencv_view(const ZGeneralPixelMap& map)
{
    cv::setNumThreads(omp_get_max_threads());
    OmpWorkerCount::set_up();
    return cv::Mat(map.height, map.width, CV_8UC4, map.data, static_cast<size_t>(map.stride));
}

// Argument: the radius.
void BM_SmartBlurAgainstBilateral(benchmark::State& state)
{
    const double radius = static_cast<double>(state.range(0));
    const int diameter = 2 * static_cast<int>(std::ceil(radius)) + 1;
    const ZGeneralPixelMap& source = photograph();
    cv::Mat bgr, output;
    cv::cvtColor(opencv_view(source), bgr, cv::COLOR_BGRA2BGR);
    run_against(
        state, "opencv", [&] { benchmark::DoNotOptimize(smart_blur_pixel_map(source, radius, true)); },
        [&] { cv::bilateralFilter(bgr, output, diameter, 0.2 * 255, radius / std::sqrt(3.0)); });
    state.counters["megapixels"] = photo_width * photo_height / 1e6;
}

// Argument: the radius.
void BM_DecimatedBlurAgainstGaussian(benchmark::State& state)
{
    const double radius = static_cast<double>(state.range(0));
    const double deviation = 3 * (radius / 2.05) / std::sqrt(8.0);
    ZGeneralPixelMap ours(photograph());
    const cv::Mat input = opencv_view(photograph());
    cv::Mat output;
    run_against(
        state, "opencv", [&] { PixelMapBlur(ours).blur_int(static_cast<int>(radius), false); },
        [&] { cv::GaussianBlur(input, output, cv::Size(0, 0), deviation); });
    state.counters["megapixels"] = photo_width * photo_height / 1e6;
}

// Argument: the maximum blur.
void BM_DepthOfFieldAgainstGaussian(benchmark::State& state)
{
    const double max_blur = static_cast<double>(state.range(0));
    const int r = static_cast<int>(max_blur);
    const ZGeneralPixelMap& source = photograph();
    ZGeneralPixelMap ours(source);
    const cv::Mat input = opencv_view(source);
    cv::Mat output;
    const DepthOfFieldSettings settings{max_blur, photo_height / 2.0, photo_height / 4.0};
    run_against(
        state, "opencv", [&] { blur_image_with_dof(settings, ours, source, ZDoubleRect()); },
        [&] { cv::GaussianBlur(input, output, cv::Size(2 * r + 1, 2 * r + 1), 0); });
    state.counters["megapixels"] = photo_width * photo_height / 1e6;
}

} // namespace

BENCHMARK(BM_SmartBlurAgainstBilateral)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_DecimatedBlurAgainstGaussian)->Arg(5)->Arg(60)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DepthOfFieldAgainstGaussian)->Arg(40)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
