// Pixel-type queries, level conversions and the alpha-channel and whole-map sample
// operations of the pixel map.

#include <cmath>
#include <cstring>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

const char* const source_name = "ZGeneralPixelMap";

// Both tables are indexed directly by the pixel type number, so a new type needs an entry at the
// same position in each and a larger type_count.
constexpr int type_count = 10;
constexpr int bytes_per_pixel_table[type_count] = {1, 2, 2, 4, 8, 4, 4, 8, 16, 32};
// Channel count does not follow from pixel size: the entry at index 2 packs 3 channels into 2
// bytes, so one table cannot be computed from the other.
constexpr int channel_count_table[type_count] = {1, 1, 3, 4, 4, 3, 1, 1, 4, 4};

bool legal_type(int type)
{
    return type >= 0 && type < type_count;
}

// Rounds full x level to the nearest sample, an exact half going down.
int level_to_sample(double level, int full)
{
    // Written as a negated comparison so that a NaN level also gives 0, along with zero and
    // negative levels.
    if (!(level > 0))
        return 0;
    // Subtracting 0.5 before ceil is what sends halves down: level 0.5 with full 255 gives 127.5 -
    // 0.5 = 127, and ceil leaves 127. Levels above 1 are clamped to full on the next line, before
    // the cast to int.
    const double v = std::ceil(full * level - 0.5);
    return v >= full ? full : static_cast<int>(v);
}

// The cast is unchecked, so the caller must pick a Sample whose width matches the map's channel
// size; the methods below do this by testing type first.
template <typename Sample>
Sample* sample_row(ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<Sample*>(map.row(y));
}

template <typename Sample>
const Sample* sample_row(const ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<const Sample*>(map.row(y));
}

// Writes `value` into the alpha sample (the last of four) of every pixel.
template <typename Sample>
void write_alpha(ZGeneralPixelMap& map, Sample value)
{
    for (int y = 0; y < map.height; ++y) {
        Sample* p = sample_row<Sample>(map, y);
        for (int x = 0; x < map.width; ++x)
            p[4 * x + 3] = value;
    }
}

// Stops at the first pixel whose alpha is below the maximum. A map with no pixels yields true.
template <typename Sample>
bool alpha_all_max(const ZGeneralPixelMap& map)
{
    // For the narrow types ~ works on a promoted int and gives -1; the cast back brings it to 255
    // or 65535.
    const Sample full = static_cast<Sample>(~Sample(0));
    for (int y = 0; y < map.height; ++y) {
        const Sample* p = sample_row<Sample>(map, y);
        for (int x = 0; x < map.width; ++x)
            if (p[4 * x + 3] != full)
                return false;
    }
    return true;
}

// Scales the three colour samples by alpha / Full and leaves alpha itself as it was. The division
// truncates: colour 200 with alpha 128 gives 25600 / 255 = 100. The result is not marked anywhere,
// so a second call would darken the colours again.
template <typename Sample, uint32_t Full>
void premultiply(ZGeneralPixelMap& map)
{
    for (int y = 0; y < map.height; ++y) {
        Sample* p = sample_row<Sample>(map, y);
        for (int x = 0; x < map.width; ++x, p += 4) {
            // Holding alpha as uint32_t makes the product unsigned; the largest 16-bit case, 65535
            // * 65535 = 4294836225, still fits, whereas a signed int would overflow.
            const uint32_t a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<Sample>(p[c] * a / Full);
        }
    }
}

// The caller passes samples, not pixels, per row, so one loop serves both single-channel and
// four-channel maps.
template <typename Sample>
void invert_samples(ZGeneralPixelMap& map, int samples_per_row)
{
    const Sample full = static_cast<Sample>(~Sample(0));
    for (int y = 0; y < map.height; ++y) {
        Sample* p = sample_row<Sample>(map, y);
        for (int i = 0; i < samples_per_row; ++i)
            p[i] = static_cast<Sample>(full - p[i]);
    }
}

}  // namespace

int level_to_8bit(double level)
{
    return level_to_sample(level, 255);
}

int level_to_16bit(double level)
{
    return level_to_sample(level, 65535);
}

int ZGeneralPixelMap::inq_bytes_per_pixel(int t)
{
    if (!legal_type(t)) {
        report_program_error("Illegal pixel type", source_name, __LINE__);
        return 0;
    }
    return bytes_per_pixel_table[t];
}

int ZGeneralPixelMap::inq_channel_count(int t)
{
    if (!legal_type(t)) {
        report_program_error("Illegal pixel type", source_name, __LINE__);
        return 0;
    }
    return channel_count_table[t];
}

int ZGeneralPixelMap::inq_channel_count() const
{
    return inq_channel_count(type);
}

// Types not listed, out-of-range numbers included, give 1 with no error report, unlike the table
// lookups above.
int ZGeneralPixelMap::inq_bytes_per_channel(int t)
{
    switch (t) {
    case Alpha16:
    case BGRA16:
        return 2;
    case Alpha32:
    case BGRA32:
        return 4;
    case Alpha64:
    case BGRA64:
        return 8;
    default:
        return 1;
    }
}

