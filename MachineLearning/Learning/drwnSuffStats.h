#pragma once

// Sufficient statistics of feature vectors of a fixed dimension: the total weight, the
// weighted sums and the second-order sums, either the full n × n matrix of products,
// only its diagonal (the sums of squares), or none. drwnCondSuffStats keeps one such
// accumulator per class of labelled data. Both add and remove points, sets of points
// and other accumulators, and go to and come from XML; a refused element changes nothing.

#include "MachineLearning/Base/drwnEigenFwd.h"
#include "MachineLearning/Base/drwnInterfaces.h"

#include <vector>

enum drwnSumSqForm : int
{
    SUMSQ_FULL = 0,
    SUMSQ_DIAGONAL = 1,
    SUMSQ_NONE = 2
};

class drwnSuffStats : public drwnStdObjIface
{
public:
    // Dimension n and the form; n <= 0 leaves the sums empty (no check).
    explicit drwnSuffStats(int n = 1, drwnSumSqForm form = SUMSQ_FULL);
    // The full form from a count, a sum and a square matrix of matching size.
    drwnSuffStats(double count, const drwnEigenVector& sum, const drwnEigenMatrix& sum2);

    const char* type() const override { return "drwnSuffStats"; }
    // Attributes "n" and "count", children "sum" (vector) and "sumSq" (the full n × n
    // matrix whatever the form).
    bool save(drwnXMLElement& xml) const override;
    // Reads the form save writes, always into the full form. Every part is checked (sizes
    // consistent with "n", values finite) before anything changes; false when refused.
    bool load(const drwnXMLElement& xml) override;
    drwnSuffStats* clone() const override { return new drwnSuffStats(*this); }

    // Dimension n (> 0), the form, count 0 and zero sums of the form's shape.
    void initialize(int n, drwnSumSqForm form = SUMSQ_FULL);
    // Count and sums to zero; dimension and form stay.
    void clear();

    // Adds one point of dimension() entries (weight 1 or w).
    void accumulate(const std::vector<double>& x);
    void accumulate(const std::vector<double>& x, double w);
    // Adds every point of the set with weight w (accumulated unweighted, merged once).
    void accumulate(const std::vector<std::vector<double>>& xs, double w = 1.0);
    // Adds another accumulator of the same dimension scaled by w; the second-order parts
    // combine as far as both forms hold them.
    void accumulate(const drwnSuffStats& stats, double w = 1.0);

    // The inverses; the count may not go below zero (fatal check).
    void subtract(const std::vector<double>& x);
    void subtract(const std::vector<double>& x, double w);
    void subtract(const std::vector<std::vector<double>>& xs, double w = 1.0);
    void subtract(const drwnSuffStats& stats, double w = 1.0);

    // Keeps only the diagonal of the second-order part (zeros for the none form).
    void diagonalize();
    // The second-order part as an n × n matrix (diagonal or zeros for the other forms).
    drwnEigenMatrix fullSumSq() const;

    int dimension() const { return _n; }
    drwnSumSqForm sumSqForm() const { return _sumSqForm; }
    double count() const { return _count; }
    const std::vector<double>& sum() const { return _sum; }
    // The sum of squares of coordinate i whatever the form (0 in the none form).
    double sumSqDiagonal(int i) const;
    // Entry (i, j) of the full second-order sums (full form only).
    double sumSq(int i, int j) const;

private:
    int _n = 0;
    drwnSumSqForm _sumSqForm = SUMSQ_FULL;
    double _count = 0.0;
    std::vector<double> _sum;
    // Full form: n × n in column order; diagonal form: n entries; none: empty.
    std::vector<double> _sum2;
};

class drwnCondSuffStats : public drwnStdObjIface
{
public:
    // Dimension n and k classes of the form (no check).
    explicit drwnCondSuffStats(int n = 1, int k = 0, drwnSumSqForm form = SUMSQ_FULL);

    const char* type() const override { return "drwnCondSuffStats"; }
    // Attributes "n" and "k", then one child "drwnSuffStats" per class with "k" = class.
    bool save(drwnXMLElement& xml) const override;
    // Reads that form: exactly k children, each of dimension n; false when refused, and
    // then nothing has changed.
    bool load(const drwnXMLElement& xml) override;
    drwnCondSuffStats* clone() const override { return new drwnCondSuffStats(*this); }

    void initialize(int n, int k, drwnSumSqForm form = SUMSQ_FULL);
    void clear();

    void accumulate(const std::vector<double>& x, int y);
    void accumulate(const std::vector<double>& x, int y, double w);
    void accumulate(const std::vector<std::vector<double>>& xs, int y, double w);
    void accumulate(const drwnSuffStats& stats, int y, double w);
    void accumulate(const std::vector<std::vector<double>>& xs, const std::vector<int>& ys);
    void accumulate(const std::vector<std::vector<double>>& xs, const std::vector<int>& ys,
                    const std::vector<double>& ws);

    void subtract(const std::vector<double>& x, int y);
    void subtract(const std::vector<double>& x, int y, double w);
    void subtract(const std::vector<std::vector<double>>& xs, int y, double w);
    void subtract(const drwnSuffStats& stats, int y, double w);
    void subtract(const std::vector<std::vector<double>>& xs, const std::vector<int>& ys);
    void subtract(const std::vector<std::vector<double>>& xs, const std::vector<int>& ys,
                  const std::vector<double>& ws);

    // Adds class y's statistics onto class k and clears class y.
    void transfer(int y, int k);

    int dimension() const { return _n; }
    int numClasses() const { return _k; }
    const drwnSuffStats& operator[](int y) const;

private:
    void checkClass(int y) const;

    int _n = 1;
    int _k = 0;
    std::vector<drwnSuffStats> _stats;
};
