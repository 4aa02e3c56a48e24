#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>

#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZKV.h"

class ZByteBuffer;

// The key-value dictionary: ZKV entries kept in key order, at most one per key. Keys order
// by their bytes as unsigned values (the ZString order: the empty key first, a prefix
// before the longer key). The dictionary owns its entries; copying clones every entry.
//
// Data classes fill a dictionary with the add_ operations and read it back with the get_
// operations, which check type and count and throw ZKVDException (carrying the key looked
// up) on a missing key, a wrong type or a wrong number of elements. Iteration visits the
// entries in key order; the key-value file writers write them in that order.
//
// Not locked: one thread builds or reads a dictionary at a time.
class ZKVD
{
    using Entries = std::map<ZString, std::unique_ptr<ZKV>>;

public:
    ZKVD();
    ZKVD(const ZKVD& other);
    ZKVD(ZKVD&& other) noexcept;
    ZKVD& operator=(const ZKVD& other);
    ZKVD& operator=(ZKVD&& other) noexcept;
    ~ZKVD();

    // Destroys every entry.
    void clear();
    // Takes the entry and files it under its key. When the key is present already the
    // dictionary keeps its entry, destroys the offered one and returns false. A null entry
    // is ignored (false).
    bool add(std::unique_ptr<ZKV> entry);
    // Destroys and removes the entry under the key; false when there was none.
    bool remove(const ZString& key);
    bool contains(const ZString& key) const;
    int32_t inq_count() const { return static_cast<int32_t>(entries.size()); }
    bool is_empty() const { return entries.empty(); }

    // Adding operations: each builds the entry and adds it (false when the key was present).
    bool add_bool(const ZString& key, bool value);                      // signed 0/1, decimal
    bool add_bools(const ZString& key, const bool* values, int32_t n);
    bool add_uchar(const ZString& key, uint8_t value);                  // unsigned, hexadecimal
    bool add_uchars(const ZString& key, const uint8_t* values, int32_t n);
    bool add_char(const ZString& key, int8_t value);                    // signed, character
    bool add_chars(const ZString& key, const int8_t* values, int32_t n);
    bool add_int(const ZString& key, int32_t value);                    // signed, decimal
    bool add_ints(const ZString& key, const int32_t* values, int32_t n);
    bool add_uint(const ZString& key, uint32_t value);                  // unsigned, decimal
    bool add_uints(const ZString& key, const uint32_t* values, int32_t n);
    bool add_double(const ZString& key, double value);                  // mode 0, precision 6
    bool add_doubles(const ZString& key, const double* values, int32_t n);
    bool add_string(const ZString& key, const ZString& value);
    bool add_bytes(const ZString& key, const ZByteBuffer& value);       // one copy of the buffer
    bool add_kvd(const ZString& key, std::unique_ptr<ZKVD> dictionary); // the entry owns the dictionary

    // Lookups. find throws "Key not found."; find_typed also throws when the type differs;
    // find_checked also throws when the entry's count is not exactly n.
    const ZKV& find(const ZString& key) const;
    ZKV& find(const ZString& key);
    const ZKV& find_typed(const ZString& key, int32_t type) const;
    const ZKV& find_checked(const ZString& key, int32_t type, int32_t n) const;

    // Getting operations: find_checked with the type and count shown, then the element.
    // The integer getters read signed elements (a program error for an unsigned entry,
    // get_uchars the other way round); the values are delivered either way.
    bool get_bool(const ZString& key) const;                            // integer, 1
    void get_bools(const ZString& key, bool* out, int32_t n) const;     // integer, n
    int32_t get_int(const ZString& key) const;                          // integer, 1
    void get_ints(const ZString& key, int32_t* out, int32_t n) const;   // integer, n
    void get_chars(const ZString& key, int8_t* out, int32_t n) const;   // integer, n: low bytes
    void get_uchars(const ZString& key, uint8_t* out, int32_t n) const; // integer, n: low bytes
    double get_double(const ZString& key) const;                        // float, 1
    void get_doubles(const ZString& key, double* out, int32_t n) const; // float, n
    const ZString& get_string(const ZString& key) const;                // string, 1
    void get_strings(const ZString& key, ZString* out, int32_t n) const; // string, n
    const ZByteBuffer& get_bytes(const ZString& key) const;             // data, 1 (owned by the entry)
    void get_datas(const ZString& key, ZByteBuffer* out, int32_t n) const; // data, n
    const ZKVD& get_kvd(const ZString& key) const;                      // dictionary, 1 (owned by the entry)

    // Iteration in key order over the entries (as const ZKV&).
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ZKV;
        using difference_type = std::ptrdiff_t;
        using pointer = const ZKV*;
        using reference = const ZKV&;

        const_iterator() = default;
        reference operator*() const { return *position->second; }
        pointer operator->() const { return position->second.get(); }
        const_iterator& operator++() { ++position; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++position; return old; }
        bool operator==(const const_iterator& other) const { return position == other.position; }
        bool operator!=(const const_iterator& other) const { return position != other.position; }

    private:
        friend class ZKVD;
        explicit const_iterator(Entries::const_iterator position) : position(position) {}
        Entries::const_iterator position;
    };

    const_iterator begin() const { return const_iterator(entries.begin()); }
    const_iterator end() const { return const_iterator(entries.end()); }

private:
    Entries entries;
};
