/*
 * Checks the error rates VRoc derives from scores and 0/1 labels, where a false alarm is a
 * negative scoring above the threshold and a false reject is a positive that does not pass it. A
 * set of four samples pins down the exact table, the equal error rate and the percentages by hand.
 * Further tests cover refused input, sets of one class, ties and the evenly sampled table. The
 * last one compares random sets with a slow scan over every threshold.
 */
#include "Vision/OrvixVisionLib/Classification/VRoc.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// The worked set: negatives 0.1 and 0.4, positives 0.35 and 0.8.
const VArray worked_scores = row({0.4, 0.35, 0.1, 0.8});
// Labels pair with scores by position, and 1 marks a positive. In order of score the labels read
// 0, 1, 0, 1.
const VArray worked_labels = row({0, 1, 0, 1});

TEST(VRoc, WorkedSetGivesItsExactTableAndFigures)
{
    VRoc roc(worked_scores, worked_labels);
    ASSERT_EQ(roc.inq_no_samples(), 4);
    EXPECT_EQ(roc.inq_no_negatives(), 2);
    // One line per sample in rising score, each taken as not passed at its own threshold. At 0.35
    // one of two positives is rejected and the negative 0.4 still passes, so both rates are 0.5.
    EXPECT_EQ(roc.inq_roc_string(0).to_std_string(), "Threshold\tfrr\t\tfar\n"
                                                     "0.100000\t0.000000\t0.500000\n"
                                                     "0.350000\t0.500000\t0.500000\n"
                                                     "0.400000\t0.500000\t0.000000\n"
                                                     "0.800000\t1.000000\t0.000000\n");
    ReportCapture capture;
    // The rates first meet after 0.35, at 0.5 each. The threshold reported is the next negative
    // score above that point, 0.4.
    EXPECT_DOUBLE_EQ(roc.GetERR(), 0.5);
    ASSERT_EQ(capture.count(), 3);
    EXPECT_EQ(capture.inq_messages()[0], "Threshold = 0.400000\n");
    EXPECT_EQ(capture.inq_messages()[1], "False alarm rate = 0.500000\n");
    EXPECT_EQ(capture.inq_messages()[2], "False reject rate = 0.500000\n");
    EXPECT_DOUBLE_EQ(roc.inq_err_threshold(), 0.4);
    // With the threshold at 0.4 only the positive 0.35 is wrong, so three of four samples are
    // right.
    EXPECT_DOUBLE_EQ(VRoc::compute_best_error_percent(worked_scores, worked_labels), 75.0);
    EXPECT_DOUBLE_EQ(VRoc::compute_equal_error_percent(worked_scores, worked_labels), 50.0);
    EXPECT_DOUBLE_EQ(VRoc::compute_percent_correct(worked_scores, worked_labels, 0.5), 75.0);
    // FAR 0.5 is reached after the first negative, with no positive passed.
    EXPECT_DOUBLE_EQ(roc.inq_frr(0.5), 0.0);
    // FAR falls from 0.5 to 0 when the negative 0.4 is passed, so 0.25 is first met there, with
    // one of two positives rejected.
    EXPECT_DOUBLE_EQ(roc.inq_frr(0.25), 0.5);
}

TEST(VRoc, EqualScoresPassThePositiveFirst)
{
    // A row of scores and a column of labels go together; only the lengths have to agree. With the
    // positive taken first, FRR is 1 while FAR is still 1, which puts the equal error rate at 1.
    VRoc roc(row({0.5, 0.5}), column({0, 1}));
    EXPECT_EQ(roc.inq_roc_string(0).to_std_string(), "Threshold\tfrr\t\tfar\n"
                                                     "0.500000\t1.000000\t1.000000\n"
                                                     "0.500000\t1.000000\t0.000000\n");
    EXPECT_DOUBLE_EQ(roc.GetERR(), 1.0);
}

// Refusals: what each query answers and how many reports it makes.
struct Refusal {
    const char* what;
    VArray scores;
    VArray labels;
    // 0.5 is a valid rate in every case, so inq_frr can only be refused for the empty set.
    double far;
};

