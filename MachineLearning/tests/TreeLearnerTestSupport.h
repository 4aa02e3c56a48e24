#pragma once

// Helpers of the tree learners' tests: synthetic datasets with known answers, module
// settings restored after each test, and object files written, altered and read back.

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnThreadPool.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "MachineLearning/Learning/drwnClassifier.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

struct SyntheticSet
{
    std::vector<std::vector<double>> x;
    std::vector<int> y;
};

// Points uniform in [0, 1)^2 labelled by a checkerboard of cells x cells squares; with
// four classes the label is (row + 2 column) mod 4 of the cell, else its parity. Points
// within margin of a cell border are left out, so no point lies near a threshold.
inline SyntheticSet checkerboard(int n, int cells, int classes, unsigned seed, double margin = 0.01)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SyntheticSet s;
    while (int(s.x.size()) < n) {
        const double a = u(rng), b = u(rng);
        const double ca = a * cells, cb = b * cells;
        if (std::fabs(ca - std::round(ca)) * (1.0 / cells) < margin) continue;
        if (std::fabs(cb - std::round(cb)) * (1.0 / cells) < margin) continue;
        const int i = int(ca), j = int(cb);
        s.x.push_back({a, b});
        s.y.push_back(classes == 4 ? (i + 2 * j) % 4 : (i + j) % 2);
    }
    return s;
}

// Fraction of samples the classifier labels correctly.
inline double accuracyOf(const drwnClassifier& c, const SyntheticSet& s)
{
    int right = 0;
    for (size_t i = 0; i < s.x.size(); i++) right += c.classify(s.x[i]) == s.y[i] ? 1 : 0;
    return double(right) / double(s.x.size());
}

// The classifier's object-file form (its root element named by its type) as text.
inline std::string xmlOf(const drwnClassifier& c)
{
    drwnXMLElement root = drwnXMLElement::createTopElement(c.type());
    EXPECT_TRUE(c.save(root));
    root.addAttribute("drwnVersion", "1.1");
    return root.toXMLString(true);
}

// Restores every tree-learner setting after each test and keeps warnings quiet unless a
// test asks for them.
class TreeLearnerTest : public LoggerTest
{
protected:
    void SetUp() override
    {
        LoggerTest::SetUp();
        drwnLogger::setLogLevel(DRWN_LL_ERROR);
    }
    void TearDown() override
    {
        drwnDecisionTreeConfig::setMaxDepth(1);
        drwnDecisionTreeConfig::setMaxThresholds(1000);
        drwnDecisionTreeConfig::setMinSamples(0);
        drwnDecisionTreeConfig::setSplit(DRWN_SPLIT_ENTROPY);
        drwnThreadPoolConfig::setMaxThreads(4);
        drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::BASE64);
        LoggerTest::TearDown();
    }

    // Writes text into a file of the test folder and returns its path.
    std::string fileWith(const std::string& name, const std::string& text)
    {
        const std::string f = path(name);
        putBytes(f, text);
        return f;
    }
};
