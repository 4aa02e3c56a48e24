/*
 * Counts decisions in a table of 32-bit counters and derives rates from it. The accumulate
 * overloads raise the counters, while sums, averages and per-class measures are recomputed from
 * the table at each call, so no cached figure can go stale. Row i and column i stand for the same
 * class, which makes the diagonal the correct decisions. The printing methods set a title above
 * rows built from three process-wide separators, which a mutex guards and the configuration module
 * sets by name. The worked numbers below use the table with rows 3 1 and 2 4.
 */
#include "MachineLearning/Learning/drwnConfusionMatrix.h"

#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Learning/drwnClassifier.h"
#include "MachineLearning/Learning/drwnDataset.h"

#include <cstdio>
#include <istream>
#include <limits>
#include <mutex>
#include <ostream>

namespace {

struct Separators
{
    std::string colSep = "\t";
    std::string rowBegin = "\t";
    std::string rowEnd;
};

// Held by the accessors below for a single read or write, so no lock is kept while a table is
// printed.
std::mutex g_mutex;

// Created on first use and never destroyed, so the object is there for callers that run during
// static initialization or program exit.
Separators& separators()
{
    static auto* s = new Separators;
    return *s;
}

// The confusion matrix's configuration module "drwnConfusionMatrix".
class drwnConfusionMatrixConfigModule : public drwnConfigurableModule
{
public:
    drwnConfusionMatrixConfigModule() : drwnConfigurableModule("drwnConfusionMatrix") {}

    // Shows the values in force at the time of the call, so after a change the text reports the
    // new separator.
    void usage(std::ostream& os) const override
    {
        os << "      colSep        :: column separator (default: \"" << drwnConfusionMatrixConfig::colSep() << "\")\n";
        os << "      rowBegin      :: start of row token (default: \"" << drwnConfusionMatrixConfig::rowBegin()
           << "\")\n";
        os << "      rowEnd        :: end of row token (default: \"" << drwnConfusionMatrixConfig::rowEnd() << "\")\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        // A null name becomes an empty option, which matches none of the names and ends in the
        // fatal message. A null value sets an empty separator.
        const std::string option = name != nullptr ? name : "";
        const std::string text = value != nullptr ? value : "";
        if (option == "colSep") drwnConfusionMatrixConfig::setColSep(text);
        else if (option == "rowBegin") drwnConfusionMatrixConfig::setRowBegin(text);
        else if (option == "rowEnd") drwnConfusionMatrixConfig::setRowEnd(text);
        else DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
    }
};

drwnConfusionMatrixConfigModule gConfusionMatrixConfig;

// Fractions: fixed notation, 3 decimals, width 4.
std::string fraction(double v)
{
    // snprintf cuts the text to the buffer. 0.75 gives 0.750, already five characters, so the
    // width pads only shorter text such as inf.
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%4.3f", v);
    return buffer;
}

// Only a null header selects the fallback; an empty string prints an empty title line.
const char* headerOr(const char* header, const char* fallback)
{
    return header != nullptr ? header : fallback;
}

} // namespace

drwnConfigurableModule* drwnConfusionMatrixModule()
{
    return &gConfusionMatrixConfig;
}

// Returns a copy made under the lock, so a later setColSep cannot alter text the caller is already
// using.
std::string drwnConfusionMatrixConfig::colSep()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return separators().colSep;
}

std::string drwnConfusionMatrixConfig::rowBegin()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return separators().rowBegin;
}

std::string drwnConfusionMatrixConfig::rowEnd()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return separators().rowEnd;
}

// Takes effect for tables started afterwards, as printCounts and printTable work from copies taken
// at their start.
void drwnConfusionMatrixConfig::setColSep(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    separators().colSep = text;
}

void drwnConfusionMatrixConfig::setRowBegin(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    separators().rowBegin = text;
}

void drwnConfusionMatrixConfig::setRowEnd(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    separators().rowEnd = text;
}

drwnConfusionMatrix::drwnConfusionMatrix(int n) : drwnConfusionMatrix(n, n)
{
}

drwnConfusionMatrix::drwnConfusionMatrix(int n, int m)
{
    // Checked before the casts, since a negative size converted to size_t would ask for an
    // enormous table. Zero is allowed and gives an empty one.
    DRWN_ASSERT((n >= 0) && (m >= 0));
    _matrix.assign(size_t(n), std::vector<uint32_t>(size_t(m), 0));
}

void drwnConfusionMatrix::clear()
{
    // Zeroes the counters in place; the dimensions stay, and with them the range of labels that
    // accumulate accepts.
    for (auto& row : _matrix) std::fill(row.begin(), row.end(), 0u);
}

