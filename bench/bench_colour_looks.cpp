// The colour looks on a 24-megapixel photograph: the colour cube applied in 8 and 16 bits
// beside cv::LUT per channel (16-bit input first reduced to 8 bits, as cv::LUT takes only
// 8-bit input); and the hair texture's stages (orientation cells and their smoothing, the
// strand highlight and the strand smoothing over row bands) over a whole-picture hair
// region beside cv::GaussianBlur at the smoothing's radius; on one and on all threads. The
// counters give both times and the ratio ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <omp.h>

#include <random>

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "FaceRetouch/Looks/HairStrandKernels.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Swatch/ColourCube.h"

namespace {

// The matrix shares the map's pixels, so the map must outlive it, and type must match the map's
// pixel layout. Passing the stride keeps rows with padding aligned.
cv::Mat as_mat(const ZGeneralPixelMap& map, int type)
{
    return cv::Mat(map.height, map.width, type, map.data, static_cast<size_t>(map.stride));
}

// Zero or less means all processors. The processor count is used because omp_get_max_threads would
// return whatever an earlier benchmark had set.
int all_threads(int arg)
{
    return arg > 0 ? arg : omp_get_num_procs();
}

void BM_ColourCubeAgainstLUT(benchmark::State& state)
{
    const bool sixteen = state.range(0) == 16;
    const int threads = all_threads(int(state.range(1)));
    // Both settings are global and outlast the benchmark, so each benchmark here sets them again,
    // with the same count for both sides.
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    // For 24 megapixels the width is sqrt(24e6 * 1.5) = 6000 and the height 6000 * 2 / 3 = 4000.
    const auto [w, h] = photo_size(24);
    const ZGeneralPixelMap source =
        make_photograph(w, h, sixteen ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap destination(source);
    ColourCube cube = create_colour_cube(3);
    std::mt19937 random(3);
    // Entries run from -20 to 20. The remainder becomes an int before the subtraction, since an
    // unsigned 0 - 20 would wrap round.
    for (int16_t& e : cube.table)
        e = int16_t(int(random() % 41) - 20);
    // Four channels give each colour byte its own curve: entry 250 is (5, 125, 255, 250), the
    // third value capped from 259. Alpha maps to itself.
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(i) = cv::Vec4b(uchar(255 - i), uchar(i / 2), uchar(std::min(255, i + 9)), uchar(i));
    const cv::Mat in = as_mat(source, sixteen ? CV_16UC4 : CV_8UC4);
    cv::Mat eight, out;
    run_against(
        state, "cv_lut", [&] { apply_colour_cube(source, destination, nullptr, cube, false); },
        [&] {
            if (sixteen) {
                // 65535 / 257 is exactly 255, so the full 16-bit range fits 8 bits. This reduction
                // is part of the reference's time.
                in.convertTo(eight, CV_8U, 1.0 / 257);
                cv::LUT(eight, lut, out);
            } else {
                cv::LUT(in, lut, out);
            }
        });
    state.counters["megapixels"] = 24;
    state.counters["threads"] = threads;
}

void BM_HairStagesAgainstGaussianBlur(benchmark::State& state)
{
    const int threads = all_threads(int(state.range(0)));
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    const auto [w, h] = photo_size(24);
    const ZGeneralPixelMap source = make_photograph(w, h, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap blurred(source);
    // The blurred copy is made before the timing starts, so its cost is not in our time.
    BodySculpting::PixelMapBlur(blurred).blur_int(2, false);
    ZGeneralPixelMap shaded(w, h, ZGeneralPixelMap::BGRA8), output(w, h, ZGeneralPixelMap::BGRA8);
    const HairStrandSettings settings{0.8, 0.5, 0.2, 0.35, 0.1, 12.0};
    // The product is cut to a whole number and then halved, so 7.2 would give 7 and a radius of 3.
    // The kernel side 2 * radius + 1 is then odd, as cv::GaussianBlur requires.
    const int radius = int(2 * settings.smoothing * settings.scale) / 2;
    const cv::Mat in = as_mat(source, CV_8UC4);
    cv::Mat out;
    // Multiplying by h before dividing makes neighbouring bands share an edge, so they cover all
    // rows without overlap: with 4000 rows the first two are 0 to 62 and 62 to 125.
    const int bands = 64;
    run_against(
        state, "cv_gaussian",
        [&] {
            // The field is finished before the bands start, and they all share it. The highlight
            // and the smoothing stay in two loops because the first loop's closing barrier
            // completes shaded before a smoothing band reads it.
            const auto field = smooth_orientation_field(*compute_orientation_cells(source, 8, 4), 1.5);
#pragma omp parallel for schedule(static)
            for (int b = 0; b < bands; ++b)
                render_strand_highlight(source, blurred, *field, shaded, ZIntRect(0, b * h / bands, w, (b + 1) * h / bands),
                                        ZIntPoint(0, 0), settings);
#pragma omp parallel for schedule(static)
            for (int b = 0; b < bands; ++b)
                render_strand_smoothing(h, output, shaded, *field, ZIntPoint(0, 0),
                                        ZIntRect(0, b * h / bands, w, (b + 1) * h / bands), settings);
        },
        [&] { cv::GaussianBlur(in, out, cv::Size(2 * radius + 1, 2 * radius + 1), 0); });
    state.counters["megapixels"] = 24;
    state.counters["threads"] = threads;
}

} // namespace

// A thread argument of 0 runs on all processors. The fixed iteration count replaces the library's
// own search for one.
BENCHMARK(BM_ColourCubeAgainstLUT)
    ->ArgNames({"bits", "threads"})
    ->Args({8, 1})
    ->Args({8, 0})
    ->Args({16, 1})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK(BM_HairStagesAgainstGaussianBlur)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
