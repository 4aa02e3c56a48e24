/*
 * Builds, compares and alters 8-bit colours. Integer input goes through low8 and real-number
 * results through channel_of; both keep the low 8 bits, so a value outside 0 to 255 wraps instead
 * of stopping at the end. The inq_ forms of scale and brighten copy the colour and change the
 * copy, while the plain forms change the colour itself.
 */
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QColor>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace OrvixVisionLib {

namespace {

// Truncation toward zero, keeping the low 8 bits.
unsigned char channel_of(double value)
{
    // NaN and infinity have no integer value, and casting them would be undefined.
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value);
    // The bound lies just under the 64-bit limit of about 9.22e18, so the cast below stays in
    // range.
    if (std::fabs(t) >= 9.0e18)
        return 0;
    // 300.7 becomes 300 and then 44; -1.5 becomes -1 and then 255.
    return static_cast<unsigned char>(static_cast<std::int64_t>(t) & 0xFF);
}

unsigned char low8(int value)
{
    return static_cast<unsigned char>(value & 0xFF);
}

} // namespace

VColorRGB::VColorRGB() = default;

VColorRGB::VColorRGB(int r, int g, int b) : red(low8(r)), green(low8(g)), blue(low8(b)) {}

VColorRGB::VColorRGB(int packed)
{
    // 66051 (0x010203) gives r = 1, then 515 / 256 = 2 for g, and low byte 3 for blue. Division
    // truncates toward zero, so a negative number does not split by its bit pattern: -1 gives 0,
    // 0, 255.
    const int r = packed / 65536;
    const int g = (packed - r * 65536) / 256;
    red = low8(r);
    green = low8(g);
    blue = low8(packed);
}

VColorRGB::VColorRGB(const QColor& colour)
{
    set_qcolor(colour);
}

VColorRGB::VColorRGB(const VArray& channels)
{
    if (channels.inq_no_elements() == 3) {
        red = channel_of(channels(0));
        green = channel_of(channels(1));
        blue = channel_of(channels(2));
    }
}

VColorRGB::VColorRGB(const VString& name)
{
    struct Named {
        const char* letter;
        int r, g, b;
    };
    static const Named names[] = {{"r", 255, 0, 0},   {"g", 0, 255, 0},   {"b", 0, 0, 255}, {"c", 0, 255, 255},
                                  {"y", 255, 255, 0}, {"m", 255, 0, 255}, {"k", 0, 0, 0},   {"w", 255, 255, 255}};
    // The first match returns, so the table order settles a name that holds several of the
    // letters.
    for (const Named& n : names) {
        if (name.contains(n.letter)) {
            set(n.r, n.g, n.b);
            return;
        }
    }
    set(255, 0, 0);
}

VColorRGB VColorRGB::from_palette(int index)
{
    static const int palette[16][3] = {{255, 255, 255}, {255, 0, 0},    {0, 255, 0},    {128, 128, 255},
                                       {255, 255, 0},   {0, 255, 255},  {255, 0, 255},  {128, 50, 50},
                                       {0, 128, 128},   {255, 128, 128}, {128, 128, 0}, {128, 0, 128},
                                       {112, 200, 55},  {255, 128, 0},  {51, 153, 235}, {102, 255, 102}};
    // The % of a negative number is zero or negative in C++, so 16 is added before the second %:
    // -1 gives 15 and 16 gives 0.
    const int i = ((index % 16) + 16) % 16;
    return VColorRGB(palette[i][0], palette[i][1], palette[i][2]);
}

VColorRGB VColorRGB::inq_blend(const VColorRGB& a, const VColorRGB& b, double t)
{
    // NaN fails both comparisons and stays NaN, and channel_of then turns each channel into 0.
    t = t > 1.0 ? 1.0 : (t < 0.0 ? 0.0 : t);
    VColorRGB c;
    c.red = channel_of(a.red * t + b.red * (1.0 - t));
    c.green = channel_of(a.green * t + b.green * (1.0 - t));
    c.blue = channel_of(a.blue * t + b.blue * (1.0 - t));
    return c;
}

void VColorRGB::set(int r, int g, int b)
{
    red = low8(r);
    green = low8(g);
    blue = low8(b);
}

void VColorRGB::set_red(int value)
{
    red = low8(value);
}

void VColorRGB::set_green(int value)
{
    green = low8(value);
}

void VColorRGB::set_blue(int value)
{
    blue = low8(value);
}

void VColorRGB::set_qcolor(const QColor& colour)
{
    set(colour.red(), colour.green(), colour.blue());
}

int VColorRGB::inq_channel(int i) const
{
    switch (i) {
    case 0: return red;
    case 1: return green;
    case 2: return blue;
    default: return 0;
    }
}

QColor VColorRGB::to_qcolor() const
{
    return QColor(red, green, blue, 255);
}

bool VColorRGB::operator==(const VColorRGB& other) const
{
    return red == other.red && green == other.green && blue == other.blue;
}

// Orders by red, then green, then blue. Two colours are equivalent under it exactly when
// operator== holds, so it can serve as the key order of a sorted container.
bool VColorRGB::operator<(const VColorRGB& other) const
{
    if (red != other.red)
        return red < other.red;
    if (green != other.green)
        return green < other.green;
    return blue < other.blue;
}

int VColorRGB::inq_l1_distance(const VColorRGB& other) const
{
    return std::abs(red - other.red) + std::abs(green - other.green) + std::abs(blue - other.blue);
}

double VColorRGB::inq_distance(const VColorRGB& other) const
{
    // The factor is 1 / (255 * sqrt(3)), the inverse of the distance between black and white.
    return std::sqrt(inq_squared_distance(other)) * 0.002264118702704415;
}

double VColorRGB::inq_squared_distance(const VColorRGB& other) const
{
    const double dr = red - other.red;
    const double dg = green - other.green;
    const double db = blue - other.blue;
    return dr * dr + dg * dg + db * db;
}

VColorRGB VColorRGB::inq_scaled(double factor) const
{
    VColorRGB c(*this);
    c.scale(factor);
    return c;
}

// Channels wrap here: 200 scaled by 1.5 is 300, which is stored as 44. brighten tests the
// brightest channel first to avoid this.
void VColorRGB::scale(double factor)
{
    red = channel_of(red * factor);
    green = channel_of(green * factor);
    blue = channel_of(blue * factor);
}

VColorRGB VColorRGB::inq_brightened(double amount) const
{
    VColorRGB c(*this);
    c.brighten(amount);
    return c;
}

void VColorRGB::brighten(double amount)
{
    const double f = 1.0 + amount;
    const int m = std::max({red, green, blue});
    // For (200, 100, 50) and amount 0.5, 200 * 1.5 passes 255, so the result is (255, 127, 63) and
    // the ratios are kept up to truncation. Black has m = 0 and cannot enter this branch, so the
    // divisions by m are never by zero.
    if (m * f > 255.0) {
        // Scale by 255 / m, multiplying before dividing so that the brightest
        // channel lands exactly on 255 (200 * (255 / 200) is 254.99...).
        red = channel_of(red * 255.0 / m);
        green = channel_of(green * 255.0 / m);
        blue = channel_of(blue * 255.0 / m);
        return;
    }
    scale(f);
}

} // namespace OrvixVisionLib
