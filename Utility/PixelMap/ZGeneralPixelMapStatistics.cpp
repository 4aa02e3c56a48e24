// Read-only measurements of a map: average and extreme colours, colour statistics under
// a mask, brightness and content bounds, grey sums and the comparisons of two maps.
// Whole-map sums are taken in 64 bits (a 24-megapixel 16-bit map overflows 32).

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Utility/Colour/ZDoubleColour.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

// Reads the sample of a grey mask at a pixel; without a mask every pixel counts. A mask
// that is not a grey map of the measured map's size lets no pixel count (it is never read
// outside its rows).
class MaskTest
{
public:
    // Whether the mask can be used is settled once here, so that counts() needs no size or type
    // checks for each pixel.
    MaskTest(const ZGeneralPixelMap& map, const ZGeneralPixelMap* mask, int64_t threshold)
        : mask(mask), threshold(threshold),
          usable(mask == nullptr || (mask->is_grey() && mask->width == map.width && mask->height == map.height &&
                                     mask->data != nullptr))
    {
    }

    bool counts(int x, int y) const
    {
        if (mask == nullptr)
            return true;
        if (!usable)
            return false;
        // The raw sample is compared, 0 to 65535 for Alpha16 and 0 to 255 otherwise, so the
        // threshold is in the mask's own units. A sample equal to the threshold does not count.
        const int64_t v = mask->type == ZGeneralPixelMap::Alpha16 ? row_of<uint16_t>(*mask, y)[x] : mask->row(y)[x];
        return v > threshold;
    }

private:
    const ZGeneralPixelMap* mask;
    int64_t threshold;
    bool usable;
};

// The 8-bit view of B, G, R of a BGRA8 or BGRA16 pixel.
inline void colour_bytes(const ZGeneralPixelMap& map, int x, int y, uint32_t out[3])
{
    // A 16-bit sample is reduced to its high byte, so 0 to 255 comes out as 0.
    if (map.type == ZGeneralPixelMap::BGRA16) {
        const uint16_t* p = row_of<uint16_t>(map, y) + 4 * static_cast<ptrdiff_t>(x);
        for (int c = 0; c < 3; ++c)
            out[c] = p[c] >> 8;
    } else {
        const uint8_t* p = map.row(y) + 4 * static_cast<ptrdiff_t>(x);
        for (int c = 0; c < 3; ++c)
            out[c] = p[c];
    }
}

// A grey map's sample as an 8-bit value (the high byte of Alpha16).
inline uint32_t grey_byte(const ZGeneralPixelMap& map, int x, int y)
{
    return map.type == ZGeneralPixelMap::Alpha16 ? row_of<uint16_t>(map, y)[x] >> 8 : map.row(y)[x];
}

// Calls visit(v) with the 8-bit B, G, R of every pixel of a BGRA8 or BGRA16 map whose
// mask sample exceeds 128 (32768 for BGRA16), in row order.
template <typename Visit>
void each_counted_colour(const ZGeneralPixelMap& map, const ZGeneralPixelMap* mask, Visit visit)
{
    // The threshold follows the type of the measured map, and the test is strict: a sample of
    // exactly 128 is left out for BGRA8.
    const MaskTest test(map, mask, map.type == ZGeneralPixelMap::BGRA16 ? 32768 : 128);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            if (!test.counts(x, y))
                continue;
            uint32_t v[3];
            colour_bytes(map, x, y, v);
            visit(v);
        }
}

bool colour_type(int type)
{
    return type == ZGeneralPixelMap::BGRA8 || type == ZGeneralPixelMap::BGRA16;
}

// Sum x 1 / (256 n) with the factor formed in single precision.
double scaled_mean(uint64_t sum, int64_t n)
{
    // Dividing by 256 puts a full 8-bit sample at 255/256, just under 1. Two samples of 255 give
    // 510 / 512 = 0.996. n must be above 0, which callers check first.
    const float factor = 1.0f / (256.0f * static_cast<float>(n));
    return static_cast<double>(sum) * factor;
}

// The first and one-past-last index whose running sum before it stays within the limits:
// the central part of a profile of sums.
void central_range(const std::vector<uint64_t>& sums, uint64_t low, uint64_t high, int& first, int& end)
{
    // The sum before an index never falls, so the last assignment to first and end is the one that
    // holds. With sums 1, 4, 4, 1, low 1 and high 9, the sums before are 0, 1, 5, 9, which gives
    // first 1 and end 3. If no index qualifies, the caller's values stay.
    uint64_t before = 0;
    for (int i = 0; i < static_cast<int>(sums.size()); ++i) {
        if (before <= low)
            first = i;
        if (before < high)
            end = i + 1;
        before += sums[static_cast<size_t>(i)];
    }
}

}  // namespace

