// Patch and texture descriptors and visual words beside reference libraries,
// on synthetic textured images, with the same thread count on both sides
// (the argument; OpenMP and cv::setNumThreads alike):
// - the uniform LBP descriptor of a 128 x 128 region and of a 1-megapixel
//   image against dlib's extract_uniform_lbp_descriptors on the same pixels
//   (dlib compares the eight direct neighbours without interpolation: a
//   speed reference only);
// - cross-correlation compute with 100 templates and a search radius of 2
//   against cv::matchTemplate (TM_CCOEFF_NORMED) on the same windows;
// - a texton word map of a 1-megapixel colour image against the same filter
//   bank followed by a brute-force nearest centre through Eigen's matrix
//   product.
// The counters give both times and the ratio ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <dlib/array2d.h>
#include <dlib/image_processing/full_object_detection.h>
#include <dlib/image_transforms/image_pyramid.h>
#include <dlib/image_transforms/lbp.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorLBP.h"
#include "Vision/OrvixVisionLib/Features/VTopoFilterBank.h"
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"

namespace {

using namespace OrvixVisionLib;

// Waves plus noise, 0 ... 255, as a channel-planar double array.
VArray textured(int rows, int cols, int layers, unsigned seed)
{
    VArray a(rows, cols, layers);
    std::mt19937 rng(seed);
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // The sine and cosine product spans -50 to 50 and the noise -20 to 19, so values
                // run from about 58 to 197 and the clamp does not cut anything. The 0.9 * l term
                // shifts the wave per layer, so channels differ. Rounding to whole numbers makes
                // later casts to unsigned char exact.
                const double v = 128 + 50 * std::sin(0.05 * c + 0.9 * l) * std::cos(0.07 * r) + double(rng() % 40) - 20;
                a(r, c, l) = std::round(std::clamp(v, 0.0, 255.0));
            }
    return a;
}

// Both settings outlast the benchmark that made them, so each benchmark here calls this before any
// other work; otherwise it would run with the previous one's thread count.
void threads_from(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
}

