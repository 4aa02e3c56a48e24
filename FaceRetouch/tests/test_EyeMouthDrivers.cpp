// The eye, eyebrow, mouth and eye-light drivers: their worked examples, the lip-gap
// smudge against the same smudges made here, and every driver in both depths (the
// 16-bit tile being the 8-bit one times 257).

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/EyeDetailDrivers.h"
#include "FaceRetouch/Retouch/EyeLightDrivers.h"
#include "FaceRetouch/Retouch/EyeMouthDrivers.h"
#include "FaceRetouch/Retouch/HSVPixelOperations.h"
#include "FaceRetouch/Retouch/WhitenPixelOperations.h"
#include "FaceRetouch/tests/FreshFeatherWidth.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

// The fixed layout below assumes these sizes: column 40, half the width, falls in the gap between
// the two eyes, and 80 pixels of four channels make the 320 entries a row that the comparison
// loops walk.
constexpr int kW = 80, kH = 60;

// A face-like layout on an 80 x 60 tile: two eyes (outlines of five points a list), two
// brows (six), two lips (seven) and the inner lips (seven).
struct Face {
    // Every outline of the face stores indices into this one vector, not coordinates, so it can
    // grow while outlines are added without spoiling earlier ones. Drivers must be handed this
    // vector together with the outlines.
    std::vector<ZDoublePoint> points;
    std::array<PixelOutline, 2> eyes, brows, lips;
    std::array<std::array<PixelOutline, 2>, 2> lids;  // per eye: above and below, seven points
    PixelOutline inner;
    B3EllipseRegion irises[2];

    // Appends the first list, then the second, and records each new point's index. A corner named
    // in both lists becomes two separate entries. The first call, for eye 0, yields first = 0..4
    // and second = 5..9, and the brow after it starts at index 10.
    PixelOutline add(const std::vector<std::pair<double, double>>& first, const std::vector<std::pair<double, double>>& second)
    {
        PixelOutline o;
        for (const auto& [x, y] : first) {
            points.emplace_back(x, y);
            o.first.push_back(static_cast<uint32_t>(points.size() - 1));
        }
        for (const auto& [x, y] : second) {
            points.emplace_back(x, y);
            o.second.push_back(static_cast<uint32_t>(points.size() - 1));
        }
        return o;
    }

    Face()
    {
        for (int i = 0; i < 2; ++i) {
            // Eye 0 spans columns 6 to 34 and eye 1 columns 46 to 74. Each is 28 wide, the eye
            // width that the whitening test puts into its own operation.
            const double x0 = 6 + 40 * i;
            // Rows grow downwards, so the first list is the lower edge (down to row 27) and the
            // second the upper edge (up to row 11). Brows, lids and lips keep the same order; the
            // inner lips reverse it.
            eyes[i] = add({{x0, 20}, {x0 + 7, 25}, {x0 + 14, 27}, {x0 + 21, 25}, {x0 + 28, 20}},
                          {{x0, 20}, {x0 + 7, 13}, {x0 + 14, 11}, {x0 + 21, 13}, {x0 + 28, 20}});
            brows[i] = add({{x0, 8}, {x0 + 6, 9}, {x0 + 12, 9}, {x0 + 18, 9}, {x0 + 24, 9}, {x0 + 28, 8}},
                           {{x0, 3}, {x0 + 6, 2}, {x0 + 12, 2}, {x0 + 18, 2}, {x0 + 24, 2}, {x0 + 28, 3}});
            irises[i].set_circle(x0 + 14, 19, 6, 2.5, false);
            // Each lid is a band six rows high. At the middle point up = 9, so the band above runs
            // from row 9 to row 3, and the one below, mirrored by 40 - up, from row 35 to row 29.
            // In both, the lower edge goes into the first list.
            const double xs[7] = {0, 5, 9, 14, 19, 23, 28}, up[7] = {18, 12, 10, 9, 10, 12, 18};
            std::vector<std::pair<double, double>> a, b, c, d;
            for (int k = 0; k < 7; ++k) {
                a.emplace_back(x0 + xs[k], up[k]);
                b.emplace_back(x0 + xs[k], up[k] - 6);
                c.emplace_back(x0 + xs[k], 40 - up[k] + 4);
                d.emplace_back(x0 + xs[k], 40 - up[k] - 2);
            }
            lids[i][0] = add(a, b);
            lids[i][1] = add(c, d);
        }
        // Both lips run from column 20 to column 60, which is where the mouth width of 40 in the
        // lip whitening test comes from.
        lips[0] = add({{20, 44}, {27, 45}, {33, 46}, {40, 46}, {47, 46}, {53, 45}, {60, 44}},
                      {{20, 44}, {27, 40}, {33, 38}, {40, 39}, {47, 38}, {53, 40}, {60, 44}});
        lips[1] = add({{20, 46}, {27, 52}, {33, 55}, {40, 56}, {47, 55}, {53, 52}, {60, 46}},
                      {{20, 46}, {27, 48}, {33, 48}, {40, 48}, {47, 48}, {53, 48}, {60, 46}});
        // Here the first list is the upper edge (row 45) and the second the lower one (rows 49 and
        // 50), the opposite of the lips. The lip gap tests build their outlines in this same
        // order.
        inner = add({{22, 45}, {28, 45}, {34, 45}, {40, 45}, {46, 45}, {52, 45}, {58, 45}},
                    {{22, 49}, {28, 50}, {34, 50}, {40, 50}, {46, 50}, {52, 50}, {58, 49}});
    }
};

// Two tiles with the same picture in 8 and 16 bits a channel. A test runs a driver on each and
// asks how far they have drifted apart.
struct Pair {
    ZGeneralPixelMap t8{kW, kH, ZGeneralPixelMap::BGRA8};
    ZGeneralPixelMap t16{kW, kH, ZGeneralPixelMap::BGRA16};

