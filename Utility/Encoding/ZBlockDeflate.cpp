#include "Utility/Encoding/ZBlockDeflate.h"

#include <zlib.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Utility/Core/ZParallelFailure.h"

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

// Inflates one block's raw deflate data, [begin, end) of the stream, into
// exactly `n` bytes. A block that is not the last must stop exactly at a
// deflate block boundary with no bits held, having used all of its input: the
// state a whole-stream inflater is in at the same place, so the bytes after
// it decode alike. The last one must end the deflate stream and leave the
// four check bytes behind it, whose offset it gives.
bool inflate_block(const uint8_t* begin, const uint8_t* end, uint8_t* out, int64_t n, bool last, int64_t& used)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -WINDOW_BITS) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(begin);
    stream.avail_in = uInt(end - begin);
    stream.next_out = out;
    stream.avail_out = uInt(n);
    bool ok = false;
    if (last) {
        const int rc = inflate(&stream, Z_FINISH);
        ok = rc == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in >= 4;
    } else {
        // Z_BLOCK stops at every deflate block boundary: the block is whole once the
        // input is used up there.
        for (;;) {
            const int rc = inflate(&stream, Z_BLOCK);
            if (rc != Z_OK)
                break;
            // data_type: bits held (below 64), +64 in the last block, +128 at a block
            // boundary, +256 inside a block's data.
            const bool at_boundary = (stream.data_type & 63) == 0 && (stream.data_type & (64 | 128 | 256)) == 128;
            if (stream.avail_in == 0) {
                ok = at_boundary && stream.avail_out == 0;
                break;
            }
        }
    }
    used = int64_t(stream.next_in - begin);
    inflateEnd(&stream);
    return ok;
}

// Where a block cut by `compress` can end: just after each empty stored block
// (00 00 FF FF) in the stream, in order.
std::vector<int64_t> flush_marks(const uint8_t* data, int64_t size, int workers)
{
    constexpr int64_t piece = int64_t(1) << 22;
    const int64_t pieces = std::max<int64_t>(1, (size + piece - 1) / piece);
    std::vector<std::vector<int64_t>> found(static_cast<size_t>(pieces));
    // The lists grow as marks are found.
    ZParallelFailure thrown;
#pragma omp parallel for num_threads(workers) schedule(static) if (workers > 1 && pieces > 1)
    for (int64_t k = 0; k < pieces; ++k)
        thrown.run([&] {
            const int64_t stop = std::min(size - 3, (k + 1) * piece);
            for (int64_t p = k * piece; p < stop; ++p) {
                const void* hit = std::memchr(data + p, 0xFF, size_t(stop + 2 - p));
                if (hit == nullptr)
                    break;
                // An FF at q: a mark when the bytes q - 2 .. q + 1 are 00 00 FF FF.
                const int64_t q = static_cast<const uint8_t*>(hit) - data;
                p = q;
                if (q - 2 >= k * piece && q - 2 < stop && q + 1 < size && data[q - 2] == 0 && data[q - 1] == 0 &&
                    data[q + 1] == 0xFF)
                    found[size_t(k)].push_back(q + 2);
            }
        });
    thrown.rethrow_if_failed();
    std::vector<int64_t> marks;
    for (const std::vector<int64_t>& part : found)
        marks.insert(marks.end(), part.begin(), part.end());
    return marks;
}

} // namespace