void drwnConfusionMatrix::accumulate(const std::vector<int>& actual, const std::vector<int>& predicted)
{
    DRWN_ASSERT(actual.size() == predicted.size());
    for (size_t i = 0; i < actual.size(); i++) {
        // Negative labels are dropped before the range checks, which would otherwise use one as an
        // index.
        if (actual[i] < 0 || predicted[i] < 0) continue;
        // The row has to be checked first, because the next check looks up that row's length.
        DRWN_ASSERT(actual[i] < (int)_matrix.size());
        DRWN_ASSERT(predicted[i] < (int)_matrix[actual[i]].size());
        _matrix[size_t(actual[i])][size_t(predicted[i])] += 1;
    }
}

void drwnConfusionMatrix::accumulate(int actual, int predicted)
{
    // One negative label is enough to drop the pair, so (2, -1) is counted nowhere.
    if (actual < 0 || predicted < 0) return;
    DRWN_ASSERT(actual < (int)_matrix.size());
    DRWN_ASSERT(predicted < (int)_matrix[actual].size());
    _matrix[size_t(actual)][size_t(predicted)] += 1;
}

void drwnConfusionMatrix::accumulate(const drwnDataset& dataset, const drwnClassifier* classifier)
{
    DRWN_ASSERT(classifier != NULL);
    for (int i = 0; i < dataset.size(); i++) {
        const int actual = dataset.targets[size_t(i)];
        // Tested before classify runs, so the classifier does no work for a record that cannot be
        // counted.
        if (actual < 0) continue;
        const int predicted = classifier->classify(dataset.features[size_t(i)]);
        DRWN_ASSERT(actual < (int)_matrix.size());
        // Unlike in the pair overloads, a negative decision is an error here and not a reason to
        // skip the record.
        DRWN_ASSERT((predicted >= 0) && (predicted < (int)_matrix[actual].size()));
        _matrix[size_t(actual)][size_t(predicted)] += 1;
    }
}

void drwnConfusionMatrix::accumulate(const drwnConfusionMatrix& confusion)
{
    DRWN_ASSERT(confusion._matrix.size() == _matrix.size());
    // Two empty tables match, but neither has the row 0 that the next check reads.
    if (_matrix.empty()) return;
    DRWN_ASSERT(confusion._matrix[0].size() == _matrix[0].size());
    for (size_t i = 0; i < _matrix.size(); i++) {
        // Rows are separate vectors, so each length is compared before its counters are added.
        // Passing the table itself doubles its counts.
        DRWN_ASSERT(confusion._matrix[i].size() == _matrix[i].size());
        for (size_t j = 0; j < _matrix[i].size(); j++) _matrix[i][j] += confusion._matrix[i][j];
    }
}

void drwnConfusionMatrix::write(std::ostream& os) const
{
    printCounts(os);
}

bool drwnConfusionMatrix::read(std::istream& is)
{
    // Parsing goes into a copy that replaces the table only at the end, so a bad token in the last
    // cell leaves the present counts alone. The copy also fixes how many tokens are taken; what
    // follows them stays in the stream.
    std::vector<std::vector<uint32_t>> counts = _matrix;
    for (auto& row : counts) {
        for (uint32_t& v : row) {
            std::string token;
            if (!(is >> token)) return false;
            uint64_t value = 0;
            if (token.empty()) return false;
            for (char c : token) {
                // Digits only: a sign, a decimal point or an exponent refuses the input.
                if (c < '0' || c > '9') return false;
                value = value * 10 + uint64_t(c - '0');
                // Tested after each digit, so value is at most 4294967295 before the next step and
                // the 64-bit product cannot overflow. 4294967296 is refused at its last digit.
                if (value > std::numeric_limits<uint32_t>::max()) return false;
            }
            v = uint32_t(value);
        }
    }
    _matrix = std::move(counts);
    return true;
}

void drwnConfusionMatrix::printCounts(std::ostream& os, const char* header) const
{
    // Fetched once per table, so the entries need no further locking and the rows agree with each
    // other.
    const std::string colSep = drwnConfusionMatrixConfig::colSep();
    const std::string rowBegin = drwnConfusionMatrixConfig::rowBegin();
    const std::string rowEnd = drwnConfusionMatrixConfig::rowEnd();
    os << headerOr(header, "--- confusion matrix: (actual, predicted) ---") << "\n";
    for (const auto& row : _matrix) {
        // With the default separators the first example row comes out as tab, 3, tab, 1.
        os << rowBegin;
        for (size_t j = 0; j < row.size(); j++) {
            if (j > 0) os << colSep;
            os << row[j];
        }
        os << rowEnd << "\n";
    }
    os << "\n";
}

