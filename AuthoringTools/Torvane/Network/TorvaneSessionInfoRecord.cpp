/*
 * Turns a statistics entry into a flat run of 32-bit numbers and back; read takes the fields in
 * the order write puts them, so a change to one needs the same change in the other.
 */
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoRecord.h"

#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

TorvaneSessionInfoRecord::TorvaneSessionInfoRecord() = default;

void TorvaneSessionInfoRecord::write(ZWStream& stream) const
{
    // The length of values sets the count for both lists, so identifiers must be at least as long.
    const int n = static_cast<int>(values.size());
    stream.write_int32(kind);
    stream.write_int32(n);
    for (int i = 0; i < n; ++i) {
        stream.write_int32(identifiers[static_cast<size_t>(i)]);
        stream.write_float(static_cast<float>(values[static_cast<size_t>(i)]));
    }
    stream.write_int32(count);
}

bool TorvaneSessionInfoRecord::read(ZRStream& stream)
{
    identifiers.clear();
    values.clear();
    int32_t n = 0;
    if (!stream.read_int32(kind) || !stream.read_int32(n) || n < 0)
        return false;
    // Each pair takes 8 bytes: a count the stream cannot back fails before reading on.
    const int64_t left = known_bytes_left(stream);
    // With 20 bytes left, n = 3 needs 24 and is refused; the 64-bit product cannot overflow. A
    // negative left skips the test.
    if (left >= 0 && int64_t(n) * 8 > left)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t identifier = 0;
        float value = 0.0F;
        if (!stream.read_int32(identifier) || !stream.read_float(value))
            return false;
        identifiers.push_back(identifier);
        values.push_back(static_cast<double>(value));
    }
    return stream.read_int32(count);
}
