// The engine's face colour model: its small operations (colour balance, swatch choice,
// settings), the white-balance gains and tone tables, the ratio transfer into bands
// (worked cases, 8 against 16 bits, bands that join without seams), the target build's
// vector steps, and the fit on a synthetic face: a ".zc" written with ZcData::write whose
// mean face is drawn onto a photograph through the face points fits with coefficients near
// 0, and a photograph shifted along one component moves that coefficient.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Files/ZcData.h"
#include "FaceRetouch/Looks/GradientBlend.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

using Map = ZGeneralPixelMap;

template <class T>
T* px(Map& m, int x, int y)
{
    return reinterpret_cast<T*>(m.row(y)) + 4 * x;
}

B3ColourModel make_model()
{
    return B3ColourModel(ZFilePath("/nonexistent-folder-for-tests", true));
}

// Two BGRA maps of one size, 8 and 16 bits, the 16-bit one the 8-bit one times 257.
struct Pair
{
    Map m8, m16;
    Pair(int w, int h) : m8(w, h, Map::BGRA8), m16(w, h, Map::BGRA16) {}
    void set(int x, int y, int b, int g, int r, int a)
    {
        uint8_t* p = px<uint8_t>(m8, x, y);
        uint16_t* q = px<uint16_t>(m16, x, y);
        const int v[4] = {b, g, r, a};
        for (int k = 0; k < 4; ++k) {
            p[k] = uint8_t(v[k]);
            q[k] = uint16_t(v[k] * 257);
        }
    }
};

void identity_tables(B3ColourModel& m, int D)
{
    for (auto& t : m.tone_tables) {
        t.resize(size_t(D) + 1);
        for (int i = 0; i <= D; ++i)
            t[size_t(i)] = i;
    }
}

} // namespace

// ---- small operations ---------------------------------------------------------------------------

