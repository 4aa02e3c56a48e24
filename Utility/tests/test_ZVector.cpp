// Dense vectors of doubles.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "GeometryTestSupport.h"
#include "Utility/Core/ZException.h"
#include "Utility/Geometry/ZDoublePoint3.h"
#include "Utility/Geometry/ZMatrix33.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

using geometry_test::ReportLog;

namespace {

ZVector make(std::vector<double> v)
{
    return ZVector(v);
}

// Copies just count elements, so spare room in a reused array never enters a comparison. An empty
// vector with null data gives an empty range.
std::vector<double> values(const ZVector& v)
{
    return std::vector<double>(v.data.get(), v.data.get() + v.count);
}

} // namespace

TEST(ZVector, ConstructionAndRuns)
{
    const ZVector zeros(3);
    EXPECT_EQ(values(zeros), (std::vector<double>{0, 0, 0}));
    const ZVector empty;
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.sum(), 0.0);
    EXPECT_EQ(empty.length_squared(), 0.0);
    EXPECT_EQ(empty.length(), 0.0);
    // A negative count must end in bad_alloc, not in a huge unsigned size or an empty vector.
    EXPECT_THROW(ZVector(-1), std::bad_alloc);

    const ZVector five = make({0, 1, 2, 3, 4});
    // Runs copy n elements from start: -1 means up to the end, and a count that is too large is
    // cut, so {2, 10} of five elements yields the last three. A start at the count (5) or beyond
    // it (6) gives an empty vector.
    const struct
    {
        int start, n;
        std::vector<double> expected;
    } runs[] = {{2, -1, {2, 3, 4}}, {2, 10, {2, 3, 4}}, {1, 2, {1, 2}}, {6, 1, {}}, {5, 3, {}}};
    for (const auto& r : runs)
        EXPECT_EQ(values(ZVector(five, r.start, r.n)), r.expected) << r.start << " " << r.n;

    EXPECT_EQ(values(ZVector(ZDoublePoint3(1, 2, 3))), (std::vector<double>{1, 2, 3}));
    ZVector moved(std::move(ZVector(five)));
    EXPECT_EQ(values(moved), values(five));
    ZVector source = five;
    ZVector target;
    target = std::move(source);
    // Move assignment hands over the array and leaves the source empty with a null pointer.
    EXPECT_EQ(source.count, 0);
    EXPECT_EQ(source.data, nullptr);
    EXPECT_EQ(values(target), values(five));
}

TEST(ZVector, FixedPointConversions)
{
    // The second argument is the number of fraction bits: with 8, 256 / 2^8 = 1.0 and -128 / 256 =
    // -0.5. A negative number multiplies instead: with -2, 256 * 4 = 1024.
    const int16_t s[] = {256, -128};
    EXPECT_EQ(values(ZVector(ZShortVector(2, s), 8)), (std::vector<double>{1.0, -0.5}));
    EXPECT_EQ(values(ZVector(ZShortVector(2, s), -2)), (std::vector<double>{1024.0, -512.0}));
    const int32_t i[] = {3 << 20, -1};
    EXPECT_EQ(values(ZVector(ZIntVector(2, i), 20)), (std::vector<double>{3.0, -1.0 / (1 << 20)}));

    // To fixed point: ceil(v s - 0.5), halves toward minus infinity.
    EXPECT_EQ(ZIntVector(make({0.5, 1.25, -0.75}), 2), ZIntVector(std::vector<int32_t>{2, 5, -3}));
    // With -2 the values are divided by 4. 1000 gives 250; -6 gives -1.5, and ceil(-1.5 - 0.5) =
    // -2, so the half goes down.
    EXPECT_EQ(ZIntVector(make({1000.0, -6.0}), -2), ZIntVector(std::vector<int32_t>{250, -2}));
    // Round trip of values that fit.
    const ZVector v = make({1.5, -2.25, 100.125});
    // The round trip is exact because the values are multiples of 1/256: 100.125 * 256 = 25632,
    // with nothing left to round.
    EXPECT_EQ(values(ZVector(ZIntVector(v, 8), 8)), values(v));
}

TEST(ZVector, CopyAssignmentReusesOnlyLargerArrays)
{
    ZVector small = make({1, 2, 3});
    const ZVector big = make({5, 6, 7, 8, 9});
    // The address of the array is kept so that the test can see whether the assignment reused the
    // storage, which the contents alone would not show.
    const double* before = small.data.get();
    small = big;
    EXPECT_NE(small.data.get(), before);
    EXPECT_EQ(values(small), values(big));

    ZVector keep = make({5, 6, 7, 8, 9});
    const ZVector three = make({1, 2, 3});
    before = keep.data.get();
    // Three elements fit the array of five, so the pointer stays while the count drops to 3.
    keep = three;
    EXPECT_EQ(keep.data.get(), before);
    EXPECT_EQ(values(keep), (std::vector<double>{1, 2, 3}));
    // Self-assignment must not release or overwrite the array it is reading from.
    keep = keep;
    EXPECT_EQ(values(keep), (std::vector<double>{1, 2, 3}));
}

