// The colour cube: its application against trilinear interpolation of linear offsets
// worked out here, the palette fitting against its stated results, and palette sampling.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/Swatch/ColourCube.h"
#include "Vision/OrvixFaceLib/Swatch/PaletteSampling.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

bool deep(const ZGeneralPixelMap& map)
{
    return map.type == ZGeneralPixelMap::BGRA16 || map.type == ZGeneralPixelMap::Alpha16;
}

int64_t at(const ZGeneralPixelMap& map, int x, int y, int c)
{
    const int n = map.inq_channel_count() == 1 ? 1 : 4;
    return deep(map) ? reinterpret_cast<const uint16_t*>(map.row(y))[x * n + c] : map.row(y)[x * n + c];
}

void put(ZGeneralPixelMap& map, int x, int y, int c, int64_t v)
{
    const int n = map.inq_channel_count() == 1 ? 1 : 4;
    if (deep(map))
        reinterpret_cast<uint16_t*>(map.row(y))[x * n + c] = uint16_t(v);
    else
        map.row(y)[x * n + c] = uint8_t(v);
}

ZGeneralPixelMap random_map(int w, int h, int type, uint32_t seed)
{
    ZGeneralPixelMap map(w, h, type);
    std::mt19937 random(seed);
    const int64_t full = deep(map) ? 65535 : 255;
    const int n = map.inq_channel_count() == 1 ? 1 : 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                put(map, x, y, c, int64_t(random() % uint32_t(full + 1)));
    return map;
}

// Offsets linear in the node's colour: component c at node colour (B, G, R) is
// (a_c B + b_c G + d_c R) / 16 (node colours 16 apart, so every entry is an integer).
// Trilinear interpolation of a linear function is exact: the offset of any colour is the
// same formula at that colour.
const int linear[4][3] = {{2, 0, -1}, {0, -3, 1}, {1, 1, 1}, {0, 0, 0}};

ColourCube linear_cube(int channels, int alpha_entry = 255)
{
    ColourCube cube = create_colour_cube(channels);
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r) {
                for (int c = 0; c < 3; ++c)
                    cube.entry(b, g, r, c) = int16_t(linear[c][0] * b + linear[c][1] * g + linear[c][2] * r);
                if (channels == 4)
                    cube.entry(b, g, r, 3) = int16_t(alpha_entry);
            }
    return cube;
}

} // namespace

TEST(ColourCube, ApplicationInterpolatesLinearOffsetsExactly)
{
    struct Case {
        const char* what;
        int type;
        int16_t gain[3];
        int mask_kind;  // 0 none, 1 hard, 2 soft
    };
    const Case cases[] = {
        {"8-bit", ZGeneralPixelMap::BGRA8, {256, 256, 256}, 0},
        {"8-bit gains", ZGeneralPixelMap::BGRA8, {300, 200, 512}, 0},
        {"8-bit hard mask", ZGeneralPixelMap::BGRA8, {256, 256, 256}, 1},
        {"8-bit soft mask, gains", ZGeneralPixelMap::BGRA8, {260, 256, 240}, 2},
        {"16-bit", ZGeneralPixelMap::BGRA16, {256, 256, 256}, 0},
        {"16-bit gains, soft mask", ZGeneralPixelMap::BGRA16, {400, 256, 128}, 2},
        {"16-bit hard mask", ZGeneralPixelMap::BGRA16, {256, 256, 256}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const bool sixteen = k.type == ZGeneralPixelMap::BGRA16;
        const int64_t full = sixteen ? 65535 : 255;
        const ZGeneralPixelMap source = random_map(31, 19, k.type, 5);
        ZGeneralPixelMap mask = random_map(31, 19, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8, 6);
        for (int x = 0; x < 31; x += 3)
            put(mask, x, 2, 0, 0);
        ColourCube cube = linear_cube(3);
        std::copy(k.gain, k.gain + 3, cube.gain);
        ZGeneralPixelMap destination = random_map(31, 19, k.type, 8);
        const ZGeneralPixelMap before(destination);
        apply_colour_cube(source, destination, k.mask_kind ? &mask : nullptr, cube, k.mask_kind == 2);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 31; ++x) {
                const int64_t m = at(mask, x, y, 0);
                for (int c = 0; c < 3; ++c) {
                    const int64_t in = at(source, x, y, c);
                    double q[3];
                    for (int j = 0; j < 3; ++j)
                        q[j] = double(sixteen ? at(source, x, y, j) / 257 : at(source, x, y, j));
                    const double offset = (linear[c][0] * q[0] + linear[c][1] * q[1] + linear[c][2] * q[2]) / 16.0;
                    const int64_t result = std::clamp<int64_t>(
                        int64_t(std::trunc(offset)) * (sixteen ? 257 : 1) + ((in * k.gain[c]) >> 8), 0, full);
                    int64_t expected = result;
                    if (k.mask_kind != 0 && m == 0)
                        expected = in;
                    else if (k.mask_kind == 2)
                        expected = sixteen ? (result * m + in * (65535 - m)) >> 16 : (result * m + in * (255 - m)) >> 8;
                    ASSERT_EQ(at(destination, x, y, c), expected) << x << "," << y << " c" << c;
                }
                ASSERT_EQ(at(destination, x, y, 3), at(before, x, y, 3));
            }
    }
}