    // The seed fixes the content, so building a second Pair with the same arguments gives back the
    // untouched tile; several tests use that as their "before". A higher lo gives a brighter tile,
    // and every value lies in lo..255. The fourth channel is random too.
    explicit Pair(unsigned seed, int lo = 0)
    {
        std::mt19937 rng(seed);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW * 4; ++x) {
                const int v = lo + static_cast<int>(rng() % (256 - lo));
                t8.row(y)[x] = static_cast<uint8_t>(v);
                // Multiplying by 257 maps 0..255 onto the full 16-bit range, since 255 * 257 =
                // 65535, and dividing by 257 gives the 8-bit value back without a remainder.
                reinterpret_cast<uint16_t*>(t16.row(y))[x] = static_cast<uint16_t>(v * 257);
            }
    }
    // The 16-bit value is truncated to 8 bits before the comparison, so falling just short of a
    // step counts as a whole one: 100 in 8 bits against 25699 in 16 gives 25699 / 257 = 99, a
    // difference of 1. This is why the depth tests allow at least 1.
    int max_difference() const
    {
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW * 4; ++x)
                worst = std::max(worst, std::abs(t8.row(y)[x] - reinterpret_cast<const uint16_t*>(t16.row(y))[x] / 257));
        return worst;
    }
    // Counts channel bytes of the 8-bit tile, not pixels, so one pixel can add up to four.
    // Thresholds in the tests that use Pair are in these units.
    int changed(const ZGeneralPixelMap& before) const
    {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW * 4; ++x)
                n += t8.row(y)[x] != before.row(y)[x];
        return n;
    }
};

// An HSV twin pair: type 3 with the value in byte 2, type 5 with value x 257.
struct HSVPair {
    ZGeneralPixelMap t8{kW, kH, ZGeneralPixelMap::BGRA8};
    // This map takes four bytes a pixel like its twin but is read differently: bytes 0 and 1 hold
    // the same two channels, and bytes 2 and 3 together hold the 16-bit value.
    ZGeneralPixelMap t16{kW, kH, ZGeneralPixelMap::BGRX8};
    explicit HSVPair(unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = t8.row(y) + 4 * x;
                uint8_t* q = t16.row(y) + 4 * x;
                // One draw feeds both twins, so bytes 0 and 1 start out identical. Byte 0 is kept
                // to 0..251, while the other two draws use the whole byte range.
                p[0] = q[0] = static_cast<uint8_t>(rng() % 252);
                p[1] = q[1] = static_cast<uint8_t>(rng());
                p[2] = static_cast<uint8_t>(rng());
                p[3] = 0;
                *reinterpret_cast<uint16_t*>(q + 2) = static_cast<uint16_t>(p[2] * 257);
            }
    }
    // Bytes 0 and 1 are compared as they are and only the value is scaled down by 257. Byte 0 is
    // compared as a plain number without wrapping round, so 251 against 0 counts as 251. Byte 3 of
    // the 8-bit twin carries no value and is left out.
    int max_difference() const
    {
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = t8.row(y) + 4 * x;
                const uint8_t* q = t16.row(y) + 4 * x;
                worst = std::max({worst, std::abs(p[0] - q[0]), std::abs(p[1] - q[1]),
                                  std::abs(p[2] - *reinterpret_cast<const uint16_t*>(q + 2) / 257)});
            }
        return worst;
    }
    // Counts rows holding at least one changed byte, unlike the byte count in Pair, so the result
    // cannot exceed 60. Thresholds such as 3 or 5 in the HSV tests are therefore numbers of rows.
    int changed(const ZGeneralPixelMap& before) const
    {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            n += std::memcmp(t8.row(y), before.row(y), kW * 4) != 0;
        return n;
    }
};

// The callback returns an 8-bit level for both depths and the wide form scales it by 257, so two
// calls with the same callback give matching masks. A level outside 0..255 would wrap in the cast,
// hence the % 256 in the callers.
ZGeneralPixelMap grey_map(int w, int h, bool wide, std::function<int(int, int)> value)
{
    ZGeneralPixelMap m(w, h, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = value(x, y);
            if (wide)
                reinterpret_cast<uint16_t*>(m.row(y))[x] = static_cast<uint16_t>(v * 257);
            else
                m.row(y)[x] = static_cast<uint8_t>(v);
        }
    return m;
}

// The area is given in the photograph's coordinates and the origin says where the tile lies in it,
// so area minus origin is the whole tile, 0, 0 to 80, 60. The face's points are already in tile
// coordinates. The large offset makes a driver that mixes the two systems miss the tile.
const ZIntRect kArea(1000, 500, 1000 + kW, 500 + kH);
const ZIntPoint kOrigin(1000, 500);

}  // namespace

// Each driver test runs with the feathering width of a fresh process.
class EyeMouthDrivers : public testing::Test
{
private:
    // GoogleTest builds a new fixture object for each test, so this member is constructed before
    // every test body and destroyed after it. No test inherits a width that an earlier one left
    // behind.
    const FreshFeatherWidth feather;
};
using EyeDetailDrivers = EyeMouthDrivers;

TEST_F(EyeMouthDrivers, PencilAtZeroOpacityAndMissingFeatures)
{
    const Face face;
    B3RetouchWorkspace ws(0);
    Pair p(1);
    const ZGeneralPixelMap before(p.t8);
    // The first brow's colour has one component that is not zero and the second is all defaults.
    // Neither may alter a single byte.
    apply_eyebrow_pencil(ws, p.t8, face.points, face.brows, kArea, kOrigin, {PencilColour{0, 1, 0, 0}, PencilColour{}});
    EXPECT_EQ(p.changed(before), 0);
    // A missing eye and an eye of strength 0 are both skipped.
    std::array<PixelOutline, 2> eyes = face.eyes;
    eyes[0].first[0] = kMissingOutlinePoint;
    // Each eye is skipped for a different reason in this call: eye 0 has full strength but lacks
    // an outline point, while eye 1 is complete but has strength 0.
    const double pos[2] = {0.5, 0.5}, sat[2] = {0.5, 0.5}, strength[2] = {1, 0};
    apply_iris_colour(ws, p.t8, nullptr, face.points, eyes, kArea, kOrigin, pos, sat, strength, face.irises);
    EXPECT_EQ(p.changed(before), 0);
    // With the strengths swapped and both outlines complete, only eye 1 may change. This also
    // shows that the two earlier calls left the tile alone because of their input, not because the
    // driver does nothing.
    const double strength1[2] = {0, 1};
    apply_iris_colour(ws, p.t8, nullptr, face.points, face.eyes, kArea, kOrigin, pos, sat, strength1, face.irises);
    int left = 0, right = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Whole pixels are compared here, and column 40 separates the eyes: eye 0 ends at
            // column 34 and eye 1 begins at column 46. Any change on the left would mean that the
            // eye of strength 0 was drawn.
            const bool diff = std::memcmp(p.t8.row(y) + 4 * x, before.row(y) + 4 * x, 4) != 0;
            (x < 40 ? left : right) += diff;
        }
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 20);
}

