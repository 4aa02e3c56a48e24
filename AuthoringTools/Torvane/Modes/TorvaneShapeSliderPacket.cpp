#include "AuthoringTools/Torvane/Modes/TorvaneShapeSliderPacket.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <cmath>
#include <cstring>

namespace {

// The smallest entry: a name length, a one-byte name and the value.
constexpr int64_t smallest_entry = 4 + 1 + 8;

void write_double(ZWStream& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.write_uint32(static_cast<uint32_t>(bits >> 32));
    out.write_uint32(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
}

bool read_double(ZRStream& in, double& value)
{
    uint32_t high = 0, low = 0;
    if (!in.read_uint32(high) || !in.read_uint32(low))
        return false;
    const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

} // namespace

void TorvaneShapeSliderPacket::write(ZWStream& out, const std::vector<ShapeSliderEntry>& entries)
{
    out.write_int32(version);
    out.write_int32(static_cast<int32_t>(entries.size()));
    for (const ShapeSliderEntry& e : entries) {
        out.write_int32(static_cast<int32_t>(e.name.size()));
        out.write(e.name.data(), static_cast<int>(e.name.size()));
        write_double(out, e.value);
    }
}

bool TorvaneShapeSliderPacket::read(ZRStream& in, int64_t length, std::vector<ShapeSliderEntry>& entries,
                                    std::string& error)
{
    entries.clear();
    auto refuse = [&entries, &error](const std::string& why) {
        entries.clear();
        error = why;
        return false;
    };
    int32_t read_version = 0;
    int32_t count = 0;
    if (length < 8 || !in.read_int32(read_version) || !in.read_int32(count))
        return refuse("the payload ends before its count");
    if (read_version != version)
        return refuse("slider values of version " + std::to_string(read_version) + " are not known");
    int64_t left = length - 8;
    if (count < 0 || count > left / smallest_entry)
        return refuse("a count of " + std::to_string(count) + " sliders is more than the payload holds");
    entries.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t name_length = 0;
        if (left < 4 || !in.read_int32(name_length))
            return refuse("the payload ends inside slider " + std::to_string(i));
        left -= 4;
        if (name_length < 1 || name_length > longest_name || name_length + 8 > left)
            return refuse("slider " + std::to_string(i) + " has a name length of " + std::to_string(name_length));
        ShapeSliderEntry e;
        e.name.resize(static_cast<std::size_t>(name_length));
        if (!in.read(e.name.data(), name_length) || !read_double(in, e.value))
            return refuse("the payload ends inside slider " + std::to_string(i));
        left -= name_length + 8;
        if (!std::isfinite(e.value))
            return refuse("slider \"" + e.name + "\" has a value that is not a number");
        entries.push_back(std::move(e));
    }
    if (left != 0)
        return refuse("the payload holds " + std::to_string(left) + " bytes after the last slider");
    return true;
}