TEST(ColourCube, IdentityWhiteCornerAndFourChannels)
{
    // A zero cube with unit gains is the identity, in place too.
    const ZGeneralPixelMap photo = random_map(17, 9, ZGeneralPixelMap::BGRA8, 2);
    ZGeneralPixelMap copy(photo);
    apply_colour_cube(copy, copy, nullptr, create_colour_cube(3), false);
    for (int y = 0; y < 9; ++y)
        ASSERT_EQ(std::memcmp(copy.row(y), photo.row(y), 17 * 4), 0);

    // White reads 15/16 of node 16 and 1/16 of node 15 along each axis.
    ColourCube cube = create_colour_cube(3);
    for (int b = 15; b <= 16; ++b)
        for (int g = 15; g <= 16; ++g)
            for (int r = 15; r <= 16; ++r)
                cube.entry(b, g, r, 0) = int16_t(b == 16 && g == 16 && r == 16 ? -64 : 0);
    ZGeneralPixelMap white(1, 1, ZGeneralPixelMap::BGRA8);
    for (int c = 0; c < 4; ++c)
        put(white, 0, 0, c, 255);
    apply_colour_cube(white, white, nullptr, cube, false);
    EXPECT_EQ(at(white, 0, 0, 0), 255 + (-64 * 15 * 15 * 15) / 4096);

    // Soft mask 255 on white: one level below.
    ZGeneralPixelMap full_mask(1, 1, ZGeneralPixelMap::Alpha8);
    put(full_mask, 0, 0, 0, 255);
    ZGeneralPixelMap bright(1, 1, ZGeneralPixelMap::BGRA8);
    for (int c = 0; c < 4; ++c)
        put(bright, 0, 0, c, 255);
    apply_colour_cube(bright, bright, &full_mask, create_colour_cube(3), true);
    EXPECT_EQ(at(bright, 0, 0, 1), 254);

    // Four channels: the alpha factor scales the destination's alpha, the mask is ignored.
    ZGeneralPixelMap zero_mask(17, 9, ZGeneralPixelMap::Alpha8);
    zero_mask.fill(0);
    for (const int factor : {255, 128, 0}) {
        ZGeneralPixelMap out(photo);
        apply_colour_cube(photo, out, &zero_mask, linear_cube(4, factor), false);
        for (int x = 0; x < 17; ++x) {
            EXPECT_EQ(at(out, x, 4, 3), factor * at(photo, x, 4, 3) / 255) << factor;
            const double offset = (2.0 * at(photo, x, 4, 0) - at(photo, x, 4, 2)) / 16.0;
            EXPECT_EQ(at(out, x, 4, 0), std::clamp<int64_t>(int64_t(std::trunc(offset)) + at(photo, x, 4, 0), 0, 255));
        }
    }
}