TEST(B3ColourModel, ColourBalanceIsScaledToLengthRootThree)
{
    struct Case
    {
        double in[3], out[3];
    } cases[] = {
        {{1, 1, 1}, {1, 1, 1}},
        {{2, 2, 2}, {1, 1, 1}},
        {{1, 0, 0}, {std::sqrt(3.0), 0, 0}},
        {{0, 0, 0}, {1, 1, 1}},                  // refused: stays neutral
        {{NAN, 1, 1}, {1, 1, 1}},                // refused
    };
    for (const Case& c : cases) {
        B3ColourModel m = make_model();
        m.set_colour_balance(c.in[0], c.in[1], c.in[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m.colour_balance[k], c.out[k], 1e-12) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

TEST(B3ColourModel, UnknownSwatchSelectsNothing)
{
    B3ColourModel m = make_model();
    EXPECT_EQ(m.swatch_index, 0);
    EXPECT_TRUE(m.inq_swatch_names().empty());
    m.select_swatch(ZString("Warm"));
    EXPECT_EQ(m.swatch_index, -1);
    EXPECT_EQ(m.dirty, 1);
    EXPECT_TRUE(m.inq_swatch_name().compare_equal(ZString("")));
    // Without "col.zd" twice with no profile: still no swatch model, nothing breaks.
    m.update_swatch_model(nullptr);
    m.update_swatch_model(nullptr);
    EXPECT_EQ(m.swatch_model, nullptr);
}

TEST(B3ColourModel, TakeSettingsStoresParamsAndAttributes)
{
    B3ColourModel m = make_model();
    std::vector<double> s(360, 0.0);
    for (int i = 106; i <= 130; ++i)
        s[size_t(i)] = i * 0.01;
    // Before a fit nothing is taken.
    m.take_settings(s.data(), true, true);
    EXPECT_EQ(m.params[0], 0.0);
    m.face_map = std::make_unique<Map>(2, 2, Map::BGRA8);
    m.take_settings(s.data(), true, true);
    EXPECT_EQ(m.dirty, 1);
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(m.params[k], s[size_t(106 + k)]);
    EXPECT_EQ(m.attributes[0], 0.0);
    EXPECT_EQ(m.attributes[1], 0.0);
    for (int i = 2; i <= 12; ++i)
        EXPECT_EQ(m.attributes[i], s[size_t(118 + i)]);
    m.dirty = 0;
    m.take_settings(s.data(), true, true);
    EXPECT_EQ(m.dirty, 0);  // no change
    // Colour work off: attributes zeroed, params kept up to date.
    s[106] = 0.9;
    m.take_settings(s.data(), false, false);
    EXPECT_EQ(m.dirty, 1);
    EXPECT_EQ(m.params[0], 0.9);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(m.attributes[i], 0.0);
}

// ---- target build steps ---------------------------------------------------------------------------

TEST(B3ColourModel, FactorApplicationTable)
{
    struct Case
    {
        double factor, value, expected;
    } cases[] = {
        {1.0, 1000.0, 1000.0},                     // factor 1: unchanged
        {1.0, 60000.0, 60000.0},
        {5.0, 1000.0, 1000.0},                     // factor 5: unchanged
        {3.0, 98304.0, 98304.0},                   // at 1.5 x 65536 nothing changes
        {3.0, 100.0, 100.0 * (1.0 + (98304.0 - 100.0) / 98304.0)},  // nearly doubled
        {0.5, 1000.0, 1000.0 * (1.0 - 0.5 * (98304.0 - 1000.0) / 98304.0)},  // below 1: linear
    };
    for (const Case& c : cases) {
        ZVector p(3), q(3);
        p.fill(c.value);
        q.fill(c.factor);
        B3ColourModel::apply_factors(p, q);
        EXPECT_NEAR(p[0], c.expected, 1e-9) << c.factor << " " << c.value;
    }
}

TEST(B3ColourModel, HighlightRollOffKnee)
{
    B3ColourModel m = make_model();
    // Setting 111 = 0: the knee is at 1, only values above 65535 move; d maps to 1.
    m.params[111 - 106] = 0.0;
    m.params[112 - 106] = 0.0;
    ZVector p(std::vector<double>{1000.0, 65535.0, 70000.0, 1.5 * 65535.0, 3.0 * 65535.0});
    m.roll_off_highlights(p, 1.5);
    EXPECT_EQ(p[0], 1000.0);
    EXPECT_EQ(p[1], 65535.0);
    EXPECT_GT(p[2], 65535.0 * 0.999);
    EXPECT_LE(p[2], 65535.0);
    EXPECT_NEAR(p[3], 65535.0, 1e-6);
    EXPECT_NEAR(p[4], 65535.0, 1e-6);  // above d: taken as d
    // A knee at 0.75 (setting 111 = 0.5) bends values above it, continuously.
    m.params[111 - 106] = 0.5;
    ZVector q(std::vector<double>{0.75 * 65535.0, 0.76 * 65535.0, 0.5 * 65535.0});
    m.roll_off_highlights(q, 1.2);
    EXPECT_DOUBLE_EQ(q[0], 0.75 * 65535.0);
    EXPECT_DOUBLE_EQ(q[2], 0.5 * 65535.0);
    EXPECT_GT(q[1], 0.75 * 65535.0);
    EXPECT_LT(q[1], 0.77 * 65535.0);
}

TEST(B3ColourModel, DetailTransferWithAmountZeroOrLessChangesNothing)
{
    B3ColourModel m = make_model();
    Map t(16, 16, Map::BGRA8), s(16, 16, Map::BGRA8);
    std::mt19937 random(5);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 0; k < 4; ++k) {
                px<uint8_t>(t, x, y)[k] = uint8_t(random());
                px<uint8_t>(s, x, y)[k] = uint8_t(random());
            }
    const Map before(t);
    for (double amount : {0.0, -0.5})  {  // setting 106 at 0.5 and above gives these amounts
        m.transfer_detail(t, s, amount, 1, 16, 4);
        EXPECT_EQ(std::memcmp(t.data, before.data, size_t(t.stride) * 16), 0);
    }
}

// ---- white balance and tone tables ----------------------------------------------------------------

TEST(B3ColourModel, GainsFromTheReferenceWhite)
{
    struct Case
    {
        int white[3];
        double u;
        bool tone;
        int gain;
    } cases[] = {
        {{156, 156, 178}, 0.0, true, 256},   // the reference white: gains 1.0
        {{156, 156, 178}, 0.5, true, 256},
        {{78, 78, 89}, 0.0, true, 128},      // twice the gain: 65536 / 512
        {{78, 78, 89}, 0.5, true, 192},      // halfway to 256
        {{78, 78, 89}, 0.5, false, 128},     // without the tone switch u does not act
    };
    for (const Case& c : cases) {
        B3ColourModel m = make_model();
        m.target_map = std::make_unique<Map>(8, 8, Map::BGRA8);
        m.target_map->fill_rect_pixel32(0x00646464u, ZIntRect(0, 0, 8, 8));  // alpha 0: no skin
        m.params[117 - 106] = c.u;
        m.enabled_tone = c.tone ? 1 : 0;
        m.skin_mean_mid[0] = 0.0;  // a half mean of 0 keeps the plain gain
        m.skin_mean_left[1] = 64.0;
        m.skin_mean_mid[1] = 128.0;
        m.update_gains(c.white);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m.gains[k], c.gain) << c.white[0] << " u " << c.u;
        EXPECT_EQ(m.gains_left[0], m.gains[0]);
        EXPECT_EQ(m.gains_left[1], m.gains[1] / 2);
        // Levels applied only with u and the tone switch: 100 x k / 256.
        const int k = int(std::trunc((512 - 256) * c.u + 256));
        const int expected = c.u != 0.0 && c.tone && c.white[0] == 78 ? std::min(255, 100 * k >> 8) : 100;
        EXPECT_EQ(px<uint8_t>(*m.target_map, 3, 3)[0], expected);
    }
}

TEST(B3ColourModel, ToneTables)
{
    for (bool sixteen : {false, true}) {
        const int D = sixteen ? 65535 : 255;
        const int type = sixteen ? Map::BGRA16 : Map::BGRA8;
        B3ColourModel m = make_model();
        m.face_map = std::make_unique<Map>(10, 10, type);
        m.target_map = std::make_unique<Map>(10, 10, type);
        const int unit = sixteen ? 257 : 1;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                for (int k = 0; k < 4; ++k) {
                    const int f = k == 3 ? 255 : 100, t = k == 3 ? 255 : 120;
                    if (sixteen) {
                        px<uint16_t>(*m.face_map, x, y)[k] = uint16_t(f * unit);
                        px<uint16_t>(*m.target_map, x, y)[k] = uint16_t(t * unit);
                    } else {
                        px<uint8_t>(*m.face_map, x, y)[k] = uint8_t(f);
                        px<uint8_t>(*m.target_map, x, y)[k] = uint8_t(t);
                    }
                }
        // b = 0: identity.
        m.build_tone_tables(0.0);
        for (int i = 0; i <= D; i += sixteen ? 257 : 1)
            ASSERT_EQ(m.tone_tables[1][size_t(i)], i);
        // b = 1: the pure ratio curve, here 1.2 i.
        m.build_tone_tables(1.0);
        for (int i = 0; i <= D; i += sixteen ? 255 : 1) {
            const double expected = std::min(1.2 * i, double(D));
            EXPECT_NEAR(m.tone_tables[2][size_t(i)], expected, 1.0 + 1e-9 * D) << i;
        }
        // Monotone.
        for (int i = 1; i <= D; ++i)
            ASSERT_GE(m.tone_tables[0][size_t(i)], m.tone_tables[0][size_t(i - 1)]);
        // Face values at or below D / 8 never enter the ratio: identity even with b = 1.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                for (int k = 0; k < 3; ++k) {
                    if (sixteen)
                        px<uint16_t>(*m.face_map, x, y)[k] = uint16_t(D / 8);
                    else
                        px<uint8_t>(*m.face_map, x, y)[k] = uint8_t(D / 8);
                }
        m.build_tone_tables(1.0);
        for (int i = 0; i <= D; i += sixteen ? 257 : 1)
            ASSERT_EQ(m.tone_tables[0][size_t(i)], i);
    }
}

// ---- ratio transfer -------------------------------------------------------------------------------

