// The mesh warp of a photograph through a 60 x 40-cell mesh, drawn in horizontal slices
// that all threads take as they finish, beside OpenCV's cv::remap of the same warp from a
// precomputed float map on the same number of threads, bilinear on both sides, into an
// output both keep across iterations. A grid of sizes (2, 12 and 24 megapixels, 3:2) and
// pixel types (BGRA8, BGRA16, 8-bit grey), at identity and at a 1.7 zoom. Each iteration
// times both; the counters give their mean times and the ratio ours / OpenCV's.

#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

constexpr int cols = 60, rows = 40;

struct Warp
{
    ZIntVector source, destination, triangles;
    cv::Mat map_x, map_y;
};

// Destination point (x, y) samples the source at centre + (p - centre) / zoom.
Warp make_warp(int width, int height, double zoom)
{
    const double cx = width / 2.0, cy = height / 2.0;
    auto to_source = [&](double x, double y) { return std::pair{cx + (x - cx) / zoom, cy + (y - cy) / zoom}; };
    Warp w;
    std::vector<int32_t> src, dst, tri;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            const double x = double(width) * i / cols, y = double(height) * j / rows;
            const auto [sx, sy] = to_source(x, y);
            dst.insert(dst.end(), {round_half_down(256 * x), round_half_down(256 * y)});
            src.insert(src.end(), {round_half_down(256 * sx), round_half_down(256 * sy)});
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const int a = j * (cols + 1) + i, b = a + 1, c = a + cols + 1, e = c + 1;
            tri.insert(tri.end(), {a, b, e, a, e, c});
        }
    w.source = ZIntVector(src);
    w.destination = ZIntVector(dst);
    w.triangles = ZIntVector(tri);
    // OpenCV samples pixel centres at integers: destination (j, i) reads the source at
    // to_source(j + 1/2, i + 1/2) - 1/2.
    w.map_x.create(height, width, CV_32FC1);
    w.map_y.create(height, width, CV_32FC1);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const auto [sx, sy] = to_source(j + 0.5, i + 0.5);
            w.map_x.at<float>(i, j) = float(sx - 0.5);
            w.map_y.at<float>(i, j) = float(sy - 0.5);
        }
    return w;
}

// Arguments: megapixels, pixel type, zoom in hundredths.
void mesh_warp_against_remap(benchmark::State& state)
{
    const double megapixels = double(state.range(0));
    const auto type = static_cast<ZGeneralPixelMap::PixelType>(state.range(1));
    const double zoom = double(state.range(2)) / 100.0;
    const auto [width, height] = photo_size(megapixels);
    const int threads = omp_get_max_threads();
    cv::setNumThreads(threads);
    const Warp w = make_warp(width, height, zoom);
    ZGeneralPixelMap source = make_photograph(width, height, type);
    const cv::Mat src = opencv_header(source);
    ZGeneralPixelMap ours(width, height, type);
    cv::Mat theirs(height, width, opencv_type(type));
    ZPixelMapPyramid pyramid(source, false, false);

    run_against(
        state, "opencv",
        [&] {
            // Four slices a thread, taken as threads finish, as the warpers draw.
            const int slices = 4 * threads;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
            for (int slice = 0; slice < slices; ++slice)
                ours.warp_from_pyramid_in_rect(pyramid, w.source, w.destination, w.triangles,
                                               ZIntRect(0, height * slice / slices, width, height * (slice + 1) / slices));
            benchmark::DoNotOptimize(ours.data);
        },
        [&] {
            cv::remap(src, theirs, w.map_x, w.map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            benchmark::DoNotOptimize(theirs.data);
        });
}

} // namespace

BENCHMARK(mesh_warp_against_remap)
    ->ArgNames({"MP", "type", "zoom_pct"})
    ->ArgsProduct({{2, 12, 24}, grid_types, {100, 170}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
