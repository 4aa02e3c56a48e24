#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <vector>

// Big-endian bytes written by hand, the oracle of the project file's packet payloads.
struct PacketBytes
{
    QByteArray b;
    PacketBytes& i32(int32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.append(static_cast<char>((static_cast<uint32_t>(v) >> s) & 0xFF));
        return *this;
    }
    PacketBytes& u8(int v)
    {
        b.append(static_cast<char>(v));
        return *this;
    }
    PacketBytes& f32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return i32(static_cast<int32_t>(bits));
    }
    PacketBytes& f64(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        for (int s = 56; s >= 0; s -= 8)
            b.append(static_cast<char>((bits >> s) & 0xFF));
        return *this;
    }
    // The length (int32), then the characters.
    PacketBytes& text(const char* t)
    {
        i32(static_cast<int32_t>(std::strlen(t)));
        b.append(t);
        return *this;
    }
    // The count (int32), then each value as an int32.
    PacketBytes& values(const std::vector<int>& v)
    {
        i32(static_cast<int32_t>(v.size()));
        for (int x : v)
            i32(x);
        return *this;
    }
};