TEST(B3ColourModel, RatioTransferWorkedCases)
{
    B3ColourModel m = make_model();
    identity_tables(m, 255);
    struct Case
    {
        int o, e, t, alpha, expected;
    } cases[] = {
        {100, 100, 180, 255, 180},   // alpha 255, photograph = base: the target
        {100, 50, 200, 255, 255},    // ratio clamped
        {100, 0, 2, 255, 200},       // a base of 0 is taken as 1
        {77, 90, 200, 0, 77},        // alpha 0 with identity tables: unchanged
        {100, 100, 100, 128, 99},    // mixed: (128 x 100 + 127 x 100) >> 8
    };
    for (const Case& c : cases) {
        Map E(1, 1, Map::BGRA8), O(1, 1, Map::BGRA8), T(1, 1, Map::BGRA8);
        for (int k = 0; k < 3; ++k) {
            E.data[k] = uint8_t(c.e);
            O.data[k] = uint8_t(c.o);
            T.data[k] = uint8_t(c.t);
        }
        O.data[3] = 33;
        T.data[3] = uint8_t(c.alpha);
        m.ratio_transfer(E, O, T, ZIntRect(0, 0, 1, 1), ZIntRect(0, 0, 1, 1), 0);
        EXPECT_EQ(O.data[0], c.expected) << c.o << " " << c.e << " " << c.t << " " << c.alpha;
        EXPECT_EQ(O.data[3], 33);  // alpha untouched
    }
    // 16-bit: alpha 65535 gives t = 255 (pure ratio).
    Map E(1, 1, Map::BGRA16), O(1, 1, Map::BGRA16), T(1, 1, Map::BGRA16);
    identity_tables(m, 65535);
    auto* e = reinterpret_cast<uint16_t*>(E.data);
    auto* o = reinterpret_cast<uint16_t*>(O.data);
    auto* t = reinterpret_cast<uint16_t*>(T.data);
    for (int k = 0; k < 3; ++k) {
        e[k] = 40000;
        o[k] = 40000;
        t[k] = 12345;
    }
    t[3] = 65535;
    m.ratio_transfer(E, O, T, ZIntRect(0, 0, 1, 1), ZIntRect(0, 0, 1, 1), 0);
    EXPECT_EQ(o[0], 12345);
}

TEST(B3ColourModel, RatioTransferEightAndSixteenBitsAgree)
{
    const int w = 64, h = 32;
    Pair E(w, h), O(w, h), T(w, h);
    std::mt19937 random(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A smooth base (no edge search), photograph and target around it.
            const int e = 60 + x + y;
            E.set(x, y, e, e + 5, e + 10, 255);
            O.set(x, y, e + int(random() % 9), e + 3, e + 12 - int(random() % 5), 255);
            T.set(x, y, e + 20, e, e - 10, int(random() % 256));
        }
    B3ColourModel m8 = make_model(), m16 = make_model();
    identity_tables(m8, 255);
    identity_tables(m16, 65535);
    const ZIntRect all(0, 0, w, h);
    m8.ratio_transfer(E.m8, O.m8, T.m8, all, all, 0);
    m16.ratio_transfer(E.m16, O.m16, T.m16, all, all, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_LE(std::abs(px<uint16_t>(O.m16, x, y)[k] / 257 - px<uint8_t>(O.m8, x, y)[k]), 1)
                    << x << "," << y << " channel " << k;
}

TEST(B3ColourModel, TargetEqualToTheBaseChangesNoPixelByMoreThanOne)
{
    const int w = 40, h = 30;
    Map E(w, h, Map::BGRA8), O(w, h, Map::BGRA8), T(w, h, Map::BGRA8);
    std::mt19937 random(17);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) {
                px<uint8_t>(E, x, y)[k] = uint8_t(random());
                px<uint8_t>(O, x, y)[k] = uint8_t(random());
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::memcpy(px<uint8_t>(T, x, y), px<uint8_t>(E, x, y), 3);
            px<uint8_t>(T, x, y)[3] = uint8_t(random());
        }
    const Map before(O);
    B3ColourModel m = make_model();
    identity_tables(m, 255);
    const ZIntRect all(0, 0, w, h);
    m.ratio_transfer(E, O, T, all, all, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                // Where the edge search moves the sample the base differs from the photograph;
                // elsewhere the pixel stays within 1.
                const uint8_t* e = px<uint8_t>(const_cast<Map&>(E), x, y);
                const int o = px<uint8_t>(const_cast<Map&>(before), x, y)[2];
                if (std::abs(o - e[2]) > 7)
                    continue;
                ASSERT_LE(std::abs(px<uint8_t>(O, x, y)[k] - px<uint8_t>(const_cast<Map&>(before), x, y)[k]), 1);
            }
}

// ---- fit on a synthetic face ---------------------------------------------------------------------

