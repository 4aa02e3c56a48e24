#pragma once

#include <cstdint>

class QByteArray;
class ZRStream;
class ZString;
class ZWStream;

// A block of bytes that either owns its memory (allocated with new uint8_t[]) or refers
// to memory owned elsewhere. A buffer that does not own its memory never frees it; any
// growth of such a buffer first copies the bytes into a new owned block (bytes appended
// within its capacity are written into the memory it refers to).
// Invariant: 0 <= size <= capacity. The fields are public and read directly by the
// streams, codecs and pixel maps.
class ZByteBuffer
{
public:
    ZByteBuffer() = default;
    explicit ZByteBuffer(int n);                       // owned block of n bytes, contents undefined
    ZByteBuffer(const void* p, int n);                 // owned copy of n bytes
    ZByteBuffer(void* p, int n, bool attach);          // attach: refer to p without owning; else owned copy
    explicit ZByteBuffer(const char* s);               // owned copy of the text without its terminator
    explicit ZByteBuffer(const ZString& s);
    explicit ZByteBuffer(const QByteArray& a);
    ZByteBuffer(const ZByteBuffer& b, int pos, int n); // n bytes from pos; n < 0 or past the end: to the end
    ZByteBuffer(const ZByteBuffer& other);             // owned copy of exactly size bytes
    ZByteBuffer(ZByteBuffer&& other) noexcept;
    ~ZByteBuffer();

    ZByteBuffer& operator=(const ZByteBuffer& other);
    ZByteBuffer& operator=(ZByteBuffer&& other) noexcept;
    ZByteBuffer& operator=(const char* s);
    ZByteBuffer& operator=(const ZString& s);
    ZByteBuffer& operator=(const QByteArray& a);

    // Replaces the content by n owned bytes copied from p (left undefined when p is null).
    void assign(const void* p, int n);
    // Takes ownership of p, which must have been allocated with new uint8_t[] (or come from detach()).
    void adopt(void* p, int n);
    // Refers to p without owning it.
    void attach(void* p, int n);

    // Reallocates to exactly n bytes, keeping min(n, size) of them; returns true.
    bool resize(int n);
    // Raises the capacity by at least n, keeping size and contents; returns true.
    bool grow(int n);
    // Growth (grow, append, push_back) doubles the capacity, up to the most a buffer holds
    // (2 GiB less one byte); more than that throws std::length_error and leaves the buffer
    // as it was.
    bool append(const void* p, int n);
    bool append(const ZByteBuffer& b);
    bool append(const ZByteBuffer& b, int pos, int n);
    bool append(const ZString& s);
    bool append(const char* s);
    bool append(const QByteArray& a);
    void push_back(char c);
    // Adds n to size after the caller wrote n bytes into the spare capacity. A count that
    // would leave size outside 0 .. capacity is refused: false, size unchanged.
    bool commit(int n);
    void truncate(int n);                               // sets size to n when n <= size
    void clear() { size = 0; }                          // memory kept
    void reset();                                       // frees owned data; empty and not owning
    // Hands the data to the caller (who frees it with delete[]) and leaves the buffer
    // empty; memory that was not owned is returned as a new owned copy. Null when empty.
    uint8_t* detach();
    void zero();                                        // sets the size bytes to 0

    bool operator==(const ZByteBuffer& other) const;
    // When both hold at least n bytes: the first n are equal; otherwise as operator==.
    bool equal_prefix(const ZByteBuffer& b, int n) const;
    QByteArray to_qbytearray() const;

    // Byte-block form of the data streams: size as 32-bit big-endian, then the bytes.
    void write_to(ZWStream& out) const;
    // Reads that form back. A size below 0 or of 10,000,000 or more is refused (false).
    // False when the data ends first; the buffer then holds what was read.
    bool read_from(ZRStream& in);

    // zlib compression. The library's levels 0..3 map to zlib levels 1, 3, 5, 7; others to 9.
    // The caller sizes `out` beforehand (zlib_compress_bound(size)); on success it is
    // truncated to the compressed length.
    bool compress(ZByteBuffer& out, int level) const;
    // The caller sizes `out` to the expected length; true only when zlib produced exactly that.
    bool uncompress(ZByteBuffer& out) const;
    static int zlib_compress_bound(int n);

    bool owns = false;
    int32_t size = 0;
    int32_t capacity = 0;
    uint8_t* data = nullptr;

    // The capacity a buffer of capacity_now grows to so as to hold needed bytes: doubled
    // (at least 256), never past the most a buffer holds. Throws std::length_error when
    // needed is beyond that.
    static int grown_capacity(int64_t capacity_now, int64_t needed);

private:
    void release();                                     // frees owned data, fields untouched
    void set_capacity(int n);                           // owned block of n bytes keeping size bytes
};