// Estimates the average from a coarse grid of pixels and refines the grid only while fewer than 32
// of them counted. Without pixels, or when nothing counts, the result is black. Colours come out
// on the scale where 255 is 255/256.
ZDoubleColour ZGeneralPixelMap::inq_average_colour(const ZGeneralPixelMap* mask, double level) const
{
    if (!has_pixels())
        return ZDoubleColour(0, 0, 0, 1);
    // The level is turned into a sample value and truncated: 0.5 gives 127 for an 8-bit map, so
    // mask samples from 128 up count.
    const int64_t threshold = static_cast<int64_t>(level * (type == BGRA16 ? 65535 : 255));
    const MaskTest test(*this, mask, threshold);
    uint64_t sum[3] = {0, 0, 0};
    int64_t n = 0;
    // The steps aim at about 64 samples along each side and are at least 1, so a map smaller than
    // 128 on both sides is read in full on the first pass.
    int sr = std::max(1, height / 64), sc = std::max(1, width / 64);
    for (;;) {
        for (int y = 0; y < height; y += sr)
            for (int x = 0; x < width; x += sc) {
                if (!test.counts(x, y))
                    continue;
                uint32_t v[3] = {0, 0, 0};
                if (colour_type(type))
                    colour_bytes(*this, x, y, v);
                else if (type == Alpha8)
                    v[0] = v[1] = v[2] = row(y)[x];
                else
                    continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] += v[c];
                ++n;
            }
        sr /= 2;
        sc /= 2;
        // The search ends as soon as either step drops below 1. A map 1024 by 1024 can go through
        // steps 16, 8, 4, 2 and 1, but one 6400 wide and 64 high starts with a row step of 1 and
        // gets a single pass. Sums and n carry over from one pass to the next.
        if (sr < 1 || sc < 1 || n >= 32)
            break;
    }
    if (n == 0)
        return ZDoubleColour(0, 0, 0, 1);
    const float d = 256.0f * static_cast<float>(n);
    // The sums are in the stored order B, G, R and are turned round for the colour.
    return ZDoubleColour(static_cast<float>(sum[2]) / d, static_cast<float>(sum[1]) / d,
                         static_cast<float>(sum[0]) / d, 1);
}

// Finds the rectangle around the central share of the grey mass by adding samples up per row and
// per column and cutting the same share of the total from both ends of each profile. Right and
// bottom are one past the last column and row. The bounds stay at the default rectangle for a map
// that isn't grey, has no pixels or sums to 0.
void ZGeneralPixelMap::inq_mass_bounds(ZIntRect& bounds, double fraction) const
{
    bounds = ZIntRect();
    if (!is_grey() || !has_pixels())
        return;
    const int largest = std::max(width, height) / 1024;
    // Large maps are sampled sparsely: a longer side of 4096 gives a step of 4, while anything
    // below 2048 is read pixel by pixel.
    const int s = largest >= 2 ? largest : 1;
    std::vector<uint64_t> rows(static_cast<size_t>(height), 0), columns(static_cast<size_t>(width), 0);
    uint64_t total = 0;
    for (int y = 0; y < height; y += s)
        for (int x = 0; x < width; x += s) {
            const uint32_t v = grey_byte(*this, x, y);
            rows[static_cast<size_t>(y)] += v;
            columns[static_cast<size_t>(x)] += v;
            total += v;
        }
    if (total == 0)
        return;
    // Half of the share to be left out goes to each end. With a total of 1000 and a fraction of
    // 0.5, low is 250 and high is 750. A fraction of 1 makes low 0 and high the total, so only the
    // empty rows and columns at the edges are dropped.
    const float low_float = (0.5f - 0.5f * static_cast<float>(fraction)) * static_cast<float>(total);
    const uint64_t low = low_float > 0 ? static_cast<uint64_t>(low_float) : 0;
    // The smaller of low and total is taken off because a negative fraction can push low above the
    // total, and the unsigned difference would wrap.
    const uint64_t high = total - std::min(low, total);
    int top = 0, bottom = 0, left = 0, right = 0;
    central_range(rows, low, high, top, bottom);
    central_range(columns, low, high, left, right);
    bounds = ZIntRect(left, top, right, bottom);
}