namespace {

constexpr int MW = 40;    // model frame
constexpr int MH = 48;
constexpr int GRID = 5;   // mesh points per side
constexpr int PW = 220;   // photograph
constexpr int PH = 240;
constexpr double SCALE = 2.5;  // photograph pixels per model pixel
constexpr double OX = 40.0, OY = 30.0;

double mean_channel(int x, int y, int k)
{
    return 90.0 + 30.0 * k + 40.0 * double(x) / MW + 20.0 * double(y) / MH;
}

// A model frame with full mask weight, skin in its middle, a 5 x 5 mesh, a smooth mean face
// and two components (red up, blue along x), written and read back.
std::shared_ptr<ZcData> synthetic_model(const QTemporaryDir& folder)
{
    ZcData z;
    z.mask = std::make_unique<Map>(MW, MH, Map::Alpha8);
    z.aux_image = std::make_unique<Map>(MW, MH, Map::Alpha8);
    for (int y = 0; y < MH; ++y)
        for (int x = 0; x < MW; ++x) {
            z.mask->row(y)[x] = 255;
            z.aux_image->row(y)[x] = (x > 8 && x < MW - 8 && y > 8 && y < MH - 8) ? 255 : 0;
        }
    z.inq_dimension();
    std::vector<int32_t> points, triangles, flags;
    for (int j = 0; j < GRID; ++j)
        for (int i = 0; i < GRID; ++i) {
            points.push_back(int32_t(i * (MW - 1) * 256 / (GRID - 1)));
            points.push_back(int32_t(j * (MH - 1) * 256 / (GRID - 1)));
            flags.push_back(0);
        }
    for (int j = 0; j + 1 < GRID; ++j)
        for (int i = 0; i + 1 < GRID; ++i) {
            const int a = j * GRID + i, b = a + 1, c = a + GRID, d = c + 1;
            triangles.insert(triangles.end(), {a, b, d, a, d, c});
        }
    z.points = ZIntVector(points);
    z.point_indices = ZIntVector(triangles);
    z.point_flags = ZIntVector(flags);
    const int dim = 3 * MW * MH;
    z.mean = ZVector(dim);
    z.basis = ZMatrix(dim, 2);
    for (int y = 0; y < MH; ++y)
        for (int x = 0; x < MW; ++x) {
            const int j = y * MW + x;
            for (int k = 0; k < 3; ++k)
                z.mean[3 * j + k] = std::round(mean_channel(x, y, k)) * 255.0;
            z.basis(3 * j + 2, 0) = 10.0 * 255.0;                       // red
            z.basis(3 * j + 0, 1) = (x < MW / 2 ? -10.0 : 10.0) * 255.0;  // blue, left against right
        }
    z.factor_basis = ZMatrix(dim, 13);
    const ZFilePath path(QString(folder.path() + "/synthetic.zc"));
    z.write(path);
    auto back = std::make_shared<ZcData>();
    back->read(path, nullptr);
    return back;
}

// The photograph: the model frame's mean face (plus `shift` x component 0 in red) drawn at
// SCALE around (OX, OY), grey around it.
Map synthetic_photo(double red_shift)
{
    Map photo(PW, PH, Map::BGRA8);
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            uint8_t* p = px<uint8_t>(photo, x, y);
            const double mx = (x - OX) / SCALE, my = (y - OY) / SCALE;
            if (mx >= 0 && my >= 0 && mx <= MW - 1 && my <= MH - 1) {
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t(std::clamp(std::round(mean_channel(int(std::round(mx)), int(std::round(my)), k) +
                                                         (k == 2 ? red_shift : 0.0)),
                                              0.0, 255.0));
            } else {
                p[0] = p[1] = p[2] = 128;
            }
            p[3] = 255;
        }
    return photo;
}

ZVector face_points()
{
    ZVector p(2 * GRID * GRID);
    for (int j = 0; j < GRID; ++j)
        for (int i = 0; i < GRID; ++i) {
            p[2 * (j * GRID + i)] = OX + SCALE * i * (MW - 1) / (GRID - 1);
            p[2 * (j * GRID + i) + 1] = OY + SCALE * j * (MH - 1) / (GRID - 1);
        }
    return p;
}

struct FitRun
{
    B3ColourModel model = make_model();
    Map photo;
    explicit FitRun(std::shared_ptr<ZcData> zc, double red_shift) : photo(synthetic_photo(red_shift))
    {
        model.set_face_model(std::move(zc));
        model.select_template(false, ZShortVector());
        Map skin(PW, PH, Map::Alpha8);
        skin.fill(255);
        ZPixelMapPyramid pyramid(photo, true, false);
        model.fit_points(face_points(), 5.0, pyramid, skin, true, 0.0, nullptr, 0.0, false);
    }
};

} // namespace

TEST(B3ColourModel, FitOfTheMeanFaceHasCoefficientsNearZero)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    ASSERT_EQ(zc->basis.inq_columns(), 2);
    FitRun run(zc, 0.0);
    B3ColourModel& m = run.model;
    ASSERT_EQ(m.coefficients.inq_count(), 2);
    EXPECT_NEAR(m.coefficients[0], 0.0, 0.1);
    EXPECT_NEAR(m.coefficients[1], 0.0, 0.1);
    EXPECT_EQ(m.dirty, 1);
    // fitted close to observed: mean absolute difference per element under 2 levels.
    double diff = 0.0;
    for (int i = 0; i < m.observed.inq_count(); ++i)
        diff += std::fabs(m.fitted[i] - m.observed[i]) / 255.0;
    EXPECT_LT(diff / m.observed.inq_count(), 2.0);
    // Skin means from the face map (the mean face's middle, times 1.5 for the overall mean).
    EXPECT_NEAR(m.skin_mean_mid[2], mean_channel(MW / 2, MH / 2, 2), 4.0);
    EXPECT_NEAR(m.reduced_scale, 1.0, 0.0);
    ASSERT_NE(m.reduced_map, nullptr);
    ASSERT_NE(m.target_map, nullptr);
    EXPECT_EQ(m.black_level, 90);
    for (auto& t : m.tone_tables)
        EXPECT_EQ(t.size(), 256u);
}

TEST(B3ColourModel, ShiftAlongAComponentMovesItsCoefficient)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    FitRun run(zc, 20.0);  // red + 20 levels: component 0 (10 levels a unit) at 2
    EXPECT_NEAR(run.model.coefficients[0], 2.0, 0.15);
    EXPECT_NEAR(run.model.coefficients[1], 0.0, 0.1);
}