TEST_F(EyeMouthDrivers, TeethWhitePointsArePulledTowardsGrey)
{
    const Face face;
    B3RetouchWorkspace ws(0);
    for (const bool wide : {false, true}) {
        const int s = wide ? 257 : 1;
        // A tile of one single colour makes the measured white point independent of which pixels
        // inside the lips the driver picks, so the expected numbers can be written down directly.
        ZGeneralPixelMap image(kW, kH, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int v[4] = {200 * s, 210 * s, 190 * s, 255 * s};
                for (int c = 0; c < 4; ++c) {
                    if (wide)
                        reinterpret_cast<uint16_t*>(image.row(y))[4 * x + c] = static_cast<uint16_t>(v[c]);
                    else
                        image.row(y)[4 * x + c] = static_cast<uint8_t>(v[c]);
                }
            }
        WhitePoint wp[2];
        // A leftover sum is planted on purpose. The expected 600 * s is 200 + 210 + 190 at the
        // tile's depth, so the old value must not reach the result.
        wp[0].sum = wp[1].sum = 12345;
        find_teeth_white_points(ws, image, face.points, face.lips, kArea, kOrigin, wp);
        // The pull is v * 0.9 + 24, which moves a channel a tenth of the way to 240, and 6168 is
        // 24 * 257, the same offset in 16 bits. Blue 200 becomes 180 + 24 = 204 and green 210
        // becomes 189 + 24 = 213.
        const int x = wide ? 6168 : 24;
        const int blue = static_cast<int>(200 * s * 0.9 + x), green = static_cast<int>(210 * s * 0.9 + x);
        for (const WhitePoint& w : wp) {
            EXPECT_EQ(w.blue, blue);
            EXPECT_EQ(w.green, green);
            // Red may not end below the other two channels. Here 190 gives 171 + 24 = 195, which
            // is then raised to green's 213.
            EXPECT_EQ(w.red, std::max({static_cast<int>(190 * s * 0.9 + x), blue, green}));
            EXPECT_EQ(w.sum, 600 * s);  // left as measured
        }
        if (!wide) {
            EXPECT_EQ(wp[0].blue, 204);
            EXPECT_EQ(wp[0].green, 213);
            EXPECT_EQ(wp[0].red, 213);
        }
        // The inner lip's point is measured without reset or pull.
        WhitePoint inner;
        find_inner_lip_white_point(ws, image, face.points, face.inner, kArea, kOrigin, inner);
        EXPECT_EQ(inner.blue, 200 * s);
        EXPECT_EQ(inner.sum, 600 * s);
    }
}

TEST_F(EyeMouthDrivers, LipWhiteningNeverTints)
{
    const Face face;
    B3RetouchWorkspace ws(0);
    Pair p(3, 120);
    ZGeneralPixelMap expected(p.t8);
    // The last number of each point is the sum of the first three, 220 + 225 + 230 = 675 and 210 +
    // 215 + 220 = 645. Keep them in step when changing a colour.
    const WhitePoint wp[2] = {{220, 225, 230, 675}, {210, 215, 220, 645}};
    const double gains[2] = {0.6, 0.8};
    whiten_lips(ws, p.t8, face.points, face.lips, kArea, kOrigin, gains, wp);
    for (int i = 0; i < 2; ++i) {
        // The expected tile comes from running the pixel operation directly, once for each lip in
        // the driver's order, so the test pins the parameters the driver chooses. The white point
        // travels as an integer holding its address, which means wp has to outlive the call.
        WhitenPixelOperation<uint8_t> op;
        op.gain = gains[i];
        op.mouth_width = 40;
        op.tint_table = nullptr;  // no tint table: only the desaturation can run
        op.apply(expected, 0, 0, kW, kH, face.points, face.lips[i], 7, reinterpret_cast<uintptr_t>(&wp[i]), 0, 0.05, 0);
    }
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(std::memcmp(p.t8.row(y), expected.row(y), kW * 4), 0) << y;
    // Two untouched tiles would also compare equal, so the result is checked against a rebuilt
    // start tile to prove that whitening took place.
    EXPECT_GT(p.changed(ZGeneralPixelMap(Pair(3, 120).t8)), 50);
}