TEST(ZVector, ResizeInsertRemoveAppend)
{
    ZVector v = make({1, 2, 3, 4, 5});
    const double* array = v.data.get();
    // Shrinking only lowers the count and keeps the array.
    v.resize(2);
    EXPECT_EQ(v.data.get(), array);
    EXPECT_EQ(values(v), (std::vector<double>{1, 2}));
    // The first array had room for five, yet growing from 2 to 4 moves to a new one: resize goes
    // by the current count, not by the room once allocated. The added elements are zero, not the
    // old 3 and 4.
    v.resize(4);
    EXPECT_NE(v.data.get(), array);
    EXPECT_EQ(values(v), (std::vector<double>{1, 2, 0, 0}));
    // Only the count is checked with the second argument set, so do not rely on the contents of
    // the elements here.
    v.resize(6, true);
    EXPECT_EQ(v.count, 6);

    v = make({1, 2, 3});
    v.insert(1, 9);
    EXPECT_EQ(values(v), (std::vector<double>{1, 9, 2, 3}));
    v.append(7.0);
    EXPECT_EQ(values(v), (std::vector<double>{1, 9, 2, 3, 7}));
    v.remove(0);
    EXPECT_EQ(values(v), (std::vector<double>{9, 2, 3, 7}));
    // The arguments are a start and a number of elements: two from index 1 take away 2 and 3.
    v.remove(1, 2);
    EXPECT_EQ(values(v), (std::vector<double>{9, 7}));
    // Source and target are the same vector, so the old elements must still be readable while it
    // grows, and the count to copy must be the one from before.
    v.append(v);
    EXPECT_EQ(values(v), (std::vector<double>{9, 7, 9, 7}));
    // Writes two elements from index 1 and leaves the 6 unused; without a number, as in the next
    // call, the whole source is written.
    v.set_part(make({4, 5, 6}), 1, 2);
    EXPECT_EQ(values(v), (std::vector<double>{9, 4, 5, 7}));
    v.set_part(make({1, 2}), 2);
    EXPECT_EQ(values(v), (std::vector<double>{9, 4, 1, 2}));
    v.set_count(1);
    EXPECT_EQ(values(v), (std::vector<double>{9}));
}

TEST(ZVector, ElementWiseArithmetic)
{
    const ZVector a = make({1, -2, 4}), b = make({2, 2, 8});
    EXPECT_EQ(values(a + b), (std::vector<double>{3, 0, 12}));
    EXPECT_EQ(values(a - b), (std::vector<double>{-1, -4, -4}));
    EXPECT_EQ(values(-a), (std::vector<double>{-1, 2, -4}));
    EXPECT_EQ(values(a * 2.0), values(2.0 * a));
    EXPECT_EQ(values(a / 4.0), (std::vector<double>{0.25, -0.5, 1}));
    ZVector c = a;
    // Adds half of b: 1 + 1, -2 + 1 and 4 + 4. The factors and sums are exact in binary, so exact
    // comparison is fine here and in the steps that follow.
    c.add_scaled(0.5, b);
    EXPECT_EQ(values(c), (std::vector<double>{2, -1, 8}));
    c.multiply_elements(b);
    EXPECT_EQ(values(c), (std::vector<double>{4, -2, 64}));
    c.divide_elements(b);
    EXPECT_EQ(values(c), (std::vector<double>{2, -1, 8}));
    c += 1.0;
    c.abs();
    EXPECT_EQ(values(c), (std::vector<double>{3, 0, 9}));
    c.square();
    c.sqrt();
    EXPECT_EQ(values(c), (std::vector<double>{3, 0, 9}));
    // limit_min raises values below its argument, so 0 becomes 1; limit_max lowers those above it,
    // so 9 becomes 5.
    c.limit_min(1);
    c.limit_max(5);
    EXPECT_EQ(values(c), (std::vector<double>{3, 1, 5}));
    c.fill(7);
    EXPECT_EQ(c.sum(), 21.0);
    c.set_zero();
    EXPECT_EQ(c.length(), 0.0);

    EXPECT_TRUE(ZVector() == ZVector());
    EXPECT_FALSE(ZVector() != ZVector());
    EXPECT_TRUE(ZVector() == a);  // an empty vector equals anything
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(make({1, 2}) == make({1, 2, 3}));  // compared over the left count
    // Equality is not symmetric: a shorter left side matches on its own elements, but a longer
    // left side is unequal.
    EXPECT_FALSE(make({1, 2, 3}) == make({1, 2}));  // the shorter right side is not read past
    EXPECT_EQ(values(make({1, 0, 0}).cross(make({0, 1, 0}))), (std::vector<double>{0, 0, 1}));
}

