/*
 * Keeps a resizable run of bytes in a block that is either owned or borrowed. Assignment and
 * growth make a fresh owned block, copy into it and only then release the old one, so the source
 * may lie inside the buffer. Growth sizes come from one function that works in 64 bits, and
 * appending checks them before it changes anything. Reading from a stream and compressing both
 * write into a block sized in advance, then cut size down to what really arrived.
 */
#include "Utility/Core/ZByteBuffer.h"

#include "Utility/Encoding/ZBlockDeflate.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <zlib.h>

#include "Utility/Core/ZString.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

uint8_t* duplicate_bytes(const void* p, int n)
{
    // An empty request gives null, so callers can derive ownership from the pointer alone.
    if (n <= 0)
        return nullptr;
    auto* d = new uint8_t[size_t(n)];
    // With a null p the new bytes stay uninitialised, which is how callers ask for a bare block.
    if (p != nullptr)
        std::memcpy(d, p, size_t(n));
    return d;
}

// The largest block the byte-block stream form accepts.
constexpr int32_t max_block_size = 10000000;

} // namespace

int ZByteBuffer::grown_capacity(int64_t capacity_now, int64_t needed)
{
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    if (needed < 0 || needed > most)
        throw std::length_error("ZByteBuffer: " + std::to_string(needed) +
                                " bytes are more than a buffer holds (2 GiB less one byte)");
    // Doubling, at least 256 bytes, up to the most a buffer holds.
    const int64_t doubled = capacity_now + std::max<int64_t>(capacity_now, 256);
    // Capacity 100 needing 101 gives 356, 1000 needing 1001 gives 2000, and 1000 needing 5000
    // gives 5000.
    return int(std::min(std::max(needed, doubled), most));
}

void ZByteBuffer::release()
{
    // The pointer is left dangling here, so every caller except the destructor must overwrite the
    // fields straight afterwards.
    if (owns)
        delete[] data;
}

ZByteBuffer::ZByteBuffer(int n)
{
    n = std::max(n, 0);
    data = duplicate_bytes(nullptr, n);
    owns = data != nullptr;
    size = capacity = n;
}

ZByteBuffer::ZByteBuffer(const void* p, int n) { assign(p, n); }

ZByteBuffer::ZByteBuffer(void* p, int n, bool attach_it)
{
    if (attach_it)
        attach(p, n);
    else
        assign(p, n);
}

ZByteBuffer::ZByteBuffer(const char* s) { *this = s; }
ZByteBuffer::ZByteBuffer(const ZString& s) { *this = s; }
ZByteBuffer::ZByteBuffer(const QByteArray& a) { *this = a; }

ZByteBuffer::ZByteBuffer(const ZByteBuffer& b, int pos, int n)
{
    // A position outside b, including one just past its last byte, leaves this buffer empty.
    if (pos < 0 || pos >= b.size)
        return;
    // Comparing with the remaining length avoids the sum pos + n, which could overflow.
    if (n < 0 || n > b.size - pos)
        n = b.size - pos;
    assign(b.data + pos, n);
}

ZByteBuffer::ZByteBuffer(const ZByteBuffer& other) { assign(other.data, other.size); }

ZByteBuffer::ZByteBuffer(ZByteBuffer&& other) noexcept
    : owns(other.owns), size(other.size), capacity(other.capacity), data(other.data)
{
    // The source must give up the block, or both destructors would free it.
    other.owns = false;
    other.size = other.capacity = 0;
    other.data = nullptr;
}

ZByteBuffer::~ZByteBuffer() { release(); }

ZByteBuffer& ZByteBuffer::operator=(const ZByteBuffer& other)
{
    if (this != &other)
        assign(other.data, other.size);
    return *this;
}

ZByteBuffer& ZByteBuffer::operator=(ZByteBuffer&& other) noexcept
{
    // Without this test a self-move would free the block and then lose it.
    if (this != &other) {
        release();
        owns = other.owns;
        size = other.size;
        capacity = other.capacity;
        data = other.data;
        other.owns = false;
        other.size = other.capacity = 0;
        other.data = nullptr;
    }
    return *this;
}

