// The stage regressor of the face landmark fitter beside Eigen on the same input and one
// thread: predict_one of a regressor with 136 outputs (68 landmarks) and 2000 features
// against Eigen's matrix-vector product and sum, and accumulate of 20,000 samples of 1000
// features against Eigen's selfadjointView().rankUpdate with the same cross sums. Each
// benchmark reports both times and the ratio ours / Eigen's.

#include <benchmark/benchmark.h>

#include "BenchAgainst.h"

#include <random>

#include <Eigen/Dense>

#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"

using namespace OrvixVisionLib;

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Fills the array through its linear index from a generator seeded by the caller, so each run of
// the program gets the same standard normal values for the same seed.
VArray random_array(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = normal(engine);
    return a;
}

void BM_PredictOneAgainstEigen(benchmark::State& state)
{
    const int outputs = int(state.range(0));
    const int features = int(state.range(1));
    omp_set_num_threads(1);
    // Eigen keeps its own thread limit, so setting the OpenMP count alone would not state the
    // one-thread condition for both sides.
    Eigen::setNbThreads(1);
    VRegressMultiLinearLeastSquares regressor;
    // The regressor is filled by hand instead of trained: one row of weights and one offset per
    // output. With the registered arguments that is 136 x 2000 = 272,000 weights.
    regressor.weights = random_array(outputs, features, 1);
    regressor.offsets = random_array(outputs, 1, 2);
    regressor.no_predicted_dimensions = outputs;
    const VArray sample = random_array(features, 1, 3);
    // The map reads the weights as contiguous rows, and assigning it to a matrix copies them, so
    // Eigen works on its own storage during the timing.
    const RowMatrix w = Eigen::Map<const RowMatrix>(regressor.weights.inq_data_ptr(), outputs, features);
    const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(regressor.offsets.inq_data_ptr(), outputs);
    const Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(sample.inq_data_ptr(), features);
    // Allocated once outside the timed part and reused by each Eigen run, while predict_one
    // returns its result by value.
    Eigen::VectorXd y(outputs);
    run_against(
        state, "eigen",
        [&] {
            VArray result = regressor.predict_one(sample);
            benchmark::DoNotOptimize(result.inq_data_ptr());
        },
        [&] {
            // noalias lets Eigen write the product straight into y without a temporary, which is
            // valid because y is neither w nor x.
            y.noalias() = w * x;
            y += b;
            benchmark::DoNotOptimize(y.data());
        });
}

void BM_AccumulateAgainstEigen(benchmark::State& state)
{
    const int samples = int(state.range(0));
    const int features = int(state.range(1));
    const int outputs = int(state.range(2));
    omp_set_num_threads(1);
    Eigen::setNbThreads(1);
    // Samples lie in columns: column i of x and column i of y belong to the same sample, so both
    // arrays need the same column count.
    const VArray x = random_array(features, samples, 4);
    const VArray y = random_array(outputs, samples, 5);
    // Unlike the copies in the prediction benchmark, these maps only view the arrays, so x and y
    // must outlive them.
    const Eigen::Map<const RowMatrix> xe(x.inq_data_ptr(), features, samples);
    const Eigen::Map<const RowMatrix> ye(y.inq_data_ptr(), outputs, samples);
    Eigen::MatrixXd sxx(features, features);
    Eigen::MatrixXd sxy(features, outputs);
    Eigen::VectorXd sx(features);
    Eigen::VectorXd sy(outputs);
    run_against(
        state, "eigen",
        [&] {
            // A new regressor for each run starts without sums from the run before, as the setZero
            // calls do on Eigen's side.
            VRegressMultiLinearLeastSquares regressor;
            regressor.accumulate(x, y, nullptr);
            benchmark::DoNotOptimize(regressor.sum_xx.inq_data_ptr());
        },
        [&] {
            sxx.setZero();
            sxy.setZero();
            // rankUpdate adds x times its transpose to the lower triangle only: for 1000 features,
            // 500,500 of the 1,000,000 entries. Because it adds, sxx has to be cleared first.
            sxx.selfadjointView<Eigen::Lower>().rankUpdate(xe);
            // Mirrors the lower triangle to get the full symmetric matrix. Only entries above the
            // diagonal are written and only those below it are read, so the transpose does not
            // clash with its target.
            sxx.triangularView<Eigen::StrictlyUpper>() = sxx.transpose();
            sxy.noalias() += xe * ye.transpose();
            sx = xe.rowwise().sum();
            sy = ye.rowwise().sum();
            benchmark::DoNotOptimize(sxx.data());
        });
}

} // namespace

BENCHMARK(BM_PredictOneAgainstEigen)->Args({136, 2000})->Unit(benchmark::kMicrosecond)->UseManualTime();
// The arguments are samples, features and outputs, in the order the benchmark reads them. The
// iteration count is fixed instead of being chosen by the library from measured time.
BENCHMARK(BM_AccumulateAgainstEigen)
    ->Args({20000, 1000, 136})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
