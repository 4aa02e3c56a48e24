#pragma once

#include "Utility/Core/ZUString.h"

#include <cstdint>
#include <vector>

class ZDoublePoint;
class ZFloatColour;
class ZRStream;
class ZWStream;

// One typed value of a keyed field record.
struct QZRecordField {
    static constexpr int TYPE_BOOL = 0;
    static constexpr int TYPE_BYTE = 1;
    static constexpr int TYPE_SHORT = 2;
    static constexpr int TYPE_DOUBLE = 3;
    static constexpr int TYPE_STRING = 4;
    static constexpr int TYPE_ARRAY = 5;

    char key[2] = {0, 0};
    int32_t type = 0;
    // Only the value of the entry's type is meaningful.
    bool bool_value = false;
    uint8_t byte_value = 0;
    int16_t short_value = 0;
    double double_value = 0;
    ZUString string_value;
    std::vector<double> array_value;
};

// A keyed field record: typed values under two-letter keys, in the order they
// were added; a key may occur more than once and lookups take the first entry
// with it. The background and its layers keep their settings in such records
// in the face editor's project stream.
//
// Binary form, entry after entry with nothing around them: key letter, key
// letter, type byte, then the value: 0 and 1 one byte, 2 a big-endian 16-bit
// number, 3 a signed 32-bit 16.16 fixed-point number (ceil(v x 65536 - 0.5)),
// 4 UTF-16 code units low byte first and a zero unit, 5 a uint16 count and
// that many fixed-point numbers.
class QZRecord
{
public:
    // Each adds one entry, whether or not the key is there already.
    void add_bool(const char* key, bool value);
    void add_byte(const char* key, uint8_t value);
    void add_short(const char* key, int16_t value);
    // Only for a key of exactly two non-zero characters.
    void add_double(const char* key, double value);
    void add_string(const char* key, const ZUString& value);
    void add_doubles(const char* key, const std::vector<double>& values);
    // Four doubles: red, green, blue, alpha.
    void add_colour(const char* key, const ZFloatColour& colour);
    // Two doubles: x, y.
    void add_point(const char* key, const ZDoublePoint& point);

    // The first entry with the key, or null.
    const QZRecordField* find(const char* key) const;
    // The value of the first entry with the key when that entry has the
    // getter's type (get_colour: an array of exactly four, get_point: of
    // exactly two); false, with `value` untouched, otherwise or for a key that
    // is not two non-zero characters.
    bool get_bool(const char* key, bool& value) const;
    bool get_byte(const char* key, uint8_t& value) const;
    bool get_short(const char* key, int16_t& value) const;
    bool get_double(const char* key, double& value) const;
    bool get_string(const char* key, ZUString& value) const;
    bool get_doubles(const char* key, std::vector<double>& value) const;
    bool get_colour(const char* key, ZFloatColour& value) const;
    bool get_point(const char* key, ZDoublePoint& value) const;

    // Writes every entry in order (an array's count is 16 bits: at most its
    // first 65535 values are written).
    void write(ZWStream& out) const;
    // Appends the entries of a record of `length` bytes: 0, 1 when the data
    // end inside an entry or an entry does not end within the length (nothing
    // past the length is read), 5 for an unknown type. Entries read before a
    // failure stay.
    int read(ZRStream& in, int length);

    const std::vector<QZRecordField>& inq_fields() const { return fields; }

    // The 16.16 fixed-point form of a double: ceil(v x 65536 - 0.5), saturated.
    static int32_t to_fixed(double v);

private:
    QZRecordField& add_field(const char* key, int type);
    const QZRecordField* find_typed(const char* key, int type) const;

    std::vector<QZRecordField> fields;
};
