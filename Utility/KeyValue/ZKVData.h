#pragma once

#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKV.h"

// Binary-data entry (type 3): byte buffers, each owned by the entry. Buffers are copied in
// (a buffer that refers to memory owned elsewhere becomes an owned copy) and copied on copy.
class ZKVData : public ZKV
{
public:
    ZKVData(const ZString& name, const ZByteBuffer& buffer);
    ZKVData(const ZString& name, std::vector<ZByteBuffer> buffers);
    ZKVData(const ZKVData& other);
    ~ZKVData() override;

    std::unique_ptr<ZKV> clone() const override;
    int32_t count() const override;

    std::vector<ZByteBuffer>& buffers() { return elements; }
    const std::vector<ZByteBuffer>& buffers() const { return elements; }
    // The first buffer (an empty one when there is none); a program error first when the
    // count is not 1.
    const ZByteBuffer& value() const;

private:
    std::vector<ZByteBuffer> elements;
};
