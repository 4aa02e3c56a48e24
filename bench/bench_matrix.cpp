// Dense-matrix work beside Eigen's on the same input and the same thread count (the
// last argument: 1 and all cores): a 1000 x 1000 product, the same in single precision
// from double-precision input and back (both sides convert), a 500 x 200 singular value
// decomposition, a 300 x 300 inverse and the eigen decomposition of a 300 x 300
// symmetric matrix. Each *AgainstEigen benchmark reports both times and the ratio
// ours / Eigen's.

#include <benchmark/benchmark.h>

#include "BenchAgainst.h"

#include <chrono>
#include <functional>
#include <random>

#include <omp.h>
#include <Eigen/Dense>

#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

namespace {

// Uniform values in [-1, 1), the same for every run.
ZMatrix random_matrix(int rows, int columns, unsigned seed)
{
    // The matrix depends on the seed and the row-by-row fill order, so changing the loop order
    // changes the test data.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    ZMatrix m(rows, columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            m(i, j) = uniform(generator);
    return m;
}

// Averaging a matrix with its transpose makes mirrored entries equal: 0.4 and -0.2 both become
// 0.1.
ZMatrix random_symmetric(int n, unsigned seed)
{
    const ZMatrix b = random_matrix(n, n, seed);
    return (b + b.inq_transpose()) * 0.5;
}

// Both sides get the benchmark's thread count.
void use_threads(const benchmark::State& state, int argument)
{
    // The argument is the position of the thread count among the benchmark's arguments, not the
    // count itself. It is 1 after a single size and 2 after the two sizes of the decomposition.
    const int threads = int(state.range(argument));
    // Both settings are global and outlast the benchmark, so each benchmark here sets them before
    // its timing.
    omp_set_num_threads(threads);
    Eigen::setNbThreads(threads);
}

Eigen::MatrixXd to_eigen(const ZMatrix& m)
{
    // The map reads the data as contiguous rows without padding. Returning a MatrixXd then copies
    // it into Eigen's default column-major order, so the result does not depend on m's lifetime
    // and Eigen works in its usual layout.
    return Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
        m.data(), m.inq_rows(), m.inq_columns());
}

void BM_ProductAgainstEigen(benchmark::State& state)
{
    const int n = int(state.range(0));
    use_threads(state, 1);
    const ZMatrix a = random_matrix(n, n, 1), b = random_matrix(n, n, 2);
    const Eigen::MatrixXd ea = to_eigen(a), eb = to_eigen(b);
    Eigen::MatrixXd ec(n, n);
    run_against(state, "eigen", [&] { benchmark::DoNotOptimize((a * b).data()); },
        [&] {
            // Without noalias, Eigen would compute the product into a temporary and then copy it,
            // in case the target overlaps an operand.
            ec.noalias() = ea * eb;
            benchmark::DoNotOptimize(ec.data());
        });
}

void BM_FloatProductAgainstEigen(benchmark::State& state)
{
    const int n = int(state.range(0));
    use_threads(state, 1);
    const ZMatrix a = random_matrix(n, n, 1), b = random_matrix(n, n, 2);
    const Eigen::MatrixXd ea = to_eigen(a), eb = to_eigen(b);
    run_against(state, "eigen", [&] { benchmark::DoNotOptimize(a.multiply_float(b).data()); },
        [&] {
            // The casts to float and back belong inside the timed lambda, since multiply_float
            // takes and returns double-precision data too. Moving them out would time less work
            // for Eigen.
            const Eigen::MatrixXf fa = ea.cast<float>(), fb = eb.cast<float>();
            Eigen::MatrixXf fc(n, n);
            fc.noalias() = fa * fb;
            const Eigen::MatrixXd ec = fc.cast<double>();
            benchmark::DoNotOptimize(ec.data());
        });
}

void BM_SvdAgainstEigen(benchmark::State& state)
{
    const int m = int(state.range(0)), n = int(state.range(1));
    use_threads(state, 2);
    const ZMatrix a = random_matrix(m, n, 3);
    const Eigen::MatrixXd ea = to_eigen(a);
    ZMatrix u, w, v;
    run_against(state, "eigen", [&] { benchmark::DoNotOptimize(a.svd(u, w, v)); },
        [&] {
            // Thin U keeps 200 of the 500 possible columns. V is 200 x 200 either way, because the
            // matrix has fewer columns than rows.
            Eigen::BDCSVD<Eigen::MatrixXd> svd(ea, Eigen::ComputeThinU | Eigen::ComputeFullV);
            benchmark::DoNotOptimize(svd.singularValues().data());
        });
}

void BM_InverseAgainstEigen(benchmark::State& state)
{
    const int n = int(state.range(0));
    use_threads(state, 1);
    const ZMatrix a = random_matrix(n, n, 4);
    const Eigen::MatrixXd ea = to_eigen(a);
    ZMatrix inverse;
    run_against(state, "eigen", [&] { benchmark::DoNotOptimize(a.inq_inverse(inverse)); },
        [&] {
            // Partial pivoting does not test for singularity, so the input has to be invertible.
            const Eigen::MatrixXd e = ea.partialPivLu().inverse();
            benchmark::DoNotOptimize(e.data());
        });
}

void BM_SymmetricEigenAgainstEigen(benchmark::State& state)
{
    const int n = int(state.range(0));
    use_threads(state, 1);
    // Eigen's self-adjoint solver reads one triangle only, so the input must be truly symmetric
    // for both sides to solve the same problem.
    const ZMatrix a = random_symmetric(n, 5);
    const Eigen::MatrixXd ea = to_eigen(a);
    ZMatrix vectors;
    ZVector values;
    run_against(state, "eigen", [&] { a.eigen(vectors, values); benchmark::DoNotOptimize(values.data.get()); },
        [&] {
            const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(ea);
            benchmark::DoNotOptimize(solver.eigenvalues().data());
        });
}

// This has to stay above the registrations. They are static initialisers that read it, and within
// one source file these run from top to bottom, so placed below them it would still be zero when
// read.
const int all_cores = omp_get_num_procs();
BENCHMARK(BM_ProductAgainstEigen)->Args({1000, 1})->Args({1000, all_cores})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FloatProductAgainstEigen)->Args({1000, 1})->Args({1000, all_cores})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SvdAgainstEigen)->Args({500, 200, 1})->Args({500, 200, all_cores})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_InverseAgainstEigen)->Args({300, 1})->Args({300, all_cores})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SymmetricEigenAgainstEigen)->Args({300, 1})->Args({300, all_cores})->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
