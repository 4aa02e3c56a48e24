#pragma once

#include <cstdint>

// The values of one pixel of a BGRA8 and of a BGRA16 pixel map, in the pixel's own memory
// layout: blue, green, red, alpha. Constructors and setters take red, green, blue and,
// optionally, alpha, as ints stored truncated to the channel width. Code templated on the
// depth uses the same members for both types.

class ZPixelBGRA16;

// Channel conversions for code templated on the depth: 8 to 16 bits is v x 257, 16 to 8
// bits the high byte.
constexpr uint32_t channel8_to16(uint32_t v) { return (v & 255u) * 257u; }
constexpr uint32_t channel8_to8(uint32_t v) { return v & 255u; }
constexpr uint32_t channel16_to8(uint32_t v) { return (v >> 8) & 255u; }
constexpr uint32_t channel16_to16(uint32_t v) { return v & 65535u; }

// One BGRA8 pixel: bytes B, G, R, A in memory (the unsigned 32-bit value 0xAARRGGBB).
class ZPixelBGRA8
{
public:
    constexpr ZPixelBGRA8() = default;
    constexpr ZPixelBGRA8(int red, int green, int blue) { set(red, green, blue); }
    constexpr ZPixelBGRA8(int red, int green, int blue, int alpha) { set(red, green, blue, alpha); }

    constexpr void set(int red, int green, int blue) { set(red, green, blue, 255); }
    constexpr void set(int red, int green, int blue, int alpha)
    {
        b = static_cast<uint8_t>(blue);
        g = static_cast<uint8_t>(green);
        r = static_cast<uint8_t>(red);
        a = static_cast<uint8_t>(alpha);
    }

    constexpr bool operator==(const ZPixelBGRA8&) const = default;

    // (19595 R + 38470 G + 7471 B) >> 16; the weights add up to 65536, so white stays 255.
    constexpr uint32_t grey() const { return (19595u * r + 38470u * g + 7471u * b) >> 16; }
    // Each channel widened by x 257.
    constexpr ZPixelBGRA16 to_bgra16() const;

    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;
};

// One BGRA16 pixel: 16-bit samples B, G, R, A in memory.
class ZPixelBGRA16
{
public:
    constexpr ZPixelBGRA16() = default;
    constexpr ZPixelBGRA16(int red, int green, int blue) { set(red, green, blue); }
    constexpr ZPixelBGRA16(int red, int green, int blue, int alpha) { set(red, green, blue, alpha); }

    constexpr void set(int red, int green, int blue) { set(red, green, blue, 65535); }
    constexpr void set(int red, int green, int blue, int alpha)
    {
        b = static_cast<uint16_t>(blue);
        g = static_cast<uint16_t>(green);
        r = static_cast<uint16_t>(red);
        a = static_cast<uint16_t>(alpha);
    }

    constexpr bool operator==(const ZPixelBGRA16&) const = default;

    // (19595 R + 38470 G + 7471 B) >> 16 in unsigned 32-bit arithmetic.
    constexpr uint32_t grey() const { return (19595u * r + 38470u * g + 7471u * b) >> 16; }
    // The high byte of each channel.
    constexpr ZPixelBGRA8 to_bgra8() const
    {
        return ZPixelBGRA8(static_cast<int>(channel16_to8(r)), static_cast<int>(channel16_to8(g)),
                           static_cast<int>(channel16_to8(b)), static_cast<int>(channel16_to8(a)));
    }

    uint16_t b = 0;
    uint16_t g = 0;
    uint16_t r = 0;
    uint16_t a = 0;
};

constexpr ZPixelBGRA16 ZPixelBGRA8::to_bgra16() const
{
    return ZPixelBGRA16(static_cast<int>(channel8_to16(r)), static_cast<int>(channel8_to16(g)),
                        static_cast<int>(channel8_to16(b)), static_cast<int>(channel8_to16(a)));
}

static_assert(sizeof(ZPixelBGRA8) == 4, "a BGRA8 pixel is four bytes");
static_assert(sizeof(ZPixelBGRA16) == 8, "a BGRA16 pixel is eight bytes");