namespace {

// Same layout as printCounts, but the cell text comes from value(i, j); matrix supplies only the
// shape.
template <typename Value>
void printTable(std::ostream& os, const char* header, const std::vector<std::vector<uint32_t>>& matrix, Value value)
{
    const std::string colSep = drwnConfusionMatrixConfig::colSep();
    const std::string rowBegin = drwnConfusionMatrixConfig::rowBegin();
    const std::string rowEnd = drwnConfusionMatrixConfig::rowEnd();
    os << headerOr(header, "--- confusion matrix: (actual, predicted) ---") << "\n";
    for (size_t i = 0; i < matrix.size(); i++) {
        os << rowBegin;
        for (size_t j = 0; j < matrix[i].size(); j++) {
            if (j > 0) os << colSep;
            os << fraction(value(int(i), int(j)));
        }
        os << rowEnd << "\n";
    }
    os << "\n";
}

// Prints one line of n figures, one per class. The title before it and the blank line after it are
// left to the callers, since printPrecisionRecall puts two such lines under one title.
template <typename Value>
void printRow(std::ostream& os, int n, Value value)
{
    os << drwnConfusionMatrixConfig::rowBegin();
    const std::string colSep = drwnConfusionMatrixConfig::colSep();
    for (int i = 0; i < n; i++) {
        if (i > 0) os << colSep;
        os << fraction(value(i));
    }
    os << drwnConfusionMatrixConfig::rowEnd() << "\n";
}

} // namespace

void drwnConfusionMatrix::printRowNormalized(std::ostream& os, const char* header) const
{
    // Each cell is a share of its actual class: the row 3 1 sums to 4 and prints 0.750 and 0.250.
    printTable(os, header, _matrix, [this](int i, int j) { return double(_matrix[size_t(i)][size_t(j)]) / rowSum(i); });
}

void drwnConfusionMatrix::printColNormalized(std::ostream& os, const char* header) const
{
    // Each cell is a share of its predicted class: the first column holds 3 and 2, so it prints
    // 0.600 and 0.400.
    printTable(os, header, _matrix, [this](int i, int j) { return double(_matrix[size_t(i)][size_t(j)]) / colSum(j); });
}

void drwnConfusionMatrix::printNormalized(std::ostream& os, const char* header) const
{
    // Taken once before printing because the divisor is the same for each cell, 10 in the example.
    const double total = totalSum();
    printTable(os, header, _matrix, [this, total](int i, int j) { return double(_matrix[size_t(i)][size_t(j)]) / total; });
}

void drwnConfusionMatrix::printPrecisionRecall(std::ostream& os, const char* header) const
{
    os << headerOr(header, "--- class-specific recall/precision ---") << "\n";
    const int n = numRows();
    // Recall is the first line and precision the second. A class beyond the last column has no
    // diagonal entry and shows recall 0 and precision 1, the same fallbacks as in recall() and
    // precision().
    printRow(os, n, [this](int i) {
        return _matrix[size_t(i)].size() > size_t(i) ? double(_matrix[size_t(i)][size_t(i)]) / rowSum(i) : 0.0;
    });
    printRow(os, n, [this](int i) {
        return _matrix[size_t(i)].size() > size_t(i) ? double(_matrix[size_t(i)][size_t(i)]) / colSum(i) : 1.0;
    });
    os << "\n";
}

void drwnConfusionMatrix::printF1Score(std::ostream& os, const char* header) const
{
    os << headerOr(header, "--- class-specific F1 score ---") << "\n";
    printRow(os, numRows(), [this](int i) {
        const bool has = _matrix[size_t(i)].size() > size_t(i);
        const double r = has ? double(_matrix[size_t(i)][size_t(i)]) / rowSum(i) : 0.0;
        const double p = has ? double(_matrix[size_t(i)][size_t(i)]) / colSum(i) : 1.0;
        // The harmonic mean of both rates. Class 0 has recall 3/4 and precision 3/5, so 2 * 0.6 *
        // 0.75 / 1.35 prints 0.667.
        return 2.0 * p * r / (p + r);
    });
    os << "\n";
}

void drwnConfusionMatrix::printJaccard(std::ostream& os, const char* header) const
{
    os << headerOr(header, "--- class-specific Jaccard coefficient ---") << "\n";
    printRow(os, numRows(), [this](int i) {
        if (_matrix[size_t(i)].size() <= size_t(i)) return 0.0;
        const double d = double(_matrix[size_t(i)][size_t(i)]);
        // The diagonal count lies in both the row and the column, so it is taken out once: class 0
        // gives 3 / (4 + 5 - 3) = 0.500.
        return d / (rowSum(i) + colSum(i) - d);
    });
    os << "\n";
}

double drwnConfusionMatrix::rowSum(int n) const
{
    // Adding in double lets the sum exceed the range of one 32-bit counter. The row number is not
    // checked here, so callers must pass a valid one.
    double total = 0.0;
    for (uint32_t v : _matrix[size_t(n)]) total += double(v);
    return total;
}

