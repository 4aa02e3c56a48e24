/*
 * Stores named entries in an ordered map and wraps them in typed adding and getting operations.
 * The add_ operations build an entry of the matching class and hand it to add, which alone decides
 * whether the key is free. The getters go through a chain of lookups, find, then find_typed, then
 * find_checked, each adding one test, and cast the entry only after the last. Because the tests
 * come before any copying, a getter that throws in them has written nothing to the caller's array.
 */
#include "Utility/KeyValue/ZKVD.h"

#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVString.h"

namespace {

// ZKVDException takes its message as a ZUString, while the messages here are put together as UTF-8
// in a ZString.
ZUString utf16(const ZString& text)
{
    return ZUString::from_utf8(text.inq_text());
}

}  // namespace

ZKVD::ZKVD() = default;

ZKVD::ZKVD(const ZKVD& other)
{
    for (const auto& [key, entry] : other.entries) {
        // Only an entry of a kind this library does not know can fail to clone.
        if (std::unique_ptr<ZKV> copy = entry->clone())
            entries.emplace(key, std::move(copy));
    }
}

ZKVD::ZKVD(ZKVD&& other) noexcept = default;

ZKVD& ZKVD::operator=(const ZKVD& other)
{
    if (this != &other) {
        // Build the copy first, so a failed clone leaves this dictionary as it was.
        ZKVD copy(other);
        // The old entries move into the local copy and are destroyed with it when the block ends.
        entries.swap(copy.entries);
    }
    return *this;
}

ZKVD& ZKVD::operator=(ZKVD&& other) noexcept = default;

ZKVD::~ZKVD() = default;

void ZKVD::clear()
{
    entries.clear();
}

bool ZKVD::add(std::unique_ptr<ZKV> entry)
{
    // This test has to precede inq_name, which would otherwise be called through a null pointer.
    if (!entry)
        return false;
    // The reference points into the entry object itself. It stays valid in the emplace below
    // because moving the unique_ptr hands over the pointer and leaves the object where it is.
    const ZString& key = entry->inq_name();
    if (entries.find(key) != entries.end())
        return false;  // the offered entry is destroyed on return
    entries.emplace(key, std::move(entry));
    return true;
}

bool ZKVD::remove(const ZString& key)
{
    return entries.erase(key) != 0;
}

bool ZKVD::contains(const ZString& key) const
{
    return entries.find(key) != entries.end();
}

// ---- adding -------------------------------------------------------------------

bool ZKVD::add_bool(const ZString& key, bool value)
{
    return add(std::make_unique<ZKVInteger>(key, static_cast<int32_t>(value ? 1 : 0), ZKVInteger::MODE_DECIMAL));
}

