// Integer and short vectors.

#include <vector>

#include <gtest/gtest.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

namespace {

// Copies exactly count elements out of the vector's storage, so the comparisons below ignore
// whatever lies beyond the count and a failure prints the elements.
std::vector<int32_t> values(const ZIntVector& v)
{
    return std::vector<int32_t>(v.values.get(), v.values.get() + v.count);
}

std::vector<int16_t> values(const ZShortVector& v)
{
    return std::vector<int16_t>(v.values.get(), v.values.get() + v.count);
}

// The elements between the count and the end of the rounded-up storage.
bool tail_is_zero(const ZShortVector& v)
{
    // With a count of 5 the storage holds 8 elements, so indexes 5, 6 and 7 are checked.
    for (int i = v.count; i < ZShortVector::allocation_for(v.count); ++i)
        if (v.values[i] != 0)
            return false;
    return true;
}

ZByteBuffer bytes_of(const std::vector<uint8_t>& b)
{
    ZByteBuffer buffer;
    {
        // The inner scope ends the writer's life before the buffer is used, so nothing depends on
        // when the writer hands over its bytes.
        ZWMemory out(&buffer);
        out.write(b.data(), int(b.size()));
    }
    return buffer;
}

} // namespace

TEST(ZIntVector, ConstructionCopiesAndRuns)
{
    const ZIntVector v(std::vector<int32_t>{1, 2, 3, 4, 5});
    // The arguments are a start index and a length. A length of -1 runs to the end, and a start
    // beyond the end gives an empty vector instead of an error.
    EXPECT_EQ(values(ZIntVector(v, 1, 3)), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(values(ZIntVector(v, 3, -1)), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(ZIntVector(v, 7, -1).count, 0);
    // A negative count is refused with the exception of a failed allocation, not with ZException.
    EXPECT_THROW(ZIntVector(-1), std::bad_alloc);

    ZIntVector copy = v;
    EXPECT_EQ(copy, v);
    copy[0] = 9;
    EXPECT_NE(copy, v);
    // The address is taken before the assignment, so that an equal address afterwards proves no
    // new block was allocated.
    const int32_t* storage = copy.values.get();
    copy = v;  // same count: storage reused
    EXPECT_EQ(copy.values.get(), storage);
    EXPECT_EQ(copy, v);
    ZIntVector moved = std::move(copy);
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(moved, v);
    EXPECT_EQ(ZIntVector(), ZIntVector(0));

    // Zeroing first gives the elements that the copy does not reach a known value. The run from
    // index 2 has three elements and lands at the front, leaving the last two at 0.
    ZIntVector target(5);
    target.set_zero();
    target.copy_range_from(v, 2, -1);
    EXPECT_EQ(values(target), (std::vector<int32_t>{3, 4, 5, 0, 0}));
    const int16_t s[] = {-2, 300};
    EXPECT_EQ(values(ZIntVector(ZShortVector(2, s))), (std::vector<int32_t>{-2, 300}));
}

TEST(ZIntVector, ArithmeticAndEditing)
{
    ZIntVector a(std::vector<int32_t>{7, -7, 3}), b(std::vector<int32_t>{1, 2, 3});
    EXPECT_EQ(values(a.minus(b)), (std::vector<int32_t>{6, -9, 0}));
    EXPECT_EQ(values(a.plus(b)), (std::vector<int32_t>{8, -5, 6}));
    // -7 / 2 gives -3, where a rounding shift would give -4.
    a /= 2;
    EXPECT_EQ(values(a), (std::vector<int32_t>{3, -3, 1}));  // toward zero
    a *= -3;
    // Adding and then subtracting b cancels out, so the values checked are those of the
    // multiplication: 3, -3, 1 times -3.
    a += b;
    a -= b;
    EXPECT_EQ(values(a), (std::vector<int32_t>{-9, 9, -3}));
    EXPECT_EQ(a.max_abs(), 9);
    EXPECT_EQ(a.sum_of_squares(), 171);
    // INT32_MIN has no positive counterpart in 32 bits, so its magnitude is held at INT32_MAX.
    EXPECT_EQ(ZIntVector(std::vector<int32_t>{INT32_MIN}).max_abs(), INT32_MAX);
    // 65536 squared is 2^32, whose low 32 bits are all zero.
    EXPECT_EQ(ZIntVector(std::vector<int32_t>{65536}).sum_of_squares(), 0);  // wraps

    a.insert_zeros(1, 2);
    EXPECT_EQ(values(a), (std::vector<int32_t>{-9, 0, 0, 9, -3}));
    a.erase(0, 2);
    EXPECT_EQ(values(a), (std::vector<int32_t>{0, 9, -3}));
    // Growing keeps the three old elements. The two new ones have no checked value, so only the
    // count and the leading run are compared.
    a.resize(5);
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(values(ZIntVector(a, 0, 3)), (std::vector<int32_t>{0, 9, -3}));
    a.truncate(2);
    EXPECT_EQ(values(a), (std::vector<int32_t>{0, 9}));
    // Truncating to more than the current count changes nothing; it does not grow the vector.
    a.truncate(4);
    EXPECT_EQ(a.count, 2);
    a.fill(4);
    EXPECT_EQ(values(a), (std::vector<int32_t>{4, 4}));
}

TEST(ZIntVector, KeyValueForms)
{
    // 70000 needs more than 16 bits, so the same entry serves the exact round trip here and the
    // narrowing one below, where 70000 - 65536 leaves 4464.
    const ZIntVector v(std::vector<int32_t>{-1, 2, 70000});
    const auto kv = v.to_kv("table");
    EXPECT_STREQ(kv->inq_name().inq_text(), "table");
    EXPECT_EQ(ZIntVector(*kv), v);
    ZIntVector w(std::vector<int32_t>{5});
    w.assign_from_kv(*kv);
    EXPECT_EQ(w, v);
    EXPECT_THROW(ZIntVector(ZKVFloat("f", 1.0)), ZException);

    ZShortVector s(*kv);
    EXPECT_EQ(values(s), (std::vector<int16_t>{-1, 2, 4464}));  // low 16 bits
    EXPECT_EQ(ZShortVector(*ZShortVector(2, std::vector<int16_t>{3, -4}.data()).to_kv("s")),
              ZShortVector(std::vector<int16_t>{3, -4}));
}

TEST(ZIntVector, StreamRoundTripAndLimits)
{
    // The last element has four different bytes, so a wrong byte order would show. The form is a
    // 4-byte count followed by 4-byte elements, most significant byte first: 16 bytes for three
    // elements.
    const ZIntVector v(std::vector<int32_t>{1, -2, 0x01020304});
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        v.write(out);
    }
    const std::vector<uint8_t> expected = {0, 0, 0, 3, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4};
    ASSERT_EQ(buffer.size, int(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + buffer.size), expected);
    ZRMemory in(&buffer);
    ZIntVector r;
    EXPECT_TRUE(r.read(in));
    EXPECT_EQ(r, v);

    // A refused count leaves the target as it was, while an accepted one resizes it before the
    // elements are read. A read that then runs out of data returns false but keeps the new count.
    const struct
    {
        std::vector<uint8_t> bytes;
        bool ok;
        int count;
    } cases[] = {
        {{0x00, 0x98, 0x96, 0x80}, false, 1},        // 10,000,000: refused, unchanged
        {{0xFF, 0xFF, 0xFF, 0xFF}, false, 1},        // negative: refused
        {{0x00, 0x98, 0x96, 0x7F}, false, 9999999},  // accepted, then the data end
        {{0, 0, 0, 2, 0, 0, 0, 5}, false, 2},        // ends after one element
    };
    for (const auto& c : cases) {
        ZByteBuffer b = bytes_of(c.bytes);
        ZRMemory stream(&b);
        ZIntVector target(std::vector<int32_t>{42});
        EXPECT_EQ(target.read(stream), c.ok);
        EXPECT_EQ(target.count, c.count);
        // A count of 1 marks the refused cases, where the old element must survive. After a
        // partial read only the count is checked.
        if (c.count == 1) {
            EXPECT_EQ(target[0], 42);
        }
    }
}

TEST(ZShortVector, StorageIsRoundedWithZeroTail)
{
    ZShortVector v(5);
    EXPECT_EQ(ZShortVector::allocation_for(5), 8);
    EXPECT_TRUE(tail_is_zero(v));
    v.fill(-1);
    EXPECT_TRUE(tail_is_zero(v));
    // Erasing moves later elements down, so the places they leave behind must be cleared to keep
    // the tail zero.
    v.erase(1, 2);
    EXPECT_EQ(values(v), (std::vector<int16_t>{-1, -1, -1}));
    EXPECT_TRUE(tail_is_zero(v));
    v.truncate(1);
    EXPECT_TRUE(tail_is_zero(v));
    v.insert_zeros(0, 6);
    EXPECT_EQ(values(v), (std::vector<int16_t>{0, 0, 0, 0, 0, 0, -1}));
    EXPECT_TRUE(tail_is_zero(v));
    v.append(ZShortVector(std::vector<int16_t>{7, 8}));
    EXPECT_EQ(v.count, 9);
    EXPECT_TRUE(tail_is_zero(v));
    ZShortVector w(9);
    // The target already has nine elements of 3, so the assignment must replace every one and
    // still leave a zero tail.
    w.fill(3);
    w = v;
    EXPECT_EQ(w, v);
    EXPECT_TRUE(tail_is_zero(w));
    EXPECT_TRUE(w.resize(2));
    EXPECT_TRUE(tail_is_zero(w));
    // Four bytes of count plus three elements of two bytes; the rounded-up storage is not counted.
    EXPECT_EQ(ZShortVector(std::vector<int16_t>{1, 2, 3}).serialised_size(), 10);
}

TEST(ZShortVector, ArithmeticAndMoveToward)
{
    ZShortVector a(std::vector<int16_t>{0, 10});
    // Halfway from 0 to 3 is 1.5, which is stored as 1; halfway from 10 to 0 is 5.
    a.move_toward(ZShortVector(std::vector<int16_t>{3, 0}), 0.5);
    EXPECT_EQ(values(a), (std::vector<int16_t>{1, 5}));
    a.move_toward(ZShortVector(std::vector<int16_t>{3}), 0.5);  // counts differ: nothing
    EXPECT_EQ(values(a), (std::vector<int16_t>{1, 5}));

    ZShortVector b(std::vector<int16_t>{10, -10, 7});
    // The products 5.5, -5.5 and 3.85 are cut toward zero, not rounded.
    b *= 0.55;
    EXPECT_EQ(values(b), (std::vector<int16_t>{5, -5, 3}));
    EXPECT_EQ(b.sum(), 3);
    EXPECT_EQ(b.sum_of_squares(), 59);
    EXPECT_EQ(b.max_abs(), 5);
    ZShortVector c(5);
    c.set_zero();
    // Three elements placed from index 2 exactly fill the five of the target.
    c.place_at(b, 2);
    EXPECT_EQ(values(c), (std::vector<int16_t>{0, 0, 5, -5, 3}));
    EXPECT_EQ(values(ZShortVector(ZIntVector(std::vector<int32_t>{70000, -1}))), (std::vector<int16_t>{4464, -1}));
}

TEST(ZShortVector, StreamForm)
{
    const ZShortVector v(std::vector<int16_t>{1, -2});
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        v.write(out);
    }
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + buffer.size),
              (std::vector<uint8_t>{0, 0, 0, 2, 0, 1, 0xFF, 0xFE}));
    ZRMemory in(&buffer);
    ZShortVector r;
    EXPECT_TRUE(r.read(in));
    EXPECT_EQ(r, v);
    EXPECT_TRUE(tail_is_zero(r));

    // The count is 10,000,000, the same one ZIntVector refuses, and the target again keeps its
    // contents.
    ZByteBuffer big = bytes_of({0x00, 0x98, 0x96, 0x80});
    ZRMemory too_many(&big);
    ZShortVector unchanged(std::vector<int16_t>{9});
    EXPECT_FALSE(unchanged.read(too_many));
    EXPECT_EQ(values(unchanged), (std::vector<int16_t>{9}));
}
