#pragma once

// Colour model files the tests write byte by byte, for what the program's own writer
// never produces.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zc_fixture {

inline void put_int32(std::string& out, int32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char((uint32_t(v) >> s) & 0xFF));
}

// A packed image of side x side pixels, every byte 0 (so its row differences are 0 too).
inline void put_flat_image(std::string& out, int side, int type)
{
    const int c = type == 3 ? 3 : 1;
    std::vector<Bytef> raw(size_t(side) * size_t(side) * size_t(c), 0);
    uLongf length = compressBound(uLong(raw.size()));
    std::vector<Bytef> z(length);
    compress2(z.data(), &length, raw.data(), uLong(raw.size()), 9);
    put_int32(out, side);
    put_int32(out, side);
    put_int32(out, type);
    put_int32(out, int32_t(length));
    out.append(reinterpret_cast<const char*>(z.data()), length);
}

// A model of side x side pixels whose header announces `count` component images, followed
// by no images at all but by 16 bytes a component: a count that only the records' headers
// could hold. With side 1024 and count 700 its basis would be 3 x 1024 x 1024 x 700
// doubles, past what one allocation can take.
inline std::string components_the_file_cannot_hold(int side, int32_t count)
{
    std::string out;
    put_flat_image(out, side, 0);
    put_flat_image(out, side, 0);
    for (int list = 0; list < 3; ++list)
        put_int32(out, 0);
    put_flat_image(out, side, 3);
    put_int32(out, count);
    put_int32(out, count);
    out.append(size_t(count) * 2, char(1));
    out.append(size_t(count) * 16, char(0));
    return out;
}

// A whole second-form model of side x side pixels whose every image is flat: `count`
// components and the 13 factor images, each packed a thousand to one. Its images are all
// there, but the doubles they stand for take some ten thousand times the file.
inline std::string flat_model(int side, int32_t count)
{
    std::string out;
    put_flat_image(out, side, 0);
    put_flat_image(out, side, 0);
    for (int list = 0; list < 3; ++list)
        put_int32(out, 0);
    put_flat_image(out, side, 3);
    put_int32(out, count);
    put_int32(out, count);
    for (int32_t i = 0; i < count; ++i)
        out.append("\x00\x01", 2);
    for (int32_t i = 0; i < count; ++i)
        put_flat_image(out, side, 3);
    put_int32(out, 0);
    put_int32(out, 0);
    for (int c = 0; c < 13; ++c)
        put_flat_image(out, side, 3);
    return out;
}

}  // namespace zc_fixture