// Judges by the 8-bit view, so 16-bit samples below 256 still pass as black, and alpha is ignored
// in the four-channel types. A map without data, or of a type not listed, is black as well.
bool ZGeneralPixelMap::is_black() const
{
    for (int y = 0; y < height && data != nullptr; ++y) {
        switch (type) {
        case Alpha8:
            for (int x = 0; x < width; ++x)
                if (row(y)[x] != 0)
                    return false;
            break;
        case Alpha16:
            for (int x = 0; x < width; ++x)
                if (row_of<uint16_t>(*this, y)[x] >= 256)
                    return false;
            break;
        case BGRA8:
        case BGRA16:
            for (int x = 0; x < width; ++x) {
                uint32_t v[3];
                colour_bytes(*this, x, y, v);
                if (v[0] != 0 || v[1] != 0 || v[2] != 0)
                    return false;
            }
            break;
        default:
            return true;
        }
    }
    return true;
}

void ZGeneralPixelMap::inq_colour_statistics(const ZGeneralPixelMap* mask, ZDoubleColour& mean,
                                             ZDoubleColour& deviation) const
{
    // These values are what the caller gets when the map has no colour channels or pixels, or when
    // the mask lets none count.
    mean = ZDoubleColour(0.5, 0.5, 0.5, 1);
    deviation = ZDoubleColour(0.1, 0.1, 0.1, 1);
    if (!colour_type(type) || !has_pixels())
        return;
    uint64_t sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    int64_t n = 0;
    each_counted_colour(*this, mask, [&](const uint32_t v[3]) {
        for (int c = 0; c < 3; ++c) {
            sum[c] += v[c];
            squares[c] += static_cast<uint64_t>(v[c]) * v[c];
        }
        ++n;
    });
    if (n == 0)
        return;
    // The factor 65536 is 256 squared and brings the squares to the scale of the squared mean. For
    // the values 0 and 128 the mean is 0.25, the mean square 0.125 and the variance 0.125 - 0.0625
    // = 0.0625, so the deviation is 0.25.
    const float square_factor = 1.0f / (65536.0f * static_cast<float>(n));
    double m[3], d[3];
    for (int c = 0; c < 3; ++c) {
        m[c] = scaled_mean(sum[c], n);
        // Rounding may leave a flat channel's variance a hair below 0.
        d[c] = std::sqrt(std::max(0.0, static_cast<double>(squares[c]) * square_factor - m[c] * m[c]));
    }
    mean = ZDoubleColour(m[2], m[1], m[0], 1);
    deviation = ZDoubleColour(d[2], d[1], d[0], 1);
}

// Averages the colours of the counted pixels that share the largest or smallest value of one
// channel. The channel follows the stored order: 0 is blue, 1 green and 2 red.
ZDoubleColour ZGeneralPixelMap::inq_extreme_colour(const ZGeneralPixelMap* mask, int channel, bool maximum) const
{
    uint64_t sum[3] = {0, 0, 0};
    int64_t count = 0;
    if (colour_type(type) && channel >= 0 && channel <= 2 && has_pixels()) {
        // The start is the far end of the range, so even a channel that is 0 throughout matches it
        // in the search for a maximum and gets counted.
        uint32_t extreme = maximum ? 0 : 255;
        each_counted_colour(*this, mask, [&](const uint32_t v[3]) {
            const uint32_t value = v[channel];
            // A more extreme value makes all pixels gathered so far irrelevant, so the tally
            // starts afresh and the pixel itself is added just below.
            if (maximum ? value > extreme : value < extreme) {
                extreme = value;
                count = 0;
                sum[0] = sum[1] = sum[2] = 0;
            }
            if (value == extreme) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += v[c];
                ++count;
            }
        });
    }
    if (count == 0) {
        // NaN tells the caller that nothing was measured, which black or white could not, since
        // both are possible results.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return ZDoubleColour(nan, nan, nan, 1);
    }
    return ZDoubleColour(scaled_mean(sum[2], count), scaled_mean(sum[1], count), scaled_mean(sum[0], count), 1);
}

ZDoubleColour ZGeneralPixelMap::inq_max_colour(const ZGeneralPixelMap* mask) const
{
    // Only the four-channel types are measured; a grey map (16-bit included) has no
    // colour channels to read and gives the neutral colour.
    if (!colour_type(type) || !has_pixels())
        return ZDoubleColour(0.5, 0.5, 0.5, 1);
    const MaskTest test(*this, mask, 128);
    // Each channel keeps its own maximum, so the result need not occur in the map: a pure red and
    // a pure blue pixel give (1, 0, 1). If the mask lets no pixel count, the result is black
    // rather than the neutral colour.
    uint32_t best[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!test.counts(x, y))
                continue;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = type == BGRA16 ? row_of<uint16_t>(*this, y)[4 * x + c] : row(y)[4 * x + c];
                best[c] = std::max(best[c], v);
            }
        }
    // Dividing by the full sample value makes a full channel exactly 1, unlike the averages above,
    // which stop at 255/256.
    const double full = type == BGRA16 ? 65535.0 : 255.0;
    return ZDoubleColour(best[2] / full, best[1] / full, best[0] / full, 1);
}