namespace
{

// A sink that copies the stream into a buffer of `capacity` bytes; it refuses the bytes
// that would not fit.
ZBlockDeflate::Sink buffer_sink(uint8_t* out, int64_t capacity, int64_t& at)
{
    return [out, capacity, &at](const uint8_t* bytes, int64_t n) {
        if (n > capacity - at)
            return false;
        std::memcpy(out + at, bytes, size_t(n));
        at += n;
        return true;
    };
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
    if ((size > 0 && data == nullptr) || out == nullptr || out_capacity <= 0)
        return false;
    int64_t at = 0;
    if (!compress_blocks(data, nullptr, size, level, strategy, buffer_sink(out, out_capacity, at), block_size,
                         threads, 0))
        return false;
    out_size = at;
    return true;
}

bool ZBlockDeflate::compress(const Source& source, int64_t size, int level, int strategy, uint8_t* out,
                             int64_t out_capacity, int64_t& out_size, int64_t block_size, int threads)
{
    out_size = 0;
    if (!source || out == nullptr || out_capacity <= 0)
        return false;
    int64_t at = 0;
    if (!compress_blocks(nullptr, &source, size, level, strategy, buffer_sink(out, out_capacity, at), block_size,
                         threads, 0))
        return false;
    out_size = at;
    return true;
}

bool ZBlockDeflate::compress_to(const Source& source, int64_t size, int level, int strategy, const Sink& sink,
                                int64_t block_size, int threads, int64_t band_blocks)
{
    if (!source || !sink)
        return false;
    return compress_blocks(nullptr, &source, size, level, strategy, sink, block_size, threads, band_blocks);
}

bool ZBlockDeflate::compress_blocks(const uint8_t* data, const Source* source, int64_t size, int level, int strategy,
                                    const Sink& sink, int64_t block_size, int threads, int64_t band_blocks)
{
    if (size < 0 || block_size < 1 || block_size > MAX_BLOCK_SIZE || level < Z_DEFAULT_COMPRESSION ||
        level > Z_BEST_COMPRESSION || strategy < Z_DEFAULT_STRATEGY || strategy > Z_FIXED)
        return false;

    if (size <= block_size && strategy == Z_DEFAULT_STRATEGY) {
        static const Bytef nothing = 0;
        std::vector<uint8_t> made;
        if (source != nullptr && size > 0) {
            made.resize(size_t(size));
            (*source)(0, size, made.data());
            data = made.data();
        }
        std::vector<uint8_t> stream(static_cast<size_t>(compressBound(uLong(size))));
        uLongf length = uLongf(stream.size());
        if (compress2(stream.data(), &length, size > 0 ? data : &nothing, uLong(size), level) != Z_OK)
            return false;
        return sink(stream.data(), int64_t(length));
    }

    const int64_t count = std::max<int64_t>(1, (size + block_size - 1) / block_size);
    int workers = threads > 0 ? threads : omp_get_max_threads();
    workers = int(std::min<int64_t>({int64_t(workers), count, int64_t(MAX_THREADS)}));
    const int64_t band = std::min(count, band_blocks > 0 ? band_blocks : 2 * int64_t(workers));
    std::vector<Block> blocks(static_cast<size_t>(band));

    uint8_t header[2];
    write_zlib_header(level, strategy, header);
    if (!sink(header, 2))
        return false;
    uLong adler = 1;
    for (int64_t first = 0; first < count; first += band) {
        const int64_t end = std::min(count, first + band);
        std::atomic<bool> failed{false};
        ZParallelFailure thrown;
#pragma omp parallel num_threads(workers) if (workers > 1)
        {
            std::vector<uint8_t> scratch;
            // The block's input when a source makes it.
            std::vector<uint8_t> input;
#pragma omp for schedule(dynamic, 1)
            for (int64_t i = first; i < end; ++i)
                thrown.run([&] {
                    if (failed.load(std::memory_order_relaxed))
                        return;
                    const int64_t begin = i * block_size;
                    const int64_t n = std::min(block_size, size - begin);
                    const uint8_t* bytes = data != nullptr ? data + begin : nullptr;
                    if (source != nullptr) {
                        input.resize(size_t(std::max<int64_t>(n, 1)));
                        if (n > 0)
                            (*source)(begin, n, input.data());
                        bytes = input.data();
                    }
                    if (!deflate_block(bytes, n, level, strategy, i == count - 1, scratch, blocks[size_t(i - first)]))
                        failed.store(true, std::memory_order_relaxed);
                });
        }
        thrown.rethrow_if_failed();
        if (failed.load())
            return false;
        // The band's blocks in order, each let go once the sink has it.
        for (int64_t i = first; i < end; ++i) {
            Block& block = blocks[size_t(i - first)];
            if (!sink(block.bytes.data(), int64_t(block.bytes.size())))
                return false;
            const int64_t n = std::min(block_size, size - i * block_size);
            adler = i == 0 ? block.adler : adler32_combine(adler, block.adler, z_off_t(n));
            std::vector<uint8_t>().swap(block.bytes);
        }
    }
    // The Adler-32 of the whole input, big-endian.
    const uint8_t check[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    return sink(check, 4);
}

bool ZBlockDeflate::uncompress_in_blocks(const uint8_t* data, int64_t size, uint8_t* out, int64_t out_size,
                                         int64_t block_size, int threads)
{
    if (data == nullptr || out == nullptr || size < 2 + 4 + 4 || out_size <= block_size || block_size < 1 ||
        block_size > MAX_BLOCK_SIZE)
        return false;
    // The header compress writes: deflate, a 32 KiB window, no dictionary.
    if (data[0] != uint8_t(Z_DEFLATED + ((WINDOW_BITS - 8) << 4)) || (data[1] & 0x20) != 0 ||
        ((unsigned(data[0]) << 8) | data[1]) % 31 != 0)
        return false;
    const int64_t count = (out_size + block_size - 1) / block_size;
    int workers = threads > 0 ? threads : omp_get_max_threads();
    workers = int(std::min<int64_t>({int64_t(workers), count, int64_t(MAX_THREADS)}));
    // Every block but the last ends with a mark; one mark more or fewer than that
    // (a mark's bytes inside the deflated data) leaves the cut unknown.
    const std::vector<int64_t> marks = flush_marks(data + 2, size - 2, workers);
    if (int64_t(marks.size()) != count - 1)
        return false;
    std::atomic<bool> failed{false};
    std::vector<uLong> adlers(static_cast<size_t>(count), 1);
    int64_t tail = 0;
#pragma omp parallel for num_threads(workers) schedule(dynamic, 1) if (workers > 1)
    for (int64_t i = 0; i < count; ++i) {
        if (failed.load(std::memory_order_relaxed))
            continue;
        const bool last = i == count - 1;
        const uint8_t* begin = data + 2 + (i == 0 ? 0 : marks[size_t(i - 1)]);
        const uint8_t* end = last ? data + size : data + 2 + marks[size_t(i)];
        const int64_t n = last ? out_size - i * block_size : block_size;
        int64_t used = 0;
        if (!inflate_block(begin, end, out + i * block_size, n, last, used)) {
            failed.store(true, std::memory_order_relaxed);
            continue;
        }
        adlers[size_t(i)] = adler32_z(1, out + i * block_size, size_t(n));
        if (last)
            tail = (begin - data) + used;
    }
    if (failed.load())
        return false;
    uLong adler = adlers[0];
    for (int64_t i = 1; i < count; ++i)
        adler = adler32_combine(adler, adlers[size_t(i)], z_off_t(std::min(block_size, out_size - i * block_size)));
    const uLong stored = (uLong(data[tail]) << 24) | (uLong(data[tail + 1]) << 16) | (uLong(data[tail + 2]) << 8) |
                         uLong(data[tail + 3]);
    return stored == adler;
}

bool ZBlockDeflate::uncompress(const uint8_t* data, int64_t size, uint8_t* out, int64_t out_size, int64_t block_size,
                               int threads)
{
    if (size < 0 || out_size < 0 || (size > 0 && data == nullptr) || (out_size > 0 && out == nullptr))
        return false;
    if (uncompress_in_blocks(data, size, out, out_size, block_size, threads))
        return true;
    static const Bytef nothing = 0;
    static Bytef scratch = 0;
    uLongf length = uLongf(out_size);
    const int rc = ::uncompress(out_size > 0 ? out : &scratch, &length, size > 0 ? data : &nothing, uLong(size));
    return rc == Z_OK && int64_t(length) == out_size;
}
