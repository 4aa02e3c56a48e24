/*
 * Stores one object id and gives it back as handed in; nothing here looks up or owns the object it
 * names.
 */
#include "Utility/KeyValue/ZKVObjectPtr.h"

ZKVObjectPtr::ZKVObjectPtr(const ZString& name, int32_t id) : ZKV(TYPE_OBJECT_PTR, name), id(id)
{
}

ZKVObjectPtr::ZKVObjectPtr(const ZKVObjectPtr& other) = default;

ZKVObjectPtr::~ZKVObjectPtr() = default;

std::unique_ptr<ZKV> ZKVObjectPtr::clone() const
{
    return std::make_unique<ZKVObjectPtr>(*this);
}

int32_t ZKVObjectPtr::count() const
{
    return 1;
}
