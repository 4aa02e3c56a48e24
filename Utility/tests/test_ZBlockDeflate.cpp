#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Encoding/ZBlockDeflate.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZZlibBlock.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Smooth ramps with a little noise (deflates well) or pure noise (does not).
Bytes sample(int64_t n, bool noisy, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        bytes[size_t(i)] = noisy ? uint8_t(random()) : uint8_t((i / 61) % 251 + random() % 3);
    return bytes;
}

// What ZBlockDeflate gives, or an empty vector with a failure.
Bytes block_deflate(const Bytes& input, int level, int64_t block, int threads)
{
    // Room for compress2's bound and the few bytes each block's flush adds.
    Bytes out(compressBound(uLong(input.size())) + 16 * (input.size() / size_t(block) + 1));
    int64_t n = 0;
    const bool ok = ZBlockDeflate::compress(input.data(), int64_t(input.size()), level, out.data(), int64_t(out.size()),
                                            n, block, threads);
    EXPECT_TRUE(ok);
    out.resize(ok ? size_t(n) : 0);
    return out;
}

// zlib's one-call inflater, told the exact size.
bool zlib_uncompress(const Bytes& stream, size_t size, Bytes& out)
{
    out.assign(size + 1, 0xA5);
    uLongf length = uLongf(out.size());
    static const Bytef nothing = 0;
    const int rc = uncompress(out.empty() ? nullptr : out.data(), &length, stream.empty() ? &nothing : stream.data(),
                              uLong(stream.size()));
    out.resize(length);
    return rc == Z_OK;
}

// zlib's streaming inflater fed a few bytes at a time, so block joins fall
// inside its input pieces and between them.
bool zlib_inflate_in_pieces(const Bytes& stream, Bytes& out)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    out.clear();
    uint8_t buffer[4096];
    size_t at = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (at == stream.size())
                break;
            const size_t piece = std::min<size_t>(stream.size() - at, 1 + at % 977);
            z.next_in = const_cast<Bytef*>(stream.data() + at);
            z.avail_in = uInt(piece);
            at += piece;
        }
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            break;
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && at == stream.size();
    inflateEnd(&z);
    return whole;
}

} // namespace

// Sizes on either side of the block size and many blocks, at one and at
// several threads: zlib reads back exactly the input, the bytes do not
// depend on the thread count, and up to one block they are compress2's.
TEST(ZBlockDeflate, ZlibReadsBackEverySizeAtAnyThreadCount)
{
    constexpr int64_t block = 4096;
    const int64_t sizes[] = {0, 1, block - 1, block, block + 1, 2 * block, 37 * block + 123};
    for (const bool noisy : {false, true})
        for (const int64_t size : sizes)
            for (const int level : {1, 7, 9, Z_DEFAULT_COMPRESSION}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " noisy " << noisy << " level " << level);
                const Bytes input = sample(size, noisy, uint32_t(size));
                const Bytes one = block_deflate(input, level, block, 1);
                const Bytes several = block_deflate(input, level, block, 4);
                EXPECT_EQ(one, several);

                Bytes plain;
                ASSERT_TRUE(zlib_uncompress(several, input.size(), plain));
                EXPECT_EQ(plain, input);
                Bytes pieces;
                ASSERT_TRUE(zlib_inflate_in_pieces(several, pieces));
                EXPECT_EQ(pieces, input);

                if (size <= block) {
                    Bytes reference(compressBound(uLong(size)));
                    uLongf n = uLongf(reference.size());
                    ASSERT_EQ(compress2(reference.data(), &n, input.data(), uLong(size), level), Z_OK);
                    reference.resize(n);
                    EXPECT_EQ(several, reference);
                } else {
                    // The header compress2 writes for the level, and the whole input's Adler-32.
                    Bytes reference(compressBound(1));
                    uLongf n = uLongf(reference.size());
                    ASSERT_EQ(compress2(reference.data(), &n, input.data(), 1, level), Z_OK);
                    EXPECT_EQ(several[0], reference[0]);
                    EXPECT_EQ(several[1], reference[1]);
                    const uLong adler = adler32(1, input.data(), uInt(input.size()));
                    const size_t e = several.size();
                    EXPECT_EQ((uLong(several[e - 4]) << 24 | uLong(several[e - 3]) << 16 | uLong(several[e - 2]) << 8 |
                               uLong(several[e - 1])),
                              adler);
                }
            }
}

