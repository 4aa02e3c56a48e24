#pragma once

#include <cstdint>

#include "Utility/KeyValue/ZKV.h"

// Object-reference entry (type 5): the id of a serialised object of an object file; id 0
// means no object. It always has exactly one element, whatever the id.
class ZKVObjectPtr : public ZKV
{
public:
    ZKVObjectPtr(const ZString& name, int32_t id);
    ZKVObjectPtr(const ZKVObjectPtr& other);
    ~ZKVObjectPtr() override;

    std::unique_ptr<ZKV> clone() const override;
    int32_t count() const override;

    int32_t inq_id() const { return id; }

private:
    int32_t id;
};
