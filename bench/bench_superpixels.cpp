// Superpixels of a 500 x 700 face-sized crop: ours (the segmenter's clustering with its
// clean-up stages, 3,000 clusters, 5 iterations) beside cv::ximgproc::SuperpixelSLIC on the
// same image with the region size that gives the same number of clusters and the same number
// of iterations, with the threads given as the argument. The counters give both times and the
// ratio ours / OpenCV's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/slic.hpp>
#include <omp.h>

#include "SkinHairFinder/Segmenter/Superpixels.h"

namespace {

constexpr int cols = 500;
constexpr int rows = 700;
constexpr int clusters = 3000;
constexpr int iterations = 5;

// A face-like crop: a skin ellipse, a dark hair band, a textured background and noise.
const cv::Mat& test_image()
{
    static const cv::Mat image = [] {
        cv::Mat bgr(rows, cols, CV_8UC3, cv::Scalar(120, 140, 90));
        cv::rectangle(bgr, cv::Rect(0, 0, cols, rows / 4), cv::Scalar(30, 35, 50), cv::FILLED);
        cv::ellipse(bgr, cv::Point(cols / 2, rows / 2), cv::Size(cols / 3, rows / 3), 0, 0, 360,
                    cv::Scalar(120, 150, 210), cv::FILLED);
        cv::Mat noise(rows, cols, CV_8UC3);
        cv::RNG rng(5);
        rng.fill(noise, cv::RNG::NORMAL, 0, 12);
        bgr += noise;
        return bgr;
    }();
    return image;
}

void BM_SuperpixelsAgainstSLIC(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const cv::Mat& bgr = test_image();
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    cv::Mat clustering;
    bgra.convertTo(clustering, CV_32FC4, 1.0 / 255.0);
    SuperpixelImageView view;
    view.data = clustering.ptr<float>();
    view.rows = rows;
    view.columns = cols;
    view.stride = clustering.step;
    // The hexagon side for which 3,000 hexagons cover the image, and the square grid step of
    // SLIC that gives the same count.
    const auto S = static_cast<unsigned>(std::sqrt(2.0 * cols * rows / (std::sqrt(3.0) * 3.0 * clusters)));
    const int region = static_cast<int>(std::lround(std::sqrt(double(cols) * rows / clusters)));
    std::vector<int> labels(static_cast<std::size_t>(rows) * cols);
    unsigned K = 0;
    int theirs = 0;
    run_against(
        state, "opencv", [&] { compute_superpixels(view, S, 0.1, labels.data(), K, iterations); },
        [&] {
            auto slic = cv::ximgproc::createSuperpixelSLIC(bgr, cv::ximgproc::SLIC, region, 10.0f);
            slic->iterate(iterations);
            slic->enforceLabelConnectivity();
            theirs = slic->getNumberOfSuperpixels();
        });
    state.counters["ours_superpixels"] = K;
    state.counters["opencv_superpixels"] = theirs;
    state.counters["threads"] = openmp_team_size();
}

} // namespace

BENCHMARK(BM_SuperpixelsAgainstSLIC)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