bool ZKVD::add_bools(const ZString& key, const bool* values, int32_t n)
{
    // A negative n is taken as 0 and gives an entry without elements; without the clamp the
    // conversion to size_t would ask for a huge vector. The loop below does not run in that case,
    // so values is not read.
    std::vector<int32_t> elements(static_cast<size_t>(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i)
        elements[static_cast<size_t>(i)] = values[i] ? 1 : 0;
    return add(std::make_unique<ZKVInteger>(key, std::move(elements), ZKVInteger::MODE_DECIMAL));
}

bool ZKVD::add_uchar(const ZString& key, uint8_t value)
{
    return add(std::make_unique<ZKVInteger>(key, value, ZKVInteger::MODE_HEXADECIMAL));
}

bool ZKVD::add_uchars(const ZString& key, const uint8_t* values, int32_t n)
{
    return add(std::make_unique<ZKVInteger>(key, values, n, ZKVInteger::MODE_HEXADECIMAL));
}

bool ZKVD::add_char(const ZString& key, int8_t value)
{
    return add(std::make_unique<ZKVInteger>(key, value, ZKVInteger::MODE_CHARACTER));
}

bool ZKVD::add_chars(const ZString& key, const int8_t* values, int32_t n)
{
    return add(std::make_unique<ZKVInteger>(key, values, n, ZKVInteger::MODE_CHARACTER));
}

bool ZKVD::add_int(const ZString& key, int32_t value)
{
    return add(std::make_unique<ZKVInteger>(key, value, ZKVInteger::MODE_DECIMAL));
}

bool ZKVD::add_ints(const ZString& key, const int32_t* values, int32_t n)
{
    return add(std::make_unique<ZKVInteger>(key, values, n, ZKVInteger::MODE_DECIMAL));
}

bool ZKVD::add_uint(const ZString& key, uint32_t value)
{
    return add(std::make_unique<ZKVInteger>(key, value, ZKVInteger::MODE_DECIMAL));
}

bool ZKVD::add_uints(const ZString& key, const uint32_t* values, int32_t n)
{
    return add(std::make_unique<ZKVInteger>(key, values, n, ZKVInteger::MODE_DECIMAL));
}

bool ZKVD::add_double(const ZString& key, double value)
{
    return add(std::make_unique<ZKVFloat>(key, value, ZKVFloat::MODE_AUTOMATIC, ZKVFloat::DEFAULT_PRECISION));
}

bool ZKVD::add_doubles(const ZString& key, const double* values, int32_t n)
{
    return add(std::make_unique<ZKVFloat>(key, values, n, ZKVFloat::MODE_AUTOMATIC, ZKVFloat::DEFAULT_PRECISION));
}

bool ZKVD::add_string(const ZString& key, const ZString& value)
{
    return add(std::make_unique<ZKVString>(key, value));
}

bool ZKVD::add_bytes(const ZString& key, const ZByteBuffer& value)
{
    return add(std::make_unique<ZKVData>(key, value));
}

bool ZKVD::add_kvd(const ZString& key, std::unique_ptr<ZKVD> dictionary)
{
    // Ownership of the dictionary passes on at once: when the key is already present, add destroys
    // the new entry and the caller does not get the dictionary back.
    return add(std::make_unique<ZKVKVD>(key, std::move(dictionary)));
}

// ---- lookups ------------------------------------------------------------------

const ZKV& ZKVD::find(const ZString& key) const
{
    const auto position = entries.find(key);
    if (position == entries.end())
        throw ZKVDException(key, ZUString("Key not found."));
    return *position->second;
}

ZKV& ZKVD::find(const ZString& key)
{
    // Reuses the const lookup, including its exception. Casting const away is valid because this
    // overload runs on a non-const dictionary and the map holds pointers to non-const entries.
    return const_cast<ZKV&>(static_cast<const ZKVD&>(*this).find(key));
}

const ZKV& ZKVD::find_typed(const ZString& key, int32_t type) const
{
    // A missing key throws inside find, so the type test below works on an entry that exists.
    const ZKV& entry = find(key);
    if (entry.inq_type() != type) {
        const ZString text = ZString("Wrong type of data, expected ") + ZKV::type_name(type) + " got " +
                             ZKV::type_name(entry.inq_type()) + ".";
        throw ZKVDException(key, utf16(text));
    }
    return entry;
}

const ZKV& ZKVD::find_checked(const ZString& key, int32_t type, int32_t n) const
{
    const ZKV& entry = find_typed(key, type);
    const int32_t actual = entry.count();
    // The count must match exactly, and n = 0 therefore demands an empty entry, unlike ZKV::check,
    // where 0 accepts any count. Asking for 3 elements of an entry with 5 throws; it does not
    // deliver the first 3.
    if (actual != n) {
        ZString text("Wrong number of elements, expected ");
        text << n << " got " << actual << ".";
        throw ZKVDException(key, utf16(text));
    }
    return entry;
}

// ---- getting ------------------------------------------------------------------
// find_checked has settled type and count, so the casts below match the entry's class.

bool ZKVD::get_bool(const ZString& key) const
{
    // Any value other than 0 counts as true, so an integer entry holding 7 reads as true although
    // add_bool stores just 0 or 1.
    return static_cast<const ZKVInteger&>(find_checked(key, ZKV::TYPE_INTEGER, 1)).value() != 0;
}

void ZKVD::get_bools(const ZString& key, bool* out, int32_t n) const
{
    // The caller's array must have room for n elements; n is compared with the entry's count, but
    // the size of out cannot be tested here.
    const auto& entry = static_cast<const ZKVInteger&>(find_checked(key, ZKV::TYPE_INTEGER, n));
    const int32_t* values = entry.signed_values();
    for (int32_t i = 0; i < n; ++i)
        out[i] = values[i] != 0;
}

int32_t ZKVD::get_int(const ZString& key) const
{
    return static_cast<const ZKVInteger&>(find_checked(key, ZKV::TYPE_INTEGER, 1)).value();
}

void ZKVD::get_ints(const ZString& key, int32_t* out, int32_t n) const
{
    const auto& entry = static_cast<const ZKVInteger&>(find_checked(key, ZKV::TYPE_INTEGER, n));
    const int32_t* values = entry.signed_values();
    for (int32_t i = 0; i < n; ++i)
        out[i] = values[i];
}

void ZKVD::get_chars(const ZString& key, int8_t* out, int32_t n) const
{
    const auto& entry = static_cast<const ZKVInteger&>(find_checked(key, ZKV::TYPE_INTEGER, n));
    const int32_t* values = entry.signed_values();
    // Keeps the low byte and reads it as signed, without a range test: 200 (0xC8) is delivered as
    // -56, and 456 (0x1C8) gives -56 as well.
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int8_t>(values[i] & 0xFF);
}

void ZKVD::get_uchars(const ZString& key, uint8_t* out, int32_t n) const
{
    const auto& entry = static_cast<const ZKVInteger&>(find_checked(key, ZKV::TYPE_INTEGER, n));
    const uint32_t* values = entry.unsigned_values();
    // Larger values are cut to their low byte without an error: 0x1FF is delivered as 255.
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(values[i] & 0xFFu);
}

double ZKVD::get_double(const ZString& key) const
{
    // An integer entry is not converted: a value stored with add_int throws here as a wrong type.
    return static_cast<const ZKVFloat&>(find_checked(key, ZKV::TYPE_FLOAT, 1)).value();
}

void ZKVD::get_doubles(const ZString& key, double* out, int32_t n) const
{
    const double* values = static_cast<const ZKVFloat&>(find_checked(key, ZKV::TYPE_FLOAT, n)).values();
    for (int32_t i = 0; i < n; ++i)
        out[i] = values[i];
}

const ZString& ZKVD::get_string(const ZString& key) const
{
    // The reference leads into the entry, so it must not be used after the entry is removed or the
    // dictionary is cleared or destroyed. get_strings assigns to the caller's own strings instead.
    return static_cast<const ZKVString&>(find_checked(key, ZKV::TYPE_STRING, 1)).value();
}

void ZKVD::get_strings(const ZString& key, ZString* out, int32_t n) const
{
    const ZStringArray& strings = static_cast<const ZKVString&>(find_checked(key, ZKV::TYPE_STRING, n)).strings();
    for (int32_t i = 0; i < n; ++i)
        out[i] = strings.at(i);
}

const ZByteBuffer& ZKVD::get_bytes(const ZString& key) const
{
    return static_cast<const ZKVData&>(find_checked(key, ZKV::TYPE_DATA, 1)).value();
}

void ZKVD::get_datas(const ZString& key, ZByteBuffer* out, int32_t n) const
{
    const auto& buffers = static_cast<const ZKVData&>(find_checked(key, ZKV::TYPE_DATA, n)).buffers();
    for (int32_t i = 0; i < n; ++i)
        out[i] = buffers[static_cast<size_t>(i)];
}

const ZKVD& ZKVD::get_kvd(const ZString& key) const
{
    // at(0) exists because find_checked has insisted on exactly one dictionary. The result is
    // still owned by the entry; a caller that needs it for longer has to copy it.
    return static_cast<const ZKVKVD&>(find_checked(key, ZKV::TYPE_KVD, 1)).at(0);
}