double drwnConfusionMatrix::colSum(int m) const
{
    double total = 0.0;
    for (const auto& row : _matrix) {
        // A row too short to have column m adds nothing, so an m past the last column yields 0.
        if (size_t(m) < row.size()) total += double(row[size_t(m)]);
    }
    return total;
}

double drwnConfusionMatrix::diagSum() const
{
    double total = 0.0;
    for (size_t i = 0; i < _matrix.size(); i++) {
        // The constructor makes the rows equally long, so once row i lacks entry i the later rows
        // lack theirs too. A 3 by 2 table has two diagonal entries.
        if (_matrix[i].size() < i + 1) break;
        total += double(_matrix[i][i]);
    }
    return total;
}

double drwnConfusionMatrix::totalSum() const
{
    double total = 0.0;
    for (const auto& row : _matrix) {
        for (uint32_t v : row) total += double(v);
    }
    return total;
}

double drwnConfusionMatrix::accuracy() const
{
    // The example has 3 + 4 correct decisions out of 10, which gives 0.7.
    return diagSum() / totalSum();
}

double drwnConfusionMatrix::avgPrecision() const
{
    double total = 0.0;
    for (size_t i = 0; i < _matrix.size(); i++) {
        // Classes weigh the same whatever their counts: the example averages 3/5 and 4/5 to 0.7.
        total += _matrix[i].size() > i ? double(_matrix[i][i]) / colSum(int(i)) : 1.0;
    }
    return total / double(_matrix.size());
}

double drwnConfusionMatrix::avgRecall() const
{
    double total = 0.0;
    int count = 0;
    for (size_t i = 0; i < _matrix.size(); i++) {
        if (_matrix[i].size() <= i) continue;
        const double sum = rowSum(int(i));
        // A class that never occurred has no recall and stays out of both the sum and the divisor.
        // Row sums 4, 0 and 6 with diagonals 3, 0 and 3 give (0.75 + 0.5) / 2 = 0.625.
        if (sum > 0.0) {
            total += double(_matrix[i][i]) / sum;
            count++;
        }
    }
    if (count < int(_matrix.size())) DRWN_LOG_WARNING("not all classes represented in avgRecall()");
    return total / double(count);
}

double drwnConfusionMatrix::avgJaccard() const
{
    double total = 0.0;
    for (size_t i = 0; i < _matrix.size(); i++) {
        // Such a class adds 0 but still counts in the divisor below, unlike the rows skipped in
        // avgRecall.
        if (_matrix[i].size() <= i) continue;
        const double d = double(_matrix[i][i]);
        const double u = rowSum(int(i)) + colSum(int(i)) - d;
        // d == u also holds for a class that is neither actual nor predicted anywhere; it scores 1
        // and 0 is not divided by 0.
        total += d == u ? 1.0 : d / u;
    }
    return total / double(_matrix.size());
}

double drwnConfusionMatrix::precision(int n) const
{
    // The cast turns a negative n into a large unsigned value, so this one comparison refuses both
    // ends.
    DRWN_ASSERT(_matrix.size() > (unsigned)n);
    if (_matrix[size_t(n)].size() <= size_t(n)) return 1.0;
    return double(_matrix[size_t(n)][size_t(n)]) / colSum(n);
}

double drwnConfusionMatrix::recall(int n) const
{
    DRWN_ASSERT(_matrix.size() > (unsigned)n);
    if (_matrix[size_t(n)].size() <= size_t(n)) return 0.0;
    return double(_matrix[size_t(n)][size_t(n)]) / rowSum(n);
}

double drwnConfusionMatrix::jaccard(int n) const
{
    // Demands a diagonal entry where precision() and recall() have a fallback. The && keeps the
    // second test from indexing a missing row.
    DRWN_ASSERT((_matrix.size() > (unsigned)n) && (_matrix[n].size() > (unsigned)n));
    const double d = double(_matrix[size_t(n)][size_t(n)]);
    const double u = rowSum(n) + colSum(n) - d;
    return d == u ? 1.0 : d / u;
}

const uint32_t& drwnConfusionMatrix::entry(int row, int col) const
{
    // The row tests come first because the column is compared with the length of that very row.
    DRWN_ASSERT((row >= 0) && (row < numRows()) && (col >= 0) && (size_t(col) < _matrix[size_t(row)].size()));
    return _matrix[size_t(row)][size_t(col)];
}

uint32_t& drwnConfusionMatrix::entry(int row, int col)
{
    DRWN_ASSERT((row >= 0) && (row < numRows()) && (col >= 0) && (size_t(col) < _matrix[size_t(row)].size()));
    // The caller can set the counter through this reference, which must not be kept across a
    // successful read, as that replaces the storage.
    return _matrix[size_t(row)][size_t(col)];
}
