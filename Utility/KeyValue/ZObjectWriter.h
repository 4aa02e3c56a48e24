#pragma once

#include <cstdint>
#include <map>
#include <memory>

class ZKVD;
class ZKVDOutput;
class ZKVObjectPtr;
class ZObject;
class ZString;
class ZWStream;

// Collects a graph of ZObjects as the dictionary of an object file. Every object that is
// referred to gets an id, from 1 upwards in the order of first reference, and its fields
// are stored once, under the id in decimal, together with its class name under
// "classname". Shared and cyclic references therefore survive a write and a read.
//
// The objects are not owned; they must outlive the writer's use of them. The stream of a
// writer made over one is not owned either.
class ZObjectWriter
{
public:
    // Collects the dictionary only (nothing is written).
    ZObjectWriter();
    // Writes an object file in the text or binary key-value form; the header is written at
    // once, the dictionary by write_root_inline or write_root_ref.
    ZObjectWriter(ZWStream& out, bool binary);
    ZObjectWriter(const ZObjectWriter&) = delete;
    ZObjectWriter& operator=(const ZObjectWriter&) = delete;
    ~ZObjectWriter();

    // A new object-reference entry under the key for the object; an object met for the
    // first time is numbered and its dictionary stored. A null object gives id 0.
    std::unique_ptr<ZKVObjectPtr> reference(const ZString& key, const ZObject* object);

    // Files the object under "root", as its own dictionary (inline) or as a reference to
    // its numbered entry, and writes the file's dictionary when there is an output.
    void write_root_inline(const ZObject& object);
    void write_root_ref(const ZObject* object);

    // The file's dictionary collected so far ("root" is filed here by the caller).
    ZKVD& inq_dictionary() { return *dictionary; }
    const ZKVD& inq_dictionary() const { return *dictionary; }

private:
    void write_file();

    std::unique_ptr<ZKVDOutput> output;
    std::unique_ptr<ZKVD> dictionary;
    int32_t next_id = 1;
    std::map<const ZObject*, int32_t> ids;
};
