#pragma once

#include <cstdint>

class ZByteBuffer;
class ZRStream;
class ZWStream;

// A zlib block in a stream: its compressed length as an int32, then the
// compressed bytes (the library's level 4). The unpacked size is not stored:
// the reader knows it from the record around the block.

// Writes the bytes as one block; bytes that cannot be compressed give an
// empty block, which every reader refuses.
void write_zlib_block(ZWStream& stream, const ZByteBuffer& bytes);

// Reads one block that must inflate to exactly `expected` bytes (1 .. INT_MAX)
// into `out`. Nothing read is trusted: a length that is not positive, longer
// than a memory stream has left, or too short to give `expected` bytes at
// deflate's best ratio is refused before anything is allocated, and other
// streams are read in pieces so that memory grows only with the data that
// arrives. False on any failure (`out` is then unspecified).
bool read_zlib_block(ZRStream& stream, int64_t expected, ZByteBuffer& out);

// Skips one block whatever it holds; false when the length is negative or
// the data ends inside the block.
bool skip_zlib_block(ZRStream& stream);
