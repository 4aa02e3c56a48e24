// The mesh warp of a 24-megapixel BGRA8 photograph through a 60 x 40-cell mesh, drawn in
// horizontal bands on all threads, beside OpenCV's cv::remap of the same warp from a
// precomputed float map on the same number of threads. Each iteration times both; the
// counters give their mean times and the ratio ours / OpenCV's.

#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

constexpr int width = 6000, height = 4000;
constexpr int cols = 60, rows = 40;

struct Warp
{
    ZIntVector source, destination, triangles;
    cv::Mat map_x, map_y;
};

// Destination point (x, y) samples the source at centre + (p - centre) / zoom.
Warp make_warp(double zoom)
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

ZGeneralPixelMap& photo()
{
    static ZGeneralPixelMap map = [] {
        ZGeneralPixelMap m(width, height, ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = m.row(y) + 4 * x;
                p[0] = uint8_t(128 + 100 * std::sin(x * 0.013 + y * 0.007));
                p[1] = uint8_t(128 + 90 * std::cos(x * 0.011 - y * 0.017));
                p[2] = uint8_t((x ^ y) & 255);
                p[3] = 255;
            }
        return m;
    }();
    return map;
}

void mesh_warp_against_remap(benchmark::State& state, double zoom)
{
    const int threads = omp_get_max_threads();
    cv::setNumThreads(threads);
    const Warp w = make_warp(zoom);
    ZGeneralPixelMap& source = photo();
    const cv::Mat src(height, width, CV_8UC4, source.data, size_t(source.stride));
    ZGeneralPixelMap ours(width, height, ZGeneralPixelMap::BGRA8);
    cv::Mat theirs(height, width, CV_8UC4);
    ZPixelMapPyramid pyramid(source, false, false);

    run_against(
        state, "opencv",
        [&] {
#pragma omp parallel for num_threads(threads) schedule(static)
            for (int band = 0; band < threads; ++band)
                ours.warp_from_pyramid_in_rect(pyramid, w.source, w.destination, w.triangles,
                                               ZIntRect(0, height * band / threads, width, height * (band + 1) / threads));
            benchmark::DoNotOptimize(ours.data);
        },
        [&] {
            cv::remap(src, theirs, w.map_x, w.map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            benchmark::DoNotOptimize(theirs.data);
        });
}

} // namespace

BENCHMARK_CAPTURE(mesh_warp_against_remap, identity, 1.0)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(mesh_warp_against_remap, zoom_1_7, 1.7)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