TEST_F(EyeMouthDrivers, LipGapRoundsAreLineSmudges)
{
    // Amount 0.2: c = 1; middle points 10 apart after the shift, so f = 1.25 and two rounds
    // run with radii 0.625 and 0.125.
    std::vector<ZDoublePoint> points;
    // Two straight rows at 24 and 36, with points eight columns apart, keep the expected smudges
    // to plain horizontal lines from column 10 to column 58.
    PixelOutline inner;
    for (int k = 0; k < 7; ++k) {
        points.emplace_back(10 + 8 * k, 24);
        inner.first.push_back(static_cast<uint32_t>(points.size() - 1));
    }
    for (int k = 0; k < 7; ++k) {
        points.emplace_back(10 + 8 * k, 36);
        inner.second.push_back(static_cast<uint32_t>(points.size() - 1));
    }
    B3RetouchWorkspace ws(0);
    for (const double amount : {0.2, 1.3}) {
        Pair p(4);
        ZGeneralPixelMap expected(p.t8);
        soften_lip_gap(ws, p.t8, points, inner, amount, 0, kArea, kOrigin);
        // The shift c moves both lines towards each other before the first round. Amount 1.3 gives
        // ceil(3.9 - 0.5) = 4, so the lines start at rows 28 and 32, and f = 4 * 1.3 * 0.125 + 4 =
        // 4.65.
        const int c = static_cast<int>(std::ceil(amount * 3 - 0.5));
        int upper = 24 + c, lower = 36 - c;
        const double f = std::abs(upper - lower) * amount * 0.125 + c;
        if (amount == 0.2) {
            EXPECT_DOUBLE_EQ(f, 1.25);
        }
        // The loop runs while h is below the fractional f, so 4.65 means five rounds, with radii
        // shrinking from 2.325 to 0.325. Rows step outwards after each round, and the last one
        // lands on the original outline, rows 24 and 36.
        for (int h = 0; h < f; ++h) {
            // The order is part of the expectation. Neighbouring segments share an end point and a
            // smudge works on pixels that earlier ones have already changed, so the whole upper
            // line goes first, from left to right, and then the lower one.
            for (const int y : {upper, lower})
                for (int k = 0; k < 6; ++k)
                    ZGeneralPixelMap::smudge_line(ZIntPoint(10 + 8 * k, y), ZIntPoint(18 + 8 * k, y), expected,
                                                  (f - h) * 0.5, ZIntRect(0, 0, kW, kH));
            --upper;
            ++lower;
        }
        for (int y = 0; y < kH; ++y)
            EXPECT_EQ(std::memcmp(p.t8.row(y), expected.row(y), kW * 4), 0) << amount << " row " << y;
    }
    Pair p(5);
    const ZGeneralPixelMap before(p.t8);
    // Amount 0 gives c = ceil(-0.5) = 0 and f = 0 in the formulas above, so no round runs and the
    // tile stays as it was.
    soften_lip_gap(ws, p.t8, points, inner, 0, 0, kArea, kOrigin);
    EXPECT_EQ(p.changed(before), 0);
}

TEST_F(EyeMouthDrivers, LipGapOfAnOutlineAcrossTheTileOriginMatchesTheWholePhotograph)
{
    // The same lip gap smudged in a render of the whole photograph and in a render of the
    // tile from column 20 on, where the outline's left points lie left of the tile's origin
    // (negative tile coordinates): the tile's pixels are the photograph's.
    constexpr int kLeft = 20;
    const double upper_y[7] = {20.5, 26.5, 24.25, 23.5, 24.75, 25.5, 21.5};
    const double lower_y[7] = {38.5, 33.5, 36.25, 37.5, 36.75, 34.5, 39.5};
    std::vector<ZDoublePoint> photo_points, tile_points;
    // One set of indices serves both point vectors, because each pass of the loop appends to both
    // of them.
    PixelOutline inner;
    for (int list = 0; list < 2; ++list)
        for (int k = 0; k < 7; ++k) {
            // The halves matter once a coordinate turns negative. The first point is at 10.5 in
            // the photograph and at -9.5 in the tile. Truncating gives 10 and -9, and -9 in the
            // tile is photograph column 11, one off; rounding down gives 10 and -10, which agree.
            const ZDoublePoint p(kLeft - 9.5 + 8 * k - 0.25 * list, list == 0 ? upper_y[k] : lower_y[k]);
            photo_points.push_back(p);
            tile_points.emplace_back(p.x - kLeft, p.y);
            (list == 0 ? inner.first : inner.second).push_back(static_cast<uint32_t>(photo_points.size() - 1));
        }
    B3RetouchWorkspace ws(0);
    Pair whole(13);
    ZGeneralPixelMap tile(kW - kLeft, kH, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < kH; ++y)
        std::memcpy(tile.row(y), whole.t8.row(y) + 4 * kLeft, size_t(4 * (kW - kLeft)));
    const ZGeneralPixelMap before(whole.t8);
    // The area starts two columns into the tile, so that no smudge window (at most 5 x 5
    // here) reaches past the tile's left edge.
    const ZIntRect area(kLeft + 2, 0, kW, kH);
    // Both calls get the same area in photograph coordinates and differ only in origin and points.
    // In the tile the area therefore starts at column 22 - 20 = 2.
    soften_lip_gap(ws, whole.t8, photo_points, inner, 0.8, 0, area, ZIntPoint(0, 0));
    soften_lip_gap(ws, tile, tile_points, inner, 0.8, 0, area, ZIntPoint(kLeft, 0));
    EXPECT_GT(whole.changed(before), 50);
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(std::memcmp(tile.row(y), whole.t8.row(y) + 4 * kLeft, size_t(4 * (kW - kLeft))), 0) << "row " << y;
}

TEST_F(EyeMouthDrivers, EyeWhiteningFieldsFromTheRecord)
{
    const Face face;
    B3RetouchWorkspace ws(0);
    B3EyeWhitenRecord records[2];
    // The reset has to come before the three fields are set, so that the rest of the record starts
    // from its defaults. Both eyes then share one record.
    records[0].reset();
    records[0].sclera_level = 200;
    records[0].sclera_sq_sum = 20;
    records[0].sclera_count = 1;
    records[1] = records[0];
    const double tint[2] = {0.5, 0.5}, gain[2] = {0.6, 0.6}, tol[2] = {0.4, 0.4}, edge[2] = {0.5, 0.5};
    Pair p(6, 150);
    ZGeneralPixelMap expected(p.t8);
    whiten_eyes(ws, p.t8, nullptr, face.points, face.eyes, kArea, kOrigin, tint, gain, tol, edge, records, face.irises);
    for (int i = 0; i < 2; ++i) {
        WhitenEyePixelOperation<uint8_t> op;
        op.iris = &face.irises[i];
        op.gain = 0.6;
        op.eye_width = 28;
        // The white level equals 40 plus the record's sclera level of 200, the same 240 that
        // appears in the centre tint.
        op.white_level = 240;
        // With gain 0.6 the factor is 0.2 + 0.94 = 1.14. The centre tint becomes 240 / 255 * 1.14,
        // about 1.073, and the edge tint 180 / 255 * 1.14, about 0.805, where 180 is the level 200
        // less twice the edge setting 0.5 times 20.
        const double k = 0.6 / 3 + 0.94;
        op.centre_tint = (40 + 200) / 255.0 * k;
        op.edge_tint = (200 - 2 * 0.5 * 20) / 255.0 * k;
        op.tint_table = kEyeWhiteTint;
        op.apply(expected, 0, 0, kW, kH, face.points, face.eyes[i], 5, 0, 0.5, 0.4, 0);
    }
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(std::memcmp(p.t8.row(y), expected.row(y), kW * 4), 0) << y;
    EXPECT_GT(p.changed(ZGeneralPixelMap(Pair(6, 150).t8)), 100);
}

