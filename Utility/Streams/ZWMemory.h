#pragma once

#include "Utility/Streams/ZWStream.h"

class ZByteBuffer;

// Appends everything written to a byte buffer: builds a file image or a packet
// in memory before it is compressed, hashed or stored in another container.
// The caller owns the buffer and keeps it alive while the stream is used.
class ZWMemory : public ZWStream
{
public:
    // Empties `b` first (its owned memory is freed).
    explicit ZWMemory(ZByteBuffer* b);
    ~ZWMemory() override;
    ZWMemory(const ZWMemory&) = delete;
    ZWMemory& operator=(const ZWMemory&) = delete;

    // Appends to the buffer; a failed append sets the error state to 6 and
    // gives false.
    bool write(const void* data, int n) override;

    ZByteBuffer* inq_target() const { return target; }

private:
    ZByteBuffer* target;
};
