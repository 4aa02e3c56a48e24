/*
 * Checks the bit array's sizes, word-wise operations, comparison and printing against hand-written
 * values and std::bitset. The main concern is the last word: when the size is no multiple of 32,
 * its spare bits must stay 0, or counts would come out wrong. expectTailClear looks at that word
 * after the operations that could fill it. Sizes on both sides of a word border, such as 31, 32
 * and 33, are used for this reason.
 */
#include "MachineLearning/Base/drwnBitArray.h"
#include "MachineLearning/Base/drwnLogger.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <sstream>
#include <vector>

namespace {

class drwnBitArrayTest : public LoggerTest
{
};

// The bits of an array as a vector of bools, read one by one.
std::vector<bool> bitsOf(const drwnBitArray& a)
{
    std::vector<bool> v(size_t(a.size()));
    for (int i = 0; i < a.size(); i++) v[size_t(i)] = a.get(i);
    return v;
}

// Bits outside the array in the last word are 0.
void expectTailClear(const drwnBitArray& a)
{
    // An empty array has no last word to read.
    if (a.numWords() == 0) return;
    const uint32_t last = a.word(a.numWords() - 1);
    // For size 33 the mask is 1, so the test covers the upper 31 bits of the second word.
    EXPECT_EQ(last & ~uint32_t(a.lastWordMask()), 0u) << "size " << a.size();
}

} // namespace

TEST_F(drwnBitArrayTest, SizesWordsAndMasks)
{
    // The mask has one bit for each array bit in the last word: 100 = 3 * 32 + 4 gives 4 words and
    // mask 15. A full last word gives -1, and an empty array gives 0.
    const struct
    {
        int n, words, mask;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {5, 1, 31}, {31, 1, 0x7FFFFFFF}, {32, 1, -1}, {33, 2, 1}, {64, 2, -1}, {100, 4, 15}};
    for (const auto& c : cases) {
        drwnBitArray a(c.n);
        EXPECT_EQ(a.size(), c.n);
        EXPECT_EQ(a.numWords(), c.words) << c.n;
        EXPECT_EQ(a.lastWordMask(), c.mask) << c.n;
        EXPECT_EQ(a.countSet(), 0) << c.n;
        a.setAll();
        EXPECT_EQ(a.countSet(), c.n) << c.n;
        expectTailClear(a);
        if (c.n == 32) {
            EXPECT_EQ(a.word(0), 0xFFFFFFFFu);
        }
        // Inverting a full array must give a count of 0; spare bits flipped to 1 would show up
        // here.
        a.invert();
        EXPECT_EQ(a.countSet(), 0) << c.n;
        a.invert().clearAll();
        EXPECT_EQ(a.countSet(), 0) << c.n;
    }
    const drwnBitArray empty;
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.numWords(), 0);
    EXPECT_EQ(empty.lastWordMask(), 0);
}

// Every word-wise operation against std::bitset on random arrays whose sizes are and are
// not multiples of 32.
TEST_F(drwnBitArrayTest, BinaryOperationsAgreeWithBitset)
{
    // The bitset needs a fixed size, so it takes the largest n of the list.
    constexpr int kMax = 200;
    std::mt19937 rng(7);
    for (const int n : {1, 5, 31, 32, 33, 63, 64, 65, 100, 200}) {
        drwnBitArray a(n), b(n);
        std::bitset<kMax> x, y;
        for (int i = 0; i < n; i++) {
            if (rng() & 1u) { a.set(i); x.set(size_t(i)); }
            if (rng() & 1u) { b.set(i); y.set(size_t(i)); }
        }
        // The bitset's ~ flips all 200 bits. For n = 5 that would set 195 bits the array does not
        // have, so nand and nor are cut down to the first n.
        std::bitset<kMax> inside;
        for (int i = 0; i < n; i++) inside.set(size_t(i));
        const struct
        {
            const char* name;
            drwnBitArray& (drwnBitArray::*op)(const drwnBitArray&);
            std::bitset<kMax> expected;
        } ops[] = {
            {"and", &drwnBitArray::andWith, x & y},   {"or", &drwnBitArray::orWith, x | y},
            {"xor", &drwnBitArray::xorWith, x ^ y},   {"nand", &drwnBitArray::nandWith, ~(x & y) & inside},
            {"nor", &drwnBitArray::norWith, ~(x | y) & inside},
        };
        for (const auto& o : ops) {
            // The operations change their left operand, so each one starts from a fresh copy of a.
            drwnBitArray r = a;
            (r.*o.op)(b);
            for (int i = 0; i < n; i++) EXPECT_EQ(r.get(i), o.expected.test(size_t(i))) << o.name << " " << n << " " << i;
            EXPECT_EQ(r.countSet(), int(o.expected.count())) << o.name << " " << n;
            expectTailClear(r);
        }
        drwnBitArray inv = a;
        inv.invert();
        EXPECT_EQ(inv.countSet(), n - int(x.count()));
        expectTailClear(inv);
    }
}