int ZGeneralPixelMap::inq_bytes_per_channel() const
{
    return inq_bytes_per_channel(type);
}

bool ZGeneralPixelMap::has_four_channels() const
{
    return type == BGRA8 || type == BGRA16 || type == BGRA32 || type == BGRA64;
}

bool ZGeneralPixelMap::is_grey() const
{
    return type == Alpha8 || type == Alpha16;
}

// Compares total bytes, not dimensions, so a map may hold a shape wider or taller than its own as
// long as the tightly packed pixels fit. The 64-bit casts come first so that large sizes do not
// overflow int.
bool ZGeneralPixelMap::can_hold(int w, int h, int t) const
{
    const int64_t present = static_cast<int64_t>(stride) * height;
    const int64_t needed = static_cast<int64_t>(w) * inq_bytes_per_pixel(t) * h;
    return present >= needed;
}

ZIntPoint ZGeneralPixelMap::inq_size() const
{
    return ZIntPoint(width, height);
}

// The depth is matched against 2, not 16: passing 16 selects BGRA8, like every other value.
int ZGeneralPixelMap::pixel_type_for_depth(int depth)
{
    return depth == 2 ? BGRA16 : BGRA8;
}

bool ZGeneralPixelMap::is_sixteen_bit_depth(int depth)
{
    return depth == 2;
}

// Only the two 8-bit types are mapped; any other type comes back unchanged, so the call is
// harmless on a type that is already 16-bit. eight_bit_type mirrors this.
int ZGeneralPixelMap::sixteen_bit_type(int t)
{
    return t == Alpha8 ? Alpha16 : t == BGRA8 ? BGRA16 : t;
}

int ZGeneralPixelMap::eight_bit_type(int t)
{
    return t == Alpha16 ? Alpha8 : t == BGRA16 ? BGRA8 : t;
}

void ZGeneralPixelMap::clear_alpha_channel(double level)
{
    switch (type) {
    case BGRA8:
        write_alpha<uint8_t>(*this, static_cast<uint8_t>(level_to_8bit(level)));
        break;
    case BGRA16:
        write_alpha<uint16_t>(*this, static_cast<uint16_t>(level_to_16bit(level)));
        break;
    // The wide types avoid level_to_sample, which returns int. Here halves round up, and a NaN
    // level fails both comparisons and leaves 0.
    case BGRA32: {
        uint32_t a = 0;
        if (level >= 1)
            a = 0xFFFFFFFFu;
        else if (level > 0)
            a = static_cast<uint32_t>(level * 4294967295.0 + 0.5);
        write_alpha<uint32_t>(*this, a);
        break;
    }
    // Level 1 is handled apart because 1 x 2^64 does not fit in uint64_t. The largest double below
    // 1 gives 2^64 - 2048, which does.
    case BGRA64: {
        uint64_t a = 0;
        if (level >= 1)
            a = ~uint64_t(0);
        else if (level > 0)
            a = static_cast<uint64_t>(level * 18446744073709551616.0 + 0.5);  // level x 2^64
        write_alpha<uint64_t>(*this, a);
        break;
    }
    default:
        report_program_error("ZGeneralPixelMap::clear_alpha_channel() - image type has no alpha channel",
                             source_name, __LINE__);
        break;
    }
}

void ZGeneralPixelMap::set_alpha_channel(const ZGeneralPixelMap& alpha)
{
    set_alpha_channel(alpha, ZIntPoint(0, 0));
}