namespace {

ZShortVector palette(const std::vector<int>& values)
{
    ZShortVector v(int(values.size()));
    for (int i = 0; i < int(values.size()); ++i)
        v[i] = int16_t(values[size_t(i)]);
    return v;
}

// The fitted cube applied to each source colour (an 8-bit map of one pixel per colour).
std::vector<int> map_colours(const ColourCube& cube, const ZShortVector& source)
{
    const int n = source.inq_count() / 3;
    ZGeneralPixelMap map(n, 1, ZGeneralPixelMap::BGRA8);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            put(map, i, 0, c, source[3 * i + c]);
        put(map, i, 0, 3, 255);
    }
    apply_colour_cube(map, map, nullptr, cube, false);
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            out.push_back(int(at(map, i, 0, c)));
    return out;
}

ZShortVector random_palette(int n, uint32_t seed, int low, int high)
{
    std::mt19937 random(seed);
    std::vector<int> v;
    for (int i = 0; i < 3 * n; ++i)
        v.push_back(low + int(random() % uint32_t(high - low + 1)));
    return palette(v);
}

} // namespace

TEST(ColourCube, FittingCarriesPalettesOntoTheirTargets)
{
    // Identical palettes: unit gains and every entry 0.
    const ZShortVector source = random_palette(128, 3, 20, 230);
    ColourCube same = create_colour_cube(3);
    fit_colour_cube(same, source, source);
    EXPECT_TRUE(same.has_unit_gains());
    EXPECT_TRUE(std::all_of(same.table.begin(), same.table.end(), [](int16_t e) { return e == 0; }));

    // A target twice as bright: gains n / sum((s + 4) / (t + 4)) - 0.5, worked out here.
    ZShortVector twice(source);
    for (int i = 0; i < twice.inq_count(); ++i)
        twice[i] = int16_t(std::min(255, 2 * source[i]));
    ColourCube gained = create_colour_cube(3);
    fit_colour_cube(gained, twice, source);
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int i = 0; i < 128; ++i)
            sum += (source[3 * i + k] + 4.0) / (twice[3 * i + k] + 4.0);
        EXPECT_EQ(gained.gain[k], int16_t(int((128 / sum - 0.5) * 256))) << k;
    }

    // Smooth moves of a palette (an offset per channel, a darkening) land each source
    // colour within a few levels of its target.
    struct Move {
        const char* what;
        std::function<int(int, int)> f;  // (channel, value) -> target value
        int tolerance;
    };
    const Move moves[] = {
        {"offsets", [](int k, int v) { return std::clamp(v + (k == 0 ? 20 : k == 1 ? -10 : 5), 0, 255); }, 4},
        {"darker", [](int, int v) { return v * 3 / 4; }, 6},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        ZShortVector target(source);
        for (int i = 0; i < target.inq_count(); ++i)
            target[i] = int16_t(m.f(i % 3, source[i]));
        ColourCube cube = create_colour_cube(3);
        fit_colour_cube(cube, target, source);
        const std::vector<int> mapped = map_colours(cube, source);
        double total = 0;
        for (int i = 0; i < target.inq_count(); ++i) {
            EXPECT_LE(std::abs(mapped[size_t(i)] - target[i]), m.tolerance) << i;
            total += std::abs(mapped[size_t(i)] - target[i]);
        }
        EXPECT_LE(total / target.inq_count(), m.tolerance / 3.0);
    }

    // Nothing to fit: the identity.
    ColourCube empty = linear_cube(3);
    fit_colour_cube(empty, ZShortVector(), ZShortVector());
    EXPECT_TRUE(empty.has_unit_gains());
    EXPECT_TRUE(std::all_of(empty.table.begin(), empty.table.end(), [](int16_t e) { return e == 0; }));
}

