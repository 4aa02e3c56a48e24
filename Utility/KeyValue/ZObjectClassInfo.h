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
// maps class names to records. Constructing a record files it in the registry. Each class
// makes its record in a static function of its own source file, and the library's
// registration function (register_utility_classes for this library) calls those
// functions at start-up:
//
//     void MyClass::register_class()
//     {
//         static const ZObjectClassInfo record("MyClass", "ZObject",
//                                              &ZObjectClassInfo::construct<MyClass>);
//     }
//
// A record made by a static object at namespace scope would be lost whenever the linker
// drops its source file from a static library (nothing else referring to it).
//
// The registry is made on first use (safe against concurrent first uses) and takes a lock
// for every registration and look-up.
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
    // returns true.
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