TEST_F(EyeMouthDrivers, EyeLightsAndDarkening)
{
    const Face face;
    // Darkening with strength 1 where the mask is 0 and anywhere the mask is 255.
    ZGeneralPixelMap image(4, 1, ZGeneralPixelMap::BGRA8);
    for (int x = 0; x < 4; ++x) {
        uint8_t* p = image.row(0) + 4 * x;
        p[0] = 200, p[1] = 200, p[2] = 200, p[3] = 9;
    }
    // The mask is two pixels wide and its origin is column 1, so image column 1 reads mask value 0
    // and column 2 reads 255. Columns 0 and 3 lie outside both the mask and the rectangle.
    ZGeneralPixelMap mask = grey_map(2, 1, false, [](int x, int) { return x == 0 ? 0 : 255; });
    const ZIntRect rect(1, 0, 3, 1);
    const ZIntPoint origin(1, 0);
    darken_eye_areas(image, kArea, kOrigin, DarkeningSide{1.0, &mask, &rect, &origin}, DarkeningSide{});
    EXPECT_EQ(image.row(0)[0], 200);  // outside the rectangle
    // Where the mask is 0 at full strength, the channels darken unequally: blue goes to 0, green
    // to 51000 / 768 = 66 and red to 51000 / 512 = 99. The fourth byte keeps its 9.
    EXPECT_EQ(image.row(0)[4 + 0], 0);
    EXPECT_EQ(image.row(0)[4 + 1], 200 * 255 / 768);
    EXPECT_EQ(image.row(0)[4 + 2], (200 * 255) >> 9);
    EXPECT_EQ(image.row(0)[4 + 3], 9);
    // A mask of 255 still takes a little off at full strength. All three channels go from 200 to
    // 198, each through its own divisor and truncation.
    EXPECT_EQ(image.row(0)[8 + 0], (254 * 200) >> 8);
    EXPECT_EQ(image.row(0)[8 + 1], (763 * 200) / 768);
    EXPECT_EQ(image.row(0)[8 + 2], (509 * 200) >> 9);
    // A rectangle past the image and the mask writes only where both exist.
    const ZIntRect wide_rect(-5, -5, 50, 50);
    darken_eye_areas(image, kArea, kOrigin, DarkeningSide{0.5, &mask, &wide_rect, &origin}, DarkeningSide{});
    // Column 0 is now inside the rectangle but still left of the mask, so it must keep its 200.
    // The pixels under the mask were already darkened by the first call and are not checked again.
    EXPECT_EQ(image.row(0)[0], 200);

    // Catch light with fx = 0.5 on a 40-pixel-wide eye rectangle moves the picture by 20.
    ZGeneralPixelMap picture(3, 3, ZGeneralPixelMap::BGRA8);
    std::memset(picture.data, 255, static_cast<size_t>(picture.stride) * 3);
    ZGeneralPixelMap tile(kW, kH, ZGeneralPixelMap::BGRA8);
    // The tile starts at zero in every byte and the picture is 255 throughout, so any value above
    // zero can only have come from the picture.
    std::memset(tile.data, 0, static_cast<size_t>(tile.stride) * kH);
    const ZIntRect eye_rects[2] = {ZIntRect(0, 17, 40, 27), ZIntRect(50, 17, 80, 27)};
    // The shifts are fractions of the eye rectangle. For eye 0, 0.5 * 40 = 20 columns and 0.2 * 10
    // = 2 rows put the picture at column 20, row 19, and its three columns end at 22. That is why
    // 19 and 23 must stay empty.
    add_catch_lights(tile, kArea, kOrigin, face.points, face.eyes, picture, eye_rects, 1, 1, 0.5, 0.2, 0, 0);
    EXPECT_GT(tile.row(19)[4 * 20], 0);   // eye 0: picture at (20, 19)
    EXPECT_EQ(tile.row(19)[4 * 19], 0);
    EXPECT_EQ(tile.row(19)[4 * 23], 0);
    EXPECT_GT(tile.row(17)[4 * 50], 0);   // eye 1: not moved, at (50, 17)
    EXPECT_EQ(tile.row(17)[4 * 49], 0);
}

