#pragma once

// Small statistical computations over vectors of numbers: entropies and impurities of
// class histograms, log-domain normalisation, the logistic function, distances between
// distributions, sampling, random permutations, mixed-radix counters and sums.
// Randomness comes from the framework's one process-wide 15-bit generator (values 0 to
// 32767), seeded by seedRandomGenerator.

#include "MachineLearning/Base/drwnEigenFwd.h"

#include <cstdint>
#include <vector>

// Entropy in bits of a histogram (the total need not be 1; a zero total gives NaN).
double entropyInBits(const std::vector<int>& counts);
double entropyInBits(const std::vector<double>& weights);
// 1 - sum c_i^2 / (sum c_i)^2.
double giniImpurity(const std::vector<int>& counts);
double giniImpurity(const std::vector<double>& weights);

// Turns log-domain scores into a distribution in place and returns the log of the sum
// of their exponentials (the maximum is taken out first, so nothing overflows). Empty
// input: 0, nothing changes.
double normaliseLogSumExp(std::vector<double>& v);
double normaliseLogSumExp(drwnEigenVector& v);

// 1 / (1 + exp(-theta . x)); the lengths must agree (fatal check).
double logisticOfDotProduct(const std::vector<double>& theta, const std::vector<double>& data);
double logisticOfDotProduct(const double* theta, const double* data, int n);

// -ln(sum sqrt(p_i q_i) / sqrt(Zp Zq)) of two non-negative histograms with positive sums.
double distanceBhattacharyya(const std::vector<double>& p, const std::vector<double>& q);
// Sum of squared differences; 0 for empty input.
double distanceEuclideanSq(const std::vector<double>& p, const std::vector<double>& q);

// An index drawn with probability proportional to its weight; all-zero weights give 0.
int sampleIndex(const drwnEigenVector& weights);
int sampleIndex(const std::vector<double>& weights);
// A random permutation of 0 ... n-1 (n > 0).
std::vector<int> shuffledIndices(int n);

// Mixed-radix counters, lowest digit first: one step down or up, wrapping at the ends.
void decrementDigits(std::vector<int>& array, const std::vector<int>& limits);
void decrementDigits(std::vector<int>& array, int limit);
void incrementDigits(std::vector<int>& array, const std::vector<int>& limits);
void incrementDigits(std::vector<int>& array, int limit);

// True when an entry is NaN or infinite (the vector must not be empty).
bool hasInvalidEntries(const std::vector<double>& v);
// Index of the largest (smallest) entry, the first on ties; -1 for an empty vector.
int indexOfMaximum(const drwnEigenVector& v);
int indexOfMinimum(const drwnEigenVector& v);
double sumOfValues(const std::vector<double>& v);
double sumOfValues(const double* v, int n);
double dotProduct(const double* p, const double* q, int n);

// Seeds the process-wide generator from the current time in seconds, or with a given
// seed (tests).
void seedRandomGenerator();
void seedRandomGenerator(uint32_t seed);
// The next value of the process-wide generator, 0 to 32767.
int drwnRandom();
