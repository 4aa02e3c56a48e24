#pragma once

// Sufficient statistics of feature vectors of a fixed dimension: the total weight, the
// weighted sums and the second-order sums, either the full n × n matrix of products or
// only its diagonal (the sums of squares).

#include <vector>

enum drwnSumSqForm : int
{
    SUMSQ_FULL = 0,
    SUMSQ_DIAGONAL = 1,
    SUMSQ_NONE = 2
};

class drwnSuffStats
{
public:
    explicit drwnSuffStats(int n = 1, drwnSumSqForm form = SUMSQ_FULL);

    // Dimension n (> 0), the form, count 0 and zero sums of the form's shape.
    void initialize(int n, drwnSumSqForm form);
    // Count and sums to zero; dimension and form stay.
    void clear();

    // Adds one vector of dimension() entries with weight w.
    void accumulate(const std::vector<double>& x, double w = 1.0);
    void accumulate(const std::vector<std::vector<double>>& xs, double w = 1.0);

    int dimension() const { return _n; }
    drwnSumSqForm sumSqForm() const { return _sumSqForm; }
    double count() const { return _count; }
    const std::vector<double>& sum() const { return _sum; }
    // The sum of squares of coordinate i whatever the form (0 in the none form).
    double sumSqDiagonal(int i) const;
    // Entry (i, j) of the full second-order sums (row-major storage, full form only).
    double sumSq(int i, int j) const;

private:
    int _n = 0;
    drwnSumSqForm _sumSqForm = SUMSQ_FULL;
    double _count = 0.0;
    std::vector<double> _sum;
    std::vector<double> _sum2;
};
