#pragma once

#include <cstdint>
#include <memory>

#include "Utility/Core/ZString.h"

class ZKVInteger;
class ZKVFloat;
class ZKVString;
class ZKVData;
class ZKVKVD;
class ZKVObjectPtr;

// One named entry of a key-value dictionary (ZKVD): a key and a typed array of elements
// (one, several or none). Six derived classes carry the six kinds of value; the type code
// says which one an entry is, so callers reach the elements through the checked views
// (as_integer, as_float, ...), which throw ZKVDException on a type or count mismatch.
//
// Every entry owns its elements; clone and the copy constructors copy deeply. An entry is
// not changed after construction except through the element arrays its accessors expose.
class ZKV
{
public:
    static constexpr int32_t TYPE_INTEGER = 0;     // ZKVInteger
    static constexpr int32_t TYPE_FLOAT = 1;       // ZKVFloat
    static constexpr int32_t TYPE_STRING = 2;      // ZKVString
    static constexpr int32_t TYPE_DATA = 3;        // ZKVData
    static constexpr int32_t TYPE_KVD = 4;         // ZKVKVD
    static constexpr int32_t TYPE_OBJECT_PTR = 5;  // ZKVObjectPtr

    virtual ~ZKV();

    // A new deep copy (same class, key and elements); the base class returns null.
    virtual std::unique_ptr<ZKV> clone() const;
    // Number of elements; the base class has none.
    virtual int32_t count() const;

    int32_t inq_type() const { return type; }
    const ZString& inq_name() const { return name; }

    // Throws ZKVDException (with this entry's key) when the type differs from `type_code`,
    // or when n is not 0 and differs from count().
    void check(int32_t type_code, int32_t n) const;

    // Checked views: check(type, n), then this entry as its derived class. n = 0 accepts any count.
    ZKVInteger& as_integer(int32_t n = 0);
    const ZKVInteger& as_integer(int32_t n = 0) const;
    ZKVFloat& as_float(int32_t n = 0);
    const ZKVFloat& as_float(int32_t n = 0) const;
    ZKVString& as_string(int32_t n = 0);
    const ZKVString& as_string(int32_t n = 0) const;
    ZKVData& as_data(int32_t n = 0);
    const ZKVData& as_data(int32_t n = 0) const;
    ZKVKVD& as_kvd(int32_t n = 0);
    const ZKVKVD& as_kvd(int32_t n = 0) const;
    ZKVObjectPtr& as_object_ptr();                 // always checks for exactly one element
    const ZKVObjectPtr& as_object_ptr() const;

    // "integer number", "floating point number", "string", "binary data", "KVD",
    // "ZObject pointer"; any other code gives "unknown type!!!".
    static ZString type_name(int32_t type_code);

protected:
    // Each derived class passes its own type code; the checked views rely on that pairing.
    // A class outside this library that stands for a kind of value the library does not
    // know passes a code other than the six above.
    ZKV(int32_t type, const ZString& name);
    ZKV(const ZKV& other) = default;
    ZKV& operator=(const ZKV&) = delete;

private:
    int32_t type;
    ZString name;
};
