// The scale-space SIFT map of a 512 x 512 face crop (the landmark fitter's
// use: one compute, then descriptors at many positions and sizes) beside
// OpenCV's Sobel pair and eight integral images of the same crop.

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VTopoScaleSift.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

constexpr int side = 512;

// A face-sized grey crop with smooth shading and fine texture.
const VArray& crop()
{
    // Built on the first call and kept, so every run shares the same pixels.
    static const VArray image = [] {
        VArray a(side, side);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> noise(0.0, 12.0);
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
                // A Gaussian bump centred at column 256, row 240, wider down than across. With the
                // ripple and noise added, values stay between 65 and 237, inside the grey range.
                const double dx = (c - 256.0) / 150.0, dy = (r - 240.0) / 190.0;
                a(r, c) = 90 + 110 * std::exp(-(dx * dx + dy * dy)) + 25 * std::sin(0.09 * c) * std::cos(0.05 * r) +
                          noise(random);
            }
        return a;
    }();
    return image;
}

struct Query
{
    double x, y, size;
};

const std::vector<Query>& queries()
{
    static const std::vector<Query> list = [] {
        std::vector<Query> q;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> position(40.0, 470.0);
        std::uniform_real_distribution<double> size(16.0, 96.0);
        // Braced initialisation evaluates left to right, so x, y and size take their draws in a
        // fixed order and the list repeats between runs.
        for (int i = 0; i < 1000; ++i)
            q.push_back({position(random), position(random), size(random)});
        return q;
    }();
    return list;
}

void BM_TopoScaleSiftAgainst_Sobel_integral(benchmark::State& state)
{
    omp_set_num_threads(static_cast<int>(state.range(0)));
    // Fetching the crop here builds it before the timing starts.
    const VArray& image = crop();
    cv::Mat grey(side, side, CV_64F);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            grey.at<double>(r, c) = image(r, c);
    VTopoScaleSift map;
    std::vector<double> out(128);
    double sink = 0.0;
    run_against(
        state, "opencv",
        [&] {
            // The map must be computed before the queries, which read from it; one compute serves
            // all 1,000.
            map.compute(image);
            for (const Query& q : queries())
                map.inq_cell_histograms(q.x, q.y, q.size, out.data(), 4, 1, nullptr);
            sink += out[0];
        },
        [&] {
            cv::Mat gx, gy, sum;
            cv::Sobel(grey, gx, CV_64F, 1, 0);
            cv::Sobel(grey, gy, CV_64F, 0, 1);
            // Even k integrates gy and odd k gx, four times each. Only the cost of eight integral
            // images matters, so each overwrites the last.
            for (int k = 0; k < 8; ++k)
                cv::integral(k % 2 ? gx : gy, sum, CV_64F);
            // The integral image has an extra zero row and column, so (1, 1) is the first entry
            // holding pixel data. Adding to sink keeps the result in use.
            sink += sum.at<double>(1, 1);
        });
    benchmark::DoNotOptimize(sink);
}

} // namespace

BENCHMARK(BM_TopoScaleSiftAgainst_Sobel_integral)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