TEST(ZVector, DotReportsCountMismatchAndReadsOnlyTheShorter)
{
    const ZVector a = make({1, 2, 3}), b = make({4, 5, 6});
    EXPECT_EQ(a.dot(b), 32.0);
    ReportLog log;
    // Only the two common elements count, 1 * 4 + 2 * 5 = 14, whichever side is shorter. Each of
    // the two calls leaves one report.
    EXPECT_EQ(a.dot(make({4, 5})), 14.0);
    EXPECT_EQ(make({4, 5}).dot(a), 14.0);
    ASSERT_EQ(log.reports.size(), 2u);
    EXPECT_TRUE(log.reports[0].unstable);
    EXPECT_EQ(log.reports[0].file, "ZVector");
    // The name and number in the report are compared literally, so changing either at the place
    // that reports fails this test.
    EXPECT_EQ(log.reports[0].line, 494);
    EXPECT_EQ(log.reports[0].message, "");
}

TEST(ZVector, MeanDeviationAndSmoothing)
{
    double mean = 0, deviation = 0;
    make({1, 2, 3, 4}).mean_and_deviation(mean, deviation);
    EXPECT_DOUBLE_EQ(mean, 2.5);
    // The mean of the squares is 30 / 4 = 7.5, less the squared mean 6.25. The division is by the
    // count, not by the count less one.
    EXPECT_DOUBLE_EQ(deviation, std::sqrt(7.5 - 6.25));
    // A constant vector never gives a NaN from a slightly negative variance.
    make(std::vector<double>(7, 0.1)).mean_and_deviation(mean, deviation);
    EXPECT_FALSE(std::isnan(deviation));
    EXPECT_NEAR(deviation, 0.0, 1e-8);

    // Width 1: half-window 4. Against a direct sum.
    const ZVector v = make({0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0});
    const ZVector w = make({1, 1, 2, 1, 1, 1, 1, 0.5, 1, 1, 1, 1});
    ZVector s = v;
    s.smooth(1.0, w);
    for (int c = 0; c < v.count; ++c) {
        double sg = 0, sgv = 0;
        for (int j = std::max(0, c - 4); j <= std::min(v.count - 1, c + 4); ++j) {
            // The reference weight is a Gaussian of the distance, exp(-d * d) for width 1, times
            // the weight of the neighbour j, not of the centre c. The window is cut at both ends,
            // and dividing by the sum of weights makes up for the missing part.
            const double g = std::exp(-double((j - c) * (j - c))) * w[j];
            sg += g;
            sgv += g * v[j];
        }
        EXPECT_NEAR(s[c], sgv / sg, 1e-12) << c;
    }
    EXPECT_EQ(s[0], 0.0);  // element 5 is beyond the half-window of element 0
    ZVector constant = make(std::vector<double>(10, 3.0));
    // Normalising by the weights actually used keeps a constant vector constant, even at the ends
    // where half the window is missing.
    constant.smooth(2.0, make(std::vector<double>(10, 1.0)));
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(constant[i], 3.0, 1e-12);
    // A window without weight keeps the value instead of dividing by zero.
    ZVector unweighted = make({1, 2, 3});
    unweighted.smooth(0.5, ZVector(3));
    EXPECT_EQ(values(unweighted), (std::vector<double>{1, 2, 3}));
}

TEST(ZVector, PointLists)
{
    ZVector p = make({0, 0, 5, 5, 9});
    // The list is read as x, y pairs. Five values make two points, and the odd 9 at the end must
    // stay untouched.
    p.translate_points(1, 2);
    EXPECT_EQ(values(p), (std::vector<double>{1, 2, 6, 7, 9}));
    // Each point is doubled and then shifted by (10, 0): (1, 2) becomes (2 + 10, 4) and (6, 7)
    // becomes (22, 14).
    p.transform_points(ZMatrix33(0, ZDoublePoint(10, 0), 0.0, 2.0));
    EXPECT_EQ(values(p), (std::vector<double>{12, 4, 22, 14, 9}));
}

TEST(ZVector, KeyValueRoundTrip)
{
    const ZVector v = make({1.5, -2, 1e-9});
    const auto kv = v.to_kv("weights");
    EXPECT_STREQ(kv->inq_name().inq_text(), "weights");
    EXPECT_EQ(kv->count(), 3);
    EXPECT_EQ(values(ZVector(*kv)), values(v));
    // An empty vector survives the trip as a node with no values, whereas a single integer node is
    // refused with an exception.
    EXPECT_EQ(ZVector(*ZVector().to_kv("none")).count, 0);
    EXPECT_THROW(ZVector(ZKVInteger("n", int32_t(3))), ZException);
}
