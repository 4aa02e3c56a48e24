#pragma once

// Reading back the session-statistics stream: its packets in order with their payloads,
// and the envelope inflated with zlib.

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/Streams/ZRStream.h"

#include <QByteArray>

#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The packets of a statistics stream in order, each with its payload.
class PacketList : public ZBOFStreamReader
{
public:
    ZByteBuffer inq_magic() const override { return ZByteBuffer("!#QZBS\n\0", 8); }
    int handle_packet(ZRStream& in, int type, int length) override
    {
        QByteArray payload(length, '\0');
        if (length > 0 && !in.read(payload.data(), length))
            return RESULT_STREAM_FAILED;
        types.push_back(type);
        payloads[type] = payload;
        return RESULT_OK;
    }
    std::vector<int> types;
    std::map<int, QByteArray> payloads;
};

inline uint32_t little_endian(const QByteArray& bytes, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

inline qint32 big_endian(const QByteArray& bytes, int at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | uint8_t(bytes[at + i]);
    return qint32(v);
}

// Inflates an envelope's compressed bytes with zlib; nullopt when they do not inflate
// to the stated length.
inline std::optional<QByteArray> inflate_envelope(const QByteArray& envelope)
{
    if (envelope.size() < 8 || little_endian(envelope, 0) != uint32_t(envelope.size() - 8))
        return std::nullopt;
    uLongf length = little_endian(envelope, 4);
    QByteArray out(int(length), '\0');
    const Bytef* source = reinterpret_cast<const Bytef*>(envelope.constData() + 8);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, source, uLong(envelope.size() - 8)) != Z_OK ||
        length != uLongf(out.size()))
        return std::nullopt;
    return out;
}