// Every zlib strategy gives one stream that zlib reads back, at any size and
// thread count; the header's level class is zlib's own for the strategy.
TEST(ZBlockDeflate, StrategiesGiveStreamsZlibReads)
{
    constexpr int64_t block = 3000;
    for (const int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
        for (const int64_t size : {int64_t(0), int64_t(1), block, block + 1, 9 * block + 5}) {
            SCOPED_TRACE(testing::Message() << "strategy " << strategy << " size " << size);
            const Bytes input = sample(size, size % 2 == 1, uint32_t(size + 3));
            Bytes out(compressBound(uLong(input.size())) + 16 * (input.size() / size_t(block) + 1));
            int64_t n1 = 0, n4 = 0;
            ASSERT_TRUE(ZBlockDeflate::compress(input.data(), size, 9, strategy, out.data(), int64_t(out.size()), n1,
                                                block, 1));
            const Bytes one(out.begin(), out.begin() + n1);
            ASSERT_TRUE(ZBlockDeflate::compress(input.data(), size, 9, strategy, out.data(), int64_t(out.size()), n4,
                                                block, 4));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + n4), one);
            Bytes plain;
            ASSERT_TRUE(zlib_uncompress(one, input.size(), plain));
            EXPECT_EQ(plain, input);

            z_stream z;
            std::memset(&z, 0, sizeof z);
            ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 8, strategy), Z_OK);
            Bytes reference(deflateBound(&z, uLong(size)));
            z.next_in = const_cast<Bytef*>(input.data());
            z.avail_in = uInt(size);
            z.next_out = reference.data();
            z.avail_out = uInt(reference.size());
            ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            deflateEnd(&z);
            EXPECT_EQ(one[0], reference[0]);
            EXPECT_EQ(one[1], reference[1]);
        }
    Bytes out(64);
    int64_t n = 0;
    EXPECT_FALSE(ZBlockDeflate::compress(out.data(), 8, 9, Z_FIXED + 1, out.data() + 8, 56, n, 1000, 1));
}

// A plane of differences (zeros, and small values in one part) written as a
// difference block reads back through the block reader, over several
// deflate blocks.
TEST(ZBlockDeflate, DifferenceBlocksReadBackAsBlocks)
{
    std::mt19937 random(4);
    Bytes plane(size_t(3 * ZBlockDeflate::DEFAULT_BLOCK_SIZE + 999), 0);
    for (size_t i = plane.size() / 4; i < plane.size() / 2; ++i)
        plane[i] = uint8_t(random() % 3);
    const ZByteBuffer bytes(plane.data(), int(plane.size()));
    ZByteBuffer file;
    {
        ZWMemory out(&file);
        write_zlib_difference_block(out, bytes);
        write_zlib_block(out, bytes);
    }
    {
        ZRMemory in(&file);
        ZByteBuffer first, second;
        ASSERT_TRUE(read_zlib_block(in, int64_t(plane.size()), first));
        ASSERT_TRUE(read_zlib_block(in, int64_t(plane.size()), second));
        EXPECT_TRUE(first == bytes);
        EXPECT_TRUE(second == bytes);
    }
    {
        // Both at once; a wrong size or a damaged second block fails.
        ZRMemory in(&file);
        ZByteBuffer first, second;
        ASSERT_TRUE(read_zlib_blocks(in, int64_t(plane.size()), first, second));
        EXPECT_TRUE(first == bytes);
        EXPECT_TRUE(second == bytes);
        ZRMemory short_in(&file);
        EXPECT_FALSE(read_zlib_blocks(short_in, int64_t(plane.size()) - 1, first, second));
        ZByteBuffer damaged(file);
        damaged.data[damaged.size - 1] ^= 0x55;  // the second block's Adler-32
        ZRMemory damaged_in(&damaged);
        EXPECT_FALSE(read_zlib_blocks(damaged_in, int64_t(plane.size()), first, second));
    }
}

