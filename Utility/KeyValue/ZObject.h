#pragma once

#include <cstdint>
#include <memory>

class ZKV;
class ZKVD;
class ZKVKVD;
class ZKVObjectPtr;
class ZObjectReader;
class ZObjectWriter;
class ZString;

// Base of every class that writes itself as a key-value dictionary and is created again
// from one by its class name. A class that takes part:
//   - overrides class_name() and to_kvd(), which fills a new dictionary with its fields
//     (ZKVD add_ operations; write_inline for objects held by value, write_ref for
//     objects held by reference);
//   - has a constructor from (dictionary, reader, id) that first runs the ZObject
//     constructor from (reader, id) and then reads its fields with the ZKVD get_ operations;
//   - registers itself with one static ZObjectClassInfo record in its own source file,
//     whose creator calls that constructor (see ZObjectClassInfo.h).
class ZObject
{
public:
    ZObject();
    // The base constructor of objects made from an object file: when id > 0 the new object
    // is registered with the reader under the id before the derived constructor reads its
    // fields, so references back to it made meanwhile find it.
    ZObject(ZObjectReader& reader, int32_t id);
    ZObject(const ZObject&) = default;
    ZObject& operator=(const ZObject&) = default;
    virtual ~ZObject();

    // The registered class name; ZObject itself is "ZObject".
    virtual const char* class_name() const;
    // A new dictionary holding the object's fields; ZObject itself gives an empty one.
    virtual std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const;

    // A new nested-dictionary entry under the key holding what to_kvd gives for the writer.
    std::unique_ptr<ZKVKVD> write_inline(const ZString& key, ZObjectWriter& writer) const;
    // The object-reference entry the writer makes for this object (numbering it on first use).
    std::unique_ptr<ZKVObjectPtr> write_ref(const ZString& key, ZObjectWriter& writer) const;
    // The object an object-reference entry refers to, made or found by the reader.
    static ZObject* read_ref(const ZKV& entry, ZObjectReader& reader);
};