TEST(B3ColourModel, QuickMeasurementAndReducedScale)
{
    struct Case
    {
        double unit;
        bool mask_on;
        int expected_height;
        double mean[3];
    } cases[] = {
        {5.0, false, PH, {127.5, 85.0, 63.75}},          // nothing selected: the default skin
        {20.0, false, std::min(PH, int(PH / 2.0 + 1) + 1), {127.5, 85.0, 63.75}},
        {10.0, true, PH, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        B3ColourModel m = make_model();
        Map photo = synthetic_photo(0.0);
        Map skin(PW, PH, Map::Alpha8);
        skin.fill(c.mask_on ? 255 : 0);
        ZPixelMapPyramid pyramid(photo, true, false);
        m.fit_points(face_points(), c.unit, pyramid, skin, false, 0.25, nullptr, 0.0, false);
        ASSERT_NE(m.reduced_map, nullptr);
        EXPECT_EQ(m.reduced_map->height, c.expected_height) << c.unit;
        EXPECT_EQ(m.reduced_map->width, c.expected_height * PW / PH);
        EXPECT_EQ(m.params[13], 0.25);
        EXPECT_EQ(m.face_map, nullptr);  // the quick measurement builds no model-frame maps
        EXPECT_EQ(m.dirty, 0);
        if (c.mean[0] >= 0)
            for (int k = 0; k < 3; ++k)
                EXPECT_DOUBLE_EQ(m.skin_mean[k], c.mean[k]);
        else
            EXPECT_GT(m.skin_mean[2], m.skin_mean[0]);
    }
}

TEST(B3ColourModel, BandsJoinWithoutSeams)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    FitRun run(zc, 0.0);
    B3ColourModel& m = run.model;
    std::vector<double> settings(360, 0.0);
    settings[106] = 0.2;
    settings[107] = 0.7;
    m.take_settings(settings.data(), true, true);
    const int32_t white[3] = {150, 150, 170};
    const ZIntRect view(0, 0, PW, PH);
    m.apply_points(Map::BGRA8, view, face_points(), white);
    ASSERT_EQ(m.applied, 1);

    // Base: the photograph's mesh (the face points over the frame) unchanged.
    const ZVector mesh = face_points();
    const ZIntVector& triangles = m.template_triangles;
    auto render = [&](int bands) {
        Map E(PW, PH, Map::BGRA8), O(run.photo);
        E.clear();
        for (int b = 0; b < bands; ++b) {
            const ZIntRect V(0, PH * b / bands, PW, PH * (b + 1) / bands);
            m.warp_to_band_points(mesh, mesh, triangles, view, V, 0, E, run.photo);
            m.transfer(E, O, view, V, 0);
        }
        return O;
    };
    const Map one = render(1);
    // The face changed somewhere, and only by a little: the target is the fitted face of a
    // photograph that shows the model's mean face.
    int changed = 0;
    double change = 0.0;
    for (int y = 0; y < PH; ++y) {
        changed += std::memcmp(one.row(y), run.photo.row(y), size_t(PW) * 4) != 0;
        for (int x = 0; x < 4 * PW; ++x)
            change += std::abs(int(one.row(y)[x]) - int(run.photo.row(y)[x]));
    }
    EXPECT_GT(changed, 0);
    EXPECT_LT(change / (PW * PH * 3), 6.0) << change / (PW * PH * 3);
    for (int bands : {2, 8}) {
        const Map split = render(bands);
        for (int y = 0; y < PH; ++y)
            ASSERT_EQ(std::memcmp(split.row(y), one.row(y), size_t(PW) * 4), 0) << bands << " bands, row " << y;
    }
    // Eight bands on eight threads at once, as the render workers run them.
    Map E(PW, PH, Map::BGRA8), O(run.photo);
    E.clear();
    std::vector<std::thread> workers;
    for (int b = 0; b < 8; ++b)
        workers.emplace_back([&, b] {
            const ZIntRect V(0, PH * b / 8, PW, PH * (b + 1) / 8);
            m.warp_to_band_points(mesh, mesh, triangles, view, V, 0, E, run.photo);
            m.transfer(E, O, view, V, 0);
        });
    for (std::thread& t : workers)
        t.join();
    for (int y = 0; y < PH; ++y)
        ASSERT_EQ(std::memcmp(O.row(y), one.row(y), size_t(PW) * 4), 0) << "threads, row " << y;
}

// ---- fit steps ------------------------------------------------------------------------------------

TEST(B3ColourModel, DarkDeviationsTable)
{
    struct Case
    {
        double fit_red, observed_red;
        bool refit;
        double new_observed;
    } cases[] = {
        {200.0, 180.0, false, 180.0},   // 20 levels darker: not more than 24, nothing moves
        {200.0, 176.0, false, 176.0},   // exactly 24: a = 0
        {200.0, 152.0, true, 200.0},    // 48 darker: a = 1, the fit replaces it
        {200.0, 164.0, true, 182.0},    // 36 darker: a = 0.5, halfway
    };
    for (const Case& c : cases) {
        B3ColourModel m = make_model();
        const int pixels = 10;
        m.observed = ZVector(3 * pixels);
        ZVector F(3 * pixels);
        for (int j = 0; j < pixels; ++j) {
            m.observed[3 * j + 2] = c.observed_red * 255.0;
            F[3 * j + 2] = c.fit_red * 255.0;
            F[3 * j] = 50.0 * 255.0;
        }
        EXPECT_EQ(m.limit_dark_deviations(F), c.refit) << c.observed_red;
        EXPECT_NEAR(m.observed[2] / 255.0, c.new_observed, 1e-9);
    }
}

TEST(B3ColourModel, FlaggedPointsSpreadAboutTheirCentroid)
{
    B3ColourModel m = make_model();
    m.face_model = std::make_shared<ZcData>();
    m.face_model->point_flags = ZIntVector(std::vector<int32_t>{1, 0, 1, 1});
    ZVector p(std::vector<double>{0, 0, 50, 50, 10, 0, 5, 10});
    m.expand_flagged_points(p, 1.05);
    // Centroid of points 0, 2, 3: (5, 10 / 3).
    EXPECT_NEAR(p[0], (0 - 5) * 1.05 + 5, 1e-12);
    EXPECT_NEAR(p[1], (0 - 10.0 / 3) * 1.05 + 10.0 / 3, 1e-12);
    EXPECT_EQ(p[2], 50.0);
    EXPECT_EQ(p[3], 50.0);
    EXPECT_NEAR(p[4], (10 - 5) * 1.05 + 5, 1e-12);
    // Without flagged points nothing changes.
    m.face_model->point_flags = ZIntVector(std::vector<int32_t>{0, 0, 0, 0});
    ZVector q(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8});
    const ZVector q0(q);
    m.expand_flagged_points(q, 1.05);
    EXPECT_TRUE(q == q0);
}