// The blocks cost little: smooth data stays within a few per cent of one
// zlib stream over the whole input.
TEST(ZBlockDeflate, BlocksCostLittleAgainstOneStream)
{
    const Bytes input = sample(3 * ZBlockDeflate::DEFAULT_BLOCK_SIZE + 5000, false, 7);
    const Bytes blocks = block_deflate(input, 7, ZBlockDeflate::DEFAULT_BLOCK_SIZE, 3);
    Bytes whole(compressBound(uLong(input.size())));
    uLongf n = uLongf(whole.size());
    ASSERT_EQ(compress2(whole.data(), &n, input.data(), uLong(input.size()), 7), Z_OK);
    EXPECT_LT(double(blocks.size()), 1.02 * double(n) + 64);
    Bytes plain;
    ASSERT_TRUE(zlib_uncompress(blocks, input.size(), plain));
    EXPECT_EQ(plain, input);
}

// An output that is one byte too short fails, as compress2 does; so do bad
// arguments.
TEST(ZBlockDeflate, RefusesWhatDoesNotFit)
{
    constexpr int64_t block = 1000;
    const Bytes input = sample(5 * block + 3, true, 3);
    const Bytes stream = block_deflate(input, 5, block, 2);
    ASSERT_FALSE(stream.empty());
    Bytes out(stream.size());
    int64_t n = -1;
    EXPECT_TRUE(ZBlockDeflate::compress(input.data(), int64_t(input.size()), 5, out.data(), int64_t(out.size()), n,
                                        block, 2));
    EXPECT_EQ(out, stream);
    EXPECT_FALSE(ZBlockDeflate::compress(input.data(), int64_t(input.size()), 5, out.data(), int64_t(out.size()) - 1,
                                         n, block, 2));
    EXPECT_FALSE(ZBlockDeflate::compress(input.data(), int64_t(input.size()), 10, out.data(), int64_t(out.size()), n,
                                         block, 2));
    EXPECT_FALSE(ZBlockDeflate::compress(input.data(), int64_t(input.size()), 5, out.data(), int64_t(out.size()), n,
                                         0, 2));
    EXPECT_FALSE(ZBlockDeflate::compress(input.data(), -1, 5, out.data(), int64_t(out.size()), n, block, 2));
}

// The byte buffer's compression of a payload of several default blocks:
// one zlib stream that its own uncompress and zlib's read back.
TEST(ZBlockDeflate, ByteBufferCompressionOfLargePayloads)
{
    const int64_t block = ZBlockDeflate::DEFAULT_BLOCK_SIZE;
    for (const int64_t size : {block - 1, block, block + 1, 4 * block + 77}) {
        SCOPED_TRACE(size);
        Bytes input = sample(size, false, uint32_t(size));
        // Some noise in the middle, so blocks differ in cost.
        for (int64_t i = size / 3; i < size / 3 + 200000 && i < size; ++i)
            input[size_t(i)] = uint8_t(i * 2654435761u >> 13);
        const ZByteBuffer buffer(input.data(), int(size));
        ZByteBuffer packed(ZByteBuffer::zlib_compress_bound(buffer.size));
        ASSERT_TRUE(buffer.compress(packed, 4));
        ZByteBuffer unpacked(static_cast<int>(size));
        ASSERT_TRUE(packed.uncompress(unpacked));
        EXPECT_TRUE(unpacked == buffer);
        Bytes plain;
        ASSERT_TRUE(zlib_uncompress(Bytes(packed.data, packed.data + packed.size), input.size(), plain));
        EXPECT_EQ(plain, input);
    }
}

