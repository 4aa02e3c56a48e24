// Delaunay triangulation of 10,000 and 100,000 uniform random points in a
// square, ours (VConstrainedDelaunay) beside OpenCV's cv::Subdiv2D on the
// same points in the same order. BM_TriangulationAgainstOpenCV reports both
// times and the ratio ours / OpenCV's; a ratio that grows much faster than
// the point count between the two sizes would show a quadratic fallback in
// point location. BM_TriangulationSorted inserts the same points in
// row-major grid order, where every location walk is short. Every benchmark
// gives nanoseconds per point; scripts/bench runs each benchmark in a process
// of its own, so the stand-alone ones start from a fresh heap.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"

namespace {

using OrvixVisionLib::VConstrainedDelaunay;
using OrvixVisionLib::VPoint2D;

constexpr double side = 4096.0;

std::vector<VPoint2D> random_points(int n)
{
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> coordinate(1.0, side - 1.0);
    std::vector<VPoint2D> points(static_cast<std::size_t>(n));
    for (VPoint2D& p : points)
        p = VPoint2D(coordinate(random), coordinate(random));
    return points;
}

// The points in row-major order of a coarse grid of buckets.
std::vector<VPoint2D> sorted_points(int n)
{
    std::vector<VPoint2D> points = random_points(n);
    const double bucket = side / 64;
    std::sort(points.begin(), points.end(), [bucket](const VPoint2D& a, const VPoint2D& b) {
        const int ra = static_cast<int>(a.y / bucket), rb = static_cast<int>(b.y / bucket);
        if (ra != rb)
            return ra < rb;
        return (ra % 2 == 0) ? a.x < b.x : a.x > b.x;
    });
    return points;
}

std::size_t triangulate_ours(const std::vector<VPoint2D>& points)
{
    VConstrainedDelaunay t(VPoint2D(0, 0), VPoint2D(side, 0), VPoint2D(side, side), VPoint2D(0, side));
    for (const VPoint2D& p : points)
        t.insert_point(p);
    return t.inq_triangles().size();
}

std::size_t triangulate_opencv(const std::vector<cv::Point2f>& points)
{
    cv::Subdiv2D subdivision(cv::Rect(0, 0, static_cast<int>(side), static_cast<int>(side)));
    for (const cv::Point2f& p : points)
        subdivision.insert(p);
    std::vector<cv::Vec6f> triangles;
    subdivision.getTriangleList(triangles);
    return triangles.size();
}

std::vector<cv::Point2f> to_opencv(const std::vector<VPoint2D>& points)
{
    std::vector<cv::Point2f> result;
    result.reserve(points.size());
    for (const VPoint2D& p : points)
        result.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return result;
}

// Mean nanoseconds per inserted point, from the benchmark's own time.
void per_point_counter(benchmark::State& state)
{
    state.counters["ns_per_point"] =
        benchmark::Counter(double(state.iterations() * state.range(0)) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Triangulation(benchmark::State& state)
{
    const std::vector<VPoint2D> points = random_points(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(triangulate_ours(points));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    per_point_counter(state);
}

void BM_TriangulationSorted(benchmark::State& state)
{
    const std::vector<VPoint2D> points = sorted_points(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(triangulate_ours(points));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    per_point_counter(state);
}

void BM_OpenCVSubdiv2D(benchmark::State& state)
{
    const std::vector<cv::Point2f> points = to_opencv(random_points(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(triangulate_opencv(points));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    per_point_counter(state);
}

void BM_TriangulationAgainstOpenCV(benchmark::State& state)
{
    const std::vector<VPoint2D> points = random_points(static_cast<int>(state.range(0)));
    const std::vector<cv::Point2f> cv_points = to_opencv(points);
    run_against(
        state, "opencv", [&] { benchmark::DoNotOptimize(triangulate_ours(points)); },
        [&] { benchmark::DoNotOptimize(triangulate_opencv(cv_points)); });
    const double points_count = double(state.range(0));
    state.counters["ours_ns_per_point"] = state.counters["ours_ms"] * 1e6 / points_count;
    state.counters["opencv_ns_per_point"] = state.counters["opencv_ms"] * 1e6 / points_count;
}

BENCHMARK(BM_Triangulation)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TriangulationSorted)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVSubdiv2D)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TriangulationAgainstOpenCV)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
