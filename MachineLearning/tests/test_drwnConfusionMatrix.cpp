/*
 * Checks a confusion matrix whose rows are actual classes and whose columns are predicted ones,
 * from counting to derived figures and printed tables. Counts arrive from label lists, a dataset
 * run through a trained classifier, another matrix or a text stream, and bad labels or sizes must
 * be refused. A small two-class example supplies the numbers for several tests. The print
 * separators are static settings shared by the matrices, so the fixture restores them after each
 * test.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Learning/drwnConfusionMatrix.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

class drwnConfusionMatrixTest : public LoggerTest
{
protected:
    // Runs even when an assertion ends the test early, so separators changed by the printing test
    // cannot leak into later tables.
    void TearDown() override
    {
        drwnConfusionMatrixConfig::setColSep("\t");
        drwnConfusionMatrixConfig::setRowBegin("\t");
        drwnConfusionMatrixConfig::setRowEnd("");
        LoggerTest::TearDown();
    }
};

// The pairs (0,0), (0,1), (1,1) and (1,1) are counted; the last two hold a -1 and are skipped. The
// result is the rows 1 1 and 0 2, four counts in all.
drwnConfusionMatrix workedExample()
{
    drwnConfusionMatrix m(2);
    m.accumulate({0, 0, 1, 1, -1, 0}, {0, 1, 1, 1, 0, -1});
    return m;
}

} // namespace

TEST_F(drwnConfusionMatrixTest, WorkedExampleFigures)
{
    const drwnConfusionMatrix m = workedExample();
    EXPECT_EQ(m.entry(0, 0), 1u);
    EXPECT_EQ(m.entry(0, 1), 1u);
    EXPECT_EQ(m.entry(1, 0), 0u);
    EXPECT_EQ(m.entry(1, 1), 2u);
    // Precision divides the diagonal by the column sum, recall by the row sum, and Jaccard by row
    // plus column minus diagonal. For class 1 these are 2/3, 2/2 and 2/(2+3-2) = 2/3. The averages
    // are plain means over the classes, not weighted by count.
    const struct
    {
        const char* name;
        double value;
        double expected;
    } figures[] = {
        {"accuracy", m.accuracy(), 0.75},
        {"precision 0", m.precision(0), 1.0},
        {"recall 0", m.recall(0), 0.5},
        {"precision 1", m.precision(1), 2.0 / 3.0},
        {"recall 1", m.recall(1), 1.0},
        {"jaccard 0", m.jaccard(0), 0.5},
        {"jaccard 1", m.jaccard(1), 2.0 / 3.0},
        {"avgPrecision", m.avgPrecision(), (1.0 + 2.0 / 3.0) / 2},
        {"avgRecall", m.avgRecall(), 0.75},
        {"avgJaccard", m.avgJaccard(), (0.5 + 2.0 / 3.0) / 2},
        {"rowSum 0", m.rowSum(0), 2},
        {"colSum 1", m.colSum(1), 3},
        {"diagSum", m.diagSum(), 3},
        {"totalSum", m.totalSum(), 4},
    };
    for (const auto& f : figures) EXPECT_NEAR(f.value, f.expected, 1e-15) << f.name;
}

TEST_F(drwnConfusionMatrixTest, PrintedTables)
{
    const drwnConfusionMatrix m = workedExample();
    const struct
    {
        const char* name;
        // The printers share this signature, so one table of member pointers can drive them all.
        void (drwnConfusionMatrix::*print)(std::ostream&, const char*) const;
        // Null selects the printer's own heading; a string, even an empty one, replaces it.
        const char* header;
        const char* expected;
    } cases[] = {
        {"counts", &drwnConfusionMatrix::printCounts, nullptr,
         "--- confusion matrix: (actual, predicted) ---\n\t1\t1\n\t0\t2\n\n"},
        {"counts with a header", &drwnConfusionMatrix::printCounts, "counts", "counts\n\t1\t1\n\t0\t2\n\n"},
        {"row normalised", &drwnConfusionMatrix::printRowNormalized, nullptr,
         "--- confusion matrix: (actual, predicted) ---\n\t0.500\t0.500\n\t0.000\t1.000\n\n"},
        {"column normalised", &drwnConfusionMatrix::printColNormalized, nullptr,
         "--- confusion matrix: (actual, predicted) ---\n\t1.000\t0.333\n\t0.000\t0.667\n\n"},
        {"normalised", &drwnConfusionMatrix::printNormalized, nullptr,
         "--- confusion matrix: (actual, predicted) ---\n\t0.250\t0.250\n\t0.000\t0.500\n\n"},
        {"recall and precision", &drwnConfusionMatrix::printPrecisionRecall, nullptr,
         "--- class-specific recall/precision ---\n\t0.500\t1.000\n\t1.000\t0.667\n\n"},
        {"F1", &drwnConfusionMatrix::printF1Score, nullptr, "--- class-specific F1 score ---\n\t0.667\t0.800\n\n"},
        {"Jaccard", &drwnConfusionMatrix::printJaccard, nullptr,
         "--- class-specific Jaccard coefficient ---\n\t0.500\t0.667\n\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        (m.*c.print)(os, c.header);
        EXPECT_EQ(os.str(), c.expected) << c.name;
    }
    // write() gives the same text as printCounts() with its default heading.
    std::ostringstream written;
    m.write(written);
    EXPECT_EQ(written.str(), "--- confusion matrix: (actual, predicted) ---\n\t1\t1\n\t0\t2\n\n");

    drwnConfigurableModule* module = drwnConfigurationManager::get().findModule("drwnConfusionMatrix");
    // ASSERT stops the test here, as the lines below dereference the pointer.
    ASSERT_NE(module, nullptr);
    std::ostringstream options;
    module->usage(options);
    EXPECT_EQ(options.str(), "      colSep        :: column separator (default: \"\t\")\n"
                             "      rowBegin      :: start of row token (default: \"\t\")\n"
                             "      rowEnd        :: end of row token (default: \"\")\n");
    // These settings reach m although it was built earlier, because the separators are not stored
    // in each matrix.
    module->setConfiguration("colSep", " & ");
    module->setConfiguration("rowBegin", "");
    module->setConfiguration("rowEnd", " \\\\");
    std::ostringstream latex;
    // The empty header still takes a line, hence the leading newline. A row is rowBegin, the cells
    // joined by colSep, then rowEnd: "1 & 1 \\" for the first.
    m.printCounts(latex, "");
    EXPECT_EQ(latex.str(), "\n1 & 1 \\\\\n0 & 2 \\\\\n\n");
    ConsoleCapture capture;
    // Option names are case sensitive, so "ColSep" is refused.
    EXPECT_THROW(module->setConfiguration("ColSep", ","), drwnFatalError);
}

TEST_F(drwnConfusionMatrixTest, UnseenClassesAndChecks)
{
    drwnConfusionMatrix m(3);
    m.accumulate({0, 1, 1}, {0, 1, 0});
    // Class 2 is neither actual nor predicted, so its Jaccard ratio would be 0/0; it is defined as
    // 1.
    EXPECT_EQ(m.jaccard(2), 1.0);
    // Lets warnings through, since the next block expects one.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    {
        ConsoleCapture capture;
        // Only the classes that occur are averaged: (1/1 + 1/2) / 2 = 0.75. Dividing by all three
        // would give 0.5.
        EXPECT_NEAR(m.avgRecall(), 0.75, 1e-15);
        capture.finish();
        EXPECT_EQ(capture.err(), "-W- not all classes represented in avgRecall()\n");
    }
    // Unlike Jaccard, precision with an empty column and accuracy of an empty matrix stay
    // undefined and come back as NaN.
    EXPECT_TRUE(std::isnan(m.precision(2)));
    EXPECT_TRUE(std::isnan(drwnConfusionMatrix(2).accuracy()));

    ConsoleCapture capture;
    drwnConfusionMatrix other(2);
    EXPECT_THROW(m.accumulate(other), drwnFatalError);
    using Labels = std::vector<int>;
    // Naming the vector type keeps a braced single number from choosing the overload that takes
    // two ints.
    EXPECT_THROW(m.accumulate(Labels{0}, Labels{0, 1}), drwnFatalError);
    // With three classes the valid labels are 0 to 2, so 3 is the first one refused, as actual
    // here and as predicted next.
    EXPECT_THROW(m.accumulate(Labels{3}, Labels{0}), drwnFatalError);
    EXPECT_THROW(m.accumulate(Labels{0}, Labels{3}), drwnFatalError);
    // The single-pair and dataset forms check their labels as the list form does.
    EXPECT_THROW(m.accumulate(3, 0), drwnFatalError);
    EXPECT_THROW(m.accumulate(0, 7), drwnFatalError);
    EXPECT_THROW(m.precision(3), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("confusion._matrix.size() == _matrix.size()"), std::string::npos);
    EXPECT_NE(capture.err().find("actual.size() == predicted.size()"), std::string::npos);
    EXPECT_NE(capture.err().find("actual[i] < (int)_matrix.size()"), std::string::npos);
    EXPECT_NE(capture.err().find("predicted[i] < (int)_matrix[actual[i]].size()"), std::string::npos);
    EXPECT_NE(capture.err().find("_matrix.size() > (unsigned)n"), std::string::npos);
    EXPECT_EQ(m.totalSum(), 3.0); // nothing was counted by a refused call
}

TEST_F(drwnConfusionMatrixTest, DatasetAgainstAClassifierAndMerging)
{
    drwnMultiClassLogistic classifier;
    // One feature and two classes, matching the training rows below.
    classifier.initialize(1, 2);
    {
        ConsoleCapture quiet;
        // The classes separate around zero, so negative inputs are predicted as 0 and positive
        // ones as 1.
        classifier.train({{-2.0}, {-1.0}, {1.0}, {2.0}}, {0, 0, 1, 1});
    }
    drwnDataset d;
    d.features = {{-3.0}, {3.0}, {0.5}, {9.0}};
    d.targets = {0, 1, -1, 5};
    drwnConfusionMatrix m(2);
    {
        ConsoleCapture capture;
        EXPECT_THROW(m.accumulate(d, &classifier), drwnFatalError); // target 5 lies outside
        EXPECT_THROW(m.accumulate(d, nullptr), drwnFatalError);
    }
    d.targets = {0, 1, -1, 1};
    // A new matrix keeps the counts below independent of whatever the refused calls did to m.
    drwnConfusionMatrix fresh(2);
    fresh.accumulate(d, &classifier);
    EXPECT_EQ(fresh.entry(0, 0), 1u);
    // The inputs 3 and 9 are counted here; 0.5 has target -1 and is skipped.
    EXPECT_EQ(fresh.entry(1, 1), 2u);
    fresh.accumulate(workedExample());
    // Merging adds cell by cell: 2 from the dataset plus 2 from the worked example.
    EXPECT_EQ(fresh.entry(1, 1), 4u);

    std::istringstream counts("3 4\n5 6");
    drwnConfusionMatrix r(2);
    EXPECT_TRUE(r.read(counts));
    // Numbers are read row by row, so the third one, 5, lands in row 1, column 0.
    EXPECT_EQ(r.entry(1, 0), 5u);
    std::istringstream shortCounts("1 2 3");
    EXPECT_FALSE(r.read(shortCounts));
    // Three numbers cannot fill four cells. The failed read leaves the old counts, so this cell is
    // still 3 and not 1.
    EXPECT_EQ(r.entry(0, 0), 3u);
    r.clear();
    EXPECT_EQ(r.totalSum(), 0.0);
}
