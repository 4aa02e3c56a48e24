/*
 * Checks that nested progress trackers turn their own 0..1 fractions into one overall fraction for
 * the outermost listener. A tracker or stepper built without a listener attaches to the enclosing
 * tracker of its thread and fills that tracker's open step, so scopes must nest and the step must
 * be opened before the inner object is built. Leaving the outermost scope reports completion.
 * ZStatusPanelSubRange does a similar mapping onto a slice of a parent panel, and passes cancel
 * requests through.
 */
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Core/ZStatusPanel.h"

namespace {

// Keeps every report: (value, completed).
class Recorder : public ZProgressTracker::IProgressListener
{
public:
    void on_progress(double value) override { reports.emplace_back(value, false); }
    void on_completed(double value) override { reports.emplace_back(value, true); }
    // Drops the completed flag, for tests that care only about the sequence of fractions.
    std::vector<double> values() const
    {
        std::vector<double> v;
        for (const auto& r : reports)
            v.push_back(r.first);
        return v;
    }
    std::vector<std::pair<double, bool>> reports;
};

// Stands in for the parent panel; the test flips cancel directly to imitate a request.
class RecordingPanel : public ZStatusPanel
{
public:
    bool cancel_requested() override { return cancel; }
    void set_progress(double fraction) override { values.push_back(fraction); }
    bool cancel = false;
    std::vector<double> values;
};

}  // namespace

TEST(ZProgressTracker, InnerTrackersReportFractionsOfTheEnclosingStep)
{
    Recorder outer_listener;
    {
        ZProgressTracker outer(0.8, &outer_listener);
        // Closes the step 0..0.8 and opens 0.8..1, which the inner tracker then fills: its 0.5
        // becomes 0.8 + 0.5 * 0.2 = 0.9.
        outer.set_progress(1.0);
        {
            ZProgressTracker inner(1.0);
            inner.set_progress(0.5);
            inner.set_progress(1.0);
        }
    }
    // 0 at construction, 0.8 for the outer step, 0.9 from each inner call (the first moves
    // back from the inner tracker's first step [0, 1] and reports 0.5, the second reports the
    // 0.5 already done; its end is 1, so it completes silently), then 1 as the outermost
    // tracker completes.
    const std::vector<std::pair<double, bool>> expected = {
        {0.0, false}, {0.8, false}, {0.9, false}, {0.9, false}, {1.0, true}};
    ASSERT_EQ(outer_listener.reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(outer_listener.reports[i].first, expected[i].first);
        EXPECT_EQ(outer_listener.reports[i].second, expected[i].second);
    }
}

// Pins down what is reported on destruction, on moving backwards, for an empty step and for one
// step() too many.
TEST(ZProgressTracker, CompletionAndEdgeCases)
{
    Recorder whole;
    { ZProgressTracker t(1.0, &whole); }
    EXPECT_EQ(whole.reports, (std::vector<std::pair<double, bool>>{{0.0, false}, {1.0, true}}));

    Recorder half;
    { ZProgressTracker t(0.5, &half); }
    // The open step ended at 0.5, so destruction reports that end first and then 1, both as
    // completed. When the step already ends at 1, as above, there is a single completion.
    EXPECT_EQ(half.reports, (std::vector<std::pair<double, bool>>{{0.0, false}, {0.5, true}, {1.0, true}}));

    Recorder back;
    {
        ZProgressTracker t(0.6, &back);
        t.set_progress(0.3);            // moving back reports the smaller value
        EXPECT_DOUBLE_EQ(back.reports.back().first, 0.3);
        // Setting the same value again leaves an open step from 0.3 to 0.3, with no width for the
        // child to fill.
        t.set_progress(0.3);
        // An empty step passes its end up whatever the child says.
        ZProgressTracker child(1.0);
        child.set_progress(0.7);
        EXPECT_DOUBLE_EQ(back.reports.back().first, 0.3);
        EXPECT_DOUBLE_EQ(t.map_fraction(0.7), 0.3);
    }

    Recorder steps;
    {
        ZProgressTracker top(1.0, &steps);
        ZProgressTrackerStepper stepper(4);
        // Five calls on a stepper of four: the extra one neither goes past 1 nor adds a repeated
        // report.
        for (int i = 0; i < 5; ++i)
            stepper.step();
    }
    EXPECT_EQ(steps.values(), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
}

TEST(ZProgressTracker, NestedLoopsReportAMonotoneFractionEndingAtOne)
{
    Recorder listener;
    {
        ZProgressTracker top(0.3, &listener);
        {
            // Fills the first step, 0 to 0.3. Its scope closes before top moves on, so it cannot
            // spill into the next step.
            ZProgressTrackerStepper prepare(3);
            for (int i = 0; i < 3; ++i)
                prepare.step();
        }
        top.set_progress(1.0);
        ZProgressTrackerStepper outer(5);
        for (int i = 0; i < 5; ++i) {
            // Opens the slice that the inner stepper then divides. The outer loop shares 0.7 among
            // five slices of 0.14, and each inner step covers 0.02 of the whole.
            outer.step();
            ZProgressTrackerStepper inner(7);
            for (int j = 0; j < 7; ++j)
                inner.step();
        }
    }
    const std::vector<double> v = listener.values();
    // Makes sure there are reports to compare, so that the loop below cannot pass on an almost
    // empty list.
    ASSERT_GT(v.size(), 20u);
    // The small allowance covers rounding in the nested products; the last value, however, must be
    // exactly 1.
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_GE(v[i], v[i - 1] - 1e-12) << i;
    EXPECT_EQ(v.back(), 1.0);
    EXPECT_TRUE(listener.reports.back().second);
}

// Were the nesting shared between threads, the worker's tracker would attach to mine and add
// values to here.
TEST(ZProgressTracker, TrackersOfAnotherThreadDoNotReportHere)
{
    Recorder here;
    Recorder there;
    {
        ZProgressTracker mine(1.0, &here);
        std::thread worker([&] {
            ZProgressTracker theirs(0.5, &there);
            theirs.set_progress(1.0);
        });
        // Joined inside the scope, so mine is alive throughout the worker's run and both lists are
        // complete before they are read.
        worker.join();
    }
    EXPECT_EQ(here.values(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(there.values(), (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(ZStatusPanelSubRange, MapsProgressAndForwardsCancel)
{
    RecordingPanel parent;
    ZStatusPanelSubRange range(&parent, 0.8, 0.9);
    // Halfway through 0.8..0.9 is 0.8 + 0.5 * 0.1 = 0.85.
    range.set_progress(0.5);
    EXPECT_DOUBLE_EQ(parent.values.at(0), 0.85);
    // The new range begins where the last one ended, giving 0.9..1.0, so the same 0.5 now maps to
    // 0.95.
    range.next_range(1.0);
    range.set_progress(0.5);
    EXPECT_DOUBLE_EQ(parent.values.at(1), 0.95);
    EXPECT_FALSE(range.cancel_requested());
    parent.cancel = true;
    EXPECT_TRUE(range.cancel_requested());

    // Without a parent, progress is dropped and no cancel is ever requested, so callers need not
    // have a panel.
    ZStatusPanelSubRange orphan(nullptr, 0.0, 1.0);
    orphan.set_progress(0.5);
    EXPECT_FALSE(orphan.cancel_requested());
}
