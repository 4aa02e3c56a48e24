/*
 * Keeps weighted sufficient statistics of vectors: a total weight, a weighted sum and, depending
 * on the form, the full second-order matrix, its diagonal or nothing. Adding a sample or another
 * set of statistics updates these parts in place, and subtraction is the same path with a negated
 * weight after a check on the count. The conditional class holds one such object per class, checks
 * the class index and delegates. Matrices are flat arrays in column order, viewed through Eigen
 * maps without copying. Loading decodes and checks into locals first, then replaces the members.
 */
#include "MachineLearning/Learning/drwnSuffStats.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"

#include <Eigen/Core>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using ConstMap = Eigen::Map<const Eigen::MatrixXd>;
using Map = Eigen::Map<Eigen::MatrixXd>;

// C atoi of a count attribute, refusing values beyond the 32-bit range instead of
// letting them wrap.
int parseInt(const char* text)
{
    // Follows atoi in stopping at the first non-digit: "12abc" gives 12, and text without leading
    // digits gives 0.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    bool negative = false;
    // Steps past either sign, but sets the flag for a minus alone.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // The sign is applied later, so -2147483648 is refused as well.
        DRWN_ASSERT_MSG(value <= std::numeric_limits<int32_t>::max(), "count out of range: " << text);
    }
    return int(negative ? -value : value);
}

// C atof of an attribute in the C locale (0 when it does not start with a number).
double parseDouble(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    // std::from_chars accepts a leading minus but no plus, so a plus is skipped by hand.
    if (*p == '+') p++;
    double value = 0.0;
    const auto [next, ec] = std::from_chars(p, p + strlen(p), value);
    // On this error from_chars leaves value untouched. Infinity makes a text such as 1e999 fail
    // the finiteness check in load() instead of passing as 0.
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    return ec == std::errc() ? value : 0.0;
}

// True for n = 0, as there is nothing to reject.
bool allFinite(const double* v, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

} // namespace

// --- drwnSuffStats ----------------------------------------------------------------------

drwnSuffStats::drwnSuffStats(int n, drwnSumSqForm form) : _n(n), _sumSqForm(form)
{
    // A size of 0 skips initialize(), which would refuse it, and leaves the arrays empty.
    // drwnCondSuffStats::load() uses such objects as placeholders.
    if (n > 0) initialize(n, form);
}

drwnSuffStats::drwnSuffStats(double count, const drwnEigenVector& sum, const drwnEigenMatrix& sum2)
    : _sumSqForm(SUMSQ_FULL), _count(count)
{
    // The matrix must be square and match the sum before the dimension is taken from the sum.
    DRWN_ASSERT_TEXT(sum2.rows() == sum2.cols(), "_sum2.rows() == _sum2.cols()");
    DRWN_ASSERT_TEXT(sum2.rows() == sum.rows(), "_sum2.rows() == _sum.rows()");
    _n = int(sum.rows());
    _sum.assign(sum.data(), sum.data() + sum.size());
    _sum2.assign(sum2.data(), sum2.data() + sum2.size());
}

// Discards what was collected and sizes the second-order array by form: for n = 3 it holds 9, 3 or
// 0 entries.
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

// Zeroes the values but keeps dimension and form, so accumulation can go on at once.
void drwnSuffStats::clear()
{
    _count = 0.0;
    std::fill(_sum.begin(), _sum.end(), 0.0);
    std::fill(_sum2.begin(), _sum2.end(), 0.0);
}

void drwnSuffStats::accumulate(const std::vector<double>& x)
{
    DRWN_ASSERT_MSG((int)x.size() == _n, x.size() << " != " << _n);
    accumulate(x, 1.0);
}