TEST(ColourCube, PaletteSampling)
{
    // A flat image gives its colour n times, 16-bit values divided by 257 in the palette.
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        ZGeneralPixelMap flat(90, 70, type);
        const int scale = type == ZGeneralPixelMap::BGRA16 ? 257 : 1;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x)
                for (int c = 0; c < 4; ++c)
                    put(flat, x, y, c, (30 + 50 * c) * scale + (scale > 1 ? 100 : 0));
        ZShortVector out;
        SwatchModel().extract_palette(flat, nullptr, out, 0.5, 0);
        ASSERT_EQ(out.inq_count(), 3 * 128);
        for (int i = 0; i < out.inq_count(); ++i)
            ASSERT_EQ(out[i], 30 + 50 * (i % 3)) << i;
    }

    // A masked region in four flat quadrants: the six extremes first (least blue, green,
    // red, then most blue, green, red), then colours of the region from a reduced copy.
    ZGeneralPixelMap image(20, 16, ZGeneralPixelMap::BGRA8);
    image.fill(0);
    ZGeneralPixelMap mask(20, 16, ZGeneralPixelMap::Alpha8);
    mask.fill(0);
    const int colours[4][3] = {{10, 200, 50}, {90, 20, 60}, {30, 100, 250}, {40, 210, 5}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int q = (y / 8) * 2 + x / 8;
            for (int c = 0; c < 3; ++c)
                put(image, x, y, c, colours[q][c]);
            put(mask, x, y, 0, 255);
        }
    std::vector<int32_t> samples(3 * 12, -1);
    sample_palette_8(image, &mask, samples.data(), 12, 0.5);
    const int extremes[6] = {0, 1, 3, 1, 3, 2};
    for (int s = 0; s < 6; ++s)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(samples[size_t(3 * s + c)], colours[extremes[s]][c]) << s;
    for (int s = 6; s < 12; ++s) {
        const bool known = std::any_of(std::begin(colours), std::end(colours), [&](const int* col) {
            return samples[size_t(3 * s)] == col[0] && samples[size_t(3 * s + 1)] == col[1] &&
                   samples[size_t(3 * s + 2)] == col[2];
        });
        EXPECT_TRUE(known) << s;
    }

    // A mask that never reaches the threshold, even halved: black samples.
    ZGeneralPixelMap faint(20, 16, ZGeneralPixelMap::Alpha8);
    faint.fill(7);
    std::vector<int32_t> black(3 * 8, -1);
    sample_palette_8(image, &faint, black.data(), 8, 0.5);
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](int32_t v) { return v == 0; }));
}

TEST(ColourCube, FittingCountsEveryColourOfACrowdedNode)
{
    // Many equal colours in one node: counts beyond 8 bits (300 colours) and residual sums
    // beyond 16 bits (600 colours raised by 85, unit gains). Every node, near (averaged) or
    // far (coarse node or default offset), carries the one residual.
    struct Case {
        int n, from, to;
        bool unit;
    };
    for (const Case& c : {Case{300, 100, 220, false}, Case{600, 170, 255, true}}) {
        std::vector<int> s, t;
        for (int i = 0; i < 3 * c.n; ++i) {
            s.push_back(c.from);
            t.push_back(c.to);
        }
        ColourCube cube = create_colour_cube(3);
        fit_colour_cube(cube, palette(t), palette(s));
        ASSERT_EQ(cube.has_unit_gains(), c.unit) << c.n;
        const double g = c.unit ? 1.0 : (c.to + 4.0) / (c.from + 4.0) - 0.5;
        const int residual = int(c.to - c.from * g);
        for (int16_t e : cube.table)
            ASSERT_EQ(e, residual) << c.n;
    }
}

TEST(ColourCube, FittingFarNodesTakeTheirCoarseNodeOrTheDefault)
{
    // One colour (40, 40, 40) onto (100, 90, 120): the gains are not unity, so no sweeps.
    // Fine node 3 holds it; fine node 8 is five steps away and takes coarse node 2, which
    // neighbours coarse node 1 that holds it; fine node 16 takes coarse node 4, which has
    // no counted neighbour, so the default offset (the mean residual).
    const ZShortVector source = palette({40, 40, 40}), target = palette({100, 90, 120});
    ColourCube cube = create_colour_cube(3);
    fit_colour_cube(cube, target, source);
    ASSERT_FALSE(cube.has_unit_gains());
    int residual[3];
    for (int k = 0; k < 3; ++k) {
        const double g = std::clamp(1.0 / (44.0 / (target[k] + 4.0)) - 0.5, 0.1, 8.0);
        EXPECT_EQ(cube.gain[k], int16_t(int(g * 256)));
        residual[k] = int(target[k] - 40 * g);
    }
    const int d = (residual[0] + residual[1] + residual[2]) / 3;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cube.entry(3, 3, 3, k), residual[k]) << k;
        EXPECT_EQ(cube.entry(8, 8, 8, k), residual[k]) << k;
        EXPECT_EQ(cube.entry(16, 16, 16, k), d) << k;
    }
}