TEST(VRoc, RefusedSetsAndQueriesAnswerMinusOneOrZeroWithOneReport)
{
    const std::vector<Refusal> cases = {
        {"five scores, four labels", row({1, 2, 3, 4, 5}), row({0, 1, 0, 1}), 0.5},
        {"a label of 2", row({1, 2, 3}), row({0, 2, 1}), 0.5},
        {"a score that is not finite", row({1, nan_value, 3}), row({0, 1, 1}), 0.5},
        {"no samples", VArray(), VArray(), 0.5},
        {"a matrix", matrix(2, 2, {1, 2, 3, 4}), matrix(2, 2, {0, 1, 0, 1}), 0.5},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture per case starts the message count at 0 again.
        ReportCapture capture;
        VRoc roc(c.scores, c.labels);
        EXPECT_TRUE(roc.is_empty());
        ASSERT_EQ(capture.count(), 1);
        EXPECT_EQ(capture.last(), "VRoc::VRoc -- incoming arrays must be vectors of matching size\n");
        EXPECT_EQ(roc.GetERR(), -1.0);
        EXPECT_EQ(capture.last(), "VRoc:GetERR -- must call ApplyClassifierToSet before can retrieve stats\n");
        EXPECT_EQ(roc.inq_err_threshold(), -1.0);
        EXPECT_EQ(roc.inq_frr(c.far), -1.0);
        EXPECT_EQ(capture.last(), "VRoc:inq_frr -- must call ApplyClassifierToSet before can retrieve stats\n");
        EXPECT_EQ(roc.inq_roc_string(0).to_std_string(), "Threshold\tfrr\t\tfar\n");
        // One report from the constructor and one from each of the four queries.
        EXPECT_EQ(capture.count(), 5);
        EXPECT_EQ(VRoc::compute_percent_correct(c.scores, c.labels, 0.5), 0.0);
        EXPECT_EQ(VRoc::compute_equal_error_percent(c.scores, c.labels), 0.0);
        EXPECT_EQ(VRoc::compute_best_error_percent(c.scores, c.labels), 0.0);
        // The three static functions add one report each, at indices 5 to 7; the ASSERT guards the
        // indexing below.
        ASSERT_EQ(capture.count(), 8);
        EXPECT_EQ(capture.inq_messages()[5], "VRoc::compute_percent_correct -- problem with input arguments\n");
        EXPECT_EQ(capture.inq_messages()[6], "VRoc::compute_equal_error_percent -- problem with input arguments\n");
        EXPECT_EQ(capture.inq_messages()[7], "VRoc::compute_best_error_percent -- problem with input arguments\n");
    }
}

TEST(VRoc, FalseAcceptanceRateMustLieStrictlyBetweenZeroAndOne)
{
    VRoc roc(worked_scores, worked_labels);
    // NaN compares false with everything, so a check for far <= 0 or far >= 1 alone would let it
    // through.
    for (double far : {0.0, 1.0, -0.5, 1.5, nan_value}) {
        ReportCapture capture;
        EXPECT_EQ(roc.inq_frr(far), -1.0);
        EXPECT_EQ(capture.last(), "VRoc::inq_frr -- desired false acceptance rate is not within the range (0,1)\n");
    }
}

TEST(VRoc, OneClassSetsReportAndAnswerMinusOne)
{
    // With a single class one of the two rates would divide by a count of zero. The set itself is
    // still accepted, so is_empty is false.
    for (double label : {0.0, 1.0}) {
        SCOPED_TRACE(label);
        const VArray scores = row({0.2, 0.7, 0.1});
        const VArray labels = row({label, label, label});
        VRoc roc(scores, labels);
        EXPECT_FALSE(roc.is_empty());
        ReportCapture capture;
        EXPECT_EQ(roc.GetERR(), -1.0);
        EXPECT_EQ(roc.inq_err_threshold(), -1.0);
        EXPECT_EQ(roc.inq_frr(0.5), -1.0);
        EXPECT_EQ(VRoc::compute_equal_error_percent(scores, labels), -1.0);
        EXPECT_EQ(roc.inq_roc_string(10).to_std_string(), "Threshold\tfrr\t\tfar\n");
        // Three member queries, the static equal error and the table report once each.
        EXPECT_EQ(capture.count(), 5);
        // Every sample is on its right side of a threshold below or above all.
        EXPECT_EQ(VRoc::compute_best_error_percent(scores, labels), 100.0);
    }
}

TEST(VRoc, SampledTableStepsFromTheLowestToOneStepPastTheHighestScore)
{
    // Only the negative 0.5 lies above threshold 0, hence FAR 0.5. Unlike in the exact table, a
    // positive equal to the threshold still passes here: at 1 only 0.25 is rejected, and FRR
    // reaches 1 one step later, at 1.5.
    VRoc roc(row({0.0, 0.5, 1.0, 0.25}), row({0, 0, 1, 1}));
    // points 4: step (1 - 0) / 2; thresholds 0, 0.5, 1, 1.5.
    EXPECT_EQ(roc.inq_roc_string(4).to_std_string(), "Threshold\tfrr\t\tfar\n"
                                                     "0.000000\t0.000000000000\t0.500000000000\n"
                                                     "0.500000\t0.500000000000\t0.000000000000\n"
                                                     "1.000000\t0.500000000000\t0.000000000000\n"
                                                     "1.500000\t1.000000000000\t0.000000000000\n");
}

