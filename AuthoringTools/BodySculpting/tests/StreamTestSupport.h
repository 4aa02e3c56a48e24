#pragma once

// Stream forms and pixel rows compared by the record tests.

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWMemory.h"

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

// Big-endian writers for streams built by hand.
inline void put_int(QByteArray& b, int32_t v)
{
    char x[4];
    qToBigEndian<qint32>(v, x);
    b.append(x, 4);
}

inline void put_float(QByteArray& b, float v)
{
    quint32 bits = 0;
    std::memcpy(&bits, &v, 4);
    char x[4];
    qToBigEndian<quint32>(bits, x);
    b.append(x, 4);
}

// The bytes that `write` (called with a ZWStream) puts out.
template <class Write>
QByteArray bytes_written(Write write)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        write(out);
    }
    return buffer.to_qbytearray();
}

// The bytes of a one-byte-per-pixel map, row after row; empty without a map.
inline std::vector<uint8_t> rows_of(const ZGeneralPixelMap* map)
{
    std::vector<uint8_t> out;
    if (!map)
        return out;
    for (int i = 0; i < map->height; ++i)
        out.insert(out.end(), map->row(i), map->row(i) + map->width);
    return out;
}
