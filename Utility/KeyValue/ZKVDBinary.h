#pragma once

#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDOutput.h"

// The binary form of key-value files: the header "ZKVD:B0" and a zero byte, then one
// dictionary: its entries in key order, each the key's bytes, a zero byte and the value,
// and a closing zero byte. A value is a flags byte (bits 0-3 the type code; integers: bit
// 4 unsigned, bits 5-6 the width code 0 = 32, 1 = 16, 2 = 8 bits, 3 = all zero; bit 7 a
// packed element count follows, else there is one element) and the elements. Multi-byte
// numbers are big-endian. Floating-point entries are stored as 32-bit floats when a float
// carries each of their values exactly; otherwise bit 5 of the flags is set and every
// element is a 64-bit double, so values come back exactly either way. Display modes are
// not stored.

// Reads the binary form; positions are given as the input's name and byte offset. Element
// storage grows with the bytes actually read, so a damaged count cannot make the reader
// allocate more than the input holds. All-zero integer arrays have no element bytes: the
// zeros of one read together are held to FREE_ZERO_ELEMENTS plus ZERO_ELEMENTS_PER_BYTE for
// every byte read so far, and never more than MAX_ZERO_ELEMENTS, so a few bytes cannot
// stand for millions of entries; a count beyond that ends the read.
class ZKVDRBinary : public ZKVDR
{
public:
    static constexpr int32_t MAX_ZERO_ELEMENTS = 1 << 24;
    static constexpr int64_t FREE_ZERO_ELEMENTS = 1 << 20;
    static constexpr int64_t ZERO_ELEMENTS_PER_BYTE = 1024;

    explicit ZKVDRBinary(ZRStream& in) : ZKVDR(in) {}

    ZUString describe_position() const override;
    bool read_key(ZString& key) override;
    std::unique_ptr<ZKV> read_value(const ZString& key) override;

private:
    // All-zero integer elements read so far.
    int64_t zero_elements = 0;
};

// Writes the binary form. An entry with an empty key cannot be read back (its zero byte
// closes the dictionary); it is skipped.
class ZKVDWBinary : public ZKVDW
{
public:
    explicit ZKVDWBinary(ZWStream& out) : ZKVDW(out) {}

    void write_header() override;
    void write_dictionary(const ZKVD& dictionary) override;

private:
    void write_value(const ZKV& entry);
};
