/*
 * Small numeric helpers over plain and Eigen vectors: impurity measures, log-space normalisation,
 * distances, weighted sampling, shuffling and mixed-radix counting. Overloads for different
 * containers funnel into one implementation, so a change to a formula belongs there. Sampling and
 * shuffling draw through drwnRandom, which shares one mutex-guarded generator with the seeding
 * functions; seed before drawing when a repeatable sequence is needed. The other functions keep no
 * state between calls.
 */
#include "MachineLearning/Base/drwnStatsUtils.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "Utility/Core/ZCRand.h"

#include <Eigen/Core>

#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>
#include <utility>

namespace {

constexpr double kLn2 = 0.6931471805599453;

// The one process-wide generator; draws from several threads take turns.
std::mutex& generatorMutex()
{
    // Allocated once and never deleted, so destructors of static objects can still lock it at
    // exit.
    static auto* m = new std::mutex;
    return *m;
}

// Callers hold generatorMutex while using the returned reference. The fixed initial seed gives an
// unseeded program the same sequence each run.
ZCRand& generator()
{
    static auto* g = new ZCRand(1);
    return *g;
}

// Uses H = log(total) - sum(c log c) / total, which avoids computing each probability. Counts {2,
// 2} give ln 4 - (4 ln 2) / 4 = ln 2, which the final division turns into 1 bit. The total must be
// positive.
template <typename T>
double entropyOf(const std::vector<T>& counts)
{
    double total = 0.0;
    for (const T c : counts) total += double(c);
    double sum = 0.0;
    for (const T c : counts) {
        // A zero count contributes nothing, but evaluating 0 * log(0) would turn the sum into NaN.
        if (c > 0) sum += double(c) * std::log(double(c));
    }
    return (std::log(total) - sum / total) / kLn2;
}

// One minus the summed squared shares: {1, 3} gives 1 - 10/16 = 0.375.
template <typename T>
double giniOf(const std::vector<T>& counts)
{
    double total = 0.0, squares = 0.0;
    for (const T c : counts) {
        total += double(c);
        squares += double(c) * double(c);
    }
    return 1.0 - squares / (total * total);
}

} // namespace

double entropyInBits(const std::vector<int>& counts)
{
    return entropyOf(counts);
}

double entropyInBits(const std::vector<double>& weights)
{
    return entropyOf(weights);
}

double giniImpurity(const std::vector<int>& counts)
{
    return giniOf(counts);
}

double giniImpurity(const std::vector<double>& weights)
{
    return giniOf(weights);
}

double normaliseLogSumExp(std::vector<double>& v)
{
    if (v.empty()) return 0.0;
    Eigen::Map<Eigen::VectorXd> map(v.data(), Eigen::Index(v.size()));
    // The Eigen overload needs a real vector to modify, which a Map is not, so the values go
    // through a copy and back.
    Eigen::VectorXd copy = map;
    const double result = normaliseLogSumExp(copy);
    map = copy;
    return result;
}

double normaliseLogSumExp(drwnEigenVector& v)
{
    if (v.size() == 0) return 0.0;
    const double m = v.maxCoeff();
    // Subtracting the maximum makes the largest exponential exactly 1, so large inputs cannot
    // overflow. For {1000, 1000}, z is 2, v becomes {0.5, 0.5} and the result is 1000 + ln 2.
    v = (v.array() - m).exp().matrix();
    const double z = v.sum();
    v /= z;
    return std::log(z) + m;
}

double logisticOfDotProduct(const std::vector<double>& theta, const std::vector<double>& data)
{
    DRWN_ASSERT(theta.size() == data.size());
    return logisticOfDotProduct(theta.data(), data.data(), int(theta.size()));
}

double logisticOfDotProduct(const double* theta, const double* data, int n)
{
    double s = 0.0;
    // Accumulates the negated dot product, ready for the exponent of 1 / (1 + exp(-x)).
    for (int i = 0; i < n; i++) s -= theta[i] * data[i];
    return 1.0 / (std::exp(s) + 1.0);
}

double distanceBhattacharyya(const std::vector<double>& p, const std::vector<double>& q)
{
    DRWN_ASSERT(p.size() == q.size());
    double Zp = 0.0, Zq = 0.0, bc = 0.0;
    for (size_t i = 0; i < p.size(); i++) {
        Zp += p[i];
        Zq += q[i];
        bc += std::sqrt(p[i] * q[i]);
    }
    DRWN_ASSERT((Zp > 0.0) && (Zq > 0.0));
    // Dividing by sqrt(Zp * Zq) normalises both inputs here, so {1, 1} and {2, 2} are at distance
    // 0. Inputs with no overlap give infinity.
    return -std::log(bc / std::sqrt(Zp * Zq));
}