TEST(VRoc, DegenerateSampledTablesGiveTheExactTable)
{
    VRoc roc(worked_scores, worked_labels);
    const VString exact = roc.inq_roc_string(0);
    // The step divides by points - 2, so 2 would divide by zero and smaller values give a negative
    // step.
    for (int points : {1, 2, -3})
        EXPECT_EQ(roc.inq_roc_string(points), exact) << points;
    // Equal scores span no range, so the step would be zero.
    VRoc flat(row({0.3, 0.3, 0.3}), row({0, 1, 1}));
    EXPECT_EQ(flat.inq_roc_string(50), flat.inq_roc_string(0));
}

// Figures over every threshold of a set without ties: t = -infinity or any
// score, FAR(t) = negatives above t, FRR(t) = positives at or below t.
struct BruteForce {
    // The mean of FAR and FRR at the first threshold where FRR is no longer below FAR.
    double err = 0.0;
    double threshold = 0.0;
    double best_percent = 0.0;
    // FRR at the lowest score whose FAR is at most 0.25.
    double frr_at_quarter = 0.0;
};

// Needs at least one sample of each class, since both counts are divisors.
BruteForce brute_force(const std::vector<double>& scores, const std::vector<int>& labels)
{
    const int n = static_cast<int>(scores.size());
    std::vector<double> thresholds = scores;
    std::sort(thresholds.begin(), thresholds.end());
    // At minus infinity every sample passes, so FAR is 1 and FRR is 0. Inserting it after the sort
    // keeps the thresholds rising.
    thresholds.insert(thresholds.begin(), -INFINITY);
    int n_neg = 0;
    for (int l : labels)
        n_neg += l == 0;
    const int n_pos = n - n_neg;
    BruteForce result;
    int fewest_errors = n;
    bool err_found = false;
    bool frr_found = false;
    for (double t : thresholds) {
        int fa = 0;
        int fr = 0;
        for (int k = 0; k < n; ++k) {
            // Each comparison adds 0 or 1. A score equal to t counts as not passed, for negatives
            // and positives alike.
            fa += labels[k] == 0 && scores[k] > t;
            fr += labels[k] == 1 && scores[k] <= t;
        }
        fewest_errors = std::min(fewest_errors, fa + fr);
        const double far = static_cast<double>(fa) / n_neg;
        const double frr = static_cast<double>(fr) / n_pos;
        // As t rises FAR can only fall and FRR only grow, so the first hit is the crossing. The
        // highest score gives FAR 0 and FRR 1, so one is always found.
        if (!err_found && frr >= far) {
            err_found = true;
            result.err = (far + frr) / 2;
            // The lowest negative score above t, else the lowest positive.
            double next = INFINITY;
            for (int k = 0; k < n; ++k)
                if (labels[k] == 0 && scores[k] > t)
                    next = std::min(next, scores[k]);
            // Reached when no negative lies above t, as with a negative at 0.1 and positives at
            // 0.2 and 0.3: the crossing is at 0.2 and the answer is 0.2.
            if (next == INFINITY)
                for (int k = 0; k < n; ++k)
                    if (labels[k] == 1)
                        next = std::min(next, scores[k]);
            result.threshold = next;
        }
        // FRR only grows with t, so the first threshold within the limit also has the lowest FRR.
        if (!frr_found && t != -INFINITY && far <= 0.25) {
            frr_found = true;
            result.frr_at_quarter = frr;
        }
    }
    result.best_percent = (n - fewest_errors) * 100.0 / n;
    return result;
}

TEST(VRoc, FiguresAgreeWithABruteForceScanOverEveryThreshold)
{
    // The fixed seed makes a failing trial number repeatable.
    std::mt19937 engine(61);
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> size(2, 40);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = size(engine);
        std::vector<double> scores(static_cast<std::size_t>(n));
        std::vector<int> labels(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            // The first two samples are forced to be one negative and one positive, which with n
            // of at least 2 keeps both divisors in brute_force above zero.
            labels[k] = k < 1 ? 0 : k < 2 ? 1 : static_cast<int>(engine() % 2);
            // Positives are shifted by 0.8, little enough for the classes to overlap. Continuous
            // scores make ties, which the scan does not model, practically impossible.
            scores[k] = normal(engine) + 0.8 * labels[k];
        }
        VArray s(1, n, scores.data());
        VArray l(1, n);
        for (int k = 0; k < n; ++k)
            l(k) = labels[k];
        SCOPED_TRACE(trial);
        ReportCapture quiet;
        const BruteForce expected = brute_force(scores, labels);
        VRoc roc(s, l);
        EXPECT_DOUBLE_EQ(roc.GetERR(), expected.err);
        EXPECT_DOUBLE_EQ(roc.inq_err_threshold(), expected.threshold);
        EXPECT_DOUBLE_EQ(VRoc::compute_equal_error_percent(s, l), 100.0 - 100.0 * expected.err);
        EXPECT_DOUBLE_EQ(VRoc::compute_best_error_percent(s, l), expected.best_percent);
        // The rate must stay equal to the 0.25 written into brute_force.
        EXPECT_DOUBLE_EQ(roc.inq_frr(0.25), expected.frr_at_quarter);
    }
}

} // namespace
