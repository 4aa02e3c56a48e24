// The zlib block of the stored pixel layers: the writer's bytes against zlib itself, and
// the reader's refusals of lengths and sizes the data do not back.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZZlibBlock.h"

namespace {

// Builds the four length bytes, highest first, as they stand in front of the compressed data.
std::string be32(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string deflated(const std::string& s)
{
    // compressBound gives the largest size the result can have. compress2 then sets n to the real
    // one, and the string is cut to it.
    std::string out(compressBound(uLong(s.size())), '\0');
    uLongf n = uLongf(out.size());
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), uLong(s.size()), 6);
    out.resize(n);
    return out;
}

bool read_block(const std::string& stored, int64_t expected, std::string& out)
{
    ZByteBuffer bytes(reinterpret_cast<const uint8_t*>(stored.data()), int(stored.size()));
    ZRMemory in(&bytes);
    ZByteBuffer block;
    const bool ok = read_zlib_block(in, expected, block);
    // The output is filled even when the reader refuses. A negative size is raised to 0 first, as
    // it would turn into a huge size_t.
    out.assign(reinterpret_cast<const char*>(block.data), size_t(std::max(block.size, 0)));
    return ok;
}

// The pattern repeats after 251 bytes, so the data compress well while still taking 251 different
// values.
std::string rows()
{
    std::string s;
    for (int i = 0; i < 5000; ++i)
        s.push_back(char((i * 7) % 251));
    return s;
}

} // namespace

TEST(ZZlibBlock, WrittenBlockIsALengthAndAZlibStream)
{
    const std::string data = rows();
    ZByteBuffer written;
    {
        // The inner scope ends the stream before the buffer is examined.
        ZWMemory out(&written);
        write_zlib_block(out, ZByteBuffer(reinterpret_cast<const uint8_t*>(data.data()), int(data.size())));
    }
    ASSERT_GT(written.size, 4);
    // The bytes are widened before shifting; as plain int, a byte of 0x80 or more shifted by 24
    // would not fit.
    const uint32_t n = uint32_t(written.data[0]) << 24 | uint32_t(written.data[1]) << 16 |
                       uint32_t(written.data[2]) << 8 | uint32_t(written.data[3]);
    ASSERT_EQ(int(n), written.size - 4);
    std::string back(data.size(), '\0');
    // Holds the room available on the way in and the number of bytes unpacked on the way out.
    uLongf len = uLongf(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &len, written.data + 4, uLong(n)), Z_OK);
    EXPECT_EQ(back, data);
    // And the reader takes it back.
    std::string read;
    EXPECT_TRUE(read_block(std::string(reinterpret_cast<const char*>(written.data), size_t(written.size)),
                           int64_t(data.size()), read));
    EXPECT_EQ(read, data);
}

TEST(ZZlibBlock, ReaderRefusesWhatTheDataDoNotBack)
{
    const std::string data = rows();
    const std::string z = deflated(data);
    const std::string good = be32(uint32_t(z.size())) + z;
    const int64_t n = int64_t(data.size());
    std::string out;
    // The good block unpacks to exactly 5000 bytes, so 4999 and 5001 must both fail. The top bit
    // in 0x80000000 makes the length negative when read as a signed 32-bit number. The other cases
    // claim more than is stored, ask for a size the block cannot fill, or hold bytes that are no
    // zlib stream.
    const struct {
        const char* name;
        std::string stored;
        int64_t expected;
    } cases[] = {
        {"one byte more expected", good, n + 1},
        {"one byte less expected", good, n - 1},
        {"nothing expected", good, 0},
        {"beyond an int", good, int64_t(1) << 33},
        {"empty block", be32(0), n},
        {"negative length", be32(0x80000000u) + z, n},
        {"length beyond the data", be32(uint32_t(z.size() + 1)) + z, n},
        {"cut inside the length", good.substr(0, 3), n},
        {"a small block claiming gigabytes", be32(uint32_t(z.size())) + z, int64_t(1) << 30},
        {"not zlib", be32(10) + std::string(10, 'x'), n},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(read_block(c.stored, c.expected, out)) << c.name;
    // The unchanged block must pass with the right size; otherwise the refusals above would prove
    // nothing.
    EXPECT_TRUE(read_block(good, n, out));
    EXPECT_EQ(out, data);
}

TEST(ZZlibBlock, SkipPassesOverAnyBlockTheDataHold)
{
    const std::string z = deflated(rows());
    const std::string stored = be32(uint32_t(z.size())) + z + "tail";
    ZByteBuffer bytes(reinterpret_cast<const uint8_t*>(stored.data()), int(stored.size()));
    ZRMemory in(&bytes);
    // Skipping takes no expected size. It must stop right behind the block, which the following
    // read of "tail" confirms.
    ASSERT_TRUE(skip_zlib_block(in));
    char tail[4];
    ASSERT_TRUE(in.read(tail, 4));
    EXPECT_EQ(std::string(tail, 4), "tail");
    // The length promises 100 bytes and only three follow, so the skip must fail instead of
    // running past the end.
    const std::string short_block = be32(100) + "abc";
    ZByteBuffer short_bytes(reinterpret_cast<const uint8_t*>(short_block.data()), int(short_block.size()));
    ZRMemory short_in(&short_bytes);
    EXPECT_FALSE(skip_zlib_block(short_in));
}
