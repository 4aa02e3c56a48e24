// The image filters and gradient descriptors beside their reference
// libraries, on synthetic textured images, with the same thread count on
// both sides (the argument; OpenMP and cv::setNumThreads alike):
// - typed convolution, 3 x 3 over a 24-megapixel 3-layer double image,
//   against cv::filter2D on each layer;
// - strongest-channel gradients of a 12-megapixel colour image (the
//   single-precision core, fast path) against cv::Sobel + cv::cartToPolar;
// - HOG of a 64 x 128 window and of a 1-megapixel image against
//   cv::HOGDescriptor::compute with the same cells and blocks;
// - FHOG of a 1-megapixel image against dlib's extract_fhog_features;
// - two-scale SIFT of 60 x 60 regions and the dense SIFT of every pixel of a
//   640 x 480 image against cv::SIFT::compute at the same keypoints;
// - the box-filter Gaussian against cv::GaussianBlur of the same sigma on a
//   12-megapixel colour image.
// The counters give both times and the ratio ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include <cmath>
#include <random>
#include <vector>

#include <dlib/array2d.h>
#include <dlib/image_transforms/fhog.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Features/BoxBlurGaussian.h"
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT2Scale.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"

namespace {

using namespace OrvixVisionLib;

// Waves plus noise, 0 ... 255, as 8-bit channels.
cv::Mat textured(int rows, int cols, int channels, unsigned seed)
{
    cv::Mat m(rows, cols, CV_8UC(channels));
    std::mt19937 rng(seed);
    for (int r = 0; r < rows; ++r) {
        unsigned char* p = m.ptr<unsigned char>(r);
        for (int c = 0; c < cols; ++c)
            for (int k = 0; k < channels; ++k) {
                const double v = 128 + 50 * std::sin(0.05 * c + 0.9 * k) * std::cos(0.07 * r) + (rng() % 40) - 20;
                *p++ = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
            }
    }
    return m;
}

// A channel-planar double array from an 8-bit matrix (channel order kept).
VArray planar(const cv::Mat& m)
{
    VArray a(m.rows, m.cols, m.channels());
    for (int r = 0; r < m.rows; ++r) {
        const unsigned char* p = m.ptr<unsigned char>(r);
        for (int c = 0; c < m.cols; ++c)
            for (int k = 0; k < m.channels(); ++k)
                a(r, c, k) = *p++;
    }
    return a;
}

void threads_from(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
}

void BM_ConvolveTyped3x3Against_filter2D(benchmark::State& state)
{
    threads_from(state);
    const int rows = 4000, cols = 6000;
    const VArray source = planar(textured(rows, cols, 3, 1));
    VArray destination(rows, cols, 3);
    const double k[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
    const VArray kernel = VPreProcConvolver::make_kernel(k, 3, 3);
    cv::Mat flipped;
    cv::flip(cv::Mat(3, 3, CV_64F, const_cast<double*>(k)), flipped, -1);
    std::vector<cv::Mat> in(3), out(3);
    for (int l = 0; l < 3; ++l)
        in[l] = cv::Mat(rows, cols, CV_64F, const_cast<double*>(source.inq_data_ptr()) + std::size_t(l) * rows * cols);
    run_against(
        state, "opencv",
        [&] { VPreProcConvolver::convolve_typed<double, double, double>(source, destination, kernel); },
        [&] {
            for (int l = 0; l < 3; ++l)
                cv::filter2D(in[l], out[l], CV_64F, flipped, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
        });
    benchmark::DoNotOptimize(destination.inq_data_ptr());
}

void BM_GradientsAgainst_Sobel_cartToPolar(benchmark::State& state)
{
    threads_from(state);
    const int rows = 3000, cols = 4000;
    const cv::Mat image = textured(rows, cols, 3, 2);
    cv::Mat image_f;
    image.convertTo(image_f, CV_32F);
    // The core's layout: channel after channel, column after column.
    std::vector<float> columns(std::size_t(rows) * cols * 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int k = 0; k < 3; ++k)
                columns[std::size_t(k) * rows * cols + std::size_t(c) * rows + r] = image_f.at<cv::Vec3f>(r, c)[k];
    std::vector<float> M(std::size_t(rows) * cols), O(M.size());
    cv::Mat gx, gy, magnitude, angle;
    run_against(
        state, "opencv", [&] { compute_gradient_magnitude(columns.data(), M.data(), O.data(), rows, cols, 3, true); },
        [&] {
            cv::Sobel(image_f, gx, CV_32F, 1, 0, 1);
            cv::Sobel(image_f, gy, CV_32F, 0, 1, 1);
            cv::cartToPolar(gx, gy, magnitude, angle);
        });
    benchmark::DoNotOptimize(M.data());
}

void hog_against_opencv(benchmark::State& state, int rows, int cols)
{
    threads_from(state);
    const cv::Mat image = textured(rows, cols, 1, 3);
    const VArray array = planar(image);
    cv::HOGDescriptor hog(cv::Size(cols, rows), cv::Size(16, 16), cv::Size(8, 8), cv::Size(8, 8), 9);
    std::vector<float> theirs;
    VArray ours;
    run_against(
        state, "opencv", [&] { ours = compute_hog(array, 8, 9, 1, true, 0.2f); }, [&] { hog.compute(image, theirs); });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
}

void BM_HogWindow64x128Against_HOGDescriptor(benchmark::State& state)
{
    hog_against_opencv(state, 128, 64);
}

void BM_HogMegapixelAgainst_HOGDescriptor(benchmark::State& state)
{
    hog_against_opencv(state, 1024, 1024);
}

void BM_FhogMegapixelAgainst_dlib(benchmark::State& state)
{
    threads_from(state);
    const cv::Mat image = textured(1024, 1024, 1, 4);
    const VArray array = planar(image);
    dlib::array2d<unsigned char> img(1024, 1024);
    for (int r = 0; r < 1024; ++r)
        for (int c = 0; c < 1024; ++c)
            img[r][c] = image.at<unsigned char>(r, c);
    dlib::array2d<dlib::matrix<float, 31, 1>> theirs;
    VArray ours;
    run_against(
        state, "dlib", [&] { ours = compute_fhog(array, 8, 9, 0.2f); },
        [&] { dlib::extract_fhog_features(img, theirs, 8); });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
}

void BM_Sift2Scale60x60Against_SIFT(benchmark::State& state)
{
    threads_from(state);
    // 100 regions of 60 x 60 from a 600 x 600 image, one keypoint at each
    // centre with a 60-pixel support.
    const cv::Mat image = textured(600, 600, 1, 5);
    const VArray array = planar(image);
    std::vector<cv::KeyPoint> keypoints;
    std::vector<VArray> regions;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            regions.push_back(array.inq_sub_array(60 * i, 60 * i + 59, 60 * j, 60 * j + 59));
            keypoints.emplace_back(cv::Point2f(60 * j + 30.0f, 60 * i + 30.0f), 60.0f / 3.0f, 0.0f);
        }
    VRegionDescriptorSIFT2Scale descriptor;
    const auto sift = cv::SIFT::create();
    cv::Mat theirs;
    std::vector<VArray> ours(regions.size());
    run_against(
        state, "opencv",
        [&] {
            for (std::size_t i = 0; i < regions.size(); ++i)
                ours[i] = descriptor.compute(regions[i]);
        },
        [&] {
            std::vector<cv::KeyPoint> k = keypoints;
            sift->compute(image, k, theirs);
        });
    benchmark::DoNotOptimize(ours.data());
}

void BM_DenseSift640x480Against_SIFT(benchmark::State& state)
{
    threads_from(state);
    const cv::Mat image = textured(480, 640, 1, 6);
    const VArray array = planar(image);
    std::vector<cv::KeyPoint> keypoints;
    keypoints.reserve(640 * 480);
    // One keypoint per pixel with the 16-pixel support of the dense map.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            keypoints.emplace_back(cv::Point2f(float(x), float(y)), 16.0f / 3.0f, 0.0f);
    VTopoSIFT map;
    const auto sift = cv::SIFT::create();
    cv::Mat theirs;
    VArray ours;
    run_against(
        state, "opencv",
        [&] {
            map.compute(array);
            ours = map.inq_all_descriptors();
        },
        [&] {
            std::vector<cv::KeyPoint> k = keypoints;
            sift->compute(image, k, theirs);
        });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
}

void BM_BoxBlurGaussianAgainst_GaussianBlur(benchmark::State& state)
{
    threads_from(state);
    const int sigma = 4;
    const cv::Mat image = textured(3000, 4000, 3, 7);
    // VImage is channel-planar: split the colour image into its layers.
    VImage ours_in(3000, 4000, 3);
    std::vector<cv::Mat> layers;
    cv::split(image, layers);
    for (int k = 0; k < 3; ++k)
        std::memcpy(ours_in.inq_ptr(0, 0, k), layers[k].data, std::size_t(3000) * 4000);
    VImage ours;
    cv::Mat theirs;
    run_against(
        state, "opencv", [&] { ours = box_blur_gaussian(ours_in, sigma); },
        [&] { cv::GaussianBlur(image, theirs, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE); });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
}

} // namespace

BENCHMARK(BM_ConvolveTyped3x3Against_filter2D)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_GradientsAgainst_Sobel_cartToPolar)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_HogWindow64x128Against_HOGDescriptor)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_HogMegapixelAgainst_HOGDescriptor)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FhogMegapixelAgainst_dlib)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Sift2Scale60x60Against_SIFT)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_DenseSift640x480Against_SIFT)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_BoxBlurGaussianAgainst_GaussianBlur)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
