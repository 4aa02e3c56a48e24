/*
 * Flattens a graph of objects into one dictionary, depth first. reference numbers an object and
 * asks it for its fields, and the object can call reference in turn for what it points to. The
 * root entry is added last, and then the dictionary is written if there is an output.
 */
#include "Utility/KeyValue/ZObjectWriter.h"

#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDOutput.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZObject.h"

ZObjectWriter::ZObjectWriter() : dictionary(std::make_unique<ZKVD>())
{
}

ZObjectWriter::ZObjectWriter(ZWStream& out, bool binary)
    : output(std::make_unique<ZKVDOutput>(out, binary)), dictionary(std::make_unique<ZKVD>())
{
}

ZObjectWriter::~ZObjectWriter() = default;

void ZObjectWriter::write_root_inline(const ZObject& object)
{
    dictionary->add(object.write_inline("root", *this));
    write_file();
}

void ZObjectWriter::write_root_ref(const ZObject* object)
{
    dictionary->add(reference("root", object));
    write_file();
}

void ZObjectWriter::write_file()
{
    if (output)
        output->write(*dictionary);
}

std::unique_ptr<ZKVObjectPtr> ZObjectWriter::reference(const ZString& key, const ZObject* object)
{
    if (object == nullptr)
        return std::make_unique<ZKVObjectPtr>(key, 0);

    const auto known = ids.find(object);
    if (known != ids.end())
        return std::make_unique<ZKVObjectPtr>(key, known->second);

    // Record the id before the object writes itself, so references back to it find it.
    const int32_t id = next_id++;
    ids.emplace(object, id);

    ZString id_key;
    id_key << id;
    // Nested objects are stored during this call, ahead of their referrer: if 1 points to 2 and 2
    // back to 1, the inner request for 1 just returns its id, and 2 is filed first.
    std::unique_ptr<ZKVD> fields = object->to_kvd(*this);
    if (!fields)
        fields = std::make_unique<ZKVD>();
    fields->add_string("classname", object->class_name());
    dictionary->add(std::make_unique<ZKVKVD>(id_key, std::move(fields)));
    return std::make_unique<ZKVObjectPtr>(key, id);
}
