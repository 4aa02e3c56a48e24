// Hamming matching of 2,000 x 2,000 ORB descriptors with the tolerance window
// covering the whole image: our matcher beside OpenCV's brute-force matcher
// (two nearest neighbours per query, the input of a ratio test), on the same
// number of threads.

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Core/VSystem.h"
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorORB.h"
#include "Vision/OrvixVisionLib/Features/VKeypointMatcher.h"
#include "Vision/OrvixVisionLib/Features/VKeypointORB.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Two overlapping crops of one synthetic texture are turned into 2,000 descriptors each, and both
// matchers then search the same two sets. The descriptors reach our matcher as records and OpenCV
// as byte matrices packed from those records before timing starts. Both libraries' thread counts
// are set for the run and put back afterwards.
constexpr int no_descriptors = 2000;

// A grey texture of blobs, rich in corners.
cv::Mat texture(int rows, int cols, unsigned seed)
{
    cv::Mat noise(rows, cols, CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 1.5);
    cv::Mat out;
    // Blurring shrinks the spread of the uniform noise, so the result is stretched back to the
    // full 0 to 255 range while being converted to bytes.
    cv::normalize(smooth, out, 0, 255, cv::NORM_MINMAX, CV_8U);
    return out;
}

// The first 2,000 ORB descriptors of the picture.
std::vector<VKeypointDescriptor> orb_descriptors(const cv::Mat& picture)
{
    const VImage image(picture, false);
    VKeypointORB detector;
    // Asking for 6,000 keypoints leaves a margin above the 2,000 records kept below.
    detector.max_features = 3 * no_descriptors;
    VKeypointDescriptorORB orb;
    std::vector<VKeypointDescriptor> records = orb.inq_descriptors(image, detector.detect(image), &detector);
    records.resize(no_descriptors);
    return records;
}

cv::Mat as_mat(const std::vector<VKeypointDescriptor>& records)
{
    // One row per descriptor, 32 bytes or 256 bits wide, the layout the Hamming norm compares row
    // against row.
    cv::Mat m(static_cast<int>(records.size()), 32, CV_8U);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(m.ptr(static_cast<int>(i)), records[i].inq_descriptor()->inq_data(), 32);
    return m;
}

void hamming_matching_against_opencv(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const cv::Mat big = texture(1100, 1100, 5);
    const std::vector<VKeypointDescriptor> first = orb_descriptors(big(cv::Rect(0, 0, 1000, 1000)).clone());
    // The crop is shifted by (60, 40), so a corner at (500, 500) in the first picture lies at
    // (440, 460) in this one.
    const std::vector<VKeypointDescriptor> second = orb_descriptors(big(cv::Rect(60, 40, 1000, 1000)).clone());
    const cv::Mat query = as_mat(first);
    const cv::Mat train = as_mat(second);

    const int previous_threads = inq_max_threads();
    const int previous_cv_threads = cv::getNumThreads();
    set_num_threads(threads);
    cv::setNumThreads(threads);
    VKeypointMatcher matcher;
    matcher.set_tolerances(1e6, 1e6);
    // Cross-checking stays off by default, which knnMatch needs when it is asked for two
    // neighbours.
    const cv::BFMatcher reference(cv::NORM_HAMMING);
    run_against(
        state, "opencv",
        [&] {
            matcher.match(first, second);
            benchmark::DoNotOptimize(matcher.matched_points_1.size());
        },
        [&] {
            std::vector<std::vector<cv::DMatch>> matches;
            reference.knnMatch(query, train, matches, 2);
            benchmark::DoNotOptimize(matches.size());
        });
    state.counters["pairs"] = matcher.matched_points_1.size();
    set_num_threads(previous_threads);
    cv::setNumThreads(previous_cv_threads);
}

} // namespace

BENCHMARK(hamming_matching_against_opencv)
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
