// Labelling a 12-megapixel mask (4000 x 3000) of blobs and noise: ours
// (the flood fill of VConnectedComponents, and the two-pass scan) beside
// cv::connectedComponents on the same mask, 4- and 8-connected, with the
// threads given as the argument (OpenMP and OpenCV alike; our labelling is
// serial). The counters give both times and the ratio ours / OpenCV's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <omp.h>

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"
#include "Vision/OrvixVisionLib/Segmentation/VTwoPassLabelling.h"

namespace {

using OrvixVisionLib::VArrayInt;
using OrvixVisionLib::VImage;

constexpr int cols = 4000;
constexpr int rows = 3000;

// Discs of many sizes over sparse noise, as a thresholded probability map looks.
const cv::Mat& test_mask()
{
    static const cv::Mat mask = [] {
        cv::Mat m = cv::Mat::zeros(rows, cols, CV_8UC1);
        std::mt19937 generator(12);
        std::uniform_int_distribution<int> x(0, cols - 1), y(0, rows - 1), radius(2, 120);
        for (int i = 0; i < 3000; ++i)
            cv::circle(m, cv::Point(x(generator), y(generator)), radius(generator), cv::Scalar(255), cv::FILLED);
        std::bernoulli_distribution noise(0.02);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (noise(generator))
                    m.at<unsigned char>(r, c) ^= 255;
        return m;
    }();
    return mask;
}

void labelling_against_opencv(benchmark::State& state, bool four, bool two_pass)
{
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    const cv::Mat& mask = test_mask();
    const VImage image(mask, false);
    VArrayInt labels;
    OrvixVisionLib::VBlobVec blobs;
    cv::Mat theirs;
    int count = 0;
    run_against(
        state, "opencv",
        [&] {
            if (two_pass)
                blobs = OrvixVisionLib::region_blobs(image, false);
            else
                labels = OrvixVisionLib::connected_components(image, four, &count);
        },
        [&] { cv::connectedComponents(mask, theirs, four ? 4 : 8, CV_32S); });
    benchmark::DoNotOptimize(labels.inq_ptr(0));
    benchmark::DoNotOptimize(theirs.data);
}

void BM_FloodFill4AgainstOpenCV(benchmark::State& state)
{
    labelling_against_opencv(state, true, false);
}

void BM_FloodFill8AgainstOpenCV(benchmark::State& state)
{
    labelling_against_opencv(state, false, false);
}

void BM_TwoPassBlobs4AgainstOpenCV(benchmark::State& state)
{
    labelling_against_opencv(state, true, true);
}

} // namespace

BENCHMARK(BM_FloodFill4AgainstOpenCV)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FloodFill8AgainstOpenCV)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_TwoPassBlobs4AgainstOpenCV)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
