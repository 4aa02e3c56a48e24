// One frame of the bulge buster's preview while the button is held: the constrained
// warp's output mesh for the moved outline points and the crop drawn through it
// (BulgeBusterLocalWarp::warp), beside OpenCV's cv::remap of the same crop from a
// precomputed float map of a comparable smooth displacement, bilinear, on the same
// number of threads. Crops of 240, 480 and 960 pixels a side (BGRA8) with a 25-point
// outline bulging 6 % of the side towards a straight target; the transform is built once
// per press, as in the preview, and only the frames are timed. A frame has 20 ms.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "AuthoringTools/Torvane/Draw/BulgeBusterLocalWarp.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

namespace {

constexpr int outline_points = 25;

// The bulge's height at row y of a crop of side n: a bump across the middle half.
double bulge_at(double y, int n)
{
    const double u = (y - n / 2.0) / (n / 4.0);
    return std::abs(u) < 1.0 ? 0.06 * n * std::cos(u * M_PI / 2) * std::cos(u * M_PI / 2) : 0.0;
}

// Argument: the crop's side in pixels.
void bulge_buster_frame_against_remap(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int threads = omp_get_max_threads();
    cv::setNumThreads(threads);
    ZGeneralPixelMap crop = make_photograph(n, n, ZGeneralPixelMap::BGRA8);

    OrvixVisionLib::VContour current(false), target(false);
    for (int i = 0; i < outline_points; ++i) {
        const double y = n * (0.1 + 0.8 * i / (outline_points - 1));
        current.append_point(OrvixVisionLib::VPoint2D(n / 2.0 + bulge_at(y, n), y));
        target.append_point(OrvixVisionLib::VPoint2D(n / 2.0, y));
    }
    BulgeBusterLocalWarp warp;
    if (!warp.prepare(crop, current, target, 2.0)) {
        state.SkipWithError("the local warp could not be prepared");
        return;
    }
    // The reference: pixels near the outline read from up to half the bulge away.
    cv::Mat map_x(n, n, CV_32FC1), map_y(n, n, CV_32FC1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double fall = std::exp(-std::pow((j - n / 2.0) / (0.1 * n), 2));
            map_x.at<float>(i, j) = float(j + 0.5 * bulge_at(i, n) * fall);
            map_y.at<float>(i, j) = float(i);
        }
    const cv::Mat source = opencv_header(crop);
    cv::Mat theirs(n, n, CV_8UC4);

    int frame = 0;
    run_against(
        state, "remap",
        [&] {
            // Frames along the two-second warp: a different amount each time.
            const double t = 0.02 * (1 + frame++ % 50);
            warp.warp(std::vector<double>(outline_points, t));
            benchmark::DoNotOptimize(warp.inq_output().data);
        },
        [&] {
            cv::remap(source, theirs, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            benchmark::DoNotOptimize(theirs.data);
        });
}

} // namespace

BENCHMARK(bulge_buster_frame_against_remap)
    ->ArgNames({"side"})
    ->Arg(240)
    ->Arg(480)
    ->Arg(960)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
