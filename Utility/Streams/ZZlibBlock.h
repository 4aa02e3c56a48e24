#pragma once

#include <cstdint>

#include "Utility/Encoding/ZBlockDeflate.h"

class ZByteBuffer;
class ZRStream;
class ZWStream;

// A zlib block in a stream: its compressed length as an int32, then the
// compressed bytes (the library's level 4). The unpacked size is not stored:
// the reader knows it from the record around the block.

// Writes the bytes as one block; bytes that cannot be compressed give an
// empty block, which every reader refuses.
void write_zlib_block(ZWStream& stream, const ZByteBuffer& bytes);
// The two halves of write_zlib_block, for a writer that keeps the deflated bytes of data
// that did not change between two writes: the bytes deflated as the block holds them
// (empty when they cannot be), and a block of bytes deflated so.
ZByteBuffer deflate_zlib_block(const ZByteBuffer& bytes);
void write_deflated_zlib_block(ZWStream& stream, const ZByteBuffer& packed);
// The same block for a plane of differences between two pictures: zero where
// they agree, small values where they differ. It is deflated with run-length
// matches only (zlib's Z_RLE strategy): those find the zero runs that make up
// most of such a plane, at about a hundred times the speed of level 9's full
// match search, which finds next to nothing more in small noisy differences
// (a few per cent of their size). Any zlib reader reads it as any other block.
void write_zlib_difference_block(ZWStream& stream, const ZByteBuffer& bytes);
// The same block for a plane of `size` bytes that is never held whole: `source` makes
// each piece as it is deflated (from several threads at once). The bytes written are
// those of the form above for the same plane.
void write_zlib_difference_block(ZWStream& stream, const ZBlockDeflate::Source& source, int64_t size);

// Reads one block that must inflate to exactly `expected` bytes (1 .. INT_MAX)
// into `out`. Nothing read is trusted: a length that is not positive, longer
// than a memory stream has left, or too short to give `expected` bytes at
// deflate's best ratio is refused before anything is allocated, and other
// streams are read in pieces so that memory grows only with the data that
// arrives. False on any failure (`out` is then unspecified).
bool read_zlib_block(ZRStream& stream, int64_t expected, ZByteBuffer& out);

// Two consecutive blocks of `expected` bytes each, read as read_zlib_block
// reads one; both are read before either is inflated. Blocks deflated in
// pieces (write_zlib_difference_block) inflate piece by piece on several
// threads, one after the other; others inflate whole, the two at the same
// time. False when either fails.
bool read_zlib_blocks(ZRStream& stream, int64_t expected, ZByteBuffer& first, ZByteBuffer& second);

// Skips one block whatever it holds; false when the length is negative or
// the data ends inside the block.
bool skip_zlib_block(ZRStream& stream);
