/*
 * Pins two random generators and an integer square root to exact numbers, so that a change in
 * their arithmetic shows as a different result. ZRandom is compared with known values, with plain
 * 64-bit arithmetic and with a second generator of the same seed, which tells how many states a
 * call uses up. The order of the draws matters, since a draw changes the state from which later
 * ones start.
 */
#include "Utility/Core/ZCRand.h"
#include "Utility/Core/ZRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
constexpr int64_t kModulus = 2147483647;

// The product needs 64 bits: the largest state times 16807 is about 3.6e13, far beyond int32_t.
int32_t reference_next(int32_t state)
{
    return static_cast<int32_t>(int64_t(state) * 16807 % kModulus);
}
} // namespace

TEST(ZRandom, FollowsTheMinimalStandardSequence)
{
    ZRandom r(1);
    const int32_t first[] = {16807, 282475249, 1622650073, 984943658, 1144108930};
    for (int32_t expected : first)
        EXPECT_EQ(r.next(), expected);
    // Five draws are already made, so 9994 more bring the count to 9999 and the next one is the
    // 10000th.
    for (int i = 5; i < 9999; ++i)
        r.next();
    EXPECT_EQ(r.next(), 1043618065);  // the published check value for the 10000th draw

    // Schrage's decomposition against 64-bit arithmetic near the edges.
    for (int32_t s : {1, 2, 127772, 127773, 127774, 1407677000, 2147483645, 2147483646}) {
        // 127773 is the quotient 2147483647 / 16807 by which the decomposition splits a state,
        // hence its two neighbours in the list.
        ZRandom g(s);
        EXPECT_EQ(g.next(), reference_next(s)) << s;
    }
}

TEST(ZRandom, SeedsClearBitThirtyOneAndAvoidFixedPoints)
{
    EXPECT_EQ(ZRandom(0x80000005).inq_state(), 5);
    // 0 after clearing bit 31: a seed from the clock.
    for (int32_t seed : {0, int32_t(0x80000000)}) {
        ZRandom r(seed);
        EXPECT_GE(r.inq_state(), 1) << seed;
        EXPECT_LE(r.inq_state(), kModulus - 1) << seed;
    }
    // 2^31 - 1 (seed -1 among others) would make every draw the same.
    ZRandom stuck(-1);
    // Clearing bit 31 of -1 leaves 0x7FFFFFFF, the modulus itself; the state has to end one below
    // it.
    EXPECT_EQ(stuck.inq_state(), kModulus - 1);
    EXPECT_NE(stuck.next(), stuck.next());

    ZRandom r(7);
    EXPECT_EQ(r.seed(9), 9);
    // 9 * 16807 is 151263, below the modulus, so no reduction enters.
    EXPECT_EQ(r.next(), 9 * 16807);
    EXPECT_EQ(&ZRandom::global(), &ZRandom::global());
}

TEST(ZRandom, ByteReaderHandsOutThreeBytesPerState)
{
    ZRandom bytes(12345);
    ZRandom states(12345);
    for (int round = 0; round < 3; ++round) {
        // One state serves three byte reads, lowest byte first; bits 24 to 30 go unread.
        const int32_t s = states.next();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(bytes.next_byte() & 0xFF, (s >> (8 * k)) & 0xFF) << round << "/" << k;
    }

    // The other draws leave the byte reader at all three, the third or none.
    ZRandom a(99), b(99);
    const int32_t s = a.next();
    EXPECT_EQ(b.next(), s);
    EXPECT_EQ(b.next_byte() & 0xFF, s & 0xFF);

    ZRandom c(99), d(99);
    const int32_t s1 = c.next();
    const int32_t s2 = c.next();
    // next_int uses two states: the low half of the first becomes the high half of the result, the
    // low half of the second its low half. Bits 16 to 23 of the second are still unread and come
    // out as the next byte.
    EXPECT_EQ(d.next_int(), int32_t((uint32_t(s1) << 16) | (uint32_t(s2) & 0xFFFF)));
    EXPECT_EQ(d.next_byte() & 0xFF, (s2 >> 16) & 0xFF);
    EXPECT_EQ(d.next_byte() & 0xFF, c.next() & 0xFF);  // advanced again

    ZRandom e(99);
    EXPECT_EQ(e.next_short(), s);
    EXPECT_EQ(e.next_byte() & 0xFF, (s >> 16) & 0xFF);

    ZRandom f(99);
    // A double uses up its state, so the next byte has to come from the second state, which g
    // reaches with its second draw.
    f.next_double();
    ZRandom g(99);
    g.next();
    EXPECT_EQ(f.next_byte() & 0xFF, g.next() & 0xFF);
}

TEST(ZRandom, DoublesLieInTheHalfOpenUnitInterval)
{
    // 1407677000 * 16807 mod (2^31 - 1) is 1: the smallest state gives 0.
    ZRandom low(1407677000);
    EXPECT_EQ(low.next_double(), 0.0);
    // 739806647 advances to 2^31 - 2, the largest state: still below 1.
    ZRandom high(739806647);
    const double largest = high.next_double();
    EXPECT_EQ(high.inq_state(), kModulus - 1);
    EXPECT_LT(largest, 1.0);
    EXPECT_GT(largest, 0.999999999);
}

TEST(IntSqrt, IsTheFloorOfTheSquareRoot)
{
    const struct
    {
        int32_t a;
        int32_t root;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {318 * 318 - 1, 317}, {318 * 318, 318}, {2147483647, 46340}};
    for (const auto& c : cases)
        EXPECT_EQ(int_sqrt(c.a), c.root) << c.a;

    // Every square and its neighbours, and every value below 2^20.
    for (int64_t k = 1; k <= 46340; ++k) {
        // 46340 is the last k whose square fits in int32_t: 46341 squared is 2147488281.
        const int64_t sq = k * k;
        ASSERT_EQ(int_sqrt(int32_t(sq)), k);
        ASSERT_EQ(int_sqrt(int32_t(sq - 1)), k - 1);
        if (sq + 1 <= 2147483647) {
            ASSERT_EQ(int_sqrt(int32_t(sq + 1)), k);
        }
    }
    for (int32_t a = 0; a < (1 << 20); ++a) {
        const int32_t r = int_sqrt(a);
        // Just one r satisfies r * r <= a < (r + 1) * (r + 1), so no reference function is needed.
        ASSERT_TRUE(int64_t(r) * r <= a && int64_t(r + 1) * (r + 1) > a) << a;
    }
}

TEST(ZCRand, GivesTheClassicFifteenBitSequence)
{
    ZCRand r;
    for (int32_t expected : {41, 18467, 6334, 26500, 19169})
        EXPECT_EQ(r.next(), expected);
    r.seed(1);
    EXPECT_EQ(r.next(), 41);

    int32_t lowest = ZCRand::max_value, highest = 0;
    ZCRand wide(12345);
    for (int i = 0; i < 200000; ++i) {
        const int32_t v = wide.next();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);

    // Each thread has its own generator, starting from seed 1.
    ZCRand::thread_generator().seed(77);
    int32_t other = -1;
    // join() comes before the check, so the value is written by then. 41 is the first draw of seed
    // 1: the 77 set on this thread must not show in the new one.
    std::thread([&] { other = ZCRand::thread_generator().next(); }).join();
    EXPECT_EQ(other, 41);
}