TEST(B3ColourModel, FaceWeightTable)
{
    struct Case
    {
        int l, m, q, x, expected;
    } cases[] = {
        {10, 0, 255, 0, (80 * 255 * 255) >> 16},      // v = 8 L
        {40, 0, 255, 0, (255 * 255 * 255) >> 16},     // 8 L capped at 255
        {10, 0, 255, 255, (255 * 255 * 255) >> 16},   // skin in the model: full
        {40, 200, 255, 0, 55},                        // the hair mask limits it
        {40, 0, 0, 0, 0},                             // outside the model's mask
    };
    for (const Case& c : cases) {
        B3ColourModel m = make_model();
        m.face_model = std::make_shared<ZcData>();
        m.face_model->mask = std::make_unique<Map>(1, 1, Map::Alpha8);
        m.face_model->aux_image = std::make_unique<Map>(1, 1, Map::Alpha8);
        m.face_model->mask->data[0] = uint8_t(c.q);
        m.face_model->aux_image->data[0] = uint8_t(c.x);
        Map L(1, 1, Map::Alpha8), M(1, 1, Map::Alpha8);
        L.data[0] = uint8_t(c.l);
        M.data[0] = uint8_t(c.m);
        m.combine_masks(L, M);
        EXPECT_EQ(L.data[0], c.expected) << c.l << " " << c.m << " " << c.q << " " << c.x;
        // 16 bits: the same weights at 257 times the scale, within the shift's rounding.
        Map L16(1, 1, Map::Alpha16), M16(1, 1, Map::Alpha16);
        reinterpret_cast<uint16_t*>(L16.data)[0] = uint16_t(c.l * 257);
        reinterpret_cast<uint16_t*>(M16.data)[0] = uint16_t(c.m * 257);
        m.combine_masks(L16, M16);
        EXPECT_LE(std::abs(reinterpret_cast<uint16_t*>(L16.data)[0] / 257 - c.expected), 1);
    }
}

TEST(B3ColourModel, SkinMeansWithoutSkinKeepTheMidMeans)
{
    B3ColourModel m = make_model();
    m.face_model = std::make_shared<ZcData>();
    m.face_model->aux_image = std::make_unique<Map>(4, 4, Map::Alpha8);
    m.face_model->aux_image->fill(0);
    m.face_map = std::make_unique<Map>(4, 4, Map::BGRA8);
    m.face_map->fill_rect_pixel32(0xFF102030u, ZIntRect(0, 0, 4, 4));
    m.measure_skin_means();
    EXPECT_EQ(m.skin_mean[0], 63.0);
    EXPECT_EQ(m.skin_mean[1], 85.0);
    EXPECT_EQ(m.skin_mean[2], 127.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.skin_mean_mid[k], 128.0);
        EXPECT_EQ(m.skin_mean_left[k], 0.0);
    }
    // With skin: left half and right half, mid their average, the mean times 1.5.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            m.face_model->aux_image->row(y)[x] = 255;
            px<uint8_t>(*m.face_map, x, y)[2] = uint8_t(x < 1 ? 100 : 140);
        }
    // The dividing column is the mean skin column in integers: 24 / 16 = 1.
    m.measure_skin_means();
    EXPECT_EQ(m.skin_mean_left[2], 100.0);
    EXPECT_EQ(m.skin_mean_right[2], 140.0);
    EXPECT_EQ(m.skin_mean_mid[2], 120.0);
    // The overall mean (4 x 100 + 12 x 140) / 16 = 130, times 1.5; blue 0x30 x 1.5 = 72.
    EXPECT_DOUBLE_EQ(m.skin_mean[2], 195.0);
    EXPECT_DOUBLE_EQ(m.skin_mean[0], 72.0);
}

TEST(B3ColourModel, SixteenBitFitAgreesWithEightBit)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    FitRun run8(zc, 12.0);
    B3ColourModel m16 = make_model();
    m16.set_face_model(zc);
    m16.select_template(false, ZShortVector());
    Map photo16(run8.photo, Map::BGRA16);
    Map skin(PW, PH, Map::Alpha16);
    std::fill(reinterpret_cast<uint16_t*>(skin.data), reinterpret_cast<uint16_t*>(skin.data) + PW * PH, 65535);
    ZPixelMapPyramid pyramid(photo16, true, false);
    m16.fit_points(face_points(), 5.0, pyramid, skin, true, 0.0, nullptr, 0.0, false);
    ASSERT_EQ(m16.coefficients.inq_count(), 2);
    EXPECT_NEAR(m16.coefficients[0], run8.model.coefficients[0], 0.05);
    EXPECT_NEAR(m16.coefficients[1], run8.model.coefficients[1], 0.05);
    EXPECT_EQ(m16.black_level, run8.model.black_level * 257);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(m16.skin_mean[k] / 257.0, run8.model.skin_mean[k], 1.0);
    for (auto& t : m16.tone_tables)
        EXPECT_EQ(t.size(), 65536u);
}

TEST(B3ColourModel, TargetFromTheSmoothedFaceWhenPullIsZero)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    FitRun run(zc, 0.0);
    B3ColourModel& m = run.model;
    std::vector<double> settings(360, 0.0);
    m.take_settings(settings.data(), true, true);
    ASSERT_EQ(m.dirty, 1);
    const Map smoothed(*m.smoothed_map);
    const int32_t white[3] = {156, 156, 178};
    m.build_target(white);
    EXPECT_EQ(m.dirty, 0);
    EXPECT_EQ(m.applied, 1);
    EXPECT_EQ(m.divisor, 1);
    // No factors, no highlight above 1.1, no levels: the target is the smoothed face,
    // halved, refined against itself and doubled, inside the limit-and-restore columns:
    // within 2, as each relaxation step of the refinement rounds at half scale.
    for (int y = 0; y < MH; ++y)
        for (int x = 2; x < MW - 2; ++x)
            for (int k = 0; k < 3; ++k) {
                const int s = px<uint8_t>(const_cast<Map&>(smoothed), x, y)[k];
                ASSERT_LE(std::abs(px<uint8_t>(*m.target_map, x, y)[k] - s), 2) << x << "," << y;
            }
    // The peak of an unchanged face is not above 1.1 x 65535: no roll-off.
    ZVector p;
    zc->image_to_vector(*m.smoothed_map, p);
    EXPECT_LT(m.find_peak(p) / 65535.0, 1.1);
}

