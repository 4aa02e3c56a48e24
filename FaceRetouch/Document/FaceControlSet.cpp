#include "FaceRetouch/Document/FaceControlSet.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

void FaceControlSet::set_slider_value(int32_t id, int32_t value)
{
    slider_values[id] = value;
}

bool FaceControlSet::inq_slider_value(int32_t id, int32_t& value) const
{
    const auto it = slider_values.find(id);
    if (it == slider_values.end())
        return false;
    value = it->second;
    return true;
}

void FaceControlSet::set_section_open(int32_t id, bool open)
{
    for (Section& s : sections)
        if (s.id == id) {
            s.open = open;
            return;
        }
    sections.push_back({id, open});
}

void FaceControlSet::write_flagged_slider_values(ZWStream& out) const
{
    for (const auto& [id, value] : slider_values) {
        out.write_int32(id);
        out.write_int32(value);
    }
    out.write_int32(-1);
}

bool FaceControlSet::read_slider_values(ZRStream& in)
{
    for (;;) {
        int32_t id = 0;
        if (!in.read_int32(id))
            return false;
        if (id < 0)
            return true;
        int32_t value = 0;
        if (!in.read_int32(value))
            return false;
        set_slider_value(id, value);
    }
}

void FaceControlSet::write_section_flags(ZWStream& out) const
{
    for (const Section& s : sections) {
        out.write_int32(s.id);
        out.write_int8(s.open ? 1 : 0);
    }
}

void FaceControlSet::read_section_flags(ZRStream& in, int length)
{
    constexpr int RECORD_SIZE = 5;
    int left = length;
    for (; left >= RECORD_SIZE; left -= RECORD_SIZE) {
        int32_t id = 0;
        uint8_t open = 0;
        if (!in.read_int32(id) || !in.read_uint8(open))
            return;
        set_section_open(id, open != 0);
    }
    in.skip(left);
}