TEST_F(drwnBitArrayTest, NandNorOfAnArrayWithItself)
{
    drwnBitArray ones(5);
    ones.setAll();
    // The operand is the array being written, so each word must be read before it is replaced. 1
    // nand 1 is 0, and below 0 nor 0 is 1, which sets all five bits.
    EXPECT_EQ(ones.nandWith(ones).countSet(), 0);
    drwnBitArray zeros(5);
    EXPECT_EQ(zeros.norWith(zeros).countSet(), 5);
    expectTailClear(zeros);
}

TEST_F(drwnBitArrayTest, DifferentSizesAreAFatalCheck)
{
    // 33 bits take two words and 32 take one, so a word-wise loop over a would run past the end of
    // b.
    drwnBitArray a(33), b(32);
    ConsoleCapture capture;
    EXPECT_THROW(a.andWith(b), drwnFatalError);
    EXPECT_THROW(a.norWith(b), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("c._sz == _sz"), std::string::npos) << capture.err();
    // All bits of a were 0 and a nor would have set some, so a count of 0 shows that the check
    // comes before any write.
    EXPECT_EQ(a.countSet(), 0);
}

TEST_F(drwnBitArrayTest, AssignmentCopyAndComparison)
{
    drwnBitArray small(10);
    small.set(0);
    small.set(9);
    drwnBitArray big(100);
    big.setAll();
    // Assignment takes over the size too: four words shrink to one, and the mask becomes 1023 for
    // ten bits.
    big = small;
    EXPECT_EQ(big.size(), 10);
    EXPECT_EQ(big.numWords(), 1);
    EXPECT_EQ(big.lastWordMask(), 1023);
    EXPECT_EQ(big, small);
    EXPECT_EQ(bitsOf(big), bitsOf(small));
    // Growing again by assignment.
    drwnBitArray grown(3);
    grown = drwnBitArray(70).setAll();
    EXPECT_EQ(grown.size(), 70);
    EXPECT_EQ(grown.countSet(), 70);

    const drwnBitArray copy(small);
    EXPECT_EQ(copy, small);
    // If big shared its words with small after the assignment, this would clear the bit in both
    // and they would still be equal.
    big.clear(9);
    EXPECT_NE(big, small);
    EXPECT_EQ(copy.countSet(), 2);

    // Order: size first, then the first differing word as a signed integer.
    EXPECT_TRUE(drwnBitArray(3) < drwnBitArray(4));
    EXPECT_FALSE(drwnBitArray(4) < drwnBitArray(3));
    drwnBitArray high(32), low(32);
    high.set(31); // word 0x80000000: negative as a signed integer
    low.set(0);
    EXPECT_TRUE(high < low);
    EXPECT_FALSE(low < high);
    EXPECT_FALSE(low < low);
    drwnBitArray twoWords(40), twoWordsB(40);
    // Bit 35 is bit 3 of the second word. The first words are equal, so 8 against 0 in the second
    // one decides.
    twoWords.set(35);
    EXPECT_TRUE(twoWordsB < twoWords);
}

TEST_F(drwnBitArrayTest, Print)
{
    drwnBitArray a(3);
    a.set(0);
    a.set(2);
    // k is the number of bits per line: 101 with k = 2 gives 10 and then 1. A k of 0, below 0, or
    // at least the size puts the whole array on one line.
    const struct
    {
        int k;
        const char* text;
    } cases[] = {{2, "10\n1\n"}, {0, "101\n"}, {-1, "101\n"}, {3, "101\n"}, {1, "1\n0\n1\n"}, {5, "101\n"}};
    for (const auto& c : cases) {
        std::ostringstream os;
        a.print(os, c.k);
        EXPECT_EQ(os.str(), c.text) << c.k;
    }
    std::ostringstream os;
    // An empty array prints nothing, not even a line end.
    drwnBitArray(0).print(os, 2);
    EXPECT_EQ(os.str(), "");
}