// The weight may be negative, which is how the subtract overloads remove a sample; the count is
// not checked here. For x = (1, 2) and w = 2, the count grows by 2, the sum by (2, 4), and the
// full second-order part by the rows (2, 4) and (4, 8), of which the diagonal form keeps (2, 8).
void drwnSuffStats::accumulate(const std::vector<double>& x, double w)
{
    DRWN_ASSERT_MSG((int)x.size() == _n, x.size() << " != " << _n);
    const Eigen::Map<const Eigen::VectorXd> v(x.data(), _n);
    Eigen::Map<Eigen::VectorXd>(_sum.data(), _n) += w * v;
    if (_sumSqForm == SUMSQ_FULL) {
        Map(_sum2.data(), _n, _n) += (w * v) * v.transpose();
    } else if (_sumSqForm == SUMSQ_DIAGONAL) {
        Eigen::Map<Eigen::VectorXd>(_sum2.data(), _n) += w * v.cwiseAbs2();
    }
    _count += w;
}

void drwnSuffStats::accumulate(const std::vector<std::vector<double>>& xs, double w)
{
    // Collecting with unit weights in a separate object means that a vector of the wrong size is
    // refused before this object changes. The set is then scaled once: three vectors with w = 0.5
    // add 1.5 to the count.
    drwnSuffStats set(_n, _sumSqForm);
    for (const std::vector<double>& x : xs) set.accumulate(x);
    accumulate(set, w);
}

namespace {

// The second-order part of s added (sign +1) or taken (sign -1) w-fold into this form.
void combineSecondOrder(int n, drwnSumSqForm form, std::vector<double>& sum2, drwnSumSqForm otherForm,
                        const std::vector<double>& other, double w)
{
    // If either side has no second-order part, sum2 stays as it is; count and sum are the caller's
    // business.
    if (form == SUMSQ_NONE || otherForm == SUMSQ_NONE) return;
    if (form == SUMSQ_FULL && otherForm == SUMSQ_FULL) {
        Map(sum2.data(), n, n) += w * ConstMap(other.data(), n, n);
    } else if (form == SUMSQ_FULL) {
        // A diagonal source says nothing about cross terms, so the off-diagonal entries stay
        // unchanged.
        Map(sum2.data(), n, n).diagonal() += w * Eigen::Map<const Eigen::VectorXd>(other.data(), n);
    } else if (otherForm == SUMSQ_FULL) {
        // The target has no room for cross terms: just the n diagonal entries of the full matrix
        // are taken.
        Eigen::Map<Eigen::VectorXd>(sum2.data(), n) += w * ConstMap(other.data(), n, n).diagonal();
    } else {
        Eigen::Map<Eigen::VectorXd>(sum2.data(), n) += w * Eigen::Map<const Eigen::VectorXd>(other.data(), n);
    }
}

} // namespace

// The two forms may differ but the dimensions may not, since the maps below read n entries from
// both sides.
void drwnSuffStats::accumulate(const drwnSuffStats& stats, double w)
{
    DRWN_ASSERT(stats._n == _n);
    _count += w * stats._count;
    Eigen::Map<Eigen::VectorXd>(_sum.data(), _n) += w * Eigen::Map<const Eigen::VectorXd>(stats._sum.data(), _n);
    combineSecondOrder(_n, _sumSqForm, _sum2, stats._sumSqForm, stats._sum2, w);
}

void drwnSuffStats::subtract(const std::vector<double>& x)
{
    DRWN_ASSERT_MSG((int)x.size() == _n, x.size() << " != " << _n);
    // One unit of weight is about to go, so the count may reach 0 but not fall below. Whether x
    // was ever added cannot be checked from the sums; that is up to the caller.
    DRWN_ASSERT(_count >= 1.0);
    accumulate(x, -1.0);
}

void drwnSuffStats::subtract(const std::vector<double>& x, double w)
{
    DRWN_ASSERT((int)x.size() == _n);
    DRWN_ASSERT(_count >= w);
    accumulate(x, -w);
}

void drwnSuffStats::subtract(const std::vector<std::vector<double>>& x, double w)
{
    // Tests the whole removal before any work: three vectors with w = 0.5 need a count of at least
    // 1.5.
    DRWN_ASSERT(w * x.size() <= _count);
    drwnSuffStats set(_n, _sumSqForm);
    for (const std::vector<double>& p : x) set.accumulate(p);
    subtract(set, w);
}