TEST(ColourCube, RandomCubesMatchABruteForceTrilinearLookup)
{
    // Random entries and gains; each colour's offset is the trilinear blend of its cell's
    // corners with fractions f / 16, worked out in doubles (the sum over 4096 is exact).
    // At lattice colours (16 b, 16 g, 16 r) the offset is the node's entry itself.
    std::mt19937 random(41);
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        const bool sixteen = type == ZGeneralPixelMap::BGRA16;
        const int64_t full = sixteen ? 65535 : 255;
        for (int trial = 0; trial < 3; ++trial) {
            ColourCube cube = create_colour_cube(3);
            for (int16_t& e : cube.table)
                e = int16_t(int(random() % 201) - 100);
            for (int k = 0; k < 3; ++k)
                cube.gain[k] = int16_t(trial == 0 ? 256 : 128 + random() % 384);
            ZGeneralPixelMap source = random_map(40, 30, type, 100 + trial);
            // Row 0 holds lattice colours.
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c)
                    put(source, x, 0, c, int64_t(16 * ((x + 5 * c) % 16)) * (sixteen ? 257 : 1));
            ZGeneralPixelMap destination(source);
            apply_colour_cube(source, destination, nullptr, cube, false);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    int q[3];
                    for (int j = 0; j < 3; ++j)
                        q[j] = int(sixteen ? at(source, x, y, j) / 257 : at(source, x, y, j));
                    for (int c = 0; c < 3; ++c) {
                        double v = 0;
                        for (int db = 0; db < 2; ++db)
                            for (int dg = 0; dg < 2; ++dg)
                                for (int dr = 0; dr < 2; ++dr) {
                                    const double fb = (q[0] & 15) / 16.0, fg = (q[1] & 15) / 16.0, fr = (q[2] & 15) / 16.0;
                                    const double w = (db ? fb : 1 - fb) * (dg ? fg : 1 - fg) * (dr ? fr : 1 - fr);
                                    v += w * cube.entry((q[0] >> 4) + db, (q[1] >> 4) + dg, (q[2] >> 4) + dr, c);
                                }
                        const int64_t base = int64_t(std::trunc(v));
                        if (y == 0 && x < 16) {
                            ASSERT_EQ(base, cube.entry(q[0] >> 4, q[1] >> 4, q[2] >> 4, c));
                        }
                        const int64_t in = at(source, x, y, c);
                        const int64_t want =
                            std::clamp<int64_t>(base * (sixteen ? 257 : 1) + ((in * cube.gain[c]) >> 8), 0, full);
                        ASSERT_EQ(at(destination, x, y, c), want) << type << " " << x << "," << y << " c" << c;
                    }
                }
        }
    }
}

TEST(ColourCube, PaletteSamplingFourWithAMask)
{
    // n = 4 with a mask: only min(6, n) extremes are written (least blue, green, red, then
    // most blue), in 8 and 16 bits.
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        const bool sixteen = type == ZGeneralPixelMap::BGRA16;
        const int s = sixteen ? 257 : 1;
        ZGeneralPixelMap image(20, 16, type);
        ZGeneralPixelMap mask(20, 16, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        const int colours[4][3] = {{10, 200, 50}, {90, 20, 60}, {30, 100, 250}, {40, 210, 5}};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                const int q = (y / 8) * 2 + std::min(x, 15) / 8;
                for (int c = 0; c < 4; ++c)
                    put(image, x, y, c, (c < 3 ? colours[q][c] : 255) * s);
                put(mask, x, y, 0, x < 16 ? 255 * s : 0);
            }
        std::vector<int32_t> samples(3 * 4 + 3, -7);
        (sixteen ? sample_palette_16 : sample_palette_8)(image, &mask, samples.data(), 4, 0.5);
        const int expected[4][3] = {{10, 200, 50}, {90, 20, 60}, {40, 210, 5}, {90, 20, 60}};
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(samples[size_t(3 * i + c)], expected[i][c] * s) << type << " " << i << " " << c;
        for (int i = 12; i < 15; ++i)
            EXPECT_EQ(samples[size_t(i)], -7);  // nothing past n
    }
}
