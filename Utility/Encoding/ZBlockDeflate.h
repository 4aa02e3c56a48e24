#pragma once

#include <cstdint>
#include <functional>

// Deflates a large buffer on several threads into one standard zlib stream.
//
// The input is cut into blocks of `block_size` bytes (the last one shorter);
// each block is deflated on its own as raw deflate data that ends on a byte
// boundary with a full flush (an empty stored block), the last one with the
// final block bit instead. Joined behind the zlib header and followed by the
// Adler-32 of the whole input (combined from the blocks' own), they form a
// single zlib stream that any inflater, zlib's plain `uncompress` included,
// reads in one go. No block refers to bytes of another, so the blocks can be
// deflated in any order; the bytes written depend on the input, the level and
// the block size only, never on the number of threads.
//
// With the default strategy, an input of at most one block is deflated by
// zlib's `compress2` and gives exactly its bytes.
class ZBlockDeflate
{
public:
    // Blocks of the packet streams' payloads: large enough that the history
    // lost at each block's start costs next to nothing, small enough that a
    // payload of a few megabytes keeps several threads busy.
    static constexpr int64_t DEFAULT_BLOCK_SIZE = int64_t(1) << 20;

    // Deflates `size` bytes at zlib `level` (0 to 9, or -1 for zlib's
    // default) into `out`, which holds `out_capacity` bytes; on success
    // `out_size` is the length of the zlib stream. False when the stream does
    // not fit, for a block size below 1, a level zlib refuses or a failure of
    // zlib; `out` then holds nothing useful. `threads` below 1 means
    // omp_get_max_threads(); inside a parallel region the blocks run on the
    // calling thread.
    static bool compress(const uint8_t* data, int64_t size, int level, uint8_t* out, int64_t out_capacity,
                         int64_t& out_size, int64_t block_size = DEFAULT_BLOCK_SIZE, int threads = 0);
    // The same with one of zlib's strategies (Z_DEFAULT_STRATEGY, Z_FILTERED,
    // Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED); any other is refused.
    static bool compress(const uint8_t* data, int64_t size, int level, int strategy, uint8_t* out,
                         int64_t out_capacity, int64_t& out_size, int64_t block_size = DEFAULT_BLOCK_SIZE,
                         int threads = 0);

    // Writes bytes [begin, begin + n) of the input to `to`; called from several
    // threads at once, for disjoint ranges.
    using Source = std::function<void(int64_t begin, int64_t n, uint8_t* to)>;
    // The same stream for an input that is never held whole: each block's bytes
    // are made by `source` into a buffer of the thread deflating it. The bytes
    // written are those of `compress` on the whole input.
    static bool compress(const Source& source, int64_t size, int level, int strategy, uint8_t* out,
                         int64_t out_capacity, int64_t& out_size, int64_t block_size = DEFAULT_BLOCK_SIZE,
                         int threads = 0);

    // Takes the stream's bytes in order, on the calling thread; false stops the deflate.
    using Sink = std::function<bool(const uint8_t* bytes, int64_t n)>;
    // The same stream again, never held whole: it is made a band of `band_blocks` blocks at
    // a time (below 1: two per thread), the band's blocks deflated in parallel and handed
    // to `sink` before the next band is begun, so that only a band of input and its
    // deflated bytes are held at once. The bytes are those of `compress` on the whole
    // input. False for the arguments `compress` refuses, a failure of zlib, or a sink that
    // answered false; the sink may then have taken part of the stream.
    static bool compress_to(const Source& source, int64_t size, int level, int strategy, const Sink& sink,
                            int64_t block_size = DEFAULT_BLOCK_SIZE, int threads = 0, int64_t band_blocks = 0);

    // What `source` throws (std::bad_alloc among others) is thrown by the compress
    // functions once the deflating threads have stopped; so is what `sink` throws.

    // Inflates a zlib stream that must give exactly `out_size` bytes into `out`;
    // bytes after the stream's end are ignored, as zlib's `uncompress` does.
    // A stream cut as `compress` cuts it with this block size is inflated
    // block by block on several threads (threads as for `compress`); any
    // other stream, or one whose blocks cannot be told apart for sure, by
    // zlib's `uncompress` on the calling thread. The answer and the bytes are
    // those of `uncompress` either way. False when the stream is damaged or
    // gives another number of bytes; `out` then holds nothing useful.
    static bool uncompress(const uint8_t* data, int64_t size, uint8_t* out, int64_t out_size,
                           int64_t block_size = DEFAULT_BLOCK_SIZE, int threads = 0);
    // Only the block-by-block path: false, and nothing said about the stream,
    // when it does not apply or fails (the caller then inflates it as a
    // whole); true when the stream gave exactly `out_size` bytes with a
    // matching check value.
    static bool uncompress_in_blocks(const uint8_t* data, int64_t size, uint8_t* out, int64_t out_size,
                                     int64_t block_size = DEFAULT_BLOCK_SIZE, int threads = 0);

private:
    // Every form of compress: the input from `data`, or made by `source` when it is not
    // null, the stream handed to `sink` band by band.
    static bool compress_blocks(const uint8_t* data, const Source* source, int64_t size, int level, int strategy,
                                const Sink& sink, int64_t block_size, int threads, int64_t band_blocks);
};
