#pragma once

// A face-editor stream made by hand, packet by packet, for input the writer never makes:
// the eight-byte magic with its two-byte version, each packet as its big-endian type, its
// length in one, two or four bytes and its payload, and the end packet.

#include <cstdint>
#include <vector>

namespace QZStreamTest {

using Bytes = std::vector<uint8_t>;

class QZStreamBuilder
{
public:
    // `kind` is the magic's fifth byte: ' ' for a face's state, 'X' for a project.
    explicit QZStreamBuilder(char kind = ' ')
    {
        const char magic[8] = {'!', '#', 'Q', 'Z', kind, ' ', '\n', 0};
        bytes.assign(magic, magic + 8);
        bytes.push_back(0);
        bytes.push_back(0);
    }
    QZStreamBuilder& packet(int type, const Bytes& payload)
    {
        bytes.push_back(uint8_t(type >> 8));
        bytes.push_back(uint8_t(type));
        const uint32_t n = uint32_t(payload.size());
        if (n < 0x80) {
            bytes.push_back(uint8_t(n));
        } else if (n < 0x4000) {
            bytes.push_back(uint8_t(0x80 | (n >> 8)));
            bytes.push_back(uint8_t(n));
        } else {
            for (int shift : {24, 16, 8, 0})
                bytes.push_back(uint8_t((shift == 24 ? 0xC0 : 0) | (n >> shift)));
        }
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    // The stream with its end packet (type 0, length 0).
    Bytes end() const
    {
        Bytes b = bytes;
        b.insert(b.end(), {0, 0, 0});
        return b;
    }

private:
    Bytes bytes;
};

} // namespace QZStreamTest
