#pragma once

#include <vector>

#include "Utility/KeyValue/ZKV.h"

// String entry (type 2): 8-bit strings, held in a ZStringArray owned by the entry.
class ZKVString : public ZKV
{
public:
    ZKVString(const ZString& name, const ZString& value);
    ZKVString(const ZString& name, const ZStringArray& strings);
    ZKVString(const ZString& name, const std::vector<ZString>& strings);
    ZKVString(const ZKVString& other);
    ~ZKVString() override;

    std::unique_ptr<ZKV> clone() const override;
    int32_t count() const override;

    ZStringArray& strings() { return elements; }
    const ZStringArray& strings() const { return elements; }
    // The first string (empty when there is none); a program error first when the count is not 1.
    const ZString& value() const;

private:
    ZStringArray elements;
};
