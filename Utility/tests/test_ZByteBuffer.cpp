/*
 * Pins down how ZByteBuffer owns its memory, grows, passes its bytes through streams and wraps
 * zlib. Two states run through the tests: a buffer either owns its block or refers to outside
 * memory, and growing or resizing turns the second into the first by copying. The stream tests
 * write size-prefixed blocks to a sink or a memory stream and read them back in small pieces, so
 * short reads and values split across buffers are met. The compression tests use repeatable
 * generated input, with zlib itself as the reference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <zlib.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"
#include "Utility/tests/UtilityTestSupport.h"

using namespace UtilityTestSupport;

namespace {

// Deterministic, moderately compressible test data.
std::vector<uint8_t> sample_bytes(int n)
{
    // A negative n would turn into a huge size_t here, so callers must pass zero or more.
    std::vector<uint8_t> v(static_cast<size_t>(n));
    uint32_t x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 214013u + 2531011u;
        // Each value is 0 to 22, raised by 100 at every seventh index. The small set of values
        // lets zlib shrink the data, and the fixed seed gives the same bytes on every run.
        v[size_t(i)] = uint8_t((x >> 16) % 23 + (i % 7 == 0 ? 100 : 0));
    }
    return v;
}

} // namespace

TEST(ZByteBuffer, ConstructionOwnsOrRefers)
{
    const ZByteBuffer empty;
    EXPECT_FALSE(empty.owns);
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.capacity, 0);
    EXPECT_EQ(empty.data, nullptr);

    const ZByteBuffer sized(16);
    EXPECT_TRUE(sized.owns);
    EXPECT_EQ(sized.size, 16);
    EXPECT_EQ(sized.capacity, 16);

    char external[4] = {'w', 'x', 'y', 'z'};
    // The third argument chooses: true refers to the caller's array, which must then outlive the
    // buffer, and false takes a private copy.
    const ZByteBuffer attached(external, 4, true);
    EXPECT_FALSE(attached.owns);
    EXPECT_EQ(attached.data, reinterpret_cast<uint8_t*>(external));
    const ZByteBuffer copied(external, 4, false);
    EXPECT_TRUE(copied.owns);
    EXPECT_NE(copied.data, reinterpret_cast<uint8_t*>(external));
    EXPECT_TRUE(copied == attached);

    EXPECT_EQ(bytes_of(ZByteBuffer("text")), "text");
    EXPECT_EQ(bytes_of(ZByteBuffer(ZString("zs"))), "zs");
    // The length is passed explicitly because of the zero byte in the middle; read as a C string,
    // the data would end after q.
    EXPECT_EQ(bytes_of(ZByteBuffer(QByteArray("q\0a", 3))), std::string("q\0a", 3));
    EXPECT_EQ(ZByteBuffer(QByteArray("q\0a", 3)).to_qbytearray(), QByteArray("q\0a", 3));
    EXPECT_EQ(ZByteBuffer(static_cast<const char*>(nullptr)).size, 0);

    // A copy of an attached buffer owns exactly its bytes.
    const ZByteBuffer copy_of_attached(attached);
    EXPECT_TRUE(copy_of_attached.owns);
    EXPECT_EQ(copy_of_attached.capacity, 4);
}

TEST(ZByteBuffer, SubRangesClipToTheEnd)
{
    struct Case
    {
        // A negative n means everything from pos to the end, as {2, -1} shows with cdef. A pos at
        // or past the end gives an empty range, and an n that reaches too far is cut: {4, 10}
        // leaves ef.
        int pos, n;
        const char* expected;
    };
    const Case cases[] = {
        {0, 3, "abc"}, {2, -1, "cdef"}, {4, 10, "ef"}, {6, 1, ""}, {9, 2, ""}, {0, 0, ""}, {5, 1, "f"},
    };
    const ZByteBuffer source("abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " " << c.n);
        EXPECT_EQ(bytes_of(ZByteBuffer(source, c.pos, c.n)), c.expected);
        // append takes the same range arguments and must clip alike. The leading + shows that an
        // empty range leaves the earlier content alone.
        ZByteBuffer appended("+");
        appended.append(source, c.pos, c.n);
        EXPECT_EQ(bytes_of(appended), std::string("+") + c.expected);
    }
}

TEST(ZByteBuffer, GrowsByTheLargestOfShortfallCapacityAnd256)
{
    ZByteBuffer b;
    b.push_back('a');
    EXPECT_EQ(b.capacity, 256);
    // Fills the block to exactly 256 bytes, so the next push is the first one short of room: the
    // shortfall is 1, the capacity 256, and 256 + 256 gives 512.
    for (int i = 1; i < 256; ++i)
        b.push_back(char(i));
    EXPECT_EQ(b.capacity, 256);
    b.push_back('z');
    EXPECT_EQ(b.capacity, 512);
    EXPECT_EQ(b.size, 257);
    EXPECT_EQ(b.data[0], 'a');
    EXPECT_EQ(b.data[256], 'z');

    ZByteBuffer c;
    const std::vector<uint8_t> big = sample_bytes(1000);
    c.append(big.data(), 10);
    EXPECT_EQ(c.capacity, 256);
    c.append(big.data(), 1000);  // shortfall 754 beats the doubling to 512
    EXPECT_EQ(c.capacity, 1010);
    EXPECT_EQ(c.size, 1010);

    ZByteBuffer g(10);
    // grow adds to the capacity, not to the size: 10 + max(5, 10, 256) is 266, then 266 +
    // max(1000, 266, 256) is 1266.
    g.grow(5);
    EXPECT_EQ(g.capacity, 266);
    EXPECT_EQ(g.size, 10);
    g.grow(1000);
    EXPECT_EQ(g.capacity, 1266);

    // Appending a buffer's own bytes while it grows.
    ZByteBuffer self("abc");
    // The source pointer lies inside the block that growth replaces, so its bytes must be copied
    // before the old block is released.
    self.append(self.data, self.size);
    EXPECT_EQ(bytes_of(self), "abcabc");
    // The argument is the target itself, so its size has to be taken before the append changes it:
    // 6 bytes become 12.
    self.append(self);
    EXPECT_EQ(bytes_of(self), "abcabcabcabc");
}

// Past 1 GiB doubling would overflow the 32-bit capacity: growth stops at the most a
// buffer holds, and a size beyond it throws before anything is allocated or copied.
TEST(ZByteBuffer, GrowthPastOneGibibyteStopsAtTheLimitOrThrows)
{
    // Held in 64 bits so that most + 1 and 3 * gib can be written without overflowing a 32-bit
    // int.
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    constexpr int64_t gib = int64_t(1) << 30;
    // The rows around 1 GiB show the switch: doubling gib - 1 gives 2 * gib - 2, one below the
    // limit, while doubling gib would give one above it, so the result is cut to the limit. A need
    // above the limit, or a negative one, is refused.
    const struct
    {
        int64_t capacity;
        int64_t needed;
        int64_t grown;  // -1: refused
    } cases[] = {
        {0, 10, 256},
        {1000, 1001, 2000},
        {gib - 1, gib, 2 * gib - 2},
        {gib, gib + 65536, most},
        {gib + 1, gib + 2, most},
        {most - 5, most, most},
        {most, most + 1, -1},
        {gib, 3 * gib, -1},
        {0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + " -> " + std::to_string(c.needed));
        if (c.grown < 0)
            EXPECT_THROW(ZByteBuffer::grown_capacity(c.capacity, c.needed), std::length_error);
        else
            EXPECT_EQ(ZByteBuffer::grown_capacity(c.capacity, c.needed), c.grown);
    }

    // A buffer that already holds nearly the most: appending past it throws and leaves the
    // buffer as it was (the memory it refers to is never touched).
    uint8_t byte = 7;
    // A made-up address plays the part of a block of nearly 2 GiB. This works only while the
    // refusal comes before any read or write through data.
    auto* far = reinterpret_cast<void*>(uintptr_t(0x1000));
    // With 10 bytes left below the limit, 11 is the smallest append that must fail.
    for (const int n : {11, 100000}) {
        ZByteBuffer nearly;
        nearly.attach(far, int(most - 10));
        EXPECT_THROW(nearly.append(&byte, n), std::length_error);
        EXPECT_EQ(nearly.size, most - 10);
        EXPECT_EQ(nearly.capacity, most - 10);
        EXPECT_EQ(nearly.data, far);
        EXPECT_FALSE(nearly.owns);
        // Drops the made-up address before the destructor runs.
        nearly.attach(nullptr, 0);
    }
    // At exactly the limit not even one byte more fits, whether push_back or grow asks for it.
    ZByteBuffer full;
    full.attach(far, int(most));
    EXPECT_THROW(full.push_back('x'), std::length_error);
    EXPECT_THROW(full.grow(1), std::length_error);
    EXPECT_EQ(full.size, most);
    full.attach(nullptr, 0);
}

TEST(ZByteBuffer, AttachedMemoryIsNeverFreedAndIsCopiedOnGrowth)
{
    std::vector<uint8_t> external = {1, 2, 3};
    {
        ZByteBuffer b;
        b.attach(external.data(), 3);
        // The fourth byte has no room in the attached memory; written in place, it would run past
        // the end of the caller's vector.
        b.push_back(4);
        EXPECT_TRUE(b.owns);
        EXPECT_NE(b.data, external.data());
        EXPECT_EQ(bytes_of(b), std::string("\1\2\3\4"));
    }
    {
        ZByteBuffer b(external.data(), 3, true);
        // Even shrinking makes an owned copy, so the caller's third byte stays intact.
        b.resize(2);
        EXPECT_TRUE(b.owns);
        EXPECT_EQ(bytes_of(b), std::string("\1\2"));
        b.attach(external.data(), 3);  // frees the owned block, refers again
        EXPECT_FALSE(b.owns);
        b.reset();
        EXPECT_EQ(b.data, nullptr);
    }
    // Checked after both buffers are gone, so that their destructors are covered too.
    EXPECT_EQ(external, (std::vector<uint8_t>{1, 2, 3}));

    // adopt takes ownership of new[] memory; detach hands it back unchanged.
    auto* block = new uint8_t[5]{9, 8, 7, 6, 5};
    ZByteBuffer owner;
    owner.adopt(block, 5);
    EXPECT_TRUE(owner.owns);
    uint8_t* back = owner.detach();
    EXPECT_EQ(back, block);
    EXPECT_EQ(owner.data, nullptr);
    EXPECT_EQ(owner.size, 0);
    // After detach the block belongs to the caller, who must release it with delete[] to match the
    // new[] it came from.
    delete[] back;

    ZByteBuffer referring(external.data(), 3, true);
    // Detaching a referring buffer returns a fresh new[] copy, so the caller can release the
    // result the same way in both cases.
    uint8_t* copy = referring.detach();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, external.data());
    EXPECT_EQ(copy[2], 3);
    delete[] copy;
    EXPECT_EQ(ZByteBuffer().detach(), nullptr);
}

TEST(ZByteBuffer, CommitStaysWithinCapacity)
{
    ZByteBuffer b(8);
    // clear sets the size to zero but keeps the 8 bytes of capacity. That lets the memcpy below
    // write straight into data, after which commit counts the bytes into the size.
    b.clear();
    EXPECT_EQ(b.capacity, 8);
    std::memcpy(b.data, "abcde", 5);
    EXPECT_TRUE(b.commit(5));
    EXPECT_EQ(b.size, 5);
    EXPECT_TRUE(b.commit(3));
    EXPECT_EQ(b.size, 8);
    // Past the capacity or below zero: refused, size unchanged.
    EXPECT_FALSE(b.commit(1));
    EXPECT_EQ(b.size, 8);
    // 8 - 9 would be -1, so this is refused, while -8 below lands on 0 and is allowed.
    EXPECT_FALSE(b.commit(-9));
    EXPECT_EQ(b.size, 8);
    EXPECT_TRUE(b.commit(-8));
    EXPECT_EQ(b.size, 0);
}

TEST(ZByteBuffer, ResizeTruncateAndZero)
{
    ZByteBuffer b("abcdef");
    // truncate does not lengthen: 10 is past the end and changes nothing, and cutting to 4 keeps
    // the capacity of 6. resize, by contrast, sets the capacity to exactly the new size.
    b.truncate(10);
    EXPECT_EQ(b.size, 6);
    b.truncate(4);
    EXPECT_EQ(b.size, 4);
    EXPECT_EQ(b.capacity, 6);
    b.resize(2);
    EXPECT_EQ(bytes_of(b), "ab");
    EXPECT_EQ(b.capacity, 2);
    b.resize(5);
    EXPECT_EQ(b.size, 5);
    // Growing from 2 to 5 must carry the old bytes over. The three new ones are checked only after
    // zero has set them.
    EXPECT_EQ(b.data[1], 'b');
    b.zero();
    EXPECT_EQ(bytes_of(b), std::string(5, '\0'));
    b.resize(0);
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(b.capacity, 0);

    ZByteBuffer moved_from("xyz");
    ZByteBuffer moved(std::move(moved_from));
    EXPECT_EQ(bytes_of(moved), "xyz");
    // The source of a move must end up empty and without ownership, or two destructors would free
    // the same block.
    EXPECT_EQ(moved_from.data, nullptr);
    EXPECT_FALSE(moved_from.owns);
    moved_from = std::move(moved);
    EXPECT_EQ(bytes_of(moved_from), "xyz");
    // Self-assignment must not release the block before copying from it.
    moved_from = moved_from;
    EXPECT_EQ(bytes_of(moved_from), "xyz");
    moved_from.assign(moved_from.data + 1, 2);  // from its own bytes
    EXPECT_EQ(bytes_of(moved_from), "yz");
}

TEST(ZByteBuffer, ComparesWholeAndPrefix)
{
    struct Case
    {
        const char *a, *b;
        // Both sides are cut to at most n bytes and must then agree in length and content: abc
        // against abcd at 4 sets 3 bytes against 4 and fails, while abcd with itself at 9 compares
        // all 4.
        int n;
        bool expected;
    };
    const Case cases[] = {
        {"abcdef", "abcdxy", 4, true}, {"abc", "abcd", 4, false}, {"abcd", "abcd", 9, true},
        {"abcd", "abce", 9, false},    {"", "", 0, true},         {"ab", "xy", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZByteBuffer(c.a).equal_prefix(ZByteBuffer(c.b), c.n), c.expected) << c.a << " " << c.b;
    EXPECT_TRUE(ZByteBuffer("ab") == ZByteBuffer("ab"));
    EXPECT_FALSE(ZByteBuffer("ab") == ZByteBuffer("abc"));
    // Two empty buffers are equal even though the default one has a null data pointer.
    EXPECT_TRUE(ZByteBuffer() == ZByteBuffer(""));
}

TEST(ZByteBuffer, BlockFormWritesSizeThenBytes)
{
    ByteSink sink;
    ZByteBuffer("abc").write_to(sink);
    ZByteBuffer().write_to(sink);
    // The size takes four bytes, high byte first, so 3 is 0, 0, 0, 3. An empty buffer is written
    // as four zero bytes and nothing more.
    const std::vector<uint8_t> expected = {0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0};
    EXPECT_EQ(sink.bytes, expected);

    // Chunks of 1 and 3 split the four-byte size as well as the content, so read_from has to go on
    // reading until a field is complete.
    for (int chunk : {1, 3, 100}) {
        SCOPED_TRACE(chunk);
        ChunkSource source(sink.bytes, chunk);
        ZByteBuffer a("old"), b("old");
        EXPECT_TRUE(a.read_from(source));
        EXPECT_TRUE(b.read_from(source));
        EXPECT_EQ(bytes_of(a), "abc");
        EXPECT_EQ(b.size, 0);
        // Both blocks have been consumed, so not even a size is left to read.
        EXPECT_FALSE(a.read_from(source));
    }
}

TEST(ZByteBuffer, StreamFormsRoundTripThroughMemoryStreams)
{
    // A packet-like layout: a string, a compressed block with its raw size, another string.
    const std::vector<uint8_t> raw = sample_bytes(5000);
    const ZByteBuffer payload(raw.data(), int(raw.size()));
    ZByteBuffer packed(ZByteBuffer::zlib_compress_bound(payload.size));
    ASSERT_TRUE(payload.compress(packed, 1));

    ZByteBuffer file;
    {
        ZWMemory out(&file);
        ZString("head").write_to(out);
        out.write_int32(payload.size);
        packed.write_to(out);
        ZString("tail").write_to(out);
    }
    // Each string takes its 4 letters plus a zero byte, the raw size 4 bytes, and the block 4
    // bytes of length ahead of its content.
    ASSERT_EQ(file.size, 5 + 4 + 4 + packed.size + 5);
    EXPECT_EQ(std::memcmp(file.data, "head\0", 5), 0);
    EXPECT_EQ(std::memcmp(file.data + file.size - 5, "tail\0", 5), 0);

    // Read back from the file image split into three buffers, so values cross buffer ends.
    ZByteBuffer first(file, 0, 7), second(file, 7, 100), third(file, 107, -1);
    ZRMemory in;
    in.add(&first);
    in.add(&second);
    in.add(&third);
    ZString head, tail;
    int32_t raw_size = 0;
    ZByteBuffer block;
    EXPECT_TRUE(head.read_from(in));
    EXPECT_TRUE(in.read_int32(raw_size));
    EXPECT_TRUE(block.read_from(in));
    EXPECT_TRUE(tail.read_from(in));
    EXPECT_STREQ(head.inq_text(), "head");
    EXPECT_STREQ(tail.inq_text(), "tail");
    // uncompress takes the target's size as the exact length to expect, which is why the raw size
    // travels beside the block.
    ZByteBuffer unpacked(raw_size);
    ASSERT_TRUE(block.uncompress(unpacked));
    EXPECT_TRUE(unpacked == payload);
    EXPECT_TRUE(in.at_end());
}

TEST(ZByteBuffer, BlockFormRefusesImplausibleSizes)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool ok;
        // 3 means the old content is still there; 2 means it was replaced by the two bytes that
        // arrived before the source ended.
        int size_after;
    };
    const Case cases[] = {
        {{0x00, 0x98, 0x96, 0x80}, false, 3},              // 10,000,000: refused, buffer untouched
        {{0xFF, 0xFF, 0xFF, 0xFF}, false, 3},              // negative: refused
        {{0x00, 0x98, 0x96, 0x7F, 'x', 'y'}, false, 2},    // 9,999,999: accepted, data ends early
        {{0x00, 0x00, 0x00, 0x05, 'a', 'b'}, false, 2},
        {{0x00, 0x00}, false, 3},                          // the size itself is cut short
    };
    for (const Case& c : cases) {
        ChunkSource source(c.bytes, 2);
        ZByteBuffer b("old");
        EXPECT_EQ(b.read_from(source), c.ok);
        EXPECT_EQ(b.size, c.size_after);
    }
}

TEST(ZByteBuffer, CompressionMatchesZlib)
{
    const std::vector<uint8_t> raw = sample_bytes(20000);
    const ZByteBuffer input(raw.data(), int(raw.size()));
    // Each pair is a ZByteBuffer level and the zlib level it maps to: 0 to 4 become the odd levels
    // 1 to 9. The out-of-range -1, which zlib itself reads as its default level, becomes 9 here.
    const int levels[][2] = {{0, 1}, {1, 3}, {2, 5}, {3, 7}, {4, 9}, {-1, 9}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level[0]);
        ZByteBuffer packed(ZByteBuffer::zlib_compress_bound(input.size));
        ASSERT_TRUE(input.compress(packed, level[0]));

        // zlib at the mapped level gives the same bytes.
        std::vector<uint8_t> reference(compressBound(uLong(raw.size())));
        // Goes in as the room available and comes back from compress2 as the length written.
        uLongf reference_len = uLongf(reference.size());
        ASSERT_EQ(compress2(reference.data(), &reference_len, raw.data(), uLong(raw.size()), level[1]), Z_OK);
        EXPECT_EQ(bytes_of(packed), std::string(reinterpret_cast<const char*>(reference.data()), reference_len));

        ZByteBuffer unpacked(input.size);
        ASSERT_TRUE(packed.uncompress(unpacked));
        EXPECT_TRUE(unpacked == input);

        // The expected size must be exact: one byte more or less fails.
        ZByteBuffer too_big(input.size + 1);
        EXPECT_FALSE(packed.uncompress(too_big));
        ZByteBuffer too_small(input.size - 1);
        EXPECT_FALSE(packed.uncompress(too_small));
    }

    // compress fails when the target is too small instead of enlarging it.
    ZByteBuffer cramped(10);
    EXPECT_FALSE(input.compress(cramped, 2));
    ZByteBuffer garbage("not zlib data");
    ZByteBuffer out(100);
    EXPECT_FALSE(garbage.uncompress(out));

    // An empty input compresses and comes back empty.
    ZByteBuffer empty_packed(ZByteBuffer::zlib_compress_bound(0));
    ASSERT_TRUE(ZByteBuffer().compress(empty_packed, 0));
    ZByteBuffer empty_out;
    EXPECT_TRUE(empty_packed.uncompress(empty_out));
}

TEST(ZByteBuffer, CompressBoundRoundsTheProductDown)
{
    // The figures fit size times 1.001, cut to a whole number, plus 12: 65536 gives 65601.536, so
    // 65601 + 12 = 65613. For 1000 the result is 1012 and not 1013, because 1.001 as a binary
    // double lies slightly below its decimal value and the product stays just under 1001. Exact
    // integer arithmetic would break this row and the one for 2000000.
    const int cases[][2] = {{1000, 1012}, {1, 13}, {0, 12}, {65536, 65613}, {2000000, 2002011}};
    for (const auto& c : cases)
        EXPECT_EQ(ZByteBuffer::zlib_compress_bound(c[0]), c[1]) << c[0];
}
