/*
 * Keeps a list of typed values under two-character keys and converts it to and from a compact byte
 * form. The add methods all end in add_field, which appends an entry, while the typed getters go
 * through find_typed, which settles key and type before a value is copied out. Fractions stay
 * doubles in memory and become 16.16 numbers only in write, so a value written and read back may
 * differ slightly from the one added. read appends to the same list, so entries already present
 * win lookups over the ones it brings in.
 */
#include "FaceRetouch/Files/QZRecord.h"

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <string>

namespace {

// The tests stop at the first one that fails, so key[2] is looked at only when two characters
// precede it: "A" stops at key[1], "AB" passes and "ABC" fails on its third character.
bool is_full_key(const char* key)
{
    return key != nullptr && key[0] != 0 && key[1] != 0 && key[2] == 0;
}

// The field's value into `value` when there is a field.
template <typename T>
bool take(const QZRecordField* field, T QZRecordField::*member, T& value)
{
    // The caller's variable is left alone when there is no field, so a default set before the call
    // survives a missing key.
    if (field == nullptr)
        return false;
    value = field->*member;
    return true;
}

} // namespace

int32_t QZRecord::to_fixed(double v)
{
    // 1.5 becomes 98304. A scaled value halfway between two integers goes to the lower one: 2.5
    // gives 2 and -2.5 gives -3.
    return round_half_down(v * 65536.0);
}

// The returned reference points into the vector, so it must be used before another entry is added,
// which may move the storage.
QZRecordField& QZRecord::add_field(const char* key, int type)
{
    QZRecordField& f = fields.emplace_back();
    // A missing key is kept as two zero characters, which no getter reaches.
    f.key[0] = key != nullptr ? key[0] : 0;
    // An empty key ends at its first character, so the second is read only after a non-zero one;
    // "A" is stored as 'A' and zero.
    f.key[1] = f.key[0] != 0 ? key[1] : 0;
    f.type = type;
    return f;
}

void QZRecord::add_bool(const char* key, bool value)
{
    add_field(key, QZRecordField::TYPE_BOOL).bool_value = value;
}

void QZRecord::add_byte(const char* key, uint8_t value)
{
    add_field(key, QZRecordField::TYPE_BYTE).byte_value = value;
}

void QZRecord::add_short(const char* key, int16_t value)
{
    add_field(key, QZRecordField::TYPE_SHORT).short_value = value;
}

void QZRecord::add_double(const char* key, double value)
{
    // Any other key drops the value silently, unlike the other add methods, which append an entry
    // whatever the key is.
    if (is_full_key(key))
        add_field(key, QZRecordField::TYPE_DOUBLE).double_value = value;
}

void QZRecord::add_string(const char* key, const ZUString& value)
{
    add_field(key, QZRecordField::TYPE_STRING).string_value = value;
}

void QZRecord::add_doubles(const char* key, const std::vector<double>& values)
{
    add_field(key, QZRecordField::TYPE_ARRAY).array_value = values;
}

void QZRecord::add_colour(const char* key, const ZFloatColour& colour)
{
    add_doubles(key, {colour.r, colour.g, colour.b, colour.a});
}

void QZRecord::add_point(const char* key, const ZDoublePoint& point)
{
    add_doubles(key, {point.x, point.y});
}

const QZRecordField* QZRecord::find(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    // The second character follows the same rule as in add_field, so "A" finds an entry added as
    // "A". A third character is not looked at here: "ABC" finds "AB".
    for (const QZRecordField& f : fields)
        if (f.key[0] == key[0] && f.key[1] == (key[0] != 0 ? key[1] : 0))
            return &f;
    return nullptr;
}

const QZRecordField* QZRecord::find_typed(const char* key, int type) const
{
    if (!is_full_key(key))
        return nullptr;
    // Only the first entry with the key counts. If "ab" was added as a bool and later as a double,
    // get_double on "ab" fails although a matching entry follows.
    const QZRecordField* f = find(key);
    return f != nullptr && f->type == type ? f : nullptr;
}

bool QZRecord::get_bool(const char* key, bool& value) const
{
    return take(find_typed(key, QZRecordField::TYPE_BOOL), &QZRecordField::bool_value, value);
}

bool QZRecord::get_byte(const char* key, uint8_t& value) const
{
    return take(find_typed(key, QZRecordField::TYPE_BYTE), &QZRecordField::byte_value, value);
}

bool QZRecord::get_short(const char* key, int16_t& value) const
{
    return take(find_typed(key, QZRecordField::TYPE_SHORT), &QZRecordField::short_value, value);
}

bool QZRecord::get_double(const char* key, double& value) const
{
    return take(find_typed(key, QZRecordField::TYPE_DOUBLE), &QZRecordField::double_value, value);
}

bool QZRecord::get_string(const char* key, ZUString& value) const
{
    return take(find_typed(key, QZRecordField::TYPE_STRING), &QZRecordField::string_value, value);
}

bool QZRecord::get_doubles(const char* key, std::vector<double>& value) const
{
    return take(find_typed(key, QZRecordField::TYPE_ARRAY), &QZRecordField::array_value, value);
}