double distanceEuclideanSq(const std::vector<double>& p, const std::vector<double>& q)
{
    DRWN_ASSERT(p.size() == q.size());
    double d = 0.0;
    for (size_t i = 0; i < p.size(); i++) d += (p[i] - q[i]) * (p[i] - q[i]);
    return d;
}

int sampleIndex(const drwnEigenVector& weights)
{
    const double z = weights.size() == 0 ? 0.0 : weights.sum();
    // Scales the draw to the weights' total; the loop then finds where the running sum reaches it.
    // With weights {1, 3} and t = 2, the sums 1 and 4 select index 1.
    const double t = double(drwnRandom()) * z / double(ZCRand::max_value);
    double running = 0.0;
    for (Eigen::Index i = 0; i < weights.size(); i++) {
        running += weights[i];
        if (running >= t) return int(i);
    }
    DRWN_LOG_FATAL("bug");
    return -1;
}

int sampleIndex(const std::vector<double>& weights)
{
    const Eigen::VectorXd w = Eigen::Map<const Eigen::VectorXd>(weights.data(), Eigen::Index(weights.size()));
    return sampleIndex(w);
}

std::vector<int> shuffledIndices(int n)
{
    DRWN_ASSERT(n > 0);
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[size_t(i)] = i;
    for (int i = 0; i < n - 1; i++) {
        // Picks from the positions not yet fixed, i to n - 1, including i itself so that an entry
        // may stay put.
        const int j = i + drwnRandom() % (n - i);
        std::swap(v[size_t(i)], v[size_t(j)]);
    }
    return v;
}

// Counts down with element 0 as the fastest digit: with limits {3, 3}, {0, 2} borrows and becomes
// {2, 1}. All zeros wrap to the highest value.
void decrementDigits(std::vector<int>& array, const std::vector<int>& limits)
{
    DRWN_ASSERT(array.size() == limits.size());
    for (size_t i = 0; i < array.size(); i++) {
        if (--array[i] >= 0) return;
        DRWN_ASSERT(limits[i] > 0);
        array[i] = limits[i] - 1;
    }
}

void decrementDigits(std::vector<int>& array, int limit)
{
    DRWN_ASSERT(limit > 0);
    for (size_t i = 0; i < array.size(); i++) {
        if (--array[i] >= 0) return;
        array[i] = limit - 1;
    }
}

// Counts up with element 0 fastest: with limits {3, 3}, {2, 1} carries to {0, 2}. The highest
// value wraps to all zeros.
void incrementDigits(std::vector<int>& array, const std::vector<int>& limits)
{
    DRWN_ASSERT(array.size() == limits.size());
    for (size_t i = 0; i < array.size(); i++) {
        if (++array[i] < limits[i]) return;
        array[i] = 0;
    }
}

void incrementDigits(std::vector<int>& array, int limit)
{
    for (size_t i = 0; i < array.size(); i++) {
        if (++array[i] < limit) return;
        array[i] = 0;
    }
}

bool hasInvalidEntries(const std::vector<double>& v)
{
    DRWN_ASSERT(v.size() > 0);
    for (const double x : v) {
        // Catches NaN as well as both infinities.
        if (!std::isfinite(x)) return true;
    }
    return false;
}

int indexOfMaximum(const drwnEigenVector& v)
{
    // Eigen's maxCoeff requires a non-empty vector, so -1 stands for no index.
    if (v.size() == 0) return -1;
    Eigen::Index i = 0;
    v.maxCoeff(&i);
    return int(i);
}

int indexOfMinimum(const drwnEigenVector& v)
{
    if (v.size() == 0) return -1;
    Eigen::Index i = 0;
    v.minCoeff(&i);
    return int(i);
}

double sumOfValues(const std::vector<double>& v)
{
    return sumOfValues(v.data(), int(v.size()));
}

double sumOfValues(const double* v, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; i++) s += v[i];
    return s;
}

double dotProduct(const double* p, const double* q, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; i++) s += p[i] * q[i];
    return s;
}

void seedRandomGenerator()
{
    seedRandomGenerator(uint32_t(time(nullptr)));
}

void seedRandomGenerator(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(generatorMutex());
    generator().seed(seed);
}

int drwnRandom()
{
    // The mutex is not recursive, so code already holding it must not call this.
    std::lock_guard<std::mutex> lock(generatorMutex());
    return int(generator().next());
}
