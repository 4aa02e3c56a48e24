#include "Utility/Encoding/ZBlockDeflate.h"

#include <zlib.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace
{

constexpr int WINDOW_BITS = 15;
constexpr int MEMORY_LEVEL = 8;
// avail_in is 32 bits wide: larger blocks are refused rather than split.
constexpr int64_t MAX_BLOCK_SIZE = int64_t(1) << 30;
constexpr int MAX_THREADS = 64;

// The two header bytes zlib's compress2 writes for the level: deflate with a
// 32 KiB window, the level's class, no dictionary, and the check bits.
void write_zlib_header(int level, int strategy, uint8_t* out)
{
    const int effective = level == Z_DEFAULT_COMPRESSION ? 6 : level;
    const unsigned level_flags = strategy >= Z_HUFFMAN_ONLY || effective < 2 ? 0u
                                 : effective < 6                             ? 1u
                                 : effective == 6                            ? 2u
                                                                             : 3u;
    unsigned header = unsigned(Z_DEFLATED + ((WINDOW_BITS - 8) << 4)) << 8;
    header |= level_flags << 6;
    header += 31 - header % 31;
    out[0] = uint8_t(header >> 8);
    out[1] = uint8_t(header);
}

// One block's raw deflate data and the Adler-32 of its input.
struct Block
{
    std::vector<uint8_t> bytes;
    uLong adler = 1;
};

// Deflates one block into `scratch` and keeps a copy of exactly its bytes:
// a full flush after every block but the last, which finishes the stream.
bool deflate_block(const uint8_t* data, int64_t n, int level, int strategy, bool last, std::vector<uint8_t>& scratch,
                   Block& block)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, -WINDOW_BITS, MEMORY_LEVEL, strategy) != Z_OK)
        return false;
    // The bound covers the data; the flush adds at most an empty stored block
    // and the bits to reach a byte boundary.
    const size_t bound = size_t(deflateBound(&stream, uLong(n))) + 16;
    if (scratch.size() < bound)
        scratch.resize(bound);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(n);
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    size_t produced = 0;
    bool ok = false;
    for (;;) {
        stream.next_out = scratch.data() + produced;
        stream.avail_out = uInt(scratch.size() - produced);
        const int rc = deflate(&stream, flush);
        produced = scratch.size() - stream.avail_out;
        if (last && rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
        // A flush is complete once deflate leaves output space unused.
        if (!last && stream.avail_in == 0 && stream.avail_out > 0) {
            ok = true;
            break;
        }
        if (stream.avail_out == 0)
            scratch.resize(scratch.size() + (size_t(1) << 16));
        else if (rc == Z_BUF_ERROR)
            break;  // no progress although there was room
    }
    deflateEnd(&stream);
    if (!ok)
        return false;
    block.bytes.assign(scratch.begin(), scratch.begin() + std::ptrdiff_t(produced));
    block.adler = adler32_z(1, data, size_t(n));
    return true;
}

} // namespace

bool ZBlockDeflate::compress(const uint8_t* data, int64_t size, int level, uint8_t* out, int64_t out_capacity,
                             int64_t& out_size, int64_t block_size, int threads)
{
    return compress(data, size, level, Z_DEFAULT_STRATEGY, out, out_capacity, out_size, block_size, threads);
}

bool ZBlockDeflate::compress(const uint8_t* data, int64_t size, int level, int strategy, uint8_t* out,
                             int64_t out_capacity, int64_t& out_size, int64_t block_size, int threads)
{
    out_size = 0;
    if (size < 0 || out == nullptr || out_capacity <= 0 || block_size < 1 || block_size > MAX_BLOCK_SIZE ||
        level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION || strategy < Z_DEFAULT_STRATEGY ||
        strategy > Z_FIXED || (size > 0 && data == nullptr))
        return false;

    if (size <= block_size && strategy == Z_DEFAULT_STRATEGY) {
        static const Bytef nothing = 0;
        uLongf length = uLongf(out_capacity);
        if (compress2(out, &length, size > 0 ? data : &nothing, uLong(size), level) != Z_OK)
            return false;
        out_size = int64_t(length);
        return true;
    }

    const int64_t count = std::max<int64_t>(1, (size + block_size - 1) / block_size);
    std::vector<Block> blocks(static_cast<size_t>(count));
    int workers = threads > 0 ? threads : omp_get_max_threads();
    workers = int(std::min<int64_t>({int64_t(workers), count, int64_t(MAX_THREADS)}));
    std::atomic<bool> failed{false};
#pragma omp parallel num_threads(workers) if (workers > 1)
    {
        std::vector<uint8_t> scratch;
#pragma omp for schedule(dynamic, 1)
        for (int64_t i = 0; i < count; ++i) {
            if (failed.load(std::memory_order_relaxed))
                continue;
            const int64_t begin = i * block_size;
            const int64_t n = std::min(block_size, size - begin);
            if (!deflate_block(data + begin, n, level, strategy, i == count - 1, scratch, blocks[size_t(i)]))
                failed.store(true, std::memory_order_relaxed);
        }
    }
    if (failed.load())
        return false;

    // Header, the blocks in order, the Adler-32 of the whole input big-endian.
    int64_t total = 2 + 4;
    for (const Block& block : blocks)
        total += int64_t(block.bytes.size());
    if (total > out_capacity)
        return false;
    write_zlib_header(level, strategy, out);
    int64_t at = 2;
    uLong adler = 1;
    for (int64_t i = 0; i < count; ++i) {
        const Block& block = blocks[size_t(i)];
        std::memcpy(out + at, block.bytes.data(), block.bytes.size());
        at += int64_t(block.bytes.size());
        const int64_t n = std::min(block_size, size - i * block_size);
        adler = i == 0 ? block.adler : adler32_combine(adler, block.adler, z_off_t(n));
    }
    out[at++] = uint8_t(adler >> 24);
    out[at++] = uint8_t(adler >> 16);
    out[at++] = uint8_t(adler >> 8);
    out[at++] = uint8_t(adler);
    out_size = at;
    return true;
}
