/*
 * Checks a mask stored as alternating run lengths, outside first, so that runs at odd indices hold
 * the inside positions. Small cases compare literal runs, while the random ones carry out the same
 * operation on one flag per position and compare the expanded result. A run is a 16-bit value, so
 * a stretch longer than 32767 is split by a zero run of the other kind, and several tests use
 * masks long enough to need this. Refused calls are seen through an error output that is installed
 * while a local object lives.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/Maths/ZShortMatrixMN.h"
#include "Utility/tests/UtilityTestSupport.h"

namespace {

// Counts the program-error reports made while it is installed.
class ReportCounter : public UtilityTestSupport::InstalledErrorOutput
{
public:
    bool report(const ZUString& message, const char* file, int line) override
    {
        // The three vectors grow together, so index i in all of them belongs to the same report.
        messages.push_back(message.to_qstring().toStdString());
        files.push_back(file);
        lines.push_back(line);
        return false;
    }

    std::vector<std::string> messages;
    std::vector<std::string> files;
    std::vector<int> lines;
};

// Sets the runs directly, past the constructor that builds them from labels, so tests can start
// from lists with zero or even negative runs.
ZRunLengthMask mask_of(std::vector<int16_t> runs)
{
    ZRunLengthMask mask;
    mask.runs = ZShortVector(runs);
    return mask;
}

std::vector<int16_t> runs_of(const ZRunLengthMask& mask)
{
    // Copies `count` runs and leaves out the padding, which expect_well_formed checks separately.
    return std::vector<int16_t>(mask.runs.data(), mask.runs.data() + mask.runs.count);
}

// The positions a mask marks, one flag each, read from its runs.
std::vector<bool> expand(const ZRunLengthMask& mask)
{
    std::vector<bool> flags;
    // {2, 3, 1} becomes two false, three true and one false flag. A negative run would turn into a
    // huge size_t here, so the mask must be valid.
    for (int i = 0; i < mask.runs.count; ++i)
        flags.insert(flags.end(), size_t(mask.runs[i]), (i & 1) != 0);
    return flags;
}

// Every run lies in 0 ... 32767 and the storage past the count is zero.
void expect_well_formed(const ZRunLengthMask& mask)
{
    for (int i = 0; i < mask.runs.count; ++i) {
        EXPECT_GE(mask.runs[i], 0) << "run " << i;
    }
    // Operations that merge runs shorten the list, as {2, 3, 1, 4} to {2, 8}, and must clear the
    // old lengths they leave behind in the storage.
    for (int i = mask.runs.count; i < ZShortVector::allocation_for(mask.runs.count); ++i)
        EXPECT_EQ(mask.runs.values[i], 0);
}

// Goes through the label constructor with 1 as the inside label, so the random tests also depend
// on that constructor being right.
ZRunLengthMask from_flags(const std::vector<bool>& flags)
{
    ZShortVector labels(int(flags.size()));
    for (size_t i = 0; i < flags.size(); ++i)
        labels[int(i)] = flags[i] ? 1 : 0;
    return ZRunLengthMask(labels, 1);
}

// Random flags in stretches, long enough now and then to cross the 16-bit run limit.
std::vector<bool> random_flags(std::mt19937& random, int n, bool long_runs)
{
    std::vector<bool> flags;
    bool inside = random() % 2 == 0;
    while (int(flags.size()) < n) {
        // Short stretches are 0 to 5 long and long ones 30000 to 39999, so some pass 32767 by
        // themselves. A stretch of length 0 still flips `inside`, which joins its two neighbours
        // into one longer stretch.
        const int length = long_runs && random() % 4 == 0 ? 30000 + int(random() % 10000) : int(random() % 6);
        for (int i = 0; i < length && int(flags.size()) < n; ++i)
            flags.push_back(inside);
        inside = !inside;
    }
    return flags;
}

}  // namespace

TEST(ZRunLengthMask, BuildsRunsFromLabels)
{
    struct Case
    {
        std::vector<int16_t> labels;
        int count;  // labels repeated to this length when larger than the list
        std::vector<int16_t> runs;
    };
    // A mask that begins inside needs a leading zero run, because the first run counts outside
    // positions. The 40000 inside labels therefore give 0, then 32767, a zero outside run, and the
    // remaining 7233. With no labels there is still one run, of length 0.
    const Case cases[] = {
        {{7, 7, 3, 7}, 4, {0, 2, 1, 1}},
        {{3, 3, 7}, 3, {2, 1}},
        {{}, 0, {0}},
        {{7}, 40000, {0, 32767, 0, 7233}},
        {{3}, 32767, {32767}},
        {{3}, 32768, {32767, 0, 1}},
    };
    for (const Case& c : cases) {
        ZShortVector labels(c.count);
        // The empty label list comes with a count of 0, so the modulo by its size is not reached.
        for (int i = 0; i < c.count; ++i)
            labels[i] = c.labels[size_t(i) % c.labels.size()];
        const ZRunLengthMask mask(labels, 7);
        EXPECT_EQ(runs_of(mask), c.runs) << "labels of length " << c.count;
        expect_well_formed(mask);
    }
}

TEST(ZRunLengthMask, AllInsideAndAllOutside)
{
    ZRunLengthMask mask;
    mask.set_all_outside(70000);
    // 70000 - 2 * 32767 = 4466 is left for the last run. The zero runs between are inside runs of
    // no length, which keep the alternation intact.
    EXPECT_EQ(runs_of(mask), (std::vector<int16_t>{32767, 0, 32767, 0, 4466}));
    EXPECT_EQ(mask.inq_coverage(), 70000);
    EXPECT_EQ(mask.inq_inside_count(), 0);

    mask.set_all_inside(70000);
    EXPECT_EQ(runs_of(mask), (std::vector<int16_t>{0, 32767, 0, 32767, 0, 4466}));
    EXPECT_EQ(mask.inq_inside_count(), 70000);
    EXPECT_EQ(mask.inq_outside_count(), 0);

    // The mask is reused on purpose of the check: five or six earlier runs must give way to a
    // single one.
    mask.set_all_outside(5);
    EXPECT_EQ(runs_of(mask), (std::vector<int16_t>{5}));
    // A length of 0 leaves no runs at all, unlike the constructor on empty labels, which leaves
    // one zero run.
    mask.set_all_outside(0);
    EXPECT_EQ(mask.inq_run_count(), 0);
    mask.set_all_inside(0);
    EXPECT_EQ(mask.inq_run_count(), 0);
}

TEST(ZRunLengthMask, QueriesOfPositions)
{
    const ZRunLengthMask mask = mask_of({2, 3, 1, 4});
    EXPECT_EQ(mask.inq_coverage(), 10);
    EXPECT_EQ(mask.inq_inside_count(), 7);
    EXPECT_EQ(mask.inq_outside_count(), 3);
    // Inside positions are 2 to 4 and 6 to 9. The index counts the inside positions before the one
    // asked for, so position 6 gives 3; outside positions and those beyond the coverage give -1.
    const int inside_index[] = {-1, -1, 0, 1, 2, -1, 3, 4, 5, 6, -1, -1};
    for (int pos = 0; pos < 12; ++pos)
        EXPECT_EQ(mask.inq_inside_index(pos), inside_index[pos]) << "position " << pos;
    EXPECT_EQ(mask.inq_inside_index(-1), -1);

    // From here on reports are counted: is_inside must stay silent within the coverage, and must
    // report and answer false at 10 and -1.
    ReportCounter reports;
    for (int pos = 0; pos < 10; ++pos)
        EXPECT_EQ(mask.is_inside(pos), inside_index[pos] >= 0) << "position " << pos;
    EXPECT_TRUE(reports.messages.empty());
    EXPECT_FALSE(mask.is_inside(10));
    EXPECT_FALSE(mask.is_inside(-1));
    ASSERT_EQ(reports.messages.size(), 2u);
    EXPECT_EQ(reports.messages[0], "ZRunLengthMask: asked is_inside for a position outside coverage of mask. ");
    // The file name and line number are fixed parts of the report that this test compares, so the
    // name is not a path, and moving code about must not change either value.
    EXPECT_EQ(reports.files[0], "ZRunLengthMask");
    EXPECT_EQ(reports.lines[0], 192);
}

TEST(ZRunLengthMask, SetInsideSplitsGrowsAndMerges)
{
    struct Case
    {
        std::vector<int16_t> before;
        int pos;
        std::vector<int16_t> after;
    };
    // Except in the rows that change nothing, one position moves from outside to inside while the
    // coverage stays the same. In the third row the outside run of 1 vanishes and its neighbours
    // join: 3 + 1 + 4 = 8. In the last row 32767 + 1 would not fit in 16 bits, so a zero outside
    // run and a new inside run of 1 follow, with 2 of the 3 outside positions left.
    const Case cases[] = {
        {{5, 2}, 3, {3, 1, 1, 2}},            // inside an outside run: split
        {{5, 2}, 0, {0, 1, 4, 2}},            // first position of the first run
        {{2, 3, 1, 4}, 5, {2, 8}},            // a single outside position is absorbed
        {{2, 3, 2, 4}, 5, {2, 4, 1, 4}},      // the inside run grows into the outside run
        {{2, 3, 1}, 5, {2, 4}},               // no inside run follows the absorbed position
        {{2, 3, 2, 4}, 3, {2, 3, 2, 4}},      // already inside
        {{2, 3, 2, 4}, 11, {2, 3, 2, 4}},     // beyond the coverage
        {{2, 3, 2, 4}, -1, {2, 3, 2, 4}},
        {{0, 32767, 3}, 32767, {0, 32767, 0, 1, 2}},  // a full inside run is not extended
    };
    for (const Case& c : cases) {
        ZRunLengthMask mask = mask_of(c.before);
        mask.set_inside(c.pos);
        EXPECT_EQ(runs_of(mask), c.after) << "position " << c.pos;
        expect_well_formed(mask);
    }
}

TEST(ZRunLengthMask, SetInsidePositionsOneByOneMatchesTheirFlags)
{
    // The fixed seed gives the same positions on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        // At 70000 positions the mask starts as {32767, 0, 32767, 0, 4466}, so set_inside also has
        // to work in a list that already holds zero runs.
        const int n = round < 2 ? 300 : 70000;
        std::vector<bool> flags(size_t(n), false);
        ZRunLengthMask mask;
        mask.set_all_outside(n);
        const int steps = round < 2 ? 200 : 3000;
        for (int step = 0; step < steps; ++step) {
            // Runs of neighbouring positions, so runs meet, merge and hit the 16-bit limit.
            const int pos = round == 3 ? step * 23 % n : int(random() % unsigned(n));
            flags[size_t(pos)] = true;
            mask.set_inside(pos);
        }
        EXPECT_EQ(expand(mask), flags) << "round " << round;
        expect_well_formed(mask);
    }
    // A stretch set position by position past the largest run.
    std::vector<bool> flags(40000, false);
    ZRunLengthMask mask;
    mask.set_all_outside(40000);
    // Going to 33000 passes the largest run: position 32767 can no longer extend the inside run
    // before it.
    for (int pos = 0; pos < 33000; ++pos) {
        flags[size_t(pos)] = true;
        mask.set_inside(pos);
    }
    // Flags are compared instead of runs, since different run lists can describe the same
    // positions.
    EXPECT_EQ(expand(mask), flags);
    expect_well_formed(mask);
}

TEST(ZRunLengthMask, InvertAndNormalise)
{
    ZRunLengthMask mask = mask_of({2, 3, 1});
    mask.invert();
    // Inverting moves no lengths: it puts a zero run in front, which turns outside runs into
    // inside ones, or takes a leading zero run away again.
    EXPECT_EQ(runs_of(mask), (std::vector<int16_t>{0, 2, 3, 1}));
    mask.invert();
    EXPECT_EQ(runs_of(mask), (std::vector<int16_t>{2, 3, 1}));
    ZRunLengthMask empty;
    empty.invert();
    EXPECT_EQ(empty.inq_run_count(), 0);

    struct Case
    {
        std::vector<int16_t> before;
        std::vector<int16_t> after;
    };
    // A zero run in the middle is dropped and the runs on its two sides are added: 5 + 3 + 2 = 10.
    // A leading zero stays when an inside run of some length follows, as in {0, 5, 0, 3}, because
    // without it the 5 would become an outside run.
    const Case cases[] = {
        {{5, 0, 3, 0, 2}, {10}},
        {{0, 5, 0, 3}, {0, 8}},
        {{5, 3, 0}, {5, 3, 0}},                        // the last run stays
        {{0, 0, 5}, {5}},
        {{32767, 0, 1}, {32767, 0, 1}},                // the sum would not fit
        {{5, 0}, {5, 0}},                              // fewer than three runs
    };
    for (const Case& c : cases) {
        ZRunLengthMask m = mask_of(c.before);
        m.normalise();
        EXPECT_EQ(runs_of(m), c.after);
    }
}

// The second argument of intersect chooses the result's positions. With false they are those of
// the masks. With true there is one for each inside position of the second mask, telling whether
// the first has it too: {2, 3} with {1, 4} gives {2, 3} plain and {1, 3} compact.
TEST(ZRunLengthMask, IntersectMatchesTheFlags)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        const bool long_runs = round >= 16;
        // The last four rounds are long enough for split runs, whose limits fall at different
        // positions in the two masks.
        const int n = long_runs ? 100000 : 1 + int(random() % 60);
        const std::vector<bool> a = random_flags(random, n, long_runs);
        const std::vector<bool> b = random_flags(random, n, long_runs);
        const ZRunLengthMask ma = from_flags(a);
        const ZRunLengthMask mb = from_flags(b);

        std::vector<bool> both(static_cast<size_t>(n));
        std::vector<bool> compact;
        for (int i = 0; i < n; ++i) {
            both[size_t(i)] = a[size_t(i)] && b[size_t(i)];
            if (b[size_t(i)])
                compact.push_back(a[size_t(i)]);
        }
        const ZRunLengthMask plain = ma.intersect(mb, false);
        EXPECT_EQ(expand(plain), both) << "round " << round;
        expect_well_formed(plain);
        const ZRunLengthMask packed = ma.intersect(mb, true);
        EXPECT_EQ(expand(packed), compact) << "round " << round;
        expect_well_formed(packed);
    }
}

TEST(ZRunLengthMask, IntersectKeepsTheWholeCoverage)
{
    // The last runs of both masks take part like every other run.
    EXPECT_EQ(runs_of(mask_of({5}).intersect(mask_of({5}), false)), (std::vector<int16_t>{5}));
    // The inside ranges are 2 to 4 and 1 to 4, so positions 2 to 4 remain, up to the very end.
    EXPECT_EQ(runs_of(mask_of({2, 3}).intersect(mask_of({1, 4}), false)), (std::vector<int16_t>{2, 3}));
    EXPECT_EQ(runs_of(mask_of({0, 5}).intersect(mask_of({0, 5}), true)), (std::vector<int16_t>{0, 5}));
    // A shorter mask counts as outside beyond its coverage.
    EXPECT_EQ(runs_of(mask_of({0, 6}).intersect(mask_of({0, 4}), false)), (std::vector<int16_t>{0, 4, 2}));
}

// The inner mask of compose is counted in inside positions of the outer one, not in its full
// positions. In the last check the outer mask has 2 to 4 and 6 to 9 inside and the inner one
// covers two of them, so the result marks 2 and 3 and ends there, with a coverage of 4 instead of
// 10.
TEST(ZRunLengthMask, ComposeMatchesTheFlags)
{
    std::mt19937 random(5);
    for (int round = 0; round < 10; ++round) {
        const int n = 1 + int(random() % 80);
        const std::vector<bool> outer = random_flags(random, n, false);
        const ZRunLengthMask mouter = from_flags(outer);
        const int inside = mouter.inq_inside_count();
        // The inner mask gets a flag for each inside position of the outer one, which can be none
        // at all.
        const std::vector<bool> inner = random_flags(random, inside, false);
        std::vector<bool> expected(static_cast<size_t>(n), false);
        for (int i = 0; i < n; ++i) {
            const int index = mouter.inq_inside_index(i);
            // The test for index >= 0 must come first: outside positions give -1, which must not
            // index `inner`.
            expected[size_t(i)] = index >= 0 && inner[size_t(index)];
        }
        const ZRunLengthMask composed = mouter.compose(from_flags(inner));
        EXPECT_EQ(expand(composed), expected) << "round " << round;
    }
    // An inner mask that ends early ends the result in that inside run.
    EXPECT_EQ(runs_of(mask_of({2, 3, 1, 4}).compose(mask_of({0, 2}))), (std::vector<int16_t>{2, 2}));
}

TEST(ZRunLengthMask, UniteMatchesTheFlags)
{
    std::mt19937 random(3);
    for (int round = 0; round < 12; ++round) {
        const bool long_runs = round >= 10;
        const int n = long_runs ? 90000 : 1 + int(random() % 60);
        const std::vector<bool> a = random_flags(random, n, long_runs);
        const std::vector<bool> b = random_flags(random, n, long_runs);
        std::vector<bool> either(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            either[size_t(i)] = a[size_t(i)] || b[size_t(i)];
        const ZRunLengthMask united = ZRunLengthMask::unite(from_flags(a), from_flags(b));
        EXPECT_EQ(expand(united), either) << "round " << round;
        expect_well_formed(united);
    }
    // An empty mask gives a copy of the other.
    const ZRunLengthMask some = mask_of({1, 2, 3});
    EXPECT_EQ(ZRunLengthMask::unite(ZRunLengthMask(), some), some);
    // {0} holds a run but covers nothing, and counts as empty just like a mask without runs.
    EXPECT_EQ(ZRunLengthMask::unite(some, mask_of({0})), some);

    // A second mask shorter than the first counts as outside beyond its end, reported once.
    ReportCounter reports;
    // The first mask covers 7 positions and the second 2. Positions 0 and 1 come from the second,
    // 6 from the first, and the five positions beyond the second's end give one report together,
    // not five.
    const ZRunLengthMask united = ZRunLengthMask::unite(mask_of({6, 1}), mask_of({0, 2}));
    EXPECT_EQ(expand(united), (std::vector<bool>{true, true, false, false, false, false, true}));
    EXPECT_EQ(reports.messages.size(), 1u);
}

TEST(ZRunLengthMask, ScatterSpreadsCompactValues)
{
    // Inside positions are 1, 2 and 5. With two elements per position they take elements 2 to 5
    // and 10 to 11, filled in order from `compact`.
    const ZRunLengthMask mask = mask_of({1, 2, 2, 1});
    const int compact[] = {10, 11, 20, 21, 30, 31};
    int full[12];
    // The -1 marks elements that scatter must leave alone, since outside positions are skipped and
    // not cleared.
    std::fill(std::begin(full), std::end(full), -1);
    // The result points just past the elements of the whole coverage, 6 positions * 2, so a
    // further block can be written from there.
    const int* end = mask.scatter(compact, 2, full);
    EXPECT_EQ(end, full + 12);
    const int expected[] = {-1, -1, 10, 11, 20, 21, -1, -1, -1, -1, 30, 31};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(full[i], expected[i]) << "element " << i;
}

TEST(ZRunLengthMask, ScatterSkipsEmptyRunsWithoutBuffers)
{
    // No inside positions: `compact` may be null, and nothing is read from it.
    const ZRunLengthMask outside = mask_of({0, 0, 3, 0});
    int full[6] = {7, 7, 7, 7, 7, 7};
    // The pointer still moves on over the outside run, 3 positions * 2 elements, although nothing
    // is written.
    EXPECT_EQ(outside.scatter(nullptr, 2, full), full + 6);
    // With no coverage the pointer comes back as it was given, even when it is null.
    EXPECT_EQ(ZRunLengthMask().scatter(nullptr, 2, nullptr), nullptr);
    EXPECT_EQ(mask_of({0, 0}).scatter(nullptr, 1, nullptr), nullptr);
}

TEST(ZRunLengthMask, NegativeRunsAreRefusedByTheWritingOperations)
{
    // The counts add a negative run in (coverage 10 here), so buffers sized by them are
    // too small for a walk that skips it: nothing may be written.
    const ZRunLengthMask bad = mask_of({10, 10, -10});
    EXPECT_FALSE(bad.is_valid());
    EXPECT_TRUE(mask_of({0, 3, 0, 2}).is_valid());
    EXPECT_TRUE(ZRunLengthMask().is_valid());
    ASSERT_EQ(bad.inq_coverage(), 10);

    ReportCounter reports;
    // The 40 spare elements keep a wrong write inside the vector, where the comparison with -1
    // finds it.
    std::vector<int> full(size_t(bad.inq_coverage()) + 40, -1);
    const std::vector<int> compact(size_t(std::max(0, bad.inq_inside_count())) + 40, 5);
    // A refused scatter returns the start pointer, not the end of the coverage.
    EXPECT_EQ(bad.scatter(compact.data(), 1, full.data()), full.data());
    EXPECT_EQ(full, std::vector<int>(full.size(), -1));

    // Twenty rows are more than the inside count asks for, so too few rows cannot be the reason
    // for the refusal.
    ZShortMatrixMN rows(20, 1);
    ZShortVector coefficients(1);
    coefficients.fill(4096);
    ZShortVector out(bad.inq_coverage());
    out.fill(3);
    bad.add_masked_product(rows, coefficients, 12, 1, out);
    ZShortVector unchanged(bad.inq_coverage());
    unchanged.fill(3);
    EXPECT_EQ(out, unchanged);
    EXPECT_EQ(reports.messages.size(), 2u);
}

TEST(ZRunLengthMask, MaskedProductMatchesAPlainComputation)
{
    std::mt19937 random(21);
    for (const int columns : {1, 2, 3, 4, 8, 12, 16, 20}) {
        for (const int per_position : {1, 3}) {
            SCOPED_TRACE(testing::Message() << columns << " columns, " << per_position << " per position");
            const std::vector<bool> flags = random_flags(random, 40, false);
            const ZRunLengthMask mask = from_flags(flags);
            // `rows` holds a row for each element of the inside positions alone, packed without
            // gaps, while `out` has elements for all positions.
            const int inside_elements = mask.inq_inside_count() * per_position;
            ZShortMatrixMN rows(inside_elements, columns);
            ZShortVector coefficients(columns);
            // Extreme values now and then, so that the 32-bit sums and the 16-bit results wrap.
            auto draw = [&random]() { return random() % 5 == 0 ? int16_t(32767) : int16_t(int(random() % 65536) - 32768); };
            for (int r = 0; r < inside_elements; ++r)
                for (int j = 0; j < columns; ++j)
                    rows(r, j) = draw();
            for (int j = 0; j < columns; ++j)
                coefficients[j] = draw();
            ZShortVector out(int(flags.size()) * per_position);
            for (int e = 0; e < out.count; ++e)
                out[e] = draw();

            // The product is added to what `out` holds, so its earlier contents are the starting
            // point of the expected values.
            ZShortVector expected(out);
            // `r` lives outside the loop over positions, because outside positions use up no row.
            int r = 0;
            for (size_t pos = 0; pos < flags.size(); ++pos) {
                if (!flags[pos])
                    continue;
                for (int k = 0; k < per_position; ++k, ++r) {
                    int64_t sum = 0;
                    for (int j = 0; j < columns; ++j)
                        sum += int64_t(rows(r, j)) * coefficients[j];
                    // The sum is built in 64 bits and then cut to its low 32, which gives the
                    // wrapped value without signed overflow. Three products of 32767 * 32767 add
                    // up to 3221028867, which wraps to -1073938429.
                    const int32_t wrapped = int32_t(uint32_t(uint64_t(sum)));
                    const int e = int(pos) * per_position + k;
                    // The shift comes after the 32-bit wrap and rounds down for negative sums; the
                    // addition then wraps at 16 bits. Another order would give other results for
                    // the extreme values.
                    expected[e] = int16_t(uint16_t(expected[e] + (wrapped >> 12)));
                }
            }
            mask.add_masked_product(rows, coefficients, 12, per_position, out);
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(ZRunLengthMask, MaskedProductRefusesOtherShiftsAndShortData)
{
    const ZRunLengthMask mask = mask_of({1, 2, 1});
    ZShortMatrixMN rows(2, 4);
    rows(0, 0) = 4096;
    rows(1, 0) = 8192;
    ZShortVector coefficients(4);
    coefficients.fill(1);
    ZShortVector out(4);
    out.fill(5);

    ReportCounter reports;
    // Three calls break one condition each: a shift other than 12, an output of 3 for a coverage
    // of 4, and one row for two inside positions. All three must end in the same report and leave
    // `out` alone.
    mask.add_masked_product(rows, coefficients, 10, 1, out);
    ZShortVector too_short(3);
    mask.add_masked_product(rows, coefficients, 12, 1, too_short);
    mask.add_masked_product(ZShortMatrixMN(1, 4), coefficients, 12, 1, out);
    EXPECT_EQ(reports.lines, (std::vector<int>{675, 675, 675}));
    EXPECT_EQ(reports.messages[0], "");
    ZShortVector unchanged(4);
    unchanged.fill(5);
    EXPECT_EQ(out, unchanged);

    mask.add_masked_product(rows, coefficients, 12, 1, out);
    // Inside positions 1 and 2 gain 4096 >> 12 = 1 and 8192 >> 12 = 2 on top of the 5.
    const int16_t expected[] = {5, 6, 7, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}
