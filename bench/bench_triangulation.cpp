// Delaunay triangulation of 10,000 and 100,000 uniform random points in a
// square, ours (VConstrainedDelaunay) beside OpenCV's cv::Subdiv2D on the
// same points in the same order. BM_TriangulationAgainstOpenCV reports both
// times and the ratio ours / OpenCV's; a ratio that grows much faster than
// the point count between the two sizes would show a quadratic fallback in
// point location. BM_TriangulationSorted inserts the same points in
// row-major grid order, where every location walk is short. Every benchmark
// gives nanoseconds per point; scripts/bench runs each benchmark in a process
// of its own, so the stand-alone ones start from a fresh heap.
// BM_FindTriangleAgainstScan locates 2,000 points along a contour in a mesh of
// about 4,600 triangles after its vertices moved (so the grid index is built
// again in every iteration), beside the scan of every triangle in order that
// gives the same answers (VTriangle2D::find_containing_triangle).

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"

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

namespace {

void BM_FindTriangleAgainstScan(benchmark::State& state)
{
    using OrvixVisionLib::VMesh;
    using OrvixVisionLib::VPoint2DVec;
    using OrvixVisionLib::VTriangle2D;
    VMesh mesh(OrvixVisionLib::VRect(side, side));
    for (const VPoint2D& p : random_points(2300))
        mesh.add_point(p);
    mesh.update();
    std::vector<VPoint2D> contour;
    for (int i = 0; i < 2000; ++i) {
        const double a = 2 * 3.141592653589793 * i / 2000;
        contour.emplace_back(side / 2 + 0.4 * side * std::cos(a), side / 2 + 0.3 * side * std::sin(3 * a) + 0.1 * side);
    }
    const VPoint2DVec rest = mesh.inq_vertex_vector();
    VPoint2DVec nudged = rest;
    for (int i = 4; i < nudged.size(); ++i)
        nudged[i] = nudged[i] + VPoint2D(0.25, -0.25);
    // The answers agree in both positions (checked outside the timing).
    bool same = true;
    for (const VPoint2DVec* positions : {static_cast<const VPoint2DVec*>(&nudged), &rest}) {
        mesh.set_points(*positions);
        const std::vector<VTriangle2D> triangles = mesh.inq_triangles();
        VTriangle2D scratch;
        for (const VPoint2D& p : contour)
            same = same && mesh.find_triangle(p, scratch) == VTriangle2D::find_containing_triangle(triangles, p);
    }
    bool moved = false;
    long long checksum = 0;
    run_against(
        state, "scan",
        [&] {
            moved = !moved;
            mesh.set_points(moved ? nudged : rest);
            VTriangle2D scratch;
            for (const VPoint2D& p : contour)
                checksum += mesh.find_triangle(p, scratch);
        },
        [&] {
            const std::vector<VTriangle2D> triangles = mesh.inq_triangles();
            for (const VPoint2D& p : contour)
                checksum += VTriangle2D::find_containing_triangle(triangles, p);
        });
    benchmark::DoNotOptimize(checksum);
    state.counters["triangles"] = mesh.inq_no_triangles_as_stored();
    state.counters["same_answers"] = same;
}

} // namespace

BENCHMARK(BM_FindTriangleAgainstScan)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Triangulation)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TriangulationSorted)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVSubdiv2D)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TriangulationAgainstOpenCV)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
