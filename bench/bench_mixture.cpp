// Gaussian-mixture EM on pixel colours: our fit_em beside OpenCV's EM, both
// started from the same k-means centres and run for the same number of
// iterations on the same threads.

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Builds one correlated colour sample set, transposes it for OpenCV and hands two closures to
// run_against, one per library. The samples, the k-means centres and the OpenCV matrices are made
// once, before either closure exists. The seed is the shared state that ties both sides together:
// it is set before the k-means here and again inside our closure.
constexpr int no_samples = 200000;
constexpr int no_components = 5;
constexpr int no_iterations = 100;
constexpr int seed = 7;

// Colours around five centres, as a 3 x N array.
VArray pixel_samples()
{
    std::mt19937 engine(11);
    std::normal_distribution<double> normal;
    const double centres[no_components][3] = {
        {200, 150, 130}, {60, 40, 30}, {120, 160, 200}, {30, 120, 50}, {230, 230, 220}};
    const double spreads[no_components] = {12, 8, 20, 15, 5};
    VArray x(3, no_samples);
    for (int i = 0; i < no_samples; ++i) {
        // Components take turns, so each gets exactly 200000 / 5 = 40000 samples.
        const int k = i % no_components;
        // One draw shared by the three channels makes them correlated. Since 0.36 + 0.64 = 1, each
        // channel keeps the deviation spreads[k]; for k = 0 the variance is 144 and the covariance
        // between channels 0.36 * 144 = 51.84.
        const double shared = normal(engine);
        for (int d = 0; d < 3; ++d)
            x(d, i) = centres[k][d] + spreads[k] * (0.6 * shared + 0.8 * normal(engine));
    }
    return x;
}

void fit_em_against_opencv(benchmark::State& state)
{
    const VArray x = pixel_samples();
    // OpenCV takes one sample per row, hence the swapped indices in the copy.
    cv::Mat samples(no_samples, 3, CV_64F);
    for (int i = 0; i < no_samples; ++i)
        for (int d = 0; d < 3; ++d)
            samples.at<double>(i, d) = x(d, i);

    // The k-means start that fit_em draws after the same seed (50 iterations).
    set_random_seed(seed);
    VDimRedKMeans kmeans;
    kmeans.no_clusters = no_components;
    kmeans.max_iterations = 50;
    kmeans.train(x);
    const VArray centres = kmeans.inq_cluster_centers();
    cv::Mat means(no_components, 3, CV_64F);
    for (int k = 0; k < no_components; ++k)
        for (int d = 0; d < 3; ++d)
            means.at<double>(k, d) = centres(d, k);

    run_against(
        state, "opencv",
        [&] {
            // Reseeding inside the closure makes each run repeat the same draws, instead of
            // continuing the random sequence of the run before.
            set_random_seed(seed);
            VProbModelMixGauss mixture;
            mixture.max_iterations = no_iterations;
            mixture.responsibility_tolerance = 0.0;
            mixture.fit_em(x, no_components, VProbModelMVarGauss::full);
            benchmark::DoNotOptimize(mixture.inq_no_gaussians());
        },
        [&] {
            cv::Ptr<cv::ml::EM> em = cv::ml::EM::create();
            em->setClustersNumber(no_components);
            em->setCovarianceMatrixType(cv::ml::EM::COV_MAT_GENERIC);
            // With the COUNT flag alone the 0.0 is not used, and the limit is 100 iterations.
            em->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT, no_iterations, 0.0));
            em->trainE(samples, means, cv::noArray(), cv::noArray());
            benchmark::DoNotOptimize(em->getMeans().rows);
        });
}

} // namespace

BENCHMARK(fit_em_against_opencv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
