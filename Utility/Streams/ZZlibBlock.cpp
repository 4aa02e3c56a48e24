#include "Utility/Streams/ZZlibBlock.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Encoding/ZBlockDeflate.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

// Longest inflated size a zlib block of n bytes can give (deflate's best ratio
// is about 1032 to 1), so that a small block cannot demand a huge buffer.
constexpr int64_t inflate_limit(int64_t n)
{
    return n * 1100 + 1024;
}

// A block length the data can hold: false for a negative one or one beyond
// the bytes a memory stream has left.
bool read_length(ZRStream& stream, int32_t& n)
{
    if (!stream.read_int32(n) || n < 0)
        return false;
    const int64_t known = known_bytes_left(stream);
    return known < 0 || known >= n;
}

} // namespace

ZByteBuffer deflate_zlib_block(const ZByteBuffer& bytes)
{
    ZByteBuffer packed(ZByteBuffer::zlib_compress_bound(bytes.size));
    if (!bytes.compress(packed, 4))
        packed.clear();
    return packed;
}

void write_deflated_zlib_block(ZWStream& stream, const ZByteBuffer& packed)
{
    stream.write_int32(packed.size);
    stream.write_buffer(packed);
}

void write_zlib_block(ZWStream& stream, const ZByteBuffer& bytes)
{
    write_deflated_zlib_block(stream, deflate_zlib_block(bytes));
}

void write_zlib_difference_block(ZWStream& stream, const ZByteBuffer& bytes)
{
    ZByteBuffer packed(ZByteBuffer::zlib_compress_bound(bytes.size));
    int64_t n = 0;
    if (!ZBlockDeflate::compress(bytes.data, bytes.size, Z_BEST_COMPRESSION, Z_RLE, packed.data, packed.size, n))
        n = 0;
    packed.truncate(int(n));
    write_deflated_zlib_block(stream, packed);
}

void write_zlib_difference_block(ZWStream& stream, const ZBlockDeflate::Source& source, int64_t size)
{
    // The room write_zlib_difference_block gives a held plane of the same size.
    const int64_t bound = size >= 0 && size <= INT_MAX ? 12 + int64_t(double(size) * 1.001) : -1;
    ZByteBuffer packed(bound >= 0 && bound <= INT_MAX ? ZByteBuffer::zlib_compress_bound(int(size)) : 0);
    int64_t n = 0;
    if (packed.size <= 0 ||
        !ZBlockDeflate::compress(source, size, Z_BEST_COMPRESSION, Z_RLE, packed.data, packed.size, n))
        n = 0;
    packed.truncate(int(n));
    write_deflated_zlib_block(stream, packed);
}

namespace {

// One block's compressed bytes, checked as read_zlib_block says.
bool read_packed_block(ZRStream& stream, int64_t expected, ZByteBuffer& packed)
{
    int32_t n = 0;
    if (!read_length(stream, n) || n == 0 || expected <= 0 || expected > INT_MAX || expected > inflate_limit(n))
        return false;
    constexpr int piece = 1 << 20;
    // A memory stream holds the whole block already: room for it at once.
    if (known_bytes_left(stream) >= n)
        packed.grow(n);
    while (packed.size < n) {
        const int k = std::min(piece, n - packed.size);
        if (packed.capacity - packed.size < k)
            packed.grow(k);
        if (!stream.read(packed.data + packed.size, k))
            return false;
        packed.commit(k);
    }
    return true;
}

} // namespace

bool read_zlib_block(ZRStream& stream, int64_t expected, ZByteBuffer& out)
{
    ZByteBuffer packed;
    if (!read_packed_block(stream, expected, packed))
        return false;
    out = ZByteBuffer(static_cast<int>(expected));
    return packed.uncompress(out);
}

bool read_zlib_blocks(ZRStream& stream, int64_t expected, ZByteBuffer& first, ZByteBuffer& second)
{
    ZByteBuffer packed[2];
    if (!read_packed_block(stream, expected, packed[0]) || !read_packed_block(stream, expected, packed[1]))
        return false;
    ZByteBuffer* outs[2] = {&first, &second};
    bool ok[2] = {false, false};
    // Blocks deflated in pieces inflate one after the other, each on every thread;
    // others (older files) inflate whole, the two at the same time.
    for (int i = 0; i < 2; ++i) {
        *outs[i] = ZByteBuffer(static_cast<int>(expected));
        ok[i] = ZBlockDeflate::uncompress_in_blocks(packed[i].data, packed[i].size, outs[i]->data, outs[i]->size);
    }
#pragma omp parallel for num_threads(2) schedule(static, 1)
    for (int i = 0; i < 2; ++i)
        if (!ok[i]) {
            uLongf length = uLongf(expected);
            ok[i] = ::uncompress(outs[i]->data, &length, packed[i].data, uLong(packed[i].size)) == Z_OK &&
                    int64_t(length) == expected;
        }
    return ok[0] && ok[1];
}

bool skip_zlib_block(ZRStream& stream)
{
    int32_t n = 0;
    return read_length(stream, n) && stream.skip(n);
}
