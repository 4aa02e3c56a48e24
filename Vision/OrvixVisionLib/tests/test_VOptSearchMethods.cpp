/*
 * Runs the search methods directly, without VOptControl, over small grids of positions counted
 * from 1. The helper run feeds each candidate's fitness back through next until the method returns
 * null or the limit is reached, and the tests compare the recorded candidates with the expected
 * path. Higher fitness is better throughout. Methods that draw random numbers are seeded before
 * they start, since the generator's state outlives a single method and would otherwise make a
 * result depend on the tests run before it.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodBrute.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodClimb.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodConst.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodRandom.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodSimAnn.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include "Utility/Core/ZCRand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using Candidate = std::vector<double>;

// Builds one description per count, with positions 1 to n: grid({3, 2}) gives p0 with 1 to 3 and
// p1 with 1 to 2, six candidates in all. A count of 1 makes a parameter that cannot move.
std::vector<VOptParamDescription> grid(std::initializer_list<int> counts, int numeric = 1)
{
    std::vector<VOptParamDescription> d;
    int i = 0;
    for (int n : counts) {
        VOptParamDescription p;
        p.name = VString::format("p%d", i++);
        p.lower = 1.0;
        p.upper = n;
        p.step = 1.0;
        p.numeric = numeric;
        d.push_back(p);
    }
    return d;
}

// Takes the values out of the method's array, so a recorded candidate stays as it was whatever
// next does with that array.
Candidate copy(const VOptMethodBase& m, const double* v)
{
    return Candidate(v, v + m.inq_no_params());
}

// Runs a method from its start for at most limit evaluations of f; answers
// every candidate evaluated.
std::vector<Candidate> run(VOptMethodBase& m, const double* initial, int limit,
                           const std::function<double(const Candidate&)>& f)
{
    std::vector<Candidate> seen;
    const double* v = m.start(initial);
    while (v && static_cast<int>(seen.size()) < limit) {
        seen.push_back(copy(m, v));
        // The last recorded candidate is also reported to the method, so inq_best_values covers
        // everything in seen. What next returns after the limit is dropped.
        v = m.next(f(seen.back()));
    }
    return seen;
}

double l1(const Candidate& a, const Candidate& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += std::fabs(a[i] - b[i]);
    return s;
}

// Bounds are whole numbers and the step is 1, so a value is on the grid when it lies within its
// bounds and has no fraction.
bool on_grid(const Candidate& c, const std::vector<VOptParamDescription>& d)
{
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i] < d[i].lower || c[i] > d[i].upper || c[i] != std::floor(c[i]))
            return false;
    return true;
}

class VOptSearchMethods : public TemporaryFolderTest
{
};

} // namespace

TEST_F(VOptSearchMethods, BruteForceWalksTheGridInOdometerOrderAndFindsTheOptimum)
{
    const auto d = grid({3, 2});
    VOptMethodBrute m(d.data(), 2, "");
    // Known optimum at (2, 1).
    const auto seen = run(m, nullptr, 100, [](const Candidate& c) { return -(std::fabs(c[0] - 2) + std::fabs(c[1] - 1)); });
    // The last parameter changes fastest and carries into the one before it, like the wheels of an
    // odometer.
    const std::vector<Candidate> expected = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(m.inq_done());
    EXPECT_EQ(copy(m, m.inq_best_values()), (Candidate{2, 1}));
    EXPECT_DOUBLE_EQ(m.inq_best_fitness(), 0.0);
    EXPECT_FALSE(m.inq_logging());
}

TEST_F(VOptSearchMethods, BruteForceFromAGivenCandidateContinuesTheOdometer)
{
    const auto d = grid({3, 2});
    VOptMethodBrute m(d.data(), 2, "");
    // The candidates before the start are not visited later: from (2, 2) only three of the six
    // remain.
    const double start[2] = {2, 2};
    const auto seen = run(m, start, 100, [](const Candidate&) { return 0.0; });
    EXPECT_EQ(seen, (std::vector<Candidate>{{2, 2}, {3, 1}, {3, 2}}));
}

TEST_F(VOptSearchMethods, BruteForceProgress)
{
    const auto d = grid({5, 1});
    VOptMethodBrute m(d.data(), 2, "");
    m.start(nullptr);
    EXPECT_EQ(m.inq_progress(), 0);
    m.next(0);
    m.next(0);
    // Five candidates are four moves apart from first to last. Two calls of next have made two of
    // them, hence 50 rather than the 40 that two out of five would give.
    EXPECT_EQ(m.inq_progress(), 50);
}

TEST_F(VOptSearchMethods, LogHasAHeaderAndOneLinePerEvaluation)
{
    const auto d = grid({1, 3});
    const VString log = path("log.txt");
    {
        // The inner scope destroys the method before the log is read back, so that its output is
        // complete in the file.
        VOptMethodConst m(d.data(), 2, log);
        ASSERT_TRUE(m.inq_logging());
        const double start[2] = {1, 3};
        // Starting writes no row; a row appears when next delivers the fitness of the current
        // candidate. The header is separated by tabs, the rows by three spaces.
        m.start(start);
        m.next(-0.25);
        m.next(2.0);
    }
    EXPECT_EQ(bytes_of(log), QByteArray("p0\tp1\tFitness\n"
                                        "1.000000   3.000000   -0.250000\n"
                                        "1.000000   3.000000   2.000000\n"));
}

TEST_F(VOptSearchMethods, UnopenableLogRunsWithoutLog)
{
    const auto d = grid({2});
    // The parent folders do not exist, so the log cannot be opened. The search must still visit
    // both candidates.
    VOptMethodBrute m(d.data(), 1, path("missing/folder/log.txt"));
    EXPECT_FALSE(m.inq_logging());
    EXPECT_EQ(run(m, nullptr, 10, [](const Candidate&) { return 0.0; }).size(), 2u);
}

TEST_F(VOptSearchMethods, WriteBestCreatesTheTableOnceThenAppends)
{
    const auto d = grid({3, 3});
    const VString table = path("best.txt");
    VOptMethodBrute m(d.data(), 2, "");
    run(m, nullptr, 100, [](const Candidate& c) { return c[0] == 2 && c[1] == 3 ? 1.5 : 0.0; });
    // The first call creates the file with its header; the second finds it and adds only the row.
    ASSERT_TRUE(m.write_best(table));
    ASSERT_TRUE(m.write_best(table));
    EXPECT_EQ(bytes_of(table), QByteArray("p0\tp1\tFitness\n"
                                          "2.000000   3.000000   1.500000\n"
                                          "2.000000   3.000000   1.500000\n"));
}

TEST_F(VOptSearchMethods, RandomSearchWithAFixedSeedIsReproducibleAndStaysOnTheGrid)
{
    const auto d = grid({4, 7, 1});
    auto draw = [&] {
        // Seeding inside the lambda gives both runs the same generator state. Seeding once outside
        // would let the second run continue the sequence of the first.
        set_random_seed(1234);
        VOptMethodRandom m(d.data(), 3, "");
        return run(m, nullptr, 50, [](const Candidate&) { return 0.0; });
    };
    const auto a = draw();
    const auto b = draw();
    ASSERT_EQ(a.size(), 50u);
    EXPECT_EQ(a, b);
    for (const auto& c : a) {
        EXPECT_TRUE(on_grid(c, d));
        // The third parameter has a single position, so each draw must give 1 for it.
        EXPECT_EQ(c[2], 1.0);
    }
    // Different candidates are drawn.
    EXPECT_GT(std::count_if(a.begin(), a.end(), [&](const Candidate& c) { return c != a[0]; }), 10);
}

TEST_F(VOptSearchMethods, ConstantSearchRepeatsItsCandidate)
{
    const auto d = grid({5, 5});
    VOptMethodConst m(d.data(), 2, "");
    const double start[2] = {4, 2};
    const auto seen = run(m, start, 5, [](const Candidate&) { return 0.0; });
    EXPECT_EQ(seen, std::vector<Candidate>(5, Candidate{4, 2}));
}

TEST_F(VOptSearchMethods, ClimbingKeepsEqualAndRevertsWorseChanges)
{
    set_random_seed(77);
    const auto d = grid({5, 5});
    VOptMethodClimb m(d.data(), 2, "");
    const double start[2] = {3, 3};
    const Candidate c0 = copy(m, m.start(start));
    EXPECT_EQ(c0, (Candidate{3, 3}));
    const Candidate c1 = copy(m, m.next(0.0)); // first fitness is the best seen: the move from c0 is made
    EXPECT_EQ(l1(c1, c0), 1.0);
    const Candidate c2 = copy(m, m.next(-1.0)); // worse: c1's change is undone, then one new step from c0
    // Distance 1 proves the undo. Were c1 kept, one more step would end at distance 0 or 2 from
    // c0: from (3, 4), for instance, to (3, 3) or (2, 4).
    EXPECT_EQ(l1(c2, c0), 1.0);
    const Candidate c3 = copy(m, m.next(0.0)); // equal: c2 stays, one step from there
    // The same parity argument shows that c2 was kept: a step made from c0 would lie 0 or 2 away
    // from c2.
    EXPECT_EQ(l1(c3, c2), 1.0);
    EXPECT_FALSE(m.inq_done());
}

TEST_F(VOptSearchMethods, ClimbingFindsTheOptimumOfAUnimodalFunction)
{
    set_random_seed(5);
    const auto d = grid({6, 6, 2});
    VOptMethodClimb m(d.data(), 3, "");
    const double start[3] = {6, 6, 2};
    const auto seen = run(m, start, 300, [](const Candidate& c) {
        return -(std::fabs(c[0] - 2) + std::fabs(c[1] - 5) + std::fabs(c[2] - 1));
    });
    // Climbing does not stop at the optimum, six steps from the start; the limit of run ends it
    // after 300 candidates.
    EXPECT_EQ(seen.size(), 300u);
    for (const auto& c : seen)
        EXPECT_TRUE(on_grid(c, d));
    EXPECT_EQ(copy(m, m.inq_best_values()), (Candidate{2, 5, 1}));
}

TEST_F(VOptSearchMethods, ClimbingWithoutAMovableParameterReportsAndFinishes)
{
    const auto d = grid({1, 1});
    VOptMethodClimb m(d.data(), 2, "");
    const double start[2] = {1, 1};
    m.start(start);
    ReportCapture capture;
    // With one position per parameter there is no neighbour to step to, so next must end the
    // search instead of looking for one.
    EXPECT_EQ(m.next(0.0), nullptr);
    EXPECT_TRUE(m.inq_done());
    EXPECT_TRUE(capture.last().contains("no parameter has a second value"));
}

TEST_F(VOptSearchMethods, AnnealingFollowsTheSeededFifteenBitGenerator)
{
    // One numeric parameter 1 ... 3 started at its upper bound and a rising
    // fitness: every candidate is accepted (rand() < 32767 here), and each
    // perturbation draws k, the position and then the direction.
    const auto d = grid({3});
    ZCRand::thread_generator().seed(99);
    // The oracle has the same seed as the thread's generator and is advanced by hand in step with
    // the method. Each next uses four draws: acceptance, k, position, direction. One draw more or
    // fewer in the method would put the two out of step.
    ZCRand oracle(99);
    VOptMethodSimAnn m(d.data(), 1, "");
    const double start[1] = {3};
    double accepted = copy(m, m.start(start))[0];
    EXPECT_EQ(accepted, 3.0);
    bool clamped_up = false;
    for (int step = 0; step < 200; ++step) {
        const double* v = m.next(static_cast<double>(step));
        ASSERT_NE(v, nullptr);
        const int accept_draw = oracle.next();
        // A draw of 32767 would fail the acceptance test even for a better candidate, so this
        // confirms that the seed never produces it in these 200 steps.
        ASSERT_LT(accept_draw, 32767);
        oracle.next(); // k = rand() mod 1
        oracle.next(); // pos = rand() mod 1
        const bool up = oracle.next() % 2 == 1;
        // A step over a bound stays at the bound: up from 3 gives 3, down from 3 gives 2.
        const double expected = std::clamp(accepted + (up ? 1.0 : -1.0), 1.0, 3.0);
        clamped_up |= up && accepted == 3.0;
        ASSERT_EQ(v[0], expected) << "step " << step;
        accepted = v[0];
    }
    // Makes sure the clamping at the upper bound really occurred, so the comparison above has
    // covered it.
    EXPECT_TRUE(clamped_up);
    // 200 of the 1000 updates are done, which is 20 percent.
    EXPECT_EQ(m.inq_progress(), 20);
}

TEST_F(VOptSearchMethods, AnnealingRejectsMuchWorseCandidatesAndEndWithTheThousandthUpdate)
{
    const auto d = grid({9, 9});
    ZCRand::thread_generator().seed(3);
    VOptMethodSimAnn m(d.data(), 2, "");
    const double start[2] = {5, 5};
    // Every move away from (5, 5) is far worse: the accepted state stays
    // there, so every candidate is within one step per parameter of it.
    const auto seen = run(m, start, 5000, [](const Candidate& c) { return c == Candidate{5, 5} ? 0.0 : -1e6; });
    // The thousandth update cools the temperature to zero (1 - 1000 x 0.001
    // in doubles is not above 0), so the start and 999 perturbations are
    // evaluated.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(m.inq_done());
    for (const auto& c : seen) {
        EXPECT_LE(std::fabs(c[0] - 5), 1.0);
        EXPECT_LE(std::fabs(c[1] - 5), 1.0);
    }
}

TEST_F(VOptSearchMethods, AnnealingChoosesAStartOnTheGrid)
{
    // The parameters are marked as not numeric and no start is given, so both the start chosen by
    // the method and its later changes are checked.
    const auto d = grid({4, 6}, 0);
    ZCRand::thread_generator().seed(11);
    VOptMethodSimAnn m(d.data(), 2, "");
    const auto seen = run(m, nullptr, 100, [](const Candidate&) { return 0.0; });
    for (const auto& c : seen)
        EXPECT_TRUE(on_grid(c, d));
}