ZByteBuffer& ZByteBuffer::operator=(const char* s)
{
    assign(s, z_strlen(s));
    return *this;
}

ZByteBuffer& ZByteBuffer::operator=(const ZString& s)
{
    assign(s.inq_text(), s.inq_length());
    return *this;
}

ZByteBuffer& ZByteBuffer::operator=(const QByteArray& a)
{
    assign(a.constData(), int(a.size()));
    return *this;
}

void ZByteBuffer::assign(const void* p, int n)
{
    n = std::max(n, 0);
    // Copy first: p may point into the block that is about to be freed.
    uint8_t* fresh = duplicate_bytes(p, n);
    release();
    data = fresh;
    owns = fresh != nullptr;
    size = capacity = n;
}

void ZByteBuffer::adopt(void* p, int n)
{
    // Adopting the block already owned only updates the counts; releasing it first would free the
    // very memory being taken over.
    if (p == data && owns) {
        size = capacity = n;
        return;
    }
    release();
    data = static_cast<uint8_t*>(p);
    owns = p != nullptr;
    size = capacity = p != nullptr ? n : 0;
}

void ZByteBuffer::attach(void* p, int n)
{
    // An owned block that is attached to itself is not freed, since p must stay valid; the buffer
    // merely stops being responsible for freeing it.
    if (p != data || !owns)
        release();
    data = static_cast<uint8_t*>(p);
    owns = false;
    size = capacity = p != nullptr ? n : 0;
}

void ZByteBuffer::set_capacity(int n)
{
    // The new block is always owned, so a borrowed buffer stops referring to outside memory here.
    // Shrinking below size cuts the content to n bytes.
    uint8_t* fresh = duplicate_bytes(nullptr, n);
    const int keep = std::min(n, int(size));
    if (keep > 0)
        std::memcpy(fresh, data, size_t(keep));
    release();
    data = fresh;
    owns = fresh != nullptr;
    capacity = n;
    size = keep;
}

bool ZByteBuffer::resize(int n)
{
    n = std::max(n, 0);
    // Capacity must match too, so resizing to the current size still drops spare room. When both
    // match, a borrowed block stays borrowed.
    if (n == size && n == capacity)
        return true;
    set_capacity(n);
    // set_capacity leaves size at the bytes it kept; raising it to n exposes uninitialised bytes
    // when the buffer got larger.
    size = n;
    return true;
}

bool ZByteBuffer::grow(int n)
{
    // The sum is widened to 64 bits before the limit is tested. Because of doubling, growing a
    // capacity of 1000 by 10 gives 2000.
    set_capacity(grown_capacity(capacity, int64_t(capacity) + std::max(n, 1)));
    return true;
}

bool ZByteBuffer::append(const void* p, int n)
{
    if (n <= 0)
        return true;
    // p may point into this buffer: keep the old block alive until the bytes are copied.
    const auto* src = static_cast<const uint8_t*>(p);
    const int64_t needed = int64_t(size) + n;
    if (needed > capacity) {
        // Checked before anything is copied: a buffer that cannot hold it stays as it was.
        const int next = grown_capacity(capacity, needed);
        if (src >= data && src < data + capacity) {
            // The copy lies in a block of its own, so the nested call cannot come back to this
            // branch.
            ZByteBuffer copy(p, n);
            return append(copy.data, copy.size);
        }
        set_capacity(next);
    }
    std::memcpy(data + size, p, size_t(n));
    size += n;
    return true;
}

bool ZByteBuffer::append(const ZByteBuffer& b) { return append(b.data, b.size); }

bool ZByteBuffer::append(const ZByteBuffer& b, int pos, int n)
{
    if (pos < 0 || pos >= b.size)
        return true;
    if (n < 0 || n > b.size - pos)
        n = b.size - pos;
    // b may be this same buffer, because the pointer form handles a source inside its own block.
    return append(b.data + pos, n);
}