// Builds the image, its byte copy and the configured descriptor before run_against, so neither
// side is charged for setup. Both callers pass a side that is a multiple of block: 128 / 16 gives
// 8 blocks across, 1000 / 20 gives 50.
void lbp_against_dlib(benchmark::State& state, int side, unsigned block)
{
    threads_from(state);
    const VArray image = textured(side, side, 1, 1);
    dlib::array2d<unsigned char> bytes(side, side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            bytes[r][c] = static_cast<unsigned char>(image(r, c));
    VRegionDescriptorLBP lbp;
    lbp.set_descriptor_parameters(1.0, 8, block, block, 0, 0, 0.2);
    lbp.set_region_size(side, side, true);
    VArray ours;
    std::vector<double> theirs;
    run_against(
        state, "dlib", [&] { ours = lbp.compute(image); },
        [&] { dlib::extract_uniform_lbp_descriptors(bytes, theirs, block); });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
}

void BM_Lbp128Against_dlib(benchmark::State& state)
{
    lbp_against_dlib(state, 128, 16);
}

void BM_LbpMegapixelAgainst_dlib(benchmark::State& state)
{
    lbp_against_dlib(state, 1000, 20);
}

void BM_CrossCorrAgainst_matchTemplate(benchmark::State& state)
{
    threads_from(state);
    // Seeding comes before training, so any draw train takes from this generator repeats between
    // runs.
    set_random_seed(5);
    std::vector<VArray> examples;
    for (unsigned k = 0; k < 5; ++k)
        examples.push_back(textured(40, 40, 1, 10 + k));
    VRegionDescriptorCrossCorr d;
    d.set_no_features(100);
    d.set_maximise_radius(2);
    d.set_half_rectify(false);
    d.train(examples);
    // Only the noise seed differs from the five training images (10 to 14); the waves are the
    // same, so templates meet similar but not identical pixels.
    const VArray input = textured(40, 40, 1, 99);
    cv::Mat in(40, 40, CV_32F);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            in.at<float>(r, c) = float(input(r, c));
    std::vector<cv::Mat> templates, windows;
    // Rebuilds each trained feature as an OpenCV template and search window, ahead of the timing.
    // Feature i is cut from the training image that inq_template_index names for it.
    for (std::size_t i = 0; i < d.inq_feature_rects().size(); ++i) {
        const VRect& rect = d.inq_feature_rects()[i];
        const int x0 = int(rect.inq_top_left().x), y0 = int(rect.inq_top_left().y);
        const int w = int(rect.width), h = int(rect.height);
        const VArray& source = d.inq_template_images()[d.inq_template_index()[i]];
        // A new matrix is needed on each pass: push_back copies only the header, so a shared one
        // could leave several entries pointing at the same pixels.
        cv::Mat t(h, w, CV_32F);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                t.at<float>(r, c) = float(source(y0 + r, x0 + c));
        templates.push_back(t);
        // The margin of 2 on each side must match set_maximise_radius above. A 10 x 10 template
        // gets a 14 x 14 window, hence 5 x 5 scores for shifts -2 to 2. The window is a view into
        // the input's pixels, and OpenCV rejects a rectangle that leaves the image, so features
        // must lie at least 2 pixels inside it.
        windows.push_back(in(cv::Rect(x0 - 2, y0 - 2, w + 4, h + 4)));
    }
    VArray ours;
    std::vector<double> theirs(templates.size());
    cv::Mat scores;
    run_against(
        state, "opencv", [&] { ours = d.compute(input); },
        [&] {
            for (std::size_t i = 0; i < templates.size(); ++i) {
                cv::matchTemplate(windows[i], templates[i], scores, cv::TM_CCOEFF_NORMED);
                // Only the maximum is kept, the best score over all shifts.
                cv::minMaxLoc(scores, nullptr, &theirs[i]);
            }
        });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
}

void BM_TextonWordMapAgainst_EigenNearest(benchmark::State& state)
{
    threads_from(state);
    set_random_seed(6);
    const VArray image = textured(1000, 1000, 3, 7);
    VWordsTexton texton(100);
    texton.m_no_training_examples = 50000;
    texton.m_max_kmean_iterations = 20;
    // Learning the dictionary stays outside the timing; only the mapping of pixels to words is
    // compared.
    texton.learn_dictionary_from_image(image);
    const VArray centres = texton.inq_cluster_centers();
    const VArray mean = texton.inq_whitening_mean(), deviation = texton.inq_whitening_std();
    // Each column of the centre array is one centre, and each row is one filter response.
    const int d = centres.inq_no_rows(), k = centres.inq_no_cols();
    Eigen::MatrixXd c(d, k);
    for (int r = 0; r < d; ++r)
        for (int j = 0; j < k; ++j)
            c(r, j) = centres(r, j);
    // The squared length of each centre does not depend on the image, so it is computed once here.
    const Eigen::VectorXd c_norms = c.colwise().squaredNorm().transpose();
    VArray ours;
    std::vector<int> theirs;
    run_against(
        state, "eigen", [&] { ours = texton.feature_map(image); },
        [&] {
            // The filter bank runs inside the timed part because feature_map also starts from the
            // raw image.
            VTopoFilterBank bank;
            bank.compute(image);
            const int n = bank.responses.inq_no_cols();
            theirs.assign(std::size_t(n), 0);
            // Bands bound the memory of the distance matrix: 100 centres by 65,536 pixels of
            // doubles is about 52 MB, against 800 MB for a million pixels at once. The last band
            // is shorter.
            const int band = 65536;
            for (int start = 0; start < n; start += band) {
                const int m = std::min(band, n - start);
                Eigen::MatrixXd x(d, m);
                for (int r = 0; r < d; ++r) {
                    const double* row = bank.responses.inq_row_ptr(r) + start;
                    for (int i = 0; i < m; ++i)
                        x(r, i) = (row[i] - mean(r)) / deviation(r);
                }
                // Squared distance without the pixel's own squared length, which is equal for all
                // centres and cannot change the nearest. For centres 1 and 3 and a pixel at 2.5
                // this gives -4 and -6, so 3 wins, as with the true 2.25 and 0.25. Values may
                // therefore be negative.
                const Eigen::MatrixXd distance = (-2.0 * c.transpose() * x).colwise() + c_norms;
                for (int i = 0; i < m; ++i) {
                    Eigen::Index best = 0;
                    distance.col(i).minCoeff(&best);
                    theirs[std::size_t(start + i)] = int(best);
                }
            }
        });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
}

} // namespace

BENCHMARK(BM_Lbp128Against_dlib)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
// The argument is the thread count, not a problem size, so both rows do the same work.
BENCHMARK(BM_LbpMegapixelAgainst_dlib)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CrossCorrAgainst_matchTemplate)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_TextonWordMapAgainst_EigenNearest)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