namespace {

// A colour model fitted to the synthetic face in 8 or 16 bits.
void fit_synthetic(B3ColourModel& m, std::shared_ptr<ZcData> zc, bool sixteen)
{
    m.set_face_model(std::move(zc));
    m.select_template(false, ZShortVector());
    const Map photo8 = synthetic_photo(0.0);
    Map photo(photo8, sixteen ? Map::BGRA16 : Map::BGRA8);
    Map skin(PW, PH, sixteen ? Map::Alpha16 : Map::Alpha8);
    if (sixteen)
        std::fill(reinterpret_cast<uint16_t*>(skin.data), reinterpret_cast<uint16_t*>(skin.data) + PW * PH, 65535);
    else
        skin.fill(255);
    ZPixelMapPyramid pyramid(photo, true, false);
    m.fit_points(face_points(), 5.0, pyramid, skin, true, 0.0, nullptr, 0.0, false);
}

// The smoothed face replaced by the mean face with a ridged texture of +-24 (8-bit steps),
// so that its gradients disagree with those of a target made from the model.
template <class T>
void texture_smoothed(Map& smoothed)
{
    const int unit = sizeof(T) == 2 ? 257 : 1;
    for (int y = 0; y < smoothed.height; ++y)
        for (int x = 0; x < smoothed.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const double v = std::round(mean_channel(x, y, k)) + 12.0 * ((x * 7 + y * 3 + k) % 5 - 2);
                px<T>(smoothed, x, y)[k] = T(v * unit);
            }
}

// Sum over the face's inside of |forward difference of a - that of b| in x and y, in 8-bit steps.
template <class T>
double gradient_disagreement(Map& a, Map& b)
{
    const double unit = sizeof(T) == 2 ? 257.0 : 1.0;
    double sum = 0;
    for (int y = 1; y + 2 < MH; ++y)
        for (int x = 3; x + 4 < MW; ++x)
            for (int k = 0; k < 3; ++k) {
                const double ax = double(px<T>(a, x + 1, y)[k]) - px<T>(a, x, y)[k];
                const double bx = double(px<T>(b, x + 1, y)[k]) - px<T>(b, x, y)[k];
                const double ay = double(px<T>(a, x, y + 1)[k]) - px<T>(a, x, y)[k];
                const double by = double(px<T>(b, x, y + 1)[k]) - px<T>(b, x, y)[k];
                sum += (std::abs(ax - bx) + std::abs(ay - by)) / unit;
            }
    return sum;
}

// Builds the target from the model pulled +20 in red (setting 106 at 0.5, so no detail
// transfer) against a textured smoothed face, and checks it against the blend called
// directly on the half-scale target followed by the limit and restore. Returns the target.
template <class T>
Map refined_target(std::shared_ptr<ZcData> zc)
{
    constexpr bool sixteen = sizeof(T) == 2;
    constexpr int D = sixteen ? 65535 : 255;
    B3ColourModel m = make_model();
    fit_synthetic(m, zc, sixteen);
    std::vector<double> settings(360, 0.0);
    settings[106] = 0.5;
    m.take_settings(settings.data(), true, true);
    m.coefficients = ZVector(2);
    m.coefficients[0] = 2.0;
    m.target_coefficients = m.coefficients;
    m.residual = ZVector();
    texture_smoothed<T>(*m.smoothed_map);
    const Map smoothed(*m.smoothed_map);

    // The half-scale target before its refinement, and the blend applied to it directly.
    ZVector p = zc->basis.multiply(m.coefficients) + zc->mean;
    p /= 2.0;
    Map half(*m.target_map);
    if (sixteen)
        zc->vector_to_image16(half, p);
    else
        zc->vector_to_image(half, p);
    Map expected(half);
    EXPECT_TRUE(gradient_blend(expected, smoothed, 2));
    for (int y = 0; y < MH; ++y)
        for (int x = 2; x <= MW - 3; ++x)
            for (int k = 0; k < 3; ++k) {
                T& t = px<T>(expected, x, y)[k];
                const int s = px<T>(const_cast<Map&>(smoothed), x, y)[k];
                t = T(std::min(std::min(int(t), 3 * s / 2) * 2, D));
            }

    const Map alpha_before(*m.target_map);
    const int32_t white[3] = {156, 156, 178};
    m.build_target(white);
    EXPECT_EQ(m.applied, 1);
    EXPECT_EQ(m.divisor, 1);
    Map& target = *m.target_map;
    int differing = 0;
    for (int y = 0; y < MH; ++y)
        for (int x = 0; x < MW; ++x) {
            for (int k = 0; k < 3; ++k)
                differing += px<T>(target, x, y)[k] != px<T>(expected, x, y)[k];
            EXPECT_EQ(px<T>(target, x, y)[3], px<T>(const_cast<Map&>(alpha_before), x, y)[3]);
        }
    EXPECT_EQ(differing, 0) << (sixteen ? "16" : "8") << " bits";

    // The refinement did act: the two outermost columns keep the refined half-scale values,
    // which differ from the unrefined ones, and inside the face the target's gradients move
    // towards the smoothed face's. (Not all the way: the target's own gradients, limited to
    // between 0 and 4/3 of the smoothed face's, guide the relaxation, so the ridges against
    // the target's slope are flattened.)
    int changed_border = 0;
    for (int y = 0; y < MH; ++y)
        for (int x : {0, 1, MW - 2, MW - 1})
            for (int k = 0; k < 3; ++k)
                changed_border += px<T>(target, x, y)[k] != px<T>(half, x, y)[k];
    EXPECT_GT(changed_border, 0);
    Map unrefined(half);
    for (int y = 0; y < MH; ++y)
        for (int x = 0; x < MW; ++x)
            for (int k = 0; k < 3; ++k)
                px<T>(unrefined, x, y)[k] = T(std::min(2 * int(px<T>(half, x, y)[k]), D));
    Map smoothed_copy(smoothed);
    const double refined = gradient_disagreement<T>(target, smoothed_copy);
    const double before = gradient_disagreement<T>(unrefined, smoothed_copy);
    EXPECT_LT(refined, 0.85 * before) << refined << " against " << before;
    return Map(target);
}

} // namespace