bool QZRecord::get_colour(const char* key, ZFloatColour& value) const
{
    const QZRecordField* f = find_typed(key, QZRecordField::TYPE_ARRAY);
    // The size must be exact before the four values are indexed, as any array can be stored under
    // the key.
    if (f == nullptr || f->array_value.size() != 4)
        return false;
    const std::vector<double>& v = f->array_value;
    value = ZFloatColour(v[0], v[1], v[2], v[3]);
    return true;
}

bool QZRecord::get_point(const char* key, ZDoublePoint& value) const
{
    const QZRecordField* f = find_typed(key, QZRecordField::TYPE_ARRAY);
    if (f == nullptr || f->array_value.size() != 2)
        return false;
    value = ZDoublePoint(f->array_value[0], f->array_value[1]);
    return true;
}

void QZRecord::write(ZWStream& out) const
{
    for (const QZRecordField& f : fields) {
        out.write_uint8(uint8_t(f.key[0]));
        out.write_uint8(uint8_t(f.key[1]));
        out.write_uint8(f.type);
        switch (f.type) {
        case QZRecordField::TYPE_BOOL:
            out.write_uint8(f.bool_value ? 1 : 0);
            break;
        case QZRecordField::TYPE_BYTE:
            out.write_uint8(f.byte_value);
            break;
        case QZRecordField::TYPE_SHORT:
            out.write_int16(f.short_value);
            break;
        case QZRecordField::TYPE_DOUBLE:
            out.write_int32(to_fixed(f.double_value));
            break;
        case QZRecordField::TYPE_STRING:
            out.write_ustring(f.string_value);
            break;
        // Entries come only from the add methods and read, which keep the type within 0 to 5, so
        // this case is TYPE_ARRAY.
        default: {
            // The count is 16 bits: longer arrays keep their first 65535 values,
            // so the count always matches the values written.
            const size_t count = std::min<size_t>(f.array_value.size(), 65535);
            out.write_uint16(int(count));
            for (size_t i = 0; i < count; ++i)
                out.write_int32(to_fixed(f.array_value[i]));
            break;
        }
        }
    }
}

int QZRecord::read(ZRStream& in, int length)
{
    // Every entry must end within `length`: the bytes after it belong to the
    // next packet of the stream, so an entry that does not fit fails with 1
    // without reading past the record.
    int64_t consumed = 0;
    // The size is that of the whole entry, its three key and type bytes included, because consumed
    // stays at the entry's start until the value has been read. It is tested before each read so
    // that no byte past the record is taken.
    auto fits = [&](int64_t size) { return consumed + size <= length; };
    while (consumed < length) {
        uint8_t k0 = 0;
        uint8_t k1 = 0;
        uint8_t type = 0;
        if (!fits(3) || !in.read_uint8(k0) || !in.read_uint8(k1) || !in.read_uint8(type))
            return 1;
        // With higher types turned away here, the default case below handles arrays only.
        if (type > QZRecordField::TYPE_ARRAY)
            return 5;
        QZRecordField f;
        f.key[0] = char(k0);
        f.key[1] = char(k1);
        f.type = type;
        switch (type) {
        case QZRecordField::TYPE_BOOL: {
            uint8_t b = 0;
            if (!fits(4) || !in.read_uint8(b))
                return 1;
            f.bool_value = b != 0;
            consumed += 4;
            break;
        }
        case QZRecordField::TYPE_BYTE:
            if (!fits(4) || !in.read_uint8(f.byte_value))
                return 1;
            consumed += 4;
            break;
        case QZRecordField::TYPE_SHORT:
            if (!fits(5) || !in.read_int16(f.short_value))
                return 1;
            consumed += 5;
            break;
        case QZRecordField::TYPE_DOUBLE: {
            int32_t n = 0;
            if (!fits(7) || !in.read_int32(n))
                return 1;
            f.double_value = n / 65536.0;
            consumed += 7;
            break;
        }
        case QZRecordField::TYPE_STRING: {
            // Code units up to the zero unit, which must come before the end
            // of the record.
            std::u16string text;
            for (;;) {
                uint8_t unit[2];
                // Five bytes are the key, the type and the unit about to be read; the units so far
                // add two each. For "AB" the checks are 5, 7 and 9, and the entry takes 9 bytes.
                if (!fits(5 + 2 * int64_t(text.size())) || !in.read(unit, 2))
                    return 1;
                const char16_t c = char16_t(unit[0] | (unit[1] << 8));
                if (c == 0)
                    break;
                text.push_back(c);
            }
            f.string_value = ZUString(text.data(), int(text.size()));
            consumed += 5 + 2 * int64_t(text.size());
            break;
        }
        default: {
            uint16_t count = 0;
            if (!fits(5) || !in.read_uint16(count))
                return 1;
            // The stated count must fit in what is left of the record.
            if (!fits(5 + 4 * int64_t(count)))
                return 1;
            // Reserving comes after the check, so a large count in a short record allocates
            // nothing. Two values need 5 + 4 x 2 = 13 bytes.
            f.array_value.reserve(count);
            for (int i = 0; i < count; ++i) {
                int32_t n = 0;
                if (!in.read_int32(n)) {
                    // An array cut off by a failed read is kept with the values it has so far;
                    // entries of other types are dropped when their value cannot be read.
                    fields.push_back(std::move(f));
                    return 1;
                }
                f.array_value.push_back(n / 65536.0);
            }
            consumed += 5 + 4 * int64_t(count);
            break;
        }
        }
        fields.push_back(std::move(f));
    }
    return 0;
}