void drwnSuffStats::subtract(const drwnSuffStats& stats, double w)
{
    DRWN_ASSERT(stats._n == _n);
    DRWN_ASSERT(w * stats._count <= _count);
    // With the weight negated, the mixed-form rules of combineSecondOrder() apply to removal too.
    accumulate(stats, -w);
}

// Cross terms are dropped for good. A form without second-order part becomes a diagonal of zeros,
// not the squares of samples seen earlier.
void drwnSuffStats::diagonalize()
{
    if (_sumSqForm == SUMSQ_DIAGONAL) return;
    std::vector<double> diagonal(size_t(std::max(_n, 0)), 0.0);
    if (_sumSqForm == SUMSQ_FULL) {
        // Diagonal entries lie n + 1 apart: for n = 3 they are at 0, 4 and 8.
        for (int i = 0; i < _n; i++) diagonal[size_t(i)] = _sum2[size_t(i) * size_t(_n) + size_t(i)];
    }
    _sum2 = std::move(diagonal);
    _sumSqForm = SUMSQ_DIAGONAL;
}

// Returns a new n x n matrix for any form, with zeros where the form stores nothing. A negative
// dimension counts as 0.
drwnEigenMatrix drwnSuffStats::fullSumSq() const
{
    const int n = std::max(_n, 0);
    switch (_sumSqForm) {
    case SUMSQ_FULL: return ConstMap(_sum2.data(), n, n);
    case SUMSQ_DIAGONAL: return Eigen::Map<const Eigen::VectorXd>(_sum2.data(), n).asDiagonal();
    default: return Eigen::MatrixXd::Zero(n, n);
    }
}

// Works for all three forms, unlike sumSq(), which requires the full one; without second-order
// data the answer is 0.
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
    // Column order puts j in front: for n = 3, row 0 of column 1 is at index 3.
    return _sum2[size_t(j) * size_t(_n) + size_t(i)];
}

bool drwnSuffStats::save(drwnXMLElement& xml) const
{
    xml.addAttribute("n", std::to_string(_n).c_str());
    xml.addAttribute("count", drwnXMLUtils::formatValue(_count).c_str());
    drwnXMLElement sum = xml.addChild("sum");
    drwnXMLUtils::encodeVector(sum, Eigen::VectorXd(Eigen::Map<const Eigen::VectorXd>(_sum.data(), Eigen::Index(_sum.size()))));
    drwnXMLElement sumSq = xml.addChild("sumSq");
    // The matrix is written in full whatever the form, and the form itself is not recorded. A
    // diagonal object therefore comes back from load() as a full one with zero cross terms.
    drwnXMLUtils::encodeMatrix(sumSq, fullSumSq());
    return true;
}

