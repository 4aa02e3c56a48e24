#pragma once

#include <cstdint>
#include <memory>

#include "Utility/Core/ZString.h"

class ZKVD;
class ZObject;
class ZObjectReader;

// Builds a new object of a registered class from its dictionary, the reader of the object
// file and the object's id; the caller owns the result.
using ZObjectCreator = std::unique_ptr<ZObject> (*)(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);

// The registration record of a ZObject class, and the process-wide class registry that
// maps class names to records. Each registered class defines one static record in its own
// source file; constructing the record files it in the registry during static
// initialisation:
//
//     const ZObjectClassInfo MyClass::class_info("MyClass", "ZObject",
//                                                &ZObjectClassInfo::construct<MyClass>);
//     const char* MyClass::class_name() const { return "MyClass"; }
//
// In a static library the linker keeps a source file only when something refers to it.
// Keep the record in the same source file as the class's virtual functions (class_name,
// to_kvd): every program that makes or receives an object of the class then links that
// file, and with it the record. A program that needs a class it never names in code can
// call ensure_registered() on the record, which refers to it explicitly.
//
// The registry is made on first use (safe against concurrent first uses), filled before
// main and then read; a later registration is still safe, it takes a lock.
class ZObjectClassInfo
{
public:
    // Stores the fields and files a copy of the record under the class name. A name that
    // is registered already keeps its first record.
    ZObjectClassInfo(const ZString& class_name, const ZString& parent_name, ZObjectCreator creator);

    // The record filed under the name, or null. The record lives until the program exits.
    static const ZObjectClassInfo* find_class(const ZString& name);

    // Calls the creator; null when the record has none.
    std::unique_ptr<ZObject> create(const ZKVD& dictionary, ZObjectReader& reader, int32_t id) const;

    const ZString& inq_class_name() const { return class_name; }
    const ZString& inq_parent_name() const { return parent_name; }
    ZObjectCreator inq_creator() const { return creator; }

    // Files this record when its name is missing (a registered name keeps its record) and
    // returns true. Calling it on a record refers to the record, which keeps its source
    // file linked.
    bool ensure_registered() const;

    // The creator of a class T with a constructor from (dictionary, reader, id).
    template <class T>
    static std::unique_ptr<ZObject> construct(const ZKVD& dictionary, ZObjectReader& reader, int32_t id)
    {
        return std::make_unique<T>(dictionary, reader, id);
    }

private:
    ZString class_name;
    ZString parent_name;
    ZObjectCreator creator;
};
