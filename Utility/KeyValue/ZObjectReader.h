#pragma once

#include <cstdint>
#include <map>
#include <memory>

class ZKV;
class ZKVD;
class ZObject;

// Makes the objects of an object file's dictionary again. Every top-level entry whose key
// reads as an integer and that holds exactly one nested dictionary is an object under that
// id; "root" names the object the file was written for. Objects are made on first use
// through the class registry (ZObjectClassInfo) from the class named under "classname".
//
// The reader does not own the objects it makes: the data classes that receive them settle
// ownership. It owns the file's dictionary, which the objects' dictionaries stay part of.
class ZObjectReader
{
public:
    // Takes the file's dictionary and indexes its objects. A null dictionary (a file
    // without one) throws ZKVDException "Empty KVD" under the key "root".
    explicit ZObjectReader(std::unique_ptr<ZKVD> dictionary);
    ZObjectReader(const ZObjectReader&) = delete;
    ZObjectReader& operator=(const ZObjectReader&) = delete;
    ~ZObjectReader();

    // The nested dictionary under "root" (the inline form); throws when there is none.
    const ZKVD& root_kvd() const;
    // The entry under "root"; throws when there is none.
    const ZKV& root_entry() const;
    // The object "root" refers to (the reference form).
    ZObject* root_object();

    // The object an object-reference entry refers to: null for id 0 or below; the object
    // made for the id before; otherwise a new object of the class the id's dictionary
    // names. Throws ZKVDException for an entry that is not a reference, an id the file
    // does not number and a class that is not registered.
    ZObject* resolve(const ZKV& entry);

    // Records the object made for an id (the ZObject constructor from a reader calls it).
    // An id the file does not number is ignored.
    void register_object(int32_t id, ZObject* object);

private:
    struct Record
    {
        ZObject* object = nullptr;                 // not owned; null until made
        const ZKVD* dictionary = nullptr;          // part of the file's dictionary
    };

    void index();

    std::unique_ptr<ZKVD> file;
    std::map<int32_t, Record> records;
};
