#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ZByteBuffer;
class ZFilePath;
class ZKV;
class ZKVD;
class ZObject;
class ZRStream;

// Makes the objects of an object file's dictionary again. Every top-level entry whose key
// reads as an integer and that holds exactly one nested dictionary is an object under that
// id; "root" names the object the file was written for. Objects are made on first use
// through the class registry (ZObjectClassInfo) from the class named under "classname".
//
// Ownership: the reader owns every object it makes, once, however many references point
// to it; the referrers receive plain pointers. The caller takes the made objects over with
// take_objects (the whole graph) or take (one object); what is not taken is destroyed with
// the reader. An object whose making fails is destroyed together with every object made
// while it was being made, and none of them is handed out afterwards.
class ZObjectReader
{
public:
    // Takes the file's dictionary and indexes its objects. A null dictionary (a file
    // without one) throws ZKVDException "Empty KVD" under the key "root".
    explicit ZObjectReader(std::unique_ptr<ZKVD> dictionary);
    // Reads the key-value file (text or binary form, by its header) at once. Unreadable
    // files throw ZKVDRException, or the file stream's exception.
    explicit ZObjectReader(ZRStream& in);
    explicit ZObjectReader(const ZFilePath& path);
    explicit ZObjectReader(const ZByteBuffer& file);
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

    // Every object made and not yet taken, in the order of their making; the reader still
    // answers resolve with them, but no longer owns them.
    std::vector<std::unique_ptr<ZObject>> take_objects();
    // The one object, when the reader owns it; null otherwise.
    std::unique_ptr<ZObject> take(ZObject* object);

    // Records the object made for an id (the ZObject constructor from a reader calls it).
    // An id the file does not number is ignored.
    void register_object(int32_t id, ZObject* object);

private:
    struct Record
    {
        ZObject* object = nullptr;                 // null until made
        const ZKVD* dictionary = nullptr;          // part of the file's dictionary
    };

    void index();

    std::unique_ptr<ZKVD> file;
    std::map<int32_t, Record> records;
    std::vector<std::unique_ptr<ZObject>> owned;   // in the order of their making
    std::vector<int32_t> registered;               // ids given objects, in order
};