// Finds the rectangle around the bytes above level x 255, taking the alpha byte for BGRA8. Right
// and bottom are the last column and row that hold content, not one past them as in
// inq_mass_bounds.
ZIntRect ZGeneralPixelMap::inq_content_bounds(double level) const
{
    if (!has_pixels() || bytes_per_pixel <= 0)
        return ZIntRect();
    const int threshold = static_cast<int>(level * 255);
    const int offset = type == BGRA8 ? 3 : 0;
    auto content = [&](int x, int y) {
        return row(y)[static_cast<ptrdiff_t>(x) * bytes_per_pixel + offset] > threshold;
    };
    auto row_has = [&](int y) {
        for (int x = 0; x < width; ++x)
            if (content(x, y))
                return true;
        return false;
    };
    int top = 0;
    while (top < height && !row_has(top))
        ++top;
    if (top == height)
        return ZIntRect();
    int bottom = height - 1;
    // The search from below can stop at top, since that row is known to hold content.
    while (bottom > top && !row_has(bottom))
        --bottom;
    int left = width, right = -1;
    // Only the rows between top and bottom are scanned for the sides, as the rows outside them
    // hold nothing.
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < width; ++x)
            if (content(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (right < left)
        return ZIntRect();
    return ZIntRect(left, top, right, bottom);
}

void ZGeneralPixelMap::inq_midtone_bounds(ZIntRect& bounds) const
{
    bounds = ZIntRect();
    if (!is_grey() || !has_pixels())
        return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = type == Alpha16 ? row_of<uint16_t>(*this, y)[x] : row(y)[x];
            // Black, white and the values right next to them are left out: in Alpha8, 1 and 254
            // don't count while 2 and 253 do. In Alpha16 the lower limit drops every sample whose
            // high byte is 0.
            const bool midtone = type == Alpha16 ? (v >= 256 && v <= 65280) : (v >= 2 && v <= 253);
            if (midtone)
                bounds.extend(ZIntPoint(x, y));
        }
}

// Alpha16 samples go in by their high byte, so both grey types give sums on the same 8-bit scale.
// Another type is reported and gives 0, and so does a map without data.
uint64_t ZGeneralPixelMap::inq_grey_sum() const
{
    if (!is_grey()) {
        report_program_error("Unsupported pixel format", pixel_rows::source_name, __LINE__);
        return 0;
    }
    uint64_t total = 0;
    for (int y = 0; y < height && data != nullptr; ++y)
        for (int x = 0; x < width; ++x)
            total += grey_byte(*this, x, y);
    return total;
}

// A result of 0 also stands for maps that can't be compared, through a different size, no pixels
// or a map that isn't Alpha8, so it doesn't prove equality on its own. Among four pixels, one that
// differs by 3 gives 9 / 4 = 2.25.
double ZGeneralPixelMap::inq_mean_squared_difference(const ZGeneralPixelMap& other) const
{
    if (type != Alpha8 || other.width != width || other.height != height || !has_pixels() || !other.has_pixels())
        return 0;
    uint64_t total = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = row(y);
        const uint8_t* b = other.row(y);
        for (int x = 0; x < width; ++x) {
            const int d = int(a[x]) - int(b[x]);
            total += static_cast<uint64_t>(d * d);
        }
    }
    return static_cast<double>(total) / (static_cast<double>(width) * height);
}