namespace
{

// zlib's own verdict on a stream that must give exactly `size` bytes.
bool zlib_accepts(const Bytes& stream, size_t size, Bytes& out)
{
    out.assign(size, 0);
    uLongf length = uLongf(size);
    static Bytef scratch = 0;
    static const Bytef nothing = 0;
    const int rc = uncompress(size > 0 ? out.data() : &scratch, &length, stream.empty() ? &nothing : stream.data(),
                              uLong(stream.size()));
    return rc == Z_OK && length == size;
}

// A plain zlib stream with full flushes where the caller says, deflated by zlib itself.
Bytes zlib_deflate_flushed(const Bytes& input, const std::vector<size_t>& flushes, int level)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    EXPECT_EQ(deflateInit(&z, level), Z_OK);
    Bytes out(compressBound(uLong(input.size())) + 16 * (flushes.size() + 1) + 64);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    size_t at = 0;
    for (size_t k = 0; k <= flushes.size(); ++k) {
        const size_t end = k < flushes.size() ? flushes[k] : input.size();
        z.next_in = const_cast<Bytef*>(input.data() + at);
        z.avail_in = uInt(end - at);
        deflate(&z, k < flushes.size() ? Z_FULL_FLUSH : Z_FINISH);
        at = end;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

// Streams cut in blocks inflate block by block on any number of threads to exactly
// zlib's bytes; everything else (one piece, other cuts, flush marks inside the data,
// a reader told another block size) falls back to zlib and gets its answer.
TEST(ZBlockDeflate, BlockInflationGivesZlibsBytes)
{
    constexpr int64_t block = 4096;
    for (const bool noisy : {false, true})
        for (const int64_t size : {block + 1, 2 * block, 37 * block + 123})
            for (const int strategy : {Z_DEFAULT_STRATEGY, Z_RLE}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " noisy " << noisy << " strategy " << strategy);
                const Bytes input = sample(size, noisy, uint32_t(size + 11));
                Bytes stream(compressBound(uLong(size)) + 16 * (size_t(size / block) + 1));
                int64_t n = 0;
                ASSERT_TRUE(ZBlockDeflate::compress(input.data(), size, 9, strategy, stream.data(),
                                                    int64_t(stream.size()), n, block, 3));
                stream.resize(size_t(n));
                for (const int threads : {1, 4}) {
                    Bytes out(size_t(size), 0xA5);
                    EXPECT_TRUE(ZBlockDeflate::uncompress_in_blocks(stream.data(), n, out.data(), size, block, threads));
                    EXPECT_EQ(out, input);
                    out.assign(size_t(size), 0);
                    EXPECT_TRUE(ZBlockDeflate::uncompress(stream.data(), n, out.data(), size, block, threads));
                    EXPECT_EQ(out, input);
                }
                // Bytes after the stream are ignored, as zlib ignores them.
                Bytes longer = stream;
                longer.insert(longer.end(), {0x00, 0x00, 0xFF, 0xFF, 0x12});
                Bytes out(static_cast<size_t>(size));
                EXPECT_TRUE(ZBlockDeflate::uncompress(longer.data(), int64_t(longer.size()), out.data(), size, block));
                EXPECT_EQ(out, input);
                // A reader that expects another cut, or another size, gets zlib's answer.
                for (const int64_t other : {block - 100, block + 100, 2 * block}) {
                    Bytes reference;
                    out.assign(size_t(size), 0);
                    EXPECT_EQ(ZBlockDeflate::uncompress(stream.data(), n, out.data(), size, other),
                              zlib_accepts(stream, size_t(size), reference));
                    EXPECT_EQ(out, input);
                }
                for (const int64_t wrong : {size - 1, size + 1}) {
                    Bytes reference;
                    out.assign(size_t(wrong), 0);
                    EXPECT_FALSE(ZBlockDeflate::uncompress(stream.data(), n, out.data(), wrong, block));
                    EXPECT_FALSE(zlib_accepts(stream, size_t(wrong), reference));
                }
            }

    // zlib's own streams: one piece, and full flushes at the block size (which read
    // in blocks) and elsewhere (which do not); an input holding the flush mark's bytes,
    // stored as they are, makes the blocks ambiguous.
    Bytes input = sample(10 * block, true, 5);
    for (int64_t i = 0; i < 10 * block; i += 512)
        input[size_t(i)] = 0, input[size_t(i + 1)] = 0, input[size_t(i + 2)] = 0xFF, input[size_t(i + 3)] = 0xFF;
    const std::vector<size_t> at_blocks = {size_t(block), size_t(2 * block), size_t(3 * block), size_t(4 * block),
                                           size_t(5 * block), size_t(6 * block), size_t(7 * block),
                                           size_t(8 * block), size_t(9 * block)};
    for (const int level : {0, 1, 6}) {
        const Bytes plain_input = sample(10 * block, false, 9);
        const Bytes cases[] = {zlib_deflate_flushed(plain_input, {}, level),
                               zlib_deflate_flushed(plain_input, at_blocks, level),
                               zlib_deflate_flushed(plain_input, {size_t(block / 2), size_t(3 * block)}, level),
                               zlib_deflate_flushed(input, at_blocks, level)};
        for (size_t c = 0; c < std::size(cases); ++c) {
            SCOPED_TRACE(testing::Message() << "level " << level << " case " << c);
            const Bytes& expected = c == 3 ? input : plain_input;
            Bytes out(expected.size(), 0);
            EXPECT_TRUE(ZBlockDeflate::uncompress(cases[c].data(), int64_t(cases[c].size()), out.data(),
                                                  int64_t(out.size()), block, 4));
            EXPECT_EQ(out, expected);
        }
    }
}

// Damage anywhere (a byte changed in any block or the check value, the stream cut short)
// gets the answer zlib gives, and a stream with a dictionary or a small window is left
// to zlib.
TEST(ZBlockDeflate, DamagedBlockStreamsGetZlibsAnswer)
{
    constexpr int64_t block = 2048;
    const int64_t size = 9 * block + 17;
    const Bytes input = sample(size, false, 21);
    const Bytes stream = block_deflate(input, 6, block, 2);
    std::vector<size_t> where;
    for (size_t i = 0; i < stream.size(); i += stream.size() / 41 + 1)
        where.push_back(i);
    for (size_t k = 1; k <= 6; ++k)
        where.push_back(stream.size() - k);
    for (const size_t i : where)
        for (const uint8_t flip : {uint8_t(1), uint8_t(0x80)}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " flip " << int(flip));
            Bytes damaged = stream;
            damaged[i] ^= flip;
            Bytes reference, out(static_cast<size_t>(size), 0);
            const bool zlib = zlib_accepts(damaged, size_t(size), reference);
            EXPECT_EQ(ZBlockDeflate::uncompress(damaged.data(), int64_t(damaged.size()), out.data(), size, block, 4),
                      zlib);
            if (zlib) {
                EXPECT_EQ(out, reference);
            }
        }
    for (const size_t cut : {size_t(3), stream.size() / 2, stream.size() - 1}) {
        Bytes out(static_cast<size_t>(size));
        EXPECT_FALSE(ZBlockDeflate::uncompress(stream.data(), int64_t(cut), out.data(), size, block, 4));
    }
    // The window bits of the header say 16 KiB: blocks might reach farther back than zlib allows.
    Bytes small = stream;
    small[0] = 0x68;
    small[1] = uint8_t(31 - ((0x68u << 8) % 31));
    Bytes reference, out(static_cast<size_t>(size));
    EXPECT_FALSE(ZBlockDeflate::uncompress_in_blocks(small.data(), int64_t(small.size()), out.data(), size, block, 4));
    EXPECT_EQ(ZBlockDeflate::uncompress(small.data(), int64_t(small.size()), out.data(), size, block, 4),
              zlib_accepts(small, size_t(size), reference));
}

