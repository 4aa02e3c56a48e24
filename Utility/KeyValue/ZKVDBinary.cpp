/*
 * Converts key-value dictionaries to tagged bytes and back. Reading is driven by the base class:
 * read_dictionary alternates read_key and read_value, and a nested dictionary value calls
 * read_dictionary again. Writing recurses the same way between write_dictionary and write_value,
 * after a single write_header. The two sides meet in the flags byte, which tells the reader the
 * element type, the width and whether a count precedes the elements. No marker shows where a value
 * ends, so reader and writer must agree on every element byte or all later entries are misread.
 */
#include "Utility/KeyValue/ZKVDBinary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDRException.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

constexpr uint8_t kTypeBits = 0x0F;
constexpr uint8_t kUnsignedBit = 0x10;
constexpr int kWidthShift = 5;
constexpr uint8_t kCountBit = 0x80;
// Floating-point entries: the elements are 64-bit doubles instead of 32-bit floats.
constexpr uint8_t kDoubleBit = 0x20;

// Width codes of integer elements.
constexpr int kWidth32 = 0;
constexpr int kWidth16 = 1;
constexpr int kWidth8 = 2;
constexpr int kWidthZero = 3;

// Byte blocks are read in steps of this size, so a damaged length allocates no more than
// the bytes that are really there (plus one step).
constexpr int kBlockStep = 1 << 16;

// Whether a 32-bit float carries the value exactly (not-a-number counts as carried). Values
// beyond the float range are not converted at all.
bool fits_float(double v)
{
    if (std::isnan(v) || std::isinf(v))
        return true;
    // Converting a double beyond the float range is undefined behaviour in C++, so this test must
    // come before the cast below.
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        return false;
    // The round trip reveals any loss: 0.5 comes back equal, 0.1 does not, and 1e-50 turns into 0
    // and is refused too.
    return double(float(v)) == v;
}

// The high word comes first, matching write_double: 1.0 has the bits 0x3FF0000000000000 and is
// stored as 0x3FF00000, then 0. On a short read value is left as it was.
bool read_double(ZRStream& in, double& value)
{
    uint32_t high = 0, low = 0;
    if (!in.read_uint32(high) || !in.read_uint32(low))
        return false;
    const uint64_t bits = (uint64_t(high) << 32) | low;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

void write_double(ZWStream& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.write_uint32(uint32_t(bits >> 32));
    out.write_uint32(uint32_t(bits));
}

}  // namespace

// ---- reader -----------------------------------------------------------------------------

ZUString ZKVDRBinary::describe_position() const
{
    return in.describe(true);
}

bool ZKVDRBinary::read_key(ZString& key)
{
    if (!in.read_zstring(key))
        fail(ZKVDRException::UNEXPECTED_END);
    // The zero byte that closes a dictionary reads as an empty key, so false ends the loop in
    // read_dictionary with that byte already consumed.
    return key.inq_length() > 0;
}

