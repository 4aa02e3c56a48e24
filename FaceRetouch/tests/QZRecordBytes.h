#pragma once

// Keyed records as bytes, for tests that lay out or read back their written form.

#include "FaceRetouch/Files/QZRecord.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <cstdint>
#include <vector>

namespace qz_record_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const QZRecord& record)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    record.write(out);
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// Reads a record of `length` bytes from the front of `b`; `left` receives the bytes the
// read did not consume.
inline int read_record(const Bytes& b, int length, QZRecord& record, Bytes* left = nullptr)
{
    ZByteBuffer buffer(b.data(), int(b.size()));
    ZRMemory in(&buffer);
    const int result = record.read(in, length);
    if (left != nullptr) {
        left->clear();
        uint8_t c = 0;
        while (in.read_uint8(c))
            left->push_back(c);
    }
    return result;
}

// Reads the whole of `b` as one record.
inline int read_record(const Bytes& b, QZRecord& record)
{
    return read_record(b, int(b.size()), record);
}

}  // namespace qz_record_bytes