bool drwnSuffStats::load(const drwnXMLElement& xml)
{
    try {
        DRWN_ASSERT(!xml.isEmpty());
        DRWN_ASSERT(xml.getAttribute("n") != NULL);
        const int n = parseInt(xml.getAttribute("n"));
        DRWN_ASSERT(n > 0);
        DRWN_ASSERT(xml.getAttribute("count") != NULL);
        const double count = parseDouble(xml.getAttribute("count"));
        DRWN_ASSERT_MSG(std::isfinite(count), "count " << xml.getAttribute("count") << " is not finite");
        // The parts are decoded before anything is sized by n: their data bounds them.
        DRWN_ASSERT(xml.countChildren("sum") == 1);
        Eigen::VectorXd sum;
        // The decoded length is compared with n straight afterwards, so a large n attribute alone
        // does not cause a large allocation.
        drwnXMLUtils::decodeVector(xml.getChild("sum"), sum);
        DRWN_ASSERT_TEXT(sum.rows() == n, "_sum.rows() == _n");
        DRWN_ASSERT(xml.countChildren("sumSq") == 1);
        Eigen::MatrixXd sum2;
        drwnXMLUtils::decodeMatrix(xml.getChild("sumSq"), sum2);
        DRWN_ASSERT_TEXT_MSG((sum2.rows() == n) && (sum2.cols() == n), "(_sum2.rows() == _n) && (_sum2.cols() == _n)",
                             sum2.rows() << " x " << sum2.cols() << " for n = " << n);
        // A single NaN or infinity would spread into whatever is later added to these sums, so it
        // is refused here.
        DRWN_ASSERT_MSG(allFinite(sum.data(), size_t(n)) && allFinite(sum2.data(), size_t(sum2.size())),
                        "non-finite sums");
        // All checks have passed; the members are replaced from here on, and the former form gives
        // way to the full one.
        _n = n;
        _sumSqForm = SUMSQ_FULL;
        _count = count;
        _sum.assign(sum.data(), sum.data() + n);
        _sum2.assign(sum2.data(), sum2.data() + sum2.size());
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; nothing changed.
        return false;
    }
}

// --- drwnCondSuffStats ------------------------------------------------------------------

drwnCondSuffStats::drwnCondSuffStats(int n, int k, drwnSumSqForm form) : _n(n), _k(k)
{
    // With k of 0 or less there are no classes, and checkClass() then refuses any index.
    if (k > 0) _stats.assign(size_t(k), drwnSuffStats(n, form));
}

void drwnCondSuffStats::initialize(int n, int k, drwnSumSqForm form)
{
    DRWN_ASSERT((n > 0) && (k > 0));
    _n = n;
    _k = k;
    _stats.resize(size_t(k));
    // Classes that survive the resize still hold old sums, so each one is initialized, not just
    // the new ones.
    for (drwnSuffStats& s : _stats) s.initialize(n, form);
}

void drwnCondSuffStats::clear()
{
    for (drwnSuffStats& s : _stats) s.clear();
}

// Guards the unchecked vector indexing in the per-class methods, which call it before they touch
// _stats.
void drwnCondSuffStats::checkClass(int y) const
{
    DRWN_ASSERT((y >= 0) && (y < _k));
}

const drwnSuffStats& drwnCondSuffStats::operator[](int y) const
{
    checkClass(y);
    return _stats[size_t(y)];
}

void drwnCondSuffStats::accumulate(const std::vector<double>& x, int y)
{
    checkClass(y);
    _stats[size_t(y)].accumulate(x);
}

void drwnCondSuffStats::accumulate(const std::vector<double>& x, int y, double w)
{
    checkClass(y);
    _stats[size_t(y)].accumulate(x, w);
}

void drwnCondSuffStats::accumulate(const std::vector<std::vector<double>>& xs, int y, double w)
{
    checkClass(y);
    _stats[size_t(y)].accumulate(xs, w);
}

void drwnCondSuffStats::accumulate(const drwnSuffStats& stats, int y, double w)
{
    checkClass(y);
    _stats[size_t(y)].accumulate(stats, w);
}

// Sample i goes to class y[i]. A negative label is refused, not skipped, and samples added before
// a refusal stay added.
void drwnCondSuffStats::accumulate(const std::vector<std::vector<double>>& x, const std::vector<int>& y)
{
    DRWN_ASSERT(x.size() == y.size());
    for (size_t i = 0; i < x.size(); i++) accumulate(x[i], y[i]);
}

void drwnCondSuffStats::accumulate(const std::vector<std::vector<double>>& x, const std::vector<int>& y,
                                   const std::vector<double>& w)
{
    DRWN_ASSERT((x.size() == y.size()) && (x.size() == w.size()));
    // The weighted overload puts w[i] into the count of class y[i], so class counts are sums of
    // weights, not numbers of samples.
    for (size_t i = 0; i < x.size(); i++) accumulate(x[i], y[i], w[i]);
}

