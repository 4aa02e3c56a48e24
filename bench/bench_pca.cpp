// Principal-component projection: 10,000 samples of 2,000 dimensions onto 50
// components, our VDimRedPCA::project beside cv::PCA::project with the same
// mean and directions, in double and in single precision.

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"

#include <opencv2/core.hpp>

#include <random>

using namespace OrvixVisionLib;

namespace {

// Trains our reducer on 400 random samples, copies its mean and directions into a cv::PCA, and
// projects a second, larger set with both. Because OpenCV does no training of its own, the two
// sides differ only in the projection. The benchmark argument picks the precision for both.
constexpr int no_dims = 2000;
constexpr int no_samples = 10000;
constexpr int no_components = 50;

VArray random_samples(int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    VArray x(no_dims, cols);
    // The single index runs over all elements, 2000 * 400 = 800000 for the training set.
    for (int i = 0; i < x.inq_no_elements(); ++i)
        x(i) = normal(engine);
    return x;
}

// Our reducer trained on a smaller sample, and OpenCV's with its numbers.
void project_against_opencv(benchmark::State& state)
{
    const bool single = state.range(0) != 0;
    VDimRedPCA pca;
    pca.set_single_precision(single);
    pca.no_out_dim = no_components;
    pca.train(random_samples(400, 1));

    const int depth = single ? CV_32F : CV_64F;
    const VArray mean = pca.inq_mean();
    const VArray components = pca.inq_components();
    cv::PCA reference;
    // The mean is a 2000 x 1 column, which tells cv::PCA::project that samples are columns too.
    // The const_cast only builds a header; convertTo writes to a separate matrix.
    cv::Mat(no_dims, 1, CV_64F, const_cast<double*>(mean.inq_data_ptr())).convertTo(reference.mean, depth);
    cv::Mat(no_components, no_dims, CV_64F, const_cast<double*>(components.inq_data_ptr()))
        .convertTo(reference.eigenvectors, depth);

    const VArray data = random_samples(no_samples, 2);
    cv::Mat samples;
    // Converted before run_against, so OpenCV's closure holds the projection alone.
    cv::Mat(no_dims, no_samples, CV_64F, const_cast<double*>(data.inq_data_ptr())).convertTo(samples, depth);
    VArray ours;
    cv::Mat theirs;
    run_against(
        state, "opencv", [&] { ours = pca.project(data); }, [&] { reference.project(samples, theirs); });
    benchmark::DoNotOptimize(ours.inq_data_ptr());
    benchmark::DoNotOptimize(theirs.data);
}

} // namespace

// Argument 0 runs in double precision, 1 in single.
BENCHMARK(project_against_opencv)->ArgName("single")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
