#pragma once

// Model containers (".zsd") written by the tests: the magic, then chunks of
// an 8-byte big-endian header (compressed size, uncompressed size) and a
// zlib stream scrambled with the model-file scrambler.

#include "Utility/Encoding/ZDescrambler.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One chunk as it lies in the file: the two header sizes and the payload bytes.
struct RawChunk
{
    int32_t compressed = 0;
    int32_t uncompressed = 0;
    Bytes payload;
};

// The chunk of `plain`: zlib-compressed, then scrambled from the start state.
inline RawChunk make_chunk(const Bytes& plain)
{
    uLongf length = compressBound(uLong(plain.size()));
    Bytes packed(length);
    EXPECT_EQ(compress2(packed.data(), &length, plain.data(), uLong(plain.size()), 6), Z_OK);
    packed.resize(length);
    ZDescrambler scrambler;
    scrambler.reset();
    scrambler.scramble(packed.data(), int(packed.size()));
    return {int32_t(packed.size()), int32_t(plain.size()), packed};
}

inline void put_int32(Bytes& out, int32_t value)
{
    const auto u = uint32_t(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(u >> shift));
}

inline Bytes container_bytes(const std::vector<RawChunk>& chunks)
{
    const char magic[8] = {'!', '#', 'Z', 'S', 'D', ' ', '\n', '\0'};
    Bytes out(magic, magic + 8);
    for (const RawChunk& c : chunks)
    {
        put_int32(out, c.compressed);
        put_int32(out, c.uncompressed);
        out.insert(out.end(), c.payload.begin(), c.payload.end());
    }
    return out;
}

// `data` cut into consecutive pieces of the given sizes (the last takes the rest).
inline std::vector<Bytes> cut(const Bytes& data, const std::vector<int>& sizes)
{
    std::vector<Bytes> pieces;
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        const size_t n = i + 1 == sizes.size() ? data.size() - at : size_t(sizes[i]);
        pieces.emplace_back(data.begin() + long(at), data.begin() + long(at + n));
        at += n;
    }
    return pieces;
}

inline std::vector<RawChunk> make_chunks(const std::vector<Bytes>& pieces)
{
    std::vector<RawChunk> chunks;
    for (const Bytes& p : pieces)
        chunks.push_back(make_chunk(p));
    return chunks;
}

inline void write_file_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
