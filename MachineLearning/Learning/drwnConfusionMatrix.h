#pragma once

// Counts of how often each actual class (row) was predicted as each class (column), with
// accuracy, precision, recall, Jaccard coefficients and F1 scores, and their text tables.
// The table separators come from the configuration module "drwnConfusionMatrix".

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class drwnClassifier;
class drwnDataset;

// The process-wide settings of the module "drwnConfusionMatrix".
class drwnConfusionMatrixConfig
{
public:
    drwnConfusionMatrixConfig() = delete;
    static std::string colSep();   // between two entries of a row (a tab)
    static std::string rowBegin(); // before the first entry of every row (a tab)
    static std::string rowEnd();   // after the last entry, before the line break (empty)
    static void setColSep(const std::string& text);
    static void setRowBegin(const std::string& text);
    static void setRowEnd(const std::string& text);
};

class drwnConfusionMatrix
{
public:
    explicit drwnConfusionMatrix(int n);
    drwnConfusionMatrix(int n, int m);
    virtual ~drwnConfusionMatrix() = default;

    int numRows() const { return int(_matrix.size()); }
    int numCols() const { return _matrix.empty() ? 0 : int(_matrix[0].size()); }
    void clear();

    // Pairs with a negative label on either side are skipped; the others must lie inside
    // the matrix.
    void accumulate(const std::vector<int>& actual, const std::vector<int>& predicted);
    void accumulate(int actual, int predicted);
    // Every record with a non-negative target against the classifier's decision.
    void accumulate(const drwnDataset& dataset, const drwnClassifier* classifier);
    void accumulate(const drwnConfusionMatrix& confusion);

    void write(std::ostream& os) const;
    // Reads every count of the current dimensions in row order (whitespace-separated
    // unsigned decimals, no header); false, changing nothing, when one is missing or bad.
    bool read(std::istream& is);

    void printCounts(std::ostream& os, const char* header = nullptr) const;
    void printRowNormalized(std::ostream& os, const char* header = nullptr) const;
    void printColNormalized(std::ostream& os, const char* header = nullptr) const;
    void printNormalized(std::ostream& os, const char* header = nullptr) const;
    void printPrecisionRecall(std::ostream& os, const char* header = nullptr) const;
    void printF1Score(std::ostream& os, const char* header = nullptr) const;
    void printJaccard(std::ostream& os, const char* header = nullptr) const;

    double rowSum(int n) const;
    double colSum(int m) const;
    double diagSum() const;
    double totalSum() const;
    double accuracy() const;
    double avgPrecision() const;
    double avgRecall() const;
    double avgJaccard() const;
    double precision(int n) const;
    double recall(int n) const;
    double jaccard(int n) const;

    const uint32_t& entry(int row, int col) const;
    uint32_t& entry(int row, int col);

protected:
    std::vector<std::vector<uint32_t>> _matrix;
};
