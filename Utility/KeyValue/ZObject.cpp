/*
 * Gives serialisable classes their default behaviour: write_inline wraps what the overridden
 * to_kvd returns, while write_ref and read_ref leave references to the writer and the reader.
 */
#include "Utility/KeyValue/ZObject.h"

#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZObjectReader.h"
#include "Utility/KeyValue/ZObjectWriter.h"

ZObject::ZObject() = default;

ZObject::ZObject(ZObjectReader& reader, int32_t id)
{
    // The derived part is not yet constructed here, so a virtual call on this object would run
    // ZObject's own version.
    if (id > 0)
        reader.register_object(id, this);
}

ZObject::~ZObject() = default;

const char* ZObject::class_name() const
{
    return "ZObject";
}

std::unique_ptr<ZKVD> ZObject::to_kvd(ZObjectWriter&) const
{
    return std::make_unique<ZKVD>();
}

std::unique_ptr<ZKVKVD> ZObject::write_inline(const ZString& key, ZObjectWriter& writer) const
{
    return std::make_unique<ZKVKVD>(key, to_kvd(writer));
}

std::unique_ptr<ZKVObjectPtr> ZObject::write_ref(const ZString& key, ZObjectWriter& writer) const
{
    return writer.reference(key, this);
}

ZObject* ZObject::read_ref(const ZKV& entry, ZObjectReader& reader)
{
    return reader.resolve(entry);
}
