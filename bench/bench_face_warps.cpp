// The face editor's recorded face warps carried over a photograph: apply_face_warps with
// one face's reshaping mesh (a 33 x 33-point grid over the face, 2,048 triangles, its inner
// points pushed out by a smooth bulge) on a 12-megapixel BGRA8 photograph, beside OpenCV's
// cv::remap of the same warp from a precomputed float map (bilinear, the identity outside
// the mesh). Ours returns a new image (a copy of the photograph with the mesh drawn into
// it), as the face editor uses it for its masks and images; OpenCV writes either into a
// new output each time too (fresh 1) or into one it keeps across iterations (fresh 0), so
// the second ratio leaves out what the first touch of a new image's memory costs. On one
// thread and on every thread the machine gives. Each iteration times both; the counters
// give their mean times and the ratio ours / OpenCV's.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

constexpr int grid = 32;   // cells a side: 2 x 32 x 32 = 2,048 triangles

struct FaceWarp
{
    FaceWarpList list;
    cv::Mat map_x, map_y;
};

// The mesh over a square face of `size` pixels centred on the photograph; the target
// points move away from the face's centre by a bulge that is 0 on the mesh's border.
FaceWarp make_face_warp(int width, int height, int size)
{
    const double cx = width / 2.0, cy = height / 2.0, half = size / 2.0;
    const int n = grid + 1;
    ZVector source(2 * n * n), target(2 * n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double u = 2.0 * i / grid - 1.0, v = 2.0 * j / grid - 1.0;
            const double bulge = 0.12 * (1 - u * u) * (1 - v * v);
            const int k = 2 * (j * n + i);
            source[k] = cx + half * u;
            source[k + 1] = cy + half * v;
            target[k] = cx + half * u * (1 + bulge);
            target[k + 1] = cy + half * v * (1 + bulge);
        }
    std::vector<int32_t> tri;
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
            const int a = j * n + i, b = a + 1, c = a + n, e = c + 1;
            tri.insert(tri.end(), {a, b, e, a, e, c});
        }
    FaceWarp w;
    w.list.append(source, target, ZIntVector(tri));
    // The inverse of the piecewise affine map: a destination pixel centre inside a target
    // triangle reads the source at the same barycentric place of its source triangle;
    // elsewhere the identity. OpenCV samples pixel centres at integers.
    w.map_x.create(height, width, CV_32FC1);
    w.map_y.create(height, width, CV_32FC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            w.map_x.at<float>(y, x) = float(x);
            w.map_y.at<float>(y, x) = float(y);
        }
    for (size_t t = 0; t < tri.size(); t += 3) {
        const int p[3] = {tri[t], tri[t + 1], tri[t + 2]};
        const double tx[3] = {target[2 * p[0]], target[2 * p[1]], target[2 * p[2]]};
        const double ty[3] = {target[2 * p[0] + 1], target[2 * p[1] + 1], target[2 * p[2] + 1]};
        const double det = (ty[1] - ty[2]) * (tx[0] - tx[2]) + (tx[2] - tx[1]) * (ty[0] - ty[2]);
        if (std::abs(det) < 1e-12)
            continue;
        const int x0 = std::max(0, int(std::floor(*std::min_element(tx, tx + 3)))) ;
        const int x1 = std::min(width - 1, int(std::ceil(*std::max_element(tx, tx + 3))));
        const int y0 = std::max(0, int(std::floor(*std::min_element(ty, ty + 3))));
        const int y1 = std::min(height - 1, int(std::ceil(*std::max_element(ty, ty + 3))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double l0 = ((ty[1] - ty[2]) * (px - tx[2]) + (tx[2] - tx[1]) * (py - ty[2])) / det;
                const double l1 = ((ty[2] - ty[0]) * (px - tx[2]) + (tx[0] - tx[2]) * (py - ty[2])) / det;
                const double l2 = 1 - l0 - l1;
                if (l0 < 0 || l1 < 0 || l2 < 0)
                    continue;
                const double sx = l0 * source[2 * p[0]] + l1 * source[2 * p[1]] + l2 * source[2 * p[2]];
                const double sy = l0 * source[2 * p[0] + 1] + l1 * source[2 * p[1] + 1] + l2 * source[2 * p[2] + 1];
                w.map_x.at<float>(y, x) = float(sx - 0.5);
                w.map_y.at<float>(y, x) = float(sy - 0.5);
            }
    }
    return w;
}

// Arguments: megapixels, threads (0: every thread the machine gives), fresh output for
// OpenCV (1) or a kept one (0).
void face_warps_against_remap(benchmark::State& state)
{
    const auto [width, height] = photo_size(double(state.range(0)));
    const int threads = state.range(1) > 0 ? int(state.range(1)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    // A face about a third of the photograph's height across.
    const FaceWarp w = make_face_warp(width, height, height / 3);
    const auto photo = std::make_shared<ZGeneralPixelMap>(make_photograph(width, height, ZGeneralPixelMap::BGRA8));
    const cv::Mat src = opencv_header(*photo);
    const bool fresh = state.range(2) != 0;
    cv::Mat kept(height, width, CV_8UC4);

    run_against(
        state, "opencv",
        [&] {
            const std::shared_ptr<ZGeneralPixelMap> out = apply_face_warps(w.list, photo, ZIntPoint(0, 0));
            benchmark::DoNotOptimize(out->data);
        },
        [&] {
            cv::Mat made;
            cv::Mat& theirs = fresh ? made : kept;
            cv::remap(src, theirs, w.map_x, w.map_y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(theirs.data);
        });
    state.counters["triangles"] = double(2 * grid * grid);
}

} // namespace

BENCHMARK(face_warps_against_remap)
    ->ArgNames({"MP", "threads", "fresh"})
    ->ArgsProduct({{12}, {1, 0}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