TEST_F(EyeDetailDrivers, RingGainAndSkippedEyes)
{
    struct Case { double setting, level, gain; };
    // The negative cases follow 1 + setting / 3, so -0.3 gives 0.9 and -3 gives 0, the value later
    // tests use to switch the ring off. For setting 1 the gain rises as the level falls, from 2.5
    // at 0.2 to 3.8 at 0.1.
    const Case cases[] = {{-0.3, 0.5, 0.9}, {0.5, 0.8, 1.05}, {0, 0.5, 1.0}, {-3, 0.5, 0.0}, {1.0, 0.2, 2.5}, {1.0, 0.1, 3.8}};
    for (const Case& c : cases)
        EXPECT_NEAR(iris_ring_gain(c.setting, c.level), c.gain, 1e-12) << c.setting << " " << c.level;

    // An eye without outline points is skipped entirely, its iris brightening included.
    const Face face;
    HSVPair p(7);
    const ZGeneralPixelMap before(p.t8);
    std::array<PixelOutline, 2> eye_outlines = face.eyes;
    eye_outlines[0].first[0] = eye_outlines[1].first[0] = kMissingOutlinePoint;
    // These structures hold pointers to the outlines, so eye_outlines must stay alive and in place
    // until the driver has returned. The lids point to the same incomplete outline.
    const std::array<EyeDetailOutlines, 2> eyes = {EyeDetailOutlines{&eye_outlines[0], {&eye_outlines[0], &eye_outlines[0]}, &eye_outlines[0]},
                                                   EyeDetailOutlines{&eye_outlines[1], {&eye_outlines[1], &eye_outlines[1]}, &eye_outlines[1]}};
    RetouchSettings s{};
    // All settings from 57 to 72 are switched on, so an unchanged tile can only mean that the eyes
    // were skipped and not that there was nothing to do.
    for (int k = 57; k <= 72; ++k)
        s[k] = 0.5;
    ZGeneralPixelMap ref = grey_map(kW, kH, false, [](int x, int y) { return (x * 3 + y) % 256; });
    const std::array<FeatureCrop, 4> crops = {FeatureCrop{&ref, ZIntRect(0, 0, kW, kH), ZIntPoint()},
                                              FeatureCrop{&ref, ZIntRect(0, 0, kW, kH), ZIntPoint()},
                                              FeatureCrop{&ref, ZIntRect(0, 0, kW, kH), ZIntPoint()},
                                              FeatureCrop{&ref, ZIntRect(0, 0, kW, kH), ZIntPoint()}};
    const double levels[2] = {0.5, 0.5};
    eye_detail(p.t8, kArea, kOrigin, face.points, eyes, crops, s, levels, face.irises, nullptr, 40);
    EXPECT_EQ(p.changed(before), 0);
}