// Compares sample by sample and stops at the first difference above the tolerance, which is given
// in 8-bit steps. Different sizes give false, but a grey map against a colour map, or a map
// without data, gives true.
bool ZGeneralPixelMap::is_nearly_equal(const ZGeneralPixelMap& other, int tolerance) const
{
    if (width != other.width || height != other.height)
        return false;
    const bool a_colour = colour_type(type), b_colour = colour_type(other.type);
    const bool a_grey = is_grey(), b_grey = other.is_grey();
    if (!((a_colour && b_colour) || (a_grey && b_grey)) || data == nullptr || other.data == nullptr)
        return true;
    // Three of the four samples are compared, so a difference in alpha goes unnoticed.
    const int samples = a_colour ? 3 : 1;
    const int per_pixel = a_colour ? 4 : 1;
    const bool a_wide = inq_bytes_per_channel(type) == 2, b_wide = inq_bytes_per_channel(other.type) == 2;
    // Two 16-bit maps compare their samples against tolerance x 257; every other pairing
    // compares 8-bit values (16-bit samples divided by 257), except two 16-bit grey maps,
    // which compare both divided by 257.
    const bool both_wide_colour = a_wide && b_wide && a_colour;
    // As 255 x 257 is 65535, one 8-bit step equals 257 in 16 bits: a tolerance of 2 allows 514.
    const int64_t limit = both_wide_colour ? static_cast<int64_t>(tolerance) * 257 : tolerance;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c) {
                const int i = per_pixel * x + c;
                int64_t a = a_wide ? row_of<uint16_t>(*this, y)[i] : row(y)[i];
                int64_t b = b_wide ? row_of<uint16_t>(other, y)[i] : other.row(y)[i];
                // Dividing by 257 makes a 16-bit 32896 equal to an 8-bit 128.
                if (!both_wide_colour) {
                    if (a_wide)
                        a /= 257;
                    if (b_wide)
                        b /= 257;
                }
                if (std::abs(a - b) > limit)
                    return false;
            }
    return true;
}

// Counts differing pixels, where is_nearly_equal gives up at the first one, and requires both maps
// to have the same type. The tolerance applies to each channel, and alpha is not compared.
bool ZGeneralPixelMap::is_similar(const ZGeneralPixelMap& other, int tolerance, double fraction) const
{
    if (width != other.width || height != other.height || type != other.type)
        return false;
    if (!has_pixels() || (!colour_type(type) && !is_grey()))
        return true;
    const int64_t allowed = static_cast<int64_t>(static_cast<double>(width) * height * fraction);
    const bool wide = inq_bytes_per_channel(type) == 2;
    const int samples = colour_type(type) ? 3 : 1, per_pixel = colour_type(type) ? 4 : 1;
    int64_t differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool differs = false;
            // The loop ends at the first channel that differs, so a pixel is counted once however
            // many of its channels are off.
            for (int c = 0; c < samples && !differs; ++c) {
                const int i = per_pixel * x + c;
                int64_t a = wide ? row_of<uint16_t>(*this, y)[i] : row(y)[i];
                int64_t b = wide ? row_of<uint16_t>(other, y)[i] : other.row(y)[i];
                int64_t limit = tolerance;
                // Alpha16 is compared in whole 8-bit steps, while BGRA16 keeps its full precision
                // and has the limit scaled up instead.
                if (type == Alpha16) {
                    a /= 257;
                    b /= 257;
                } else if (type == BGRA16) {
                    limit *= 257;
                }
                differs = std::abs(a - b) > limit;
            }
            if (!differs)
                continue;
            if (differing == allowed + 1)
                return false;
            ++differing;
        }
    return true;
}

// Computes the correlation coefficient of the two maps as 8-bit grey and tests it against the
// threshold. Offset and contrast drop out: the pixels 0, 100 against 50, 100 give 1250 / (25 x 50)
// = 1. The conversions work on copies, so neither argument changes.
bool is_correlated(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b, double threshold)
{
    auto grey_copy = [](const ZGeneralPixelMap& map) {
        ZGeneralPixelMap copy(map);
        if (copy.type != ZGeneralPixelMap::Alpha8) {
            copy.convert_to_8bit();
            copy.convert_to_grey();
        }
        return copy;
    };
    const ZGeneralPixelMap ga = grey_copy(a), gb = grey_copy(b);
    if (ga.type != ZGeneralPixelMap::Alpha8 || gb.type != ZGeneralPixelMap::Alpha8)
        return false;
    if (ga.width != gb.width || ga.height != gb.height)
        return false;
    const double n = static_cast<double>(ga.width) * ga.height;
    // Two maps of the same size without any pixels count as correlated.
    if (n <= 0)
        return true;
    double sa = 0, sb = 0;
    for (int y = 0; y < ga.height; ++y)
        for (int x = 0; x < ga.width; ++x) {
            sa += ga.row(y)[x];
            sb += gb.row(y)[x];
        }
    const double ma = sa / n, mb = sb / n;
    double sab = 0, saa = 0, sbb = 0;
    for (int y = 0; y < ga.height; ++y)
        for (int x = 0; x < ga.width; ++x) {
            const double da = ga.row(y)[x] - ma, db = gb.row(y)[x] - mb;
            sab += da * db;
            saa += da * da;
            sbb += db * db;
        }
    // A flat map has no variance and would lead to a division by zero, so two identical flat maps
    // are not correlated either.
    if (saa == 0 || sbb == 0)
        return false;
    return sab / n / (std::sqrt(sbb / n) * std::sqrt(saa / n)) >= threshold;
}