TEST(B3ColourModel, RefinedTargetIsTheGradientBlendOfTheHalfScaleTarget)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    const Map t8 = refined_target<uint8_t>(zc);
    const Map t16 = refined_target<uint16_t>(zc);
    // 8 against 16 bits: the halved smoothed face truncates to whole 8-bit steps in 8 bits,
    // each of the two relaxation steps rounds to whole steps, and the doubling after the
    // refinement doubles what is left: at most 4 steps apart, a few steps on average.
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < MH; ++y)
        for (int x = 0; x < MW; ++x)
            for (int k = 0; k < 3; ++k) {
                const double v16 = px<uint16_t>(const_cast<Map&>(t16), x, y)[k] / 257.0;
                const double d = std::abs(v16 - px<uint8_t>(const_cast<Map&>(t8), x, y)[k]);
                worst = std::max(worst, int(std::ceil(d)));
                sum += d;
            }
    EXPECT_LE(worst, 4);
    EXPECT_LT(sum / (MW * MH * 3), 1.5);
}

TEST(B3ColourModel, ReshapedPointsAreUntangledBeforeTheyDriveTheWarp)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    FitRun run(zc, 0.0);
    B3ColourModel& m = run.model;
    // The middle face point dragged across its right and lower neighbours.
    ZVector shape = face_points();
    const int dragged = 2 * GRID + 2, beyond = 3 * GRID + 3;
    shape[2 * dragged] = shape[2 * beyond] + 12.0;
    shape[2 * dragged + 1] = shape[2 * beyond + 1] + 9.0;
    auto crossings = [&](const ZVector& p) {
        const ZIntVector& t = m.template_triangles;
        int count = 0;
        for (int a = 0; a < t.inq_count(); a += 3)
            for (int b = a + 3; b < t.inq_count(); b += 3)
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        const int p0 = t[a + i], p1 = t[a + (i + 1) % 3], q0 = t[b + j], q1 = t[b + (j + 1) % 3];
                        if (p0 == q0 || p0 == q1 || p1 == q0 || p1 == q1)
                            continue;
                        count += segments_cross(p[2 * p0], p[2 * p0 + 1], p[2 * p1], p[2 * p1 + 1], p[2 * q0],
                                                p[2 * q0 + 1], p[2 * q1], p[2 * q1 + 1]);
                    }
        return count;
    };
    ASSERT_GT(crossings(shape), 0);
    const int32_t white[3] = {156, 156, 178};
    m.apply_points(Map::BGRA8, ZIntRect(0, 0, PW, PH), shape, white);
    EXPECT_TRUE(m.face_points_seen == shape);
    EXPECT_EQ(m.face_points.inq_count(), shape.inq_count());
    EXPECT_EQ(crossings(m.face_points), 0);
    // The same shape again: nothing recomputed, the repaired points kept.
    const ZVector repaired(m.face_points);
    m.apply_points(Map::BGRA8, ZIntRect(0, 0, PW, PH), shape, white);
    EXPECT_TRUE(m.face_points == repaired);
}

TEST(B3ColourModel, AResizedBandTargetIsWarpedAgain)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    FitRun run(zc, 0.0);
    B3ColourModel& m = run.model;
    std::vector<double> settings(360, 0.0);
    settings[107] = 1.0;
    m.take_settings(settings.data(), true, true);
    const int32_t white[3] = {156, 156, 178};
    m.apply_points(Map::BGRA8, ZIntRect(0, 0, PW, PH), face_points(), white);
    ASSERT_EQ(m.applied, 1);
    m.applied = 0;  // the engine's commit
    // Another view: the band target is new, holds no stale pixels, and is warped again.
    m.apply_points(Map::BGRA8, ZIntRect(0, 0, PW / 2, PH / 2), face_points(), white);
    EXPECT_EQ(m.band_target->width, PW / 2);
    EXPECT_EQ(m.applied, 1);
    for (int y = 0; y < PH / 2; ++y)
        for (int x = 0; x < PW / 2; ++x)
            ASSERT_EQ(px<uint8_t>(*m.band_target, x, y)[3], 0);
    // The same view again keeps the band and the engine's choice.
    m.applied = 0;
    m.apply_points(Map::BGRA8, ZIntRect(0, 0, PW / 2, PH / 2), face_points(), white);
    EXPECT_EQ(m.applied, 0);
}

TEST(B3ColourModel, SixteenBitBandsJoinWithoutSeams)
{
    QTemporaryDir folder;
    auto zc = synthetic_model(folder);
    B3ColourModel m = make_model();
    m.set_face_model(zc);
    m.select_template(false, ZShortVector());
    const Map photo(synthetic_photo(8.0), Map::BGRA16);
    Map skin(PW, PH, Map::Alpha16);
    std::fill(reinterpret_cast<uint16_t*>(skin.data), reinterpret_cast<uint16_t*>(skin.data) + PW * PH, 65535);
    {
        Map base(photo);
        ZPixelMapPyramid pyramid(base, true, false);
        m.fit_points(face_points(), 5.0, pyramid, skin, true, 0.0, nullptr, 0.0, false);
    }
    std::vector<double> settings(360, 0.0);
    settings[106] = 0.2;
    settings[107] = 0.7;
    m.take_settings(settings.data(), true, true);
    const int32_t white[3] = {150 * 257, 150 * 257, 170 * 257};
    const ZIntRect view(0, 0, PW, PH);
    m.apply_points(Map::BGRA16, view, face_points(), white);
    ASSERT_EQ(m.applied, 1);
    ASSERT_EQ(m.band_target->type, Map::BGRA16);
    const ZVector mesh = face_points();
    auto render = [&](int bands) {
        Map E(PW, PH, Map::BGRA16), O(photo);
        E.clear();
        for (int b = 0; b < bands; ++b) {
            const ZIntRect V(0, PH * b / bands, PW, PH * (b + 1) / bands);
            m.warp_to_band_points(mesh, mesh, m.template_triangles, view, V, 0, E, photo);
            m.transfer(E, O, view, V, 0);
        }
        return O;
    };
    const Map one = render(1);
    int changed = 0;
    for (int y = 0; y < PH; ++y)
        changed += std::memcmp(one.row(y), photo.row(y), size_t(PW) * 8) != 0;
    EXPECT_GT(changed, 0);
    const Map eight = render(8);
    for (int y = 0; y < PH; ++y)
        ASSERT_EQ(std::memcmp(eight.row(y), one.row(y), size_t(PW) * 8), 0) << "row " << y;
}
