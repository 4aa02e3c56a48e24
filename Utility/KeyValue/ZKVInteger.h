#pragma once

#include <cstdint>
#include <vector>

#include "Utility/KeyValue/ZKV.h"

class ZShortVector;

// Integer entry (type 0): 32-bit elements, all signed or all unsigned. Narrower sources are
// widened on construction (sign-extended from signed sources, zero-extended from unsigned
// ones); an unsigned value is kept in the same 32 bits. The display mode is used only by
// the key-value text writer.
//
// The element accessors report a program error when they are used against the entry's
// signedness or, for the single-value forms, when the count is not 1; they still return
// what they were asked for (0 when there is no element).
class ZKVInteger : public ZKV
{
public:
    static constexpr int32_t MODE_BINARY = 0;
    static constexpr int32_t MODE_DECIMAL = 1;
    static constexpr int32_t MODE_HEXADECIMAL = 2;
    static constexpr int32_t MODE_CHARACTER = 3;   // each element written as a quoted character

    ZKVInteger(const ZString& name, int8_t value, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, uint8_t value, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, int16_t value, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, uint16_t value, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, int32_t value, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, uint32_t value, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, const int8_t* values, int32_t n, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, const uint8_t* values, int32_t n, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, const int16_t* values, int32_t n, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, const uint16_t* values, int32_t n, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, const int32_t* values, int32_t n, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, const uint32_t* values, int32_t n, int32_t mode = MODE_DECIMAL);
    // Signed elements.
    ZKVInteger(const ZString& name, std::vector<int32_t> values, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZString& name, const ZShortVector& values, int32_t mode = MODE_DECIMAL);
    ZKVInteger(const ZKVInteger& other);
    ~ZKVInteger() override;

    std::unique_ptr<ZKV> clone() const override;
    int32_t count() const override;

    int32_t inq_mode() const { return mode; }
    bool is_unsigned() const { return unsigned_elements; }

    // All elements; a program error first when the entry is unsigned.
    int32_t* signed_values();
    const int32_t* signed_values() const;
    // All elements as uint32; a program error first when the entry is signed.
    uint32_t* unsigned_values();
    const uint32_t* unsigned_values() const;
    // The first element; program errors first when the count is not 1 or the signedness differs.
    int32_t value() const;
    uint32_t unsigned_value() const;

    // All elements, as they are stored, without any report.
    void to_vector(std::vector<int32_t>& out) const;
    // Resizes `out` to count() and stores each element truncated to its low 16 bits.
    void to_short_vector(ZShortVector& out) const;

private:
    ZKVInteger(const ZString& name, int32_t mode, bool is_unsigned);
    template <typename T>
    void assign_elements(const T* source, int32_t n);

    int32_t mode;
    bool unsigned_elements;
    std::vector<int32_t> values;
};