// A plane made piece by piece as it is deflated gives the bytes of the plane held whole,
// at any size, strategy and thread count; the pieces asked for cover it once.
TEST(ZBlockDeflate, MadeInPiecesGivesTheBytesOfTheWhole)
{
    constexpr int64_t block = 3000;
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_RLE})
        for (const int64_t size : {int64_t(0), int64_t(1), block, block + 1, 17 * block + 5}) {
            SCOPED_TRACE(testing::Message() << "strategy " << strategy << " size " << size);
            const Bytes input = sample(size, size % 2 == 1, uint32_t(size + 7));
            Bytes whole(compressBound(uLong(size)) + 16 * (size_t(size / block) + 1));
            int64_t n = 0;
            ASSERT_TRUE(ZBlockDeflate::compress(input.data(), size, 9, strategy, whole.data(), int64_t(whole.size()), n,
                                                block, 1));
            whole.resize(size_t(n));
            for (const int threads : {1, 4}) {
                std::vector<std::atomic<int>> asked(static_cast<size_t>(size));
                const ZBlockDeflate::Source source = [&](int64_t begin, int64_t k, uint8_t* to) {
                    for (int64_t i = 0; i < k; ++i)
                        asked[size_t(begin + i)].fetch_add(1);
                    std::memcpy(to, input.data() + begin, size_t(k));
                };
                Bytes pieces(whole.size() + 64);
                int64_t m = 0;
                ASSERT_TRUE(ZBlockDeflate::compress(source, size, 9, strategy, pieces.data(), int64_t(pieces.size()),
                                                    m, block, threads));
                pieces.resize(size_t(m));
                EXPECT_EQ(pieces, whole);
                EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](const std::atomic<int>& a) { return a == 1; }));
            }
        }
    Bytes out(64);
    int64_t n = 0;
    EXPECT_FALSE(ZBlockDeflate::compress(ZBlockDeflate::Source(), 8, 9, Z_RLE, out.data(), 64, n, 1000, 1));
}

