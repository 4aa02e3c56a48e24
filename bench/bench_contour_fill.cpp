// A closed outline of 2,000 points (a wavy body-like loop) filled into a
// 24-megapixel byte mask (6000 x 4000): ours (VContour::fill_image, a
// scan-line fill whose pixels follow Boost.Geometry's covered-by test)
// beside cv::fillPoly on the same outline rounded to whole pixels, with the
// OpenMP threads given as the argument (cv::setNumThreads the same).
// The counters give both times and the ratio ours / OpenCV's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <omp.h>

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

namespace {

using OrvixVisionLib::VContour;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

constexpr int cols = 6000;
constexpr int rows = 4000;

VContour outline()
{
    VPoint2DVec points;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::acos(-1.0) * i / n;
        const double r = 1 + 0.15 * std::sin(7 * a) + 0.05 * std::sin(23 * a);
        points.append_point(VPoint2D(3000 + 2600 * r * std::cos(a) * 0.9, 2000 + 1700 * r * std::sin(a) * 0.9));
    }
    return VContour(points, true);
}

void BM_FillImageAgainstOpenCV(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    const VContour contour = outline();
    std::vector<std::vector<cv::Point>> polygon(1);
    for (int i = 0; i < contour.size(); ++i)
        polygon[0].emplace_back(static_cast<int>(std::lround(contour.inq_point(i).x)),
                                static_cast<int>(std::lround(contour.inq_point(i).y)));
    VImage ours(rows, cols);
    cv::Mat theirs = cv::Mat::zeros(rows, cols, CV_8UC1);
    run_against(
        state, "opencv", [&] { contour.fill_image(ours, 255); }, [&] { cv::fillPoly(theirs, polygon, cv::Scalar(255)); });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
    benchmark::DoNotOptimize(theirs.data);
}

} // namespace

BENCHMARK(BM_FillImageAgainstOpenCV)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
