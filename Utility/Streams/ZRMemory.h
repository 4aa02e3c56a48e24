#pragma once

#include "Utility/Streams/ZRStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ZByteBuffer;
class ZRMemory;

// A saved read position of a ZRMemory, to look ahead and go back.
class ZRMemoryMark
{
public:
    ZRMemoryMark() = default;
    // The current read position of `stream`.
    explicit ZRMemoryMark(const ZRMemory& stream);

    // True when both marks stand on the same buffer of the chain at the same
    // offset.
    bool same_position(const ZRMemoryMark& other) const;
    // Moves the mark `n` bytes forward, into later buffers of the chain as
    // needed, adding them to its consumed count; it stops at the end of the
    // chain. Line feeds among the bytes are not counted.
    void advance(int n);

private:
    friend class ZRMemory;

    const ZRMemory* stream = nullptr;
    size_t next = 0;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t pos = 0;
    int32_t consumed = 0;
    int32_t line = 0;
};

// Reads a chain of byte buffers as one stream. The buffers belong to the
// caller, who keeps them alive and unchanged while the stream is read. It
// cannot seek (the base's seek sets state 8).
class ZRMemory : public ZRStream
{
public:
    ZRMemory();
    explicit ZRMemory(ZByteBuffer* b);
    ~ZRMemory() override;

    // Appends a buffer to the chain and goes back to the first buffer; all
    // buffers are added before reading starts.
    void add(ZByteBuffer* b);

    // Bytes left in the current chunk plus the buffers not yet handed out.
    int64_t remaining() const;
    bool has_remaining(int n) const { return remaining() >= n; }
    // Moves everything that is left into `out` (emptied first); afterwards the
    // stream is at its end. The consumed count does not advance. When the
    // buffers are the stream's to give away and the rest is one whole buffer,
    // that buffer's memory goes to `out` without a copy (the buffer is left
    // empty).
    bool read_rest(ZByteBuffer& out);
    // Lets read_rest give a whole buffer away instead of copying it: for a
    // caller that made the buffers only for this stream.
    void set_buffers_movable(bool movable) { buffers_movable = movable; }
    // Goes back to a mark taken on this stream; a mark of another stream is
    // ignored. While the state is set only the buffer position is restored.
    void restore(const ZRMemoryMark& m);

    // "memory" followed by the position text.
    ZUString describe(bool byte_offset) const override;

protected:
    bool refill(const uint8_t** chunk, int* size) override;

private:
    friend class ZRMemoryMark;

    // The one buffer that holds all that is left, unread, or null.
    ZByteBuffer* whole_rest() const;

    std::vector<ZByteBuffer*> buffers;
    size_t next = 0;
    bool buffers_movable = false;
};

// The bytes left in `stream` when it knows them (a memory stream), else -1.
// Readers check counts taken from the data against it before they allocate,
// so a corrupt count cannot claim memory the data does not back.
int64_t known_bytes_left(const ZRStream& stream);