void drwnCondSuffStats::subtract(const std::vector<double>& x, int y)
{
    checkClass(y);
    _stats[size_t(y)].subtract(x);
}

void drwnCondSuffStats::subtract(const std::vector<double>& x, int y, double w)
{
    checkClass(y);
    _stats[size_t(y)].subtract(x, w);
}

void drwnCondSuffStats::subtract(const std::vector<std::vector<double>>& xs, int y, double w)
{
    checkClass(y);
    _stats[size_t(y)].subtract(xs, w);
}

void drwnCondSuffStats::subtract(const drwnSuffStats& stats, int y, double w)
{
    checkClass(y);
    _stats[size_t(y)].subtract(stats, w);
}

// The count check runs per sample, at its turn: a class with count 2 can give up two samples, and
// a third is refused.
void drwnCondSuffStats::subtract(const std::vector<std::vector<double>>& x, const std::vector<int>& y)
{
    DRWN_ASSERT(x.size() == y.size());
    for (size_t i = 0; i < x.size(); i++) subtract(x[i], y[i]);
}

void drwnCondSuffStats::subtract(const std::vector<std::vector<double>>& x, const std::vector<int>& y,
                                 const std::vector<double>& w)
{
    DRWN_ASSERT((x.size() == y.size()) && (x.size() == w.size()));
    for (size_t i = 0; i < x.size(); i++) subtract(x[i], y[i], w[i]);
}

// Moves all statistics of class y into class k and leaves y empty but usable. Counts of 3 in y and
// 5 in k become 0 and 8, so the total is unchanged.
void drwnCondSuffStats::transfer(int y, int k)
{
    DRWN_ASSERT((y >= 0) && (y < _k));
    DRWN_ASSERT((k >= 0) && (k < _k));
    if (y == k) return; // onto itself: adding and clearing would lose the class
    _stats[size_t(k)].accumulate(_stats[size_t(y)], 1.0);
    _stats[size_t(y)].clear();
}

bool drwnCondSuffStats::save(drwnXMLElement& xml) const
{
    xml.addAttribute("n", std::to_string(_n).c_str());
    xml.addAttribute("k", std::to_string(_k).c_str());
    bool success = true;
    for (int i = 0; i < int(_stats.size()); i++) {
        drwnXMLElement child = xml.addChild("drwnSuffStats");
        child.addAttribute("k", std::to_string(i).c_str());
        // The save comes first in the expression, so a failed class does not make && skip the ones
        // after it.
        success = _stats[size_t(i)].save(child) && success;
    }
    return success;
}

bool drwnCondSuffStats::load(const drwnXMLElement& xml)
{
    try {
        DRWN_ASSERT(!xml.isEmpty());
        DRWN_ASSERT(xml.getAttribute("n") != NULL);
        const int n = parseInt(xml.getAttribute("n"));
        DRWN_ASSERT(xml.getAttribute("k") != NULL);
        const int k = parseInt(xml.getAttribute("k"));
        DRWN_ASSERT((n > 0) && (k > 0));
        // Comparing k with the children actually present bounds the allocation on the next line.
        DRWN_ASSERT(xml.countChildren("drwnSuffStats") == k);
        std::vector<drwnSuffStats> stats(size_t(k), drwnSuffStats(0));
        for (int i = 0; i < k; i++) {
            // Children are taken by position; the "k" attribute that save() writes on each is not
            // consulted. A failure here drops the local vector and leaves the object unchanged.
            if (!stats[size_t(i)].load(xml.getChild("drwnSuffStats", i))) return false;
            // Every class must have the dimension of the whole.
            DRWN_ASSERT_MSG(stats[size_t(i)].dimension() == n,
                            "class " << i << " of dimension " << stats[size_t(i)].dimension() << " for n = " << n);
        }
        // Reached once all k classes are loaded and have dimension n, so the counts and the vector
        // change together.
        _n = n;
        _k = k;
        _stats = std::move(stats);
        return true;
    } catch (const drwnFatalError&) {
        return false;
    }
}
