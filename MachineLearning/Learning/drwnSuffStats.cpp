#include "MachineLearning/Learning/drwnSuffStats.h"

#include "MachineLearning/Base/drwnLogger.h"

#include <algorithm>

drwnSuffStats::drwnSuffStats(int n, drwnSumSqForm form) : _n(n), _sumSqForm(form)
{
    if (n > 0) initialize(n, form);
}

void drwnSuffStats::initialize(int n, drwnSumSqForm form)
{
    DRWN_ASSERT(n > 0);
    _n = n;
    _sumSqForm = form;
    _count = 0.0;
    _sum.assign(size_t(n), 0.0);
    switch (form) {
    case SUMSQ_FULL: _sum2.assign(size_t(n) * size_t(n), 0.0); break;
    case SUMSQ_DIAGONAL: _sum2.assign(size_t(n), 0.0); break;
    default: _sum2.clear(); break;
    }
}

void drwnSuffStats::clear()
{
    _count = 0.0;
    std::fill(_sum.begin(), _sum.end(), 0.0);
    std::fill(_sum2.begin(), _sum2.end(), 0.0);
}

void drwnSuffStats::accumulate(const std::vector<double>& x, double w)
{
    DRWN_ASSERT((int)x.size() == _n);
    _count += w;
    const size_t n = size_t(_n);
    for (size_t i = 0; i < n; i++) _sum[i] += w * x[i];
    if (_sumSqForm == SUMSQ_FULL) {
        for (size_t i = 0; i < n; i++) {
            for (size_t j = 0; j < n; j++) _sum2[i * n + j] += w * x[i] * x[j];
        }
    } else if (_sumSqForm == SUMSQ_DIAGONAL) {
        for (size_t i = 0; i < n; i++) _sum2[i] += w * x[i] * x[i];
    }
}

void drwnSuffStats::accumulate(const std::vector<std::vector<double>>& xs, double w)
{
    for (const std::vector<double>& x : xs) accumulate(x, w);
}

double drwnSuffStats::sumSqDiagonal(int i) const
{
    DRWN_ASSERT((i >= 0) && (i < _n));
    switch (_sumSqForm) {
    case SUMSQ_FULL: return _sum2[size_t(i) * size_t(_n) + size_t(i)];
    case SUMSQ_DIAGONAL: return _sum2[size_t(i)];
    default: return 0.0;
    }
}

double drwnSuffStats::sumSq(int i, int j) const
{
    DRWN_ASSERT((_sumSqForm == SUMSQ_FULL) && (i >= 0) && (i < _n) && (j >= 0) && (j < _n));
    return _sum2[size_t(i) * size_t(_n) + size_t(j)];
}