// Copies alpha, with its top-left corner placed at `at`, into this map's alpha samples, converting
// between 8 and 16 bits where the depths differ. Colour samples are not touched.
void ZGeneralPixelMap::set_alpha_channel(const ZGeneralPixelMap& alpha, const ZIntPoint& at)
{
    // Clip the placed alpha map against this map.
    int x0 = at.x, sx = 0, n = alpha.width;
    // A negative offset skips source columns instead of moving the target: with alpha.width 8 and
    // at.x -3, sx is 3, x0 is 0 and n is 5. Rows are treated the same way below. If the maps do
    // not overlap, n or m ends up zero or negative and the copy loops do nothing.
    if (at.x < 0) {
        n = alpha.width + at.x;
        sx = -at.x;
        x0 = 0;
    }
    int y0 = at.y, sy = 0, m = alpha.height;
    if (at.y < 0) {
        m = alpha.height + at.y;
        sy = -at.y;
        y0 = 0;
    }
    if (x0 + n > width)
        n = width - x0;
    if (y0 + m > height)
        m = height - y0;
    if (n > alpha.width - sx)
        n = alpha.width - sx;
    if (m > alpha.height - sy)
        m = alpha.height - sy;

    // Alpha outside the placed map becomes fully transparent.
    if (x0 > 0 || y0 > 0 || x0 + n < width || y0 + m < height)
        clear_alpha_channel(0);

    if (type == BGRA8) {
        if (alpha.type != Alpha8 && alpha.type != Alpha16) {
            report_program_error("ZGeneralPixelMap::set_alpha_channel() - alpha image wrong type",
                                 source_name, __LINE__);
            return;
        }
        for (int j = 0; j < m; ++j) {
            uint8_t* d = row(y0 + j) + 4 * x0;
            if (alpha.type == Alpha8) {
                const uint8_t* s = alpha.row(sy + j) + sx;
                for (int i = 0; i < n; ++i)
                    d[4 * i + 3] = s[i];
            } else {
                // sx is added after the cast, so it counts 16-bit samples rather than bytes.
                const uint16_t* s = sample_row<uint16_t>(alpha, sy + j) + sx;
                for (int i = 0; i < n; ++i)
                    d[4 * i + 3] = static_cast<uint8_t>(s[i] >> 8);
            }
        }
    } else if (type == BGRA16) {
        if (alpha.type != Alpha8 && alpha.type != Alpha16) {
            report_program_error("ZGeneralPixelMap::set_alpha_channel() - alpha image wrong type",
                                 source_name, __LINE__);
            return;
        }
        for (int j = 0; j < m; ++j) {
            uint16_t* d = sample_row<uint16_t>(*this, y0 + j) + 4 * x0;
            if (alpha.type == Alpha16) {
                const uint16_t* s = sample_row<uint16_t>(alpha, sy + j) + sx;
                for (int i = 0; i < n; ++i)
                    d[4 * i + 3] = s[i];
            } else {
                // Multiplying by 257 maps 0..255 onto the full 0..65535, since 255 * 257 = 65535.
                // The >> 8 used in the other direction recovers the value exactly: 200 becomes
                // 51400, and 51400 >> 8 is 200.
                const uint8_t* s = alpha.row(sy + j) + sx;
                for (int i = 0; i < n; ++i)
                    d[4 * i + 3] = static_cast<uint16_t>(s[i] * 257);
            }
        }
    }
}

void ZGeneralPixelMap::fill_alpha_max()
{
    if (type == BGRA8)
        write_alpha<uint8_t>(*this, 255);
    else if (type == BGRA16)
        write_alpha<uint16_t>(*this, 65535);
}

// Types outside the four BGRA cases have no alpha sample to test here and count as opaque.
bool ZGeneralPixelMap::is_opaque() const
{
    switch (type) {
    case BGRA8:
        return alpha_all_max<uint8_t>(*this);
    case BGRA16:
        return alpha_all_max<uint16_t>(*this);
    case BGRA32:
        return alpha_all_max<uint32_t>(*this);
    case BGRA64:
        return alpha_all_max<uint64_t>(*this);
    default:
        return true;
    }
}

void ZGeneralPixelMap::premultiply_alpha()
{
    if (type == BGRA8)
        premultiply<uint8_t, 255>(*this);
    else if (type == BGRA16)
        premultiply<uint16_t, 65535>(*this);
}

// Scales each alpha sample by the first channel of the matching mask pixel; the mask's other
// channels, its alpha included, are not read. The mask must be at least as wide and high as this
// map, because the loops run over this map's size.
void ZGeneralPixelMap::multiply_by_mask(const ZGeneralPixelMap& mask)
{
    if (type == Alpha8 && mask.type == BGRA8) {
        for (int y = 0; y < height; ++y) {
            uint8_t* p = row(y);
            const uint8_t* q = mask.row(y);
            // A mask value of 255 leaves the sample unchanged and 0 clears it; between them the
            // result truncates, so 200 under mask 128 becomes 100.
            for (int x = 0; x < width; ++x)
                p[x] = static_cast<uint8_t>(uint32_t(q[4 * x]) * p[x] / 255);
        }
    } else if (type == Alpha16 && mask.type == BGRA16) {
        for (int y = 0; y < height; ++y) {
            uint16_t* p = sample_row<uint16_t>(*this, y);
            const uint16_t* q = sample_row<uint16_t>(mask, y);
            for (int x = 0; x < width; ++x)
                p[x] = static_cast<uint16_t>(uint32_t(p[x]) * q[4 * x] / 65535);
        }
    } else if (type == Alpha16 && mask.type == BGRA8) {
        for (int y = 0; y < height; ++y) {
            uint16_t* p = sample_row<uint16_t>(*this, y);
            const uint8_t* q = mask.row(y);
            // The mask is 8-bit, so the divisor is 255 even though the sample is 16-bit; the
            // result keeps the 16-bit range.
            for (int x = 0; x < width; ++x)
                p[x] = static_cast<uint16_t>(uint32_t(q[4 * x]) * p[x] / 255);
        }
    }
}

// Replaces each sample by its maximum minus itself, so 8-bit 200 becomes 55 and a second call
// restores the map.
void ZGeneralPixelMap::invert_values()
{
    switch (type) {
    case Alpha8:
        invert_samples<uint8_t>(*this, width);
        break;
    case BGRA8:
        // Four samples per pixel means alpha is inverted together with the colours.
        invert_samples<uint8_t>(*this, width * 4);
        break;
    case Alpha16:
        invert_samples<uint16_t>(*this, width);
        break;
    case BGRA16:
        invert_samples<uint16_t>(*this, width * 4);
        break;
    default:
        report_program_error("Unsupported image type", source_name, __LINE__);
        break;
    }
}
