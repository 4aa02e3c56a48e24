/*
 * Checks which tuning parameters three classifiers declare and whether chosen values reach the
 * classifiers' own members. Each test first has prepare_opt_parameters fill opt_parameters and
 * compares names and candidate lists in order, then moves every parameter to its last state and
 * calls update_fom_opt_parameters. That order matters, since the second step works on the list
 * that the first one filled.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace OrvixVisionLib;

namespace {

// One tuning parameter: its name and candidate values.
struct Declared {
    const char* name;
    std::vector<double> values;
};

void expect_declared(VOptObject& object, const std::vector<Declared>& expected)
{
    // A failed ASSERT leaves only this helper, not the calling test; the size check keeps the
    // indexing below within opt_parameters.
    ASSERT_TRUE(object.prepare_opt_parameters());
    ASSERT_EQ(object.opt_parameters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(object.opt_parameters[i].GetName(), expected[i].name);
        EXPECT_EQ(object.opt_parameters[i].values, expected[i].values);
    }
}

// Puts every parameter in the state of its last value and takes them back.
void choose_last_values(VOptObject& object)
{
    for (VOptParam& parameter : object.opt_parameters)
        parameter.SetState(parameter.GetMaxState());
    ASSERT_TRUE(object.update_fom_opt_parameters());
}

const std::vector<double> penalties = {0.00001, 0.001, 0.01, 0.1, 1.0};

TEST(VClassifyTuning, LogisticDeclaresItsPenaltyAndIterationLimit)
{
    VClassifyLogReg logreg;
    expect_declared(logreg, {{"regularisation_value", penalties}, {"max_opt_iterations", {300}}});
    // Starts from a value that is not a candidate, so the 300 read back below has to come from
    // update_fom_opt_parameters.
    logreg.max_opt_iterations = 5;
    choose_last_values(logreg);
    EXPECT_EQ(logreg.regularisation_factor, 1.0);
    EXPECT_EQ(logreg.max_opt_iterations, 300);
}

TEST(VClassifyTuning, RbfProjectionDeclaresSevenValuesAndRebuildsItsCentres)
{
    VClassifyLogBoostRBFProj rbf;
    expect_declared(rbf, {{"regularisation_value_phi", penalties},
                          {"regularisation_value_alpha", penalties},
                          {"n_weak_classifiers", {100}},
                          {"max_opt_iterations", {300}},
                          {"n_rbf", {7}},
                          {"rbf_range", {3.0}},
                          {"rbf_width", {0.8}}});
    choose_last_values(rbf);
    EXPECT_EQ(rbf.phi, 1.0);
    EXPECT_EQ(rbf.alpha, 1.0);
    EXPECT_EQ(rbf.n_weak, 100u);
    EXPECT_EQ(rbf.rbf_width, 0.8);
    // Seven centres over -3 to 3 lie 6 / (7 - 1) = 1 apart, so n_rbf and rbf_range are checked
    // through the rebuilt list.
    EXPECT_EQ(rbf.centres, (std::vector<double> {-3, -2, -1, 0, 1, 2, 3}));
}

TEST(VClassifyTuning, ArcTangentDeclaresItsListsAndRanges)
{
    VClassifyLogBoostArcTan arctan;
    // 0.0001 stands twice and both entries are compared; the last of the five states is 0.1.
    const std::vector<double> listed = {0.0001, 0.0001, 0.001, 0.01, 0.1};
    expect_declared(arctan, {{"regularisation_value_phi", listed},
                             {"regularisation_value_alpha", listed},
                             {"maxOptIterations", {300}},
                             {"no_weak_classifiers", {10}}});
    choose_last_values(arctan);
    EXPECT_EQ(arctan.phi, 0.1);
    EXPECT_EQ(arctan.n_weak, 10u);
    EXPECT_EQ(arctan.max_opt_iterations, 300);
}

} // namespace