TEST_F(EyeDetailDrivers, EyeOfAnOutlineAcrossTheTileOriginMatchesTheWholePhotograph)
{
    // The eye's middle sharpening, radial about the outline's centre, in a render of the
    // whole photograph and in a render of the tile from column 20 on, where the outline's
    // left points lie left of the tile's origin: the tile's pixels are the photograph's.
    // The points are chosen so that rounding toward zero would move the centre a pixel.
    constexpr int kLeft = 20;
    const double xs[2][5] = {{11.5, 18.5, 25.5, 32.5, 39.5}, {11.5, 18.5, 25.5, 32.5, 45.5}};
    const double ys[2][5] = {{20, 25, 27.5, 25, 20}, {20, 13.5, 11, 13, 20}};
    std::vector<ZDoublePoint> photo_points, tile_points;
    PixelOutline eye;
    for (int list = 0; list < 2; ++list)
        for (int k = 0; k < 5; ++k) {
            photo_points.emplace_back(xs[list][k], ys[list][k]);
            tile_points.emplace_back(xs[list][k] - kLeft, ys[list][k]);
            (list == 0 ? eye.first : eye.second).push_back(static_cast<uint32_t>(photo_points.size() - 1));
        }
    // The second eye is left empty, so only the outline that crosses the tile's left edge is
    // worked on.
    const std::array<EyeDetailOutlines, 2> eyes = {EyeDetailOutlines{&eye, {&eye, &eye}, &eye}, EyeDetailOutlines{}};
    RetouchSettings s{};
    s[59] = 0.4;
    s[60] = 2;
    s[71] = s[72] = -3;
    const double levels[2] = {0.5, 0.5};
    const ZGeneralPixelMap ref = grey_map(kW, kH, false, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    // The crops start two columns into the tile; the reference map lies under the photograph.
    auto crops_at = [&](int shift) {
        // The crop and the reference map's origin move left together. The photograph's column 22
        // reads map column 22 - 0, and the same pixel, tile column 2, reads 2 + 20 = 22. Shifting
        // just one of them would sharpen against different reference pixels.
        const FeatureCrop crop{&ref, ZIntRect(kLeft + 2 - shift, 0, kW - shift, kH), ZIntPoint(-shift, 0)};
        return std::array<FeatureCrop, 4>{crop, crop, crop, crop};
    };
    HSVPair whole(14);
    ZGeneralPixelMap tile(kW - kLeft, kH, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < kH; ++y)
        std::memcpy(tile.row(y), whole.t8.row(y) + 4 * kLeft, size_t(4 * (kW - kLeft)));
    const ZGeneralPixelMap before(whole.t8);
    // The area stays in photograph coordinates for both calls, whereas the crops above are in the
    // coordinates of the map being worked on.
    const ZIntRect area(kLeft + 2, 0, kW, kH);
    // The iris pass is off (ring gain 0, no pupil change): the regions are never read.
    const Face face;
    eye_detail(whole.t8, area, ZIntPoint(0, 0), photo_points, eyes, crops_at(0), s, levels, face.irises, nullptr, 40);
    eye_detail(tile, area, ZIntPoint(kLeft, 0), tile_points, eyes, crops_at(kLeft), s, levels, face.irises, nullptr,
               40);
    EXPECT_GT(whole.changed(before), 5);
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(std::memcmp(tile.row(y), whole.t8.row(y) + 4 * kLeft, size_t(4 * (kW - kLeft))), 0) << "row " << y;
}

TEST_F(EyeDetailDrivers, MouthSharpeningStrengths)
{
    // A negative setting 53 sharpens with its own value, a positive one with four times it.
    const Face face;
    ZGeneralPixelMap ref = grey_map(kW, kH, false, [](int x, int y) { return (x * 5 + y * 3) % 256; });
    // The two crops differ on purpose. Setting 53 has to take its rectangle and its reference
    // offset from the second one; using the first would give a different tile.
    const std::array<FeatureCrop, 2> crops = {FeatureCrop{&ref, ZIntRect(0, 0, kW, kH), ZIntPoint()},
                                              FeatureCrop{&ref, ZIntRect(10, 30, 70, 60), ZIntPoint(2, 1)}};
    for (const double setting : {-0.4, 0.3}) {
        HSVPair p(8);
        ZGeneralPixelMap expected(p.t8);
        RetouchSettings s{};
        s[53] = setting;
        s[51] = -2;  // g = 0 and h = 0: no value curve
        mouth_detail(p.t8, kArea, kOrigin, face.points, face.lips, face.inner, face.eyes[0], crops, s);
        // Only the first lip's outline takes part in the expected result, with the strength worked
        // out from the setting: 0.3 becomes 1.2, while -0.4 stays as it is.
        SharpenOperation2<Z8_PixelHSV_tag> op;
        op.reference = &ref;
        op.reference_x = 2;
        op.reference_y = 1;
        op.apply(expected, 10, 30, 70, 60, face.points, face.lips[0], 7, 255, setting > 0 ? 4 * setting : setting, 0, 0);
        for (int y = 0; y < kH; ++y)
            EXPECT_EQ(std::memcmp(p.t8.row(y), expected.row(y), kW * 4), 0) << setting << " row " << y;
        EXPECT_GT(p.changed(ZGeneralPixelMap(HSVPair(8).t8)), 3);
    }
}

TEST_F(EyeMouthDrivers, SixteenBitDriversFollowTheEightBitDrivers)
{
    const Face face;
    B3RetouchWorkspace ws(0);
    const ZGeneralPixelMap mask8 = grey_map(kW, kH, false, [](int x, int y) { return (x * 11 + y * 7) % 256; });
    const ZGeneralPixelMap mask16 = grey_map(kW, kH, true, [](int x, int y) { return (x * 11 + y * 7) % 256; });
    ZGeneralPixelMap picture(12, 12, ZGeneralPixelMap::BGRA8);
    std::mt19937 rng(9);
    for (int i = 0; i < picture.stride * 12; ++i)
        picture.data[i] = static_cast<uint8_t>(rng());
    const ZIntRect eye_rects[2] = {ZIntRect(12, 13, 40, 27), ZIntRect(52, 13, 80, 27)};
    B3EyeWhitenRecord rec8[2], rec16[2];
    for (int i = 0; i < 2; ++i) {
        rec8[i].reset();
        rec8[i].sclera_level = 190;
        rec8[i].sclera_sq_sum = 18;
        rec8[i].sclera_count = 1;
        rec16[i] = rec8[i];
        // Levels are measured in the units of the tile, so the 16-bit record scales them by 257.
        // The count is a number of samples and stays the same.
        rec16[i].sclera_level *= 257;
        rec16[i].sclera_sq_sum *= 257;
    }
    const double pos[2] = {0.3, 0.9}, sat[2] = {0.2, 0.6}, strength[2] = {0.8, 1.4};
    const double tint[2] = {0.6, 0.3}, gain[2] = {0.5, 0.9}, tol[2] = {0.3, 0.5}, edge[2] = {0.4, 0.2};
    const WhitePoint wp8[2] = {{200, 205, 215, 620}, {190, 200, 210, 600}};
    const WhitePoint wp16[2] = {{200 * 257, 205 * 257, 215 * 257, 620 * 257}, {190 * 257, 200 * 257, 210 * 257, 600 * 257}};
    const double lip_gains[2] = {0.7, 0.4};
    const ZGeneralPixelMap dark_mask = grey_map(30, 20, false, [](int x, int y) { return (x * 9 + y * 13) % 256; });
    // The rectangle is 30 by 20, exactly the size of the mask that starts at its corner. Both
    // sides of the darkening case use it, so the two strengths act on the same pixels.
    const ZIntRect dark_rect(5, 5, 35, 25);
    const ZIntPoint dark_origin(5, 5);
    // The flag passed to run says which depth the map has, so a case can pick the mask, record or
    // white points in matching units. The low field is the darkest value of the random tile,
    // raised to 150 for the whitening cases.
    struct Case {
        const char* name;
        std::function<void(ZGeneralPixelMap&, bool)> run;
        int low;
        // 1 where the forms differ only in width. The catch light's strength is
        // trunc(k x max) in each depth, so the 16-bit form keeps a fraction of a step of
        // strength that the 8-bit form drops.
        int tolerance = 1;
    };
    const std::vector<Case> cases = {
        {"eyebrow pencil", [&](ZGeneralPixelMap& m, bool) {
             apply_eyebrow_pencil(ws, m, face.points, face.brows, kArea, kOrigin,
                                  {PencilColour{0.6, 0.4, 0.2, 0.1}, PencilColour{0.3, 0.1, 0.5, 0.9}});
         }, 0},
        {"iris colour", [&](ZGeneralPixelMap& m, bool wide) {
             apply_iris_colour(ws, m, wide ? &mask16 : &mask8, face.points, face.eyes, kArea, kOrigin, pos, sat, strength, face.irises);
         }, 0},
        {"red eye", [&](ZGeneralPixelMap& m, bool) { correct_red_eye(ws, m, face.points, face.eyes, kArea, kOrigin, face.irises); }, 0},
        {"whiten eyes", [&](ZGeneralPixelMap& m, bool wide) {
             whiten_eyes(ws, m, wide ? &mask16 : &mask8, face.points, face.eyes, kArea, kOrigin, tint, gain, tol, edge,
                         wide ? rec16 : rec8, face.irises);
         }, 150},
        {"whiten teeth", [&](ZGeneralPixelMap& m, bool wide) {
             whiten_teeth(ws, m, face.points, face.inner, kArea, kOrigin, 0.7, 0.6, 0.5, wide ? wp16[0] : wp8[0]);
         }, 150},
        {"whiten lips", [&](ZGeneralPixelMap& m, bool wide) {
             whiten_lips(ws, m, face.points, face.lips, kArea, kOrigin, lip_gains, wide ? wp16 : wp8);
         }, 150},
        {"lip gap", [&](ZGeneralPixelMap& m, bool) { soften_lip_gap(ws, m, face.points, face.inner, 0.8, 0, kArea, kOrigin); }, 0},
        {"catch lights", [&](ZGeneralPixelMap& m, bool) {
             add_catch_lights(m, kArea, kOrigin, face.points, face.eyes, picture, eye_rects, 0.7, 0.4, 0.1, 0.2, 0.3, 0);
         }, 0, 2},
        {"darkening", [&](ZGeneralPixelMap& m, bool) {
             darken_eye_areas(m, kArea, kOrigin, DarkeningSide{0.7, &dark_mask, &dark_rect, &dark_origin},
                              DarkeningSide{0.3, &dark_mask, &dark_rect, &dark_origin});
         }, 0},
    };
    // Each case starts from a fresh pair, so differences do not add up from one driver to the
    // next. The second check matters as much as the first: a driver that did nothing in either
    // depth would agree perfectly.
    for (const Case& c : cases) {
        Pair p(10, c.low);
        const ZGeneralPixelMap before(p.t8);
        c.run(p.t8, false);
        c.run(p.t16, true);
        EXPECT_LE(p.max_difference(), c.tolerance) << c.name;
        EXPECT_GT(p.changed(before), 10) << c.name << " changes the tile";
    }
    // The contact lens has its own 16-bit blend (it keeps the fraction of the lens weight
    // that the 8-bit form truncates): within 2.
    Pair lens(11);
    const ZGeneralPixelMap before(lens.t8);
    add_contact_lenses(lens.t8, kArea, kOrigin, face.points, face.eyes, picture, picture, eye_rects, 0.8, 0.5);
    add_contact_lenses(lens.t16, kArea, kOrigin, face.points, face.eyes, picture, picture, eye_rects, 0.8, 0.5);
    EXPECT_LE(lens.max_difference(), 2);
    EXPECT_GT(lens.changed(before), 10);

    // The HSV detail drivers, one group of settings at a time: each group is one pass of
    // one member (chained sharpenings would multiply a step's difference by 1 + k).
    const ZGeneralPixelMap ref8 = grey_map(kW, kH, false, [](int x, int y) { return (x * 3 + y * 5) % 256; });
    const ZGeneralPixelMap ref16 = grey_map(kW, kH, true, [](int x, int y) { return (x * 3 + y * 5) % 256; });
    // The first two crops and the last two are each split at column 40, one for each eye, and the
    // pairs differ in their rows. A crop keeps a pointer to the map, so the argument must be a
    // named map that outlives the call.
    auto crops_of = [&](const ZGeneralPixelMap& r) {
        return std::array<FeatureCrop, 4>{FeatureCrop{&r, ZIntRect(0, 5, 40, 35), ZIntPoint()},
                                          FeatureCrop{&r, ZIntRect(40, 5, 80, 35), ZIntPoint()},
                                          FeatureCrop{&r, ZIntRect(0, 10, 40, 40), ZIntPoint()},
                                          FeatureCrop{&r, ZIntRect(40, 10, 80, 40), ZIntPoint()}};
    };
    const std::array<EyeDetailOutlines, 2> eyes = {
        EyeDetailOutlines{&face.eyes[0], {&face.lids[0][0], &face.lids[0][1]}, &face.eyes[0]},
        EyeDetailOutlines{&face.eyes[1], {&face.lids[1][0], &face.lids[1][1]}, &face.eyes[1]}};
    const double levels[2] = {0.4, 0.7};
    // Setting 60 and settings 63 and 64 appear next to another setting of their group, and the
    // last group is the one that gives 71 and 72 values other than -3, so that the iris pass runs.
    const std::vector<std::vector<std::pair<int, double>>> groups = {
        {{57, 0.3}, {60, 2}}, {{59, 0.4}, {64, 1}, {63, -0.3}}, {{58, 0.2}}, {{65, 0.5}, {66, -0.6}},
        {{67, 0.6}, {69, 0.5}, {71, -3}, {72, -3}, {68, 0.3}}, {{71, 0.5}, {72, -0.4}},
    };
    for (const auto& group : groups) {
        RetouchSettings s{};
        s[71] = s[72] = -3;  // ring gain 0 and nothing else: the iris pass is skipped
        // The group is applied after the defaults so that it can override them. The same order is
        // used for the mouth, where the group with 50 replaces the -2 in setting 51 by 0.6.
        for (const auto& [index, value] : group)
            s[index] = value;
        // The same seed for every group brings back the same start tile, which keeps each group to
        // its single pass instead of building on the previous one.
        HSVPair hp(12);
        const ZGeneralPixelMap hbefore(hp.t8);
        eye_detail(hp.t8, kArea, kOrigin, face.points, eyes, crops_of(ref8), s, levels, face.irises, &mask8, 30);
        eye_detail(hp.t16, kArea, kOrigin, face.points, eyes, crops_of(ref16), s, levels, face.irises, &mask16, 30);
        EXPECT_LE(hp.max_difference(), 1) << "eye setting " << group[0].first;
        EXPECT_GT(hp.changed(hbefore), 3) << "eye setting " << group[0].first;
    }
    const std::vector<std::vector<std::pair<int, double>>> mouth_groups = {
        {{53, 0.3}}, {{55, -0.4}}, {{50, 0.4}, {51, 0.6}}, {{54, 0.2}}, {{56, 0.5}},
    };
    for (const auto& group : mouth_groups) {
        RetouchSettings s{};
        s[51] = -2;  // no value curve unless the group sets one
        for (const auto& [index, value] : group)
            s[index] = value;
        HSVPair hp(13);
        const ZGeneralPixelMap hbefore(hp.t8);
        // The second crop covers only the lower half, rows 30 to 60, where the lips lie, while the
        // first spans the whole tile. The 16-bit call differs only in its tile and its reference
        // map.
        mouth_detail(hp.t8, kArea, kOrigin, face.points, face.lips, face.inner, face.eyes[0],
                     {FeatureCrop{&ref8, ZIntRect(0, 0, 80, 60), ZIntPoint()}, FeatureCrop{&ref8, ZIntRect(0, 30, 80, 60), ZIntPoint()}}, s);
        mouth_detail(hp.t16, kArea, kOrigin, face.points, face.lips, face.inner, face.eyes[0],
                     {FeatureCrop{&ref16, ZIntRect(0, 0, 80, 60), ZIntPoint()}, FeatureCrop{&ref16, ZIntRect(0, 30, 80, 60), ZIntPoint()}}, s);
        EXPECT_LE(hp.max_difference(), 1) << "mouth setting " << group[0].first;
        EXPECT_GT(hp.changed(hbefore), 3) << "mouth setting " << group[0].first;
    }
}
