/*
 * Pins down the random sources by exact values. The free functions draw from a state kept per
 * thread and set by set_random_seed, a multiplicative generator with multiplier 48271 and modulus
 * 2^31 - 1. VRandomIntRange and VRandomGenerator draw from a Mersenne Twister instead. As most
 * checks compare exact outputs, the number and order of draws is part of what is tested: one extra
 * draw shifts all that follows it.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VRandomGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using namespace OrvixVisionLib;

TEST(VRandom, MinimalStandardSequence)
{
    set_random_seed(1);
    EXPECT_EQ(random_next(), 48271);
    EXPECT_EQ(random_next(), 182605794);
    // This seed equals the modulus, so each product is a multiple of it; the result is given as
    // the modulus, not as 0, and the sequence stays there.
    set_random_seed(2147483647);
    EXPECT_EQ(random_next(), 2147483647);
    EXPECT_EQ(random_next(), 2147483647);
    // A negative seed is brought into range by adding the modulus: -5 * 48271 + 2147483647 =
    // 2147242292.
    set_random_seed(-5);
    EXPECT_EQ(random_next(), 2147242292);

    // The 10,000th state from seed 1 of the minimal-standard generator with
    // multiplier 48271 is 399268537.
    set_random_seed(1);
    std::int32_t last = 0;
    for (int i = 0; i < 10000; ++i)
        last = random_next();
    EXPECT_EQ(last, 399268537);
}

TEST(VRandom, UnitScaleAndRanges)
{
    const double scale = 1.0 / 2147483647.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &scale, sizeof bits);
    // The exact bits are compared because the scale multiplies every unit draw. The value is 2^-31
    // * (1 + 2^-31), the double nearest to 1 / (2^31 - 1).
    EXPECT_EQ(bits, 0x3E00000000200000u);
    set_random_seed(1);
    EXPECT_EQ(random_unit(), 48271 * scale);

    set_random_seed(7);
    // A range holding one value, or none, returns its lower bound without drawing, which the next
    // value of the sequence confirms below.
    EXPECT_EQ(random_int(3, 3), 3);
    EXPECT_EQ(random_int(5, 2), 5);
    EXPECT_EQ(random_index(0), 0);
    EXPECT_EQ(random_next(), 7 * 48271); // none of the three drew
    set_random_seed(7);
    for (int i = 0; i < 1000; ++i) {
        const int r = random_int(-2, 2);
        ASSERT_GE(r, -2);
        ASSERT_LE(r, 2);
        const int k = random_index(3);
        ASSERT_GE(k, 0);
        // The argument itself is an allowed result here, whereas random_uniform must stay below
        // its upper end.
        ASSERT_LE(k, 3);
        const double u = random_uniform(10, 20);
        ASSERT_GE(u, 10);
        ASSERT_LT(u, 20);
    }
    // This range holds 2^32 values, a count that does not fit in 32 bits. The lowest int is
    // written as a difference because 2147483648 is no int literal.
    EXPECT_GE(random_int(-2147483647 - 1, 2147483647), -2147483647 - 1);
}

TEST(VRandom, NormalDrawsHaveUnitSpread)
{
    set_random_seed(12345);
    double sum = 0;
    double squares = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double x = random_normal();
        sum += x;
        squares += x * x;
    }
    // With 20000 draws the mean scatters by about 0.007 and the mean square by about 0.01, so 0.05
    // is a wide margin; the fixed seed makes the outcome repeatable.
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(squares / n, 1.0, 0.05);
}

TEST(VRandom, ThreadsHaveTheirOwnSequences)
{
    std::vector<std::int32_t> a(5);
    std::vector<std::int32_t> b(5);
    // Neither thread sets a seed, so the two states must start out different by themselves.
    std::thread ta([&a] {
        for (auto& v : a)
            v = random_next();
    });
    std::thread tb([&b] {
        for (auto& v : b)
            v = random_next();
    });
    // Both threads must have ended before a and b are read.
    ta.join();
    tb.join();
    EXPECT_NE(a, b);

    // Reseeding one thread repeats its sequence without touching another's.
    set_random_seed(99);
    const std::int32_t first = random_next();
    std::thread other([] {
        set_random_seed(99);
        random_next();
        random_next();
    });
    other.join();
    set_random_seed(99);
    EXPECT_EQ(random_next(), first);
}

TEST(VRandom, MersenneTwisterRange)
{
    // The engine is the standard's mt19937 from its default seed 5489, whose 10,000th
    // output the C++ standard gives as 4123659995.
    VRandomIntRange probe = make_random_int_range(1, 6);
    std::uint32_t last = 0;
    // Calling the engine directly skips the mapping to 1..6. It also uses up 10,000 outputs, which
    // is why the dice below need a new range.
    for (int i = 0; i < 10000; ++i)
        last = static_cast<std::uint32_t>(probe.engine());
    EXPECT_EQ(last, 4123659995u);

    // Dice from its first outputs (3499211612, 581869302, 3890346734, ...), worked out
    // by hand as floor(6 x / 2^32) + 1.
    VRandomIntRange range = make_random_int_range(1, 6);
    // For the first output, 6 * 3499211612 / 2^32 = 4.89, giving 5; for the second, 0.81 gives 1.
    const int expected[] = {5, 1, 6, 6, 1, 6, 6, 2, 4, 2, 1, 4, 2, 2, 4, 6, 6, 6, 6, 6};
    for (const int e : expected)
        EXPECT_EQ(random_int_mt(range), e);
}

TEST(VRandomGenerator, MatchesMT19937)
{
    EXPECT_EQ(&VRandomGenerator::instance(), &VRandomGenerator::instance());
    VRandomGenerator g;
    // The top bit of the 32-bit output is masked off and the rest divided by 2^31 - 1, so a result
    // of exactly 1 is possible.
    EXPECT_EQ(g.unit(), (3499211612u & 0x7FFFFFFFu) / 2147483647.0);
    g.seed(42);
    std::mt19937 reference(42);
    // The value is the lower bound plus the remainder of the 31-bit output by the number of
    // values, here 10.
    EXPECT_EQ(g.uniform_int(0, 9), static_cast<int>((reference() & 0x7FFFFFFFu) % 10));
    EXPECT_EQ(g.uniform_int(5, 4), 5);
    EXPECT_EQ(g.uniform_index(0), 0);
    for (int i = 0; i < 200; ++i) {
        const int v = g.uniform_int(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
    }
}

TEST(VRandomGenerator, SampleIndices)
{
    VRandomGenerator g(7);
    // Drawing all five of five leaves no choice, and the indices come out in ascending order.
    const VArray all = g.sample_indices(5, 5);
    ASSERT_EQ(all.inq_no_elements(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(all(i), i);
    // Asking for more indices than exist gives an empty array, while asking for none gives a row
    // of no columns.
    EXPECT_TRUE(g.sample_indices(3, 4).is_empty());
    const VArray none = g.sample_indices(10, 0);
    EXPECT_EQ(none.inq_no_rows(), 1);
    EXPECT_EQ(none.inq_no_cols(), 0);
    for (int trial = 0; trial < 100; ++trial) {
        const VArray s = g.sample_indices(20, 7);
        ASSERT_EQ(s.inq_no_elements(), 7);
        for (int i = 0; i < 7; ++i) {
            ASSERT_GE(s(i), 0);
            ASSERT_LT(s(i), 20);
            if (i > 0) {
                // Strictly ascending order also proves that no index is drawn twice.
                ASSERT_LT(s(i - 1), s(i));
            }
        }
    }
}