bool ZByteBuffer::append(const ZString& s) { return append(s.inq_text(), s.inq_length()); }
bool ZByteBuffer::append(const char* s) { return append(s, z_strlen(s)); }
bool ZByteBuffer::append(const QByteArray& a) { return append(a.constData(), int(a.size())); }

void ZByteBuffer::push_back(char c)
{
    if (size == capacity)
        set_capacity(grown_capacity(capacity, int64_t(size) + 1));
    data[size++] = static_cast<uint8_t>(c);
}

bool ZByteBuffer::commit(int n)
{
    // A negative n takes bytes off the end, as long as size does not fall below 0.
    const int64_t next = int64_t(size) + n;
    if (next < 0 || next > capacity)
        return false;
    size = int32_t(next);
    return true;
}

void ZByteBuffer::truncate(int n)
{
    if (n >= 0 && n <= size)
        size = n;
}

void ZByteBuffer::reset()
{
    release();
    owns = false;
    size = capacity = 0;
    data = nullptr;
}

uint8_t* ZByteBuffer::detach()
{
    uint8_t* result = nullptr;
    // A borrowed block is copied over its whole capacity, so spare bytes come along as they do
    // with an owned one. Callers who need the length must read size before the call, as it is 0
    // afterwards.
    if (data != nullptr)
        result = owns ? data : duplicate_bytes(data, capacity);
    owns = false;
    size = capacity = 0;
    data = nullptr;
    return result;
}

void ZByteBuffer::zero()
{
    if (size > 0)
        std::memset(data, 0, size_t(size));
}

bool ZByteBuffer::operator==(const ZByteBuffer& other) const
{
    // The test for size 0 keeps memcmp away from null pointers.
    return size == other.size && (size == 0 || std::memcmp(data, other.data, size_t(size)) == 0);
}

bool ZByteBuffer::equal_prefix(const ZByteBuffer& b, int n) const
{
    // With sizes 3 and 5 and n = 4, the prefix test does not apply and the full comparison gives
    // false.
    if (n >= 0 && size >= n && b.size >= n)
        return n == 0 || std::memcmp(data, b.data, size_t(n)) == 0;
    return *this == b;
}

QByteArray ZByteBuffer::to_qbytearray() const
{
    return QByteArray(reinterpret_cast<const char*>(data), size);
}

// ---- stream forms --------------------------------------------------------------------

void ZByteBuffer::write_to(ZWStream& out) const
{
    out.write_int32(size);
    if (size > 0)
        out.write(data, size);
}

bool ZByteBuffer::read_from(ZRStream& in)
{
    int32_t n = 0;
    // The length is checked before anything is allocated, so a refused one leaves the buffer's
    // content as it was.
    if (!in.read_int32(n) || n < 0 || n >= max_block_size)
        return false;
    resize(n);
    if (n == 0)
        return true;
    int got = 0;
    const bool complete = in.read(data, n, false, &got);
    // resize already set size to n, so a short read must lower it to the bytes received.
    if (!complete)
        truncate(got);
    return complete;
}

// ---- compression -----------------------------------------------------------------------

int ZByteBuffer::zlib_compress_bound(int n) { return 12 + int(double(n) * 1.001); }

bool ZByteBuffer::compress(ZByteBuffer& out, int level) const
{
    static const int zlib_levels[4] = {1, 3, 5, 7};
    const int zlib_level = (level >= 0 && level <= 3) ? zlib_levels[level] : 9;
    // Here the size of out is the room available, not the length of any content.
    if (out.size <= 0 || out.data == nullptr)
        return false;
    // Large buffers are deflated in blocks on several threads; the result is
    // still one zlib stream, and up to one block exactly compress2's bytes.
    int64_t len = 0;
    if (!ZBlockDeflate::compress(data, size, zlib_level, out.data, out.size, len))
        return false;
    // Only size drops; the block keeps its full capacity.
    out.truncate(int(len));
    return true;
}

bool ZByteBuffer::uncompress(ZByteBuffer& out) const
{
    // Streams deflated in blocks inflate on several threads; the answer is zlib's uncompress's.
    return ZBlockDeflate::uncompress(data, std::max(size, 0), out.data, std::max(out.size, 0));
}