std::unique_ptr<ZKV> ZKVDRBinary::read_value(const ZString& key)
{
    uint8_t flags = 0;
    if (!in.read_uint8(flags))
        fail(ZKVDRException::UNEXPECTED_END, key);
    const int type = flags & kTypeBits;
    const bool counted = (flags & kCountBit) != 0;
    int32_t n = 1;
    if (counted) {
        unsigned packed = 0;
        // A packed value cut short reads as true with the state set.
        if (!in.read_packed_int(packed) || in.inq_state() != 0)
            fail(ZKVDRException::UNEXPECTED_END, key);
        n = int32_t(packed);
    }
    // write_value sets no count bit on an object reference, so a counted one is refused before any
    // element is read.
    if (type > ZKV::TYPE_OBJECT_PTR || (type == ZKV::TYPE_OBJECT_PTR && counted))
        fail(ZKVDRException::ERROR_READING_KEY);

    // fail throws, so the loops below stop at the first short read and what they gathered is
    // released with its vector.
    auto end_of_data = [&]() { fail(ZKVDRException::UNEXPECTED_END, key); };

    switch (type) {
    case ZKV::TYPE_INTEGER: {
        const int width = (flags >> kWidthShift) & 3;
        std::vector<int32_t> values;
        if (width == kWidthZero) {
            // The zeros are held to what the bytes read so far can stand for, before any
            // is made: a count the file cannot hold is refused, not filled with zeros.
            const int64_t allowed = std::min<int64_t>(
                MAX_ZERO_ELEMENTS, FREE_ZERO_ELEMENTS + ZERO_ELEMENTS_PER_BYTE * int64_t(in.inq_consumed()));
            // With 100 bytes consumed the limit is 1048576 + 102400 = 1150976 zeros; from 15360
            // bytes on the fixed maximum applies. The sum is made in 64 bits, so a large n cannot
            // wrap it.
            if (n < 0 || zero_elements + n > allowed)
                fail(ZKVDRException::UNEXPECTED_END, key);
            // Charged to the reader, not the entry, so many small zero arrays, nested ones
            // included, share one allowance.
            zero_elements += n;
            values.assign(size_t(n), 0);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                int32_t v = 0;
                if (width == kWidth32) {
                    if (!in.read_int32(v))
                        end_of_data();
                } else if (width == kWidth16) {
                    int16_t s = 0;
                    if (!in.read_int16(s))
                        end_of_data();
                    v = s;
                } else {
                    int8_t s = 0;
                    if (!in.read_int8(s))
                        end_of_data();
                    v = s;
                }
                values.push_back(v);
            }
        }
        // Elements were read as signed; converting to uint32_t restores the large values, so a
        // stored -1 becomes 4294967295. Narrow widths survive this because the writer picks them
        // only when the narrow sign bit stays clear.
        if ((flags & kUnsignedBit) != 0) {
            std::vector<uint32_t> u(values.begin(), values.end());
            return std::make_unique<ZKVInteger>(key, u.data(), int32_t(u.size()));
        }
        return std::make_unique<ZKVInteger>(key, std::move(values));
    }
    case ZKV::TYPE_FLOAT: {
        const bool doubles = (flags & kDoubleBit) != 0;
        std::vector<double> values;
        for (int32_t i = 0; i < n; ++i) {
            double v = 0.0;
            if (doubles) {
                if (!read_double(in, v))
                    end_of_data();
            } else {
                float f = 0.0f;
                if (!in.read_float(f))
                    end_of_data();
                v = double(f);
            }
            values.push_back(v);
        }
        return std::make_unique<ZKVFloat>(key, std::move(values));
    }
    case ZKV::TYPE_STRING: {
        std::vector<ZString> strings;
        for (int32_t i = 0; i < n; ++i) {
            ZString s;
            if (!in.read_zstring(s))
                end_of_data();
            strings.push_back(s);
        }
        return std::make_unique<ZKVString>(key, strings);
    }
    case ZKV::TYPE_DATA: {
        std::vector<ZByteBuffer> buffers;
        for (int32_t i = 0; i < n; ++i) {
            unsigned length = 0;
            if (!in.read_packed_int(length) || in.inq_state() != 0)
                end_of_data();
            std::vector<uint8_t> bytes;
            size_t left = length;
            // A length of 150000 is read as 65536, 65536 and 18928 bytes. The target is taken from
            // data() after each resize, since growing may move the storage.
            while (left > 0) {
                const size_t step = left < size_t(kBlockStep) ? left : size_t(kBlockStep);
                const size_t at = bytes.size();
                bytes.resize(at + step);
                if (!in.read(bytes.data() + at, int(step)))
                    end_of_data();
                left -= step;
            }
            buffers.emplace_back(bytes.data(), int(bytes.size()));
        }
        return std::make_unique<ZKVData>(key, std::move(buffers));
    }
    case ZKV::TYPE_KVD: {
        std::vector<std::unique_ptr<ZKVD>> dictionaries;
        // Each call reads up to its own closing zero byte, so the dictionaries follow one another
        // without lengths. Nesting counts against the depth limit in read_dictionary.
        for (int32_t i = 0; i < n; ++i)
            dictionaries.push_back(read_dictionary());
        return std::make_unique<ZKVKVD>(key, std::move(dictionaries));
    }
    default: {
        unsigned id = 0;
        if (!in.read_packed_int(id) || in.inq_state() != 0)
            end_of_data();
        return std::make_unique<ZKVObjectPtr>(key, int32_t(id));
    }
    }
}

// ---- writer -----------------------------------------------------------------------------

void ZKVDWBinary::write_header()
{
    // The 8 bytes include the literal's terminating zero, which fills the eighth byte that
    // ZKVDInput consumes before the reader starts.
    out.write("ZKVD:B0", 8);
}

