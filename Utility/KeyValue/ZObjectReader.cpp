#include "Utility/KeyValue/ZObjectReader.h"

#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZObject.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"

namespace {

const ZString kRootKey("root");

ZUString utf16(const ZString& text)
{
    return ZUString::from_utf8(text.inq_text());
}

}  // namespace

ZObjectReader::ZObjectReader(std::unique_ptr<ZKVD> dictionary) : file(std::move(dictionary))
{
    if (!file)
        throw ZKVDException(kRootKey, ZUString("Empty KVD"));
    index();
}

ZObjectReader::~ZObjectReader() = default;

void ZObjectReader::index()
{
    records.clear();
    for (const ZKV& entry : *file) {
        int id = 0;
        if (!entry.inq_name().to_int(id) || entry.inq_type() != ZKV::TYPE_KVD || entry.count() != 1)
            continue;
        // Entries are visited in key order: when two keys read as the same id ("7", "007"),
        // the first keeps it.
        records.try_emplace(id, Record{nullptr, &static_cast<const ZKVKVD&>(entry).at(0)});
    }
}

const ZKVD& ZObjectReader::root_kvd() const
{
    return file->get_kvd(kRootKey);
}

const ZKV& ZObjectReader::root_entry() const
{
    return file->find(kRootKey);
}

ZObject* ZObjectReader::root_object()
{
    return resolve(root_entry());
}

ZObject* ZObjectReader::resolve(const ZKV& entry)
{
    if (entry.inq_type() != ZKV::TYPE_OBJECT_PTR)
        throw ZKVDException(kRootKey, ZUString("Invalid key type for referenced object"));

    const int32_t id = static_cast<const ZKVObjectPtr&>(entry).inq_id();
    if (id <= 0)
        return nullptr;

    const auto position = records.find(id);
    if (position == records.end()) {
        ZString text("Unknown object ID '");
        text << id << "'";
        throw ZKVDException(entry.inq_name(), utf16(text));
    }
    if (position->second.object != nullptr)
        return position->second.object;

    const ZKVD& dictionary = *position->second.dictionary;
    const ZString& class_name = dictionary.get_string("classname");
    const ZObjectClassInfo* info = ZObjectClassInfo::find_class(class_name);
    if (info == nullptr)
        throw ZKVDException(entry.inq_name(), utf16(ZString("Unknown class: '") + class_name + "'"));

    std::unique_ptr<ZObject> object;
    try {
        object = info->create(dictionary, *this, id);
    } catch (...) {
        // Objects registered while this one was being made may have been destroyed by the
        // failure (this one always is); forget every made object rather than ever hand out
        // a pointer to a destroyed one.
        for (auto& [known_id, record] : records)
            record.object = nullptr;
        throw;
    }
    // A class whose constructor did not pass the id on is recorded here, so the id still
    // yields one object however often it is resolved.
    position->second.object = object.get();
    return object.release();
}

void ZObjectReader::register_object(int32_t id, ZObject* object)
{
    const auto position = records.find(id);
    if (position != records.end())
        position->second.object = object;
}