// The stream handed over band by band is the stream made whole, at any band size and
// thread count; the first band's bytes reach the sink before a block of a later band is
// made, and a sink that answers false stops the deflate.
TEST(ZBlockDeflate, StreamedBandByBandGivesTheBytesOfTheWhole)
{
    constexpr int64_t block = 3000;
    constexpr int64_t size = 17 * block + 5;
    const Bytes input = sample(size, false, 11);
    const Bytes whole = block_deflate(input, 6, block, 1);
    for (const int threads : {1, 4})
        for (const int64_t band : {int64_t(1), int64_t(3), int64_t(0), int64_t(100)}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, band " << band);
            std::atomic<int> sunk{0};
            std::atomic<bool> made_late{false};
            const ZBlockDeflate::Source source = [&](int64_t begin, int64_t k, uint8_t* to) {
                // A block of the second band or later: the first band's bytes are out.
                const int64_t first_band = band > 0 ? band : 2 * threads;
                if (begin / block >= first_band && sunk.load() < 2)
                    made_late = true;
                std::memcpy(to, input.data() + begin, size_t(k));
            };
            Bytes streamed;
            const ZBlockDeflate::Sink sink = [&](const uint8_t* bytes, int64_t n) {
                sunk.fetch_add(1);
                streamed.insert(streamed.end(), bytes, bytes + n);
                return true;
            };
            ASSERT_TRUE(ZBlockDeflate::compress_to(source, size, 6, Z_DEFAULT_STRATEGY, sink, block, threads, band));
            EXPECT_EQ(streamed, whole);
            EXPECT_FALSE(made_late.load());
        }
    // Stopped by the sink after the header and one band.
    int calls = 0;
    const ZBlockDeflate::Source source = [&](int64_t begin, int64_t k, uint8_t* to) {
        std::memcpy(to, input.data() + begin, size_t(k));
    };
    EXPECT_FALSE(ZBlockDeflate::compress_to(
        source, size, 6, Z_DEFAULT_STRATEGY, [&](const uint8_t*, int64_t) { return ++calls < 3; }, block, 2, 2));
    EXPECT_EQ(calls, 3);
}

// Memory running out while a block's input is made (std::bad_alloc from the source, on a
// deflating thread) reaches the caller once the threads have stopped, from several
// threads or one, instead of ending the program; so does what the sink throws.
TEST(ZBlockDeflate, WhatTheSourceThrowsReachesTheCaller)
{
    constexpr int64_t block = 3000;
    constexpr int64_t size = 17 * block + 5;
    const Bytes input = sample(size, true, 5);
    for (const int threads : {4, 1})
        for (const int64_t failing : {int64_t(0), int64_t(5), int64_t(16)}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, block " << failing << " fails");
            const ZBlockDeflate::Source source = [&](int64_t begin, int64_t k, uint8_t* to) {
                if (begin / block == failing)
                    throw std::bad_alloc();
                std::memcpy(to, input.data() + begin, size_t(k));
            };
            Bytes out(size_t(2 * size));
            int64_t n = 0;
            EXPECT_THROW(ZBlockDeflate::compress(source, size, 1, Z_DEFAULT_STRATEGY, out.data(), int64_t(out.size()), n,
                                                 block, threads),
                         std::bad_alloc);
            EXPECT_THROW(ZBlockDeflate::compress_to(
                             source, size, 1, Z_DEFAULT_STRATEGY, [](const uint8_t*, int64_t) { return true; }, block,
                             threads),
                         std::bad_alloc);
        }
    const ZBlockDeflate::Source source = [&](int64_t begin, int64_t k, uint8_t* to) {
        std::memcpy(to, input.data() + begin, size_t(k));
    };
    EXPECT_THROW(ZBlockDeflate::compress_to(
                     source, size, 1, Z_DEFAULT_STRATEGY,
                     [](const uint8_t*, int64_t n) -> bool {
                         if (n > 4)
                             throw std::runtime_error("disk gone");
                         return true;
                     },
                     block, 4),
                 std::runtime_error);
}
