/*
 * Serves a chain of buffers as one stream without copying them. next is the index of the first
 * buffer not yet handed out, so while reading, the current chunk comes from buffers[next - 1];
 * refill, the marks, remaining and whole_rest all depend on this. A mark copies the chunk
 * pointers, the counters and next, which is all that restore needs to go back.
 */
#include "Utility/Streams/ZRMemory.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"

#include <algorithm>
#include <cstring>

ZRMemoryMark::ZRMemoryMark(const ZRMemory& s)
    : stream(&s), next(s.next), data(s.data), size(s.size), pos(s.pos), consumed(s.consumed), line(s.line)
{
}

bool ZRMemoryMark::same_position(const ZRMemoryMark& other) const
{
    // The end of one buffer and the start of the following one count as different positions,
    // although the same byte is read next from both.
    return stream == other.stream && next == other.next && data == other.data && pos == other.pos;
}

void ZRMemoryMark::advance(int n)
{
    if (stream == nullptr)
        return;
    while (n > 0) {
        // With 3 bytes left here and n = 5, this takes 3, and the next round takes 2 from the
        // following buffer.
        if (pos < size) {
            const int k = std::min(n, size - pos);
            pos += k;
            consumed += k;
            n -= k;
            continue;
        }
        // Step into the next buffer that holds bytes.
        while (next < stream->buffers.size()
               && (stream->buffers[next] == nullptr || stream->buffers[next]->size <= 0))
            ++next;
        if (next >= stream->buffers.size())
            return;
        const ZByteBuffer* b = stream->buffers[next++];
        data = b->data;
        size = b->size;
        pos = 0;
    }
}

ZRMemory::ZRMemory() = default;

ZRMemory::ZRMemory(ZByteBuffer* b)
{
    add(b);
}

ZRMemory::~ZRMemory() = default;

void ZRMemory::add(ZByteBuffer* b)
{
    buffers.push_back(b);
    next = 0;
}

bool ZRMemory::refill(const uint8_t** chunk, int* chunk_size)
{
    while (next < buffers.size()) {
        const ZByteBuffer* b = buffers[next++];
        // Empty buffers are passed over, so true means that there is at least one byte.
        if (b != nullptr && b->size > 0) {
            *chunk = b->data;
            *chunk_size = b->size;
            return true;
        }
    }
    return false;
}

int64_t known_bytes_left(const ZRStream& stream)
{
    const auto* memory = dynamic_cast<const ZRMemory*>(&stream);
    // The -1 means unknown, as for a file; an exhausted memory stream gives 0.
    return memory ? memory->remaining() : -1;
}

int64_t ZRMemory::remaining() const
{
    // Summed in 64 bits because several buffers together can exceed the range of int.
    int64_t n = std::max(0, size - pos);
    for (size_t i = next; i < buffers.size(); ++i)
        if (buffers[i] != nullptr && buffers[i]->size > 0)
            n += buffers[i]->size;
    return n;
}

ZByteBuffer* ZRMemory::whole_rest() const
{
    ZByteBuffer* whole = nullptr;
    if (pos < size) {
        // The current chunk counts only when it is a whole buffer not yet read.
        if (pos != 0 || next == 0 || buffers[next - 1] == nullptr || buffers[next - 1]->data != data ||
            buffers[next - 1]->size != size)
            return nullptr;
        whole = buffers[next - 1];
    }
    for (size_t i = next; i < buffers.size(); ++i) {
        if (buffers[i] == nullptr || buffers[i]->size <= 0)
            continue;
        // Two buffers with bytes would have to be joined, so neither can be given away alone.
        if (whole != nullptr)
            return nullptr;
        whole = buffers[i];
    }
    return whole;
}

bool ZRMemory::read_rest(ZByteBuffer& out)
{
    if (buffers_movable && inq_state() == STATE_OK) {
        if (ZByteBuffer* whole = whole_rest(); whole != nullptr && whole != &out) {
            out = std::move(*whole);
            next = buffers.size();
            data = nullptr;
            size = 0;
            pos = 0;
            return true;
        }
    }
    const int64_t n = remaining();
    out.reset();
    // The position has not been touched yet, so a total that is too large leaves the unread data
    // in place.
    if (n > INT32_MAX) {
        set_state(STATE_NO_MEMORY);
        return false;
    }
    // Sized once for all copies below: 3 bytes left in the chunk and buffers of 4 and 5 bytes make
    // 12.
    out.resize(int(n));
    uint8_t* dst = out.data;
    if (pos < size) {
        std::memcpy(dst, data + pos, size_t(size - pos));
        dst += size - pos;
    }
    for (; next < buffers.size(); ++next) {
        const ZByteBuffer* b = buffers[next];
        if (b != nullptr && b->size > 0) {
            std::memcpy(dst, b->data, size_t(b->size));
            dst += b->size;
        }
    }
    data = nullptr;
    size = 0;
    pos = 0;
    return true;
}

void ZRMemory::restore(const ZRMemoryMark& m)
{
    if (m.stream != this)
        return;
    next = m.next;
    if (inq_state() == STATE_OK) {
        data = m.data;
        size = m.size;
        pos = m.pos;
        consumed = m.consumed;
        line = m.line;
    }
}

ZUString ZRMemory::describe(bool byte_offset) const
{
    ZUString text("memory");
    text.append(position_text(byte_offset));
    return text;
}