void ZKVDWBinary::write_dictionary(const ZKVD& dictionary)
{
    for (const ZKV& entry : dictionary) {
        if (entry.inq_name().inq_length() == 0)
            continue;
        entry.inq_name().write_to(out);
        write_value(entry);
    }
    out.write_uint8(0);
}

void ZKVDWBinary::write_value(const ZKV& entry)
{
    const int32_t type = entry.inq_type();
    const int32_t n = entry.count();
    if (type < ZKV::TYPE_INTEGER || type > ZKV::TYPE_OBJECT_PTR) {
        report_program_error(ZUString("Unknown ZKV type."), "ZKVDWBinary", 139);
        return;
    }
    int flags = type;
    // A count of 0 needs the bit as much as a count of 5, since the reader assumes one element
    // when it is missing.
    if (n != 1 && type != ZKV::TYPE_OBJECT_PTR)
        flags |= kCountBit;
    // The flags byte and, for any count but 1, the count.
    auto write_flags = [&](int all_flags) {
        out.write_uint8(all_flags);
        if ((all_flags & kCountBit) != 0)
            out.write_packed_int(unsigned(n));
    };

    switch (type) {
    case ZKV::TYPE_INTEGER: {
        const auto& integers = static_cast<const ZKVInteger&>(entry);
        std::vector<int32_t> values;
        integers.to_vector(values);
        // The largest magnitude, in 64 bits so that -2^31 has one.
        int64_t m = 0;
        for (int32_t v : values) {
            const int64_t a = integers.is_unsigned() ? int64_t(uint32_t(v)) : (v < 0 ? -int64_t(v) : int64_t(v));
            if (a > m)
                m = a;
        }
        // The limits keep magnitudes within the positive range of the signed type: unsigned 200
        // takes 16 bits, because as 8 bits it would come back sign-extended. For 300 and -5, m is
        // 300 and both take 16 bits. An empty array has m = 0 and is stored as flags and a zero
        // count.
        const int width = m == 0 ? kWidthZero : m < 128 ? kWidth8 : m < 32768 ? kWidth16 : kWidth32;
        if (integers.is_unsigned())
            flags |= kUnsignedBit;
        flags |= width << kWidthShift;
        write_flags(flags);
        for (int32_t v : values) {
            if (width == kWidth32)
                out.write_int32(v);
            else if (width == kWidth16)
                out.write_int16(v);
            else if (width == kWidth8)
                out.write_int8(v);
        }
        return;
    }
    case ZKV::TYPE_FLOAT: {
        // 32-bit floats while they carry every value exactly; otherwise the entry's values
        // go as doubles, so that no stored number changes on the way through a file.
        const double* values = static_cast<const ZKVFloat&>(entry).values();
        // One value that does not fit decides for the whole entry: 0.5 and 0.1 together take 16
        // bytes as doubles. An empty array stays with floats.
        bool as_floats = true;
        for (int32_t i = 0; i < n && as_floats; ++i)
            as_floats = fits_float(values[i]);
        write_flags(as_floats ? flags : flags | kDoubleBit);
        for (int32_t i = 0; i < n; ++i) {
            if (as_floats)
                out.write_float(float(values[i]));
            else
                write_double(out, values[i]);
        }
        return;
    }
    case ZKV::TYPE_STRING: {
        write_flags(flags);
        const ZStringArray& strings = static_cast<const ZKVString&>(entry).strings();
        for (int32_t i = 0; i < n; ++i)
            strings.at(i).write_to(out);
        return;
    }
    case ZKV::TYPE_DATA: {
        write_flags(flags);
        // The count already written is entry.count(), so it must equal the number of buffers
        // walked here, or the reader loses its place.
        for (const ZByteBuffer& b : static_cast<const ZKVData&>(entry).buffers()) {
            out.write_packed_int(unsigned(b.size));
            out.write_buffer(b);
        }
        return;
    }
    case ZKV::TYPE_KVD: {
        write_flags(flags);
        const auto& dictionaries = static_cast<const ZKVKVD&>(entry);
        for (int32_t i = 0; i < n; ++i)
            write_dictionary(dictionaries.at(i));
        return;
    }
    default:
        write_flags(flags);
        out.write_packed_int(unsigned(static_cast<const ZKVObjectPtr&>(entry).inq_id()));
        return;
    }
}
