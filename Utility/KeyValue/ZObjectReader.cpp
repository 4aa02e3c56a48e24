/*
 * Turns the numbered dictionaries of a key-value file back into a graph of linked objects. The
 * constructors all end in the one that takes a dictionary, which keeps the file's content and has
 * index note where the dictionary of each id lies. resolve makes an object when its id is first
 * asked for, and that object's constructor can call resolve for its own references, so one call
 * may build a whole graph. The owned and registered lists grow along the way and let a failed
 * construction be undone.
 */
#include "Utility/KeyValue/ZObjectReader.h"

#include <algorithm>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZObject.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"

namespace {

const ZString kRootKey("root");

ZUString utf16(const ZString& text)
{
    return ZUString::from_utf8(text.inq_text());
}

std::unique_ptr<ZKVD> read_file_dictionary(ZRStream& in)
{
    ZKVDInput input(in);
    return input.read();
}

std::unique_ptr<ZKVD> read_path(const ZFilePath& path)
{
    ZRFile in;
    in.open(path);
    return read_file_dictionary(in);
}

std::unique_ptr<ZKVD> read_buffer(const ZByteBuffer& file)
{
    // The stream only reads the buffer; it needs a non-const pointer to hold it.
    ZByteBuffer view(file.data, file.size, true);
    ZRMemory in(&view);
    return read_file_dictionary(in);
}

}  // namespace

ZObjectReader::ZObjectReader(std::unique_ptr<ZKVD> dictionary) : file(std::move(dictionary))
{
    // index dereferences the dictionary, so null has to be rejected first. The constructors that
    // read a stream, path or buffer delegate here and get the same check.
    if (!file)
        throw ZKVDException(kRootKey, ZUString("Empty KVD"));
    index();
}

ZObjectReader::ZObjectReader(ZRStream& in) : ZObjectReader(read_file_dictionary(in))
{
}

ZObjectReader::ZObjectReader(const ZFilePath& path) : ZObjectReader(read_path(path))
{
}

ZObjectReader::ZObjectReader(const ZByteBuffer& file) : ZObjectReader(read_buffer(file))
{
}

ZObjectReader::~ZObjectReader() = default;

void ZObjectReader::index()
{
    records.clear();
    for (const ZKV& entry : *file) {
        int id = 0;
        // The type test must come before the cast to ZKVKVD, which is valid only for such an
        // entry. The record points into file, so file must not be changed or replaced afterwards.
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
    // An object that passes its id on is registered before its construction ends, so a cycle stops
    // here: when 1 refers to 2 and 2 refers back to 1, 2 receives the pointer to the unfinished 1.
    if (position->second.object != nullptr)
        return position->second.object;

    const ZKVD& dictionary = *position->second.dictionary;
    const ZString& class_name = dictionary.get_string("classname");
    const ZObjectClassInfo* info = ZObjectClassInfo::find_class(class_name);
    if (info == nullptr)
        throw ZKVDException(entry.inq_name(), utf16(ZString("Unknown class: '") + class_name + "'"));

    // Marks the ends of both lists so that the catch block can tell what this construction added.
    // With 3 objects owned before and 2 nested ones made since, a failure cuts owned from 5 back
    // to 3.
    const size_t owned_before = owned.size();
    const size_t registered_before = registered.size();
    std::unique_ptr<ZObject> object;
    try {
        object = info->create(dictionary, *this, id);
    } catch (...) {
        // This object is gone, and so are the objects made while it was being made (they
        // may point to it). Forget every id given an object since it began.
        for (size_t k = registered_before; k < registered.size(); ++k)
            records[registered[k]].object = nullptr;
        registered.resize(registered_before);
        position->second.object = nullptr;
        owned.resize(owned_before);
        throw;
    }
    if (!object)
        return nullptr;
    // A class whose constructor did not pass the id on is recorded here, so the id still
    // yields one object however often it is resolved.
    if (position->second.object != object.get())
        register_object(id, object.get());
    // Nested objects were added while this one was being made, so they stand before it in owned.
    owned.push_back(std::move(object));
    return owned.back().get();
}

std::vector<std::unique_ptr<ZObject>> ZObjectReader::take_objects()
{
    std::vector<std::unique_ptr<ZObject>> taken = std::move(owned);
    owned.clear();
    return taken;
}

// The record keeps its pointer, so resolve still returns a taken object; its new owner must keep
// it alive for as long as the reader may hand it out.
std::unique_ptr<ZObject> ZObjectReader::take(ZObject* object)
{
    const auto position =
        std::find_if(owned.begin(), owned.end(), [&](const std::unique_ptr<ZObject>& o) { return o.get() == object; });
    if (object == nullptr || position == owned.end())
        return nullptr;
    std::unique_ptr<ZObject> taken = std::move(*position);
    owned.erase(position);
    return taken;
}

void ZObjectReader::register_object(int32_t id, ZObject* object)
{
    const auto position = records.find(id);
    if (position != records.end()) {
        position->second.object = object;
        registered.push_back(id);
    }
}
