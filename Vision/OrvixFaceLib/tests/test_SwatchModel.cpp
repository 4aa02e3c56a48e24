// Swatch models: a model file written here byte by byte (one model of six colours, an
// 18 x 2 basis, a target slider "Warm" and an average slider, names in UTF-16LE between
// big-endian integers) loads with its stated derived data; slider records written and read
// back move parameters alike; every truncation and many byte flips are refused or read
// without harm, a refused read leaving the model as it was; all sliders at 0 with blend 1
// leave an image bit-identical; the pairing search never beats brute force; the slider
// cases; gain curves; the separator deleted through its interface.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Swatch/ImageSeparator.h"
#include "Vision/OrvixFaceLib/Swatch/PaletteSampling.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModelSlider.h"

namespace {

struct Bytes
{
    std::vector<uint8_t> b;
    void i32(int32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(uint32_t(v) >> s));
    }
    void i16(int v)
    {
        b.push_back(uint8_t(uint16_t(int16_t(v)) >> 8));
        b.push_back(uint8_t(uint16_t(int16_t(v))));
    }
    void i8(int v) { b.push_back(uint8_t(v)); }
    void name(const std::u16string& s)  // UTF-16LE with a zero unit
    {
        for (char16_t c : s) {
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
    }
    void vec(const std::vector<int>& v)
    {
        i32(int(v.size()));
        for (int x : v)
            i16(x);
    }
    void mat(int rows, int cols, const std::vector<int>& v)
    {
        i32(rows);
        i32(cols);
        for (int x : v)
            i16(x);
    }
};

// Six colours: the reference palette and the mean (in 1/128), a basis of two columns:
// column 0 moves every blue value, column 1 every red value (in 1/512: 512 = 1).
const std::vector<int> reference = {30, 60, 90, 40, 70, 110, 50, 80, 120, 60, 90, 140, 80, 110, 160, 100, 130, 190};

std::vector<uint8_t> model_file(int extra_kind = 0)
{
    Bytes f;
    f.i32(1);
    f.vec(reference);
    std::vector<int> mean;
    for (int v : reference)
        mean.push_back(v * 128);
    f.vec(mean);
    std::vector<int> basis;
    for (int r = 0; r < 18; ++r) {
        basis.push_back(r % 3 == 0 ? 512 : 0);
        basis.push_back(r % 3 == 2 ? 1024 : 0);
    }
    f.mat(18, 2, basis);
    f.i8(1);  // luminance match
    f.i32(extra_kind ? 3 : 2);
    // "Warm": two targets; forward and back are identities (1024 = 1).
    f.i32(1);
    f.name(u"Warm");
    f.i32(2);
    f.i32(int(2.5 * 256));
    f.i8(0);
    for (const std::vector<int>& t : {std::vector<int>{-20 * 1024 / 8, 10 * 1024 / 8}, std::vector<int>{5 * 1024, 30 * 1024}}) {
        f.vec(t);
        f.mat(2, 2, {1024, 0, 0, 1024});
        f.mat(2, 2, {1024, 0, 0, 1024});
    }
    f.i32(2);
    f.name(u"Soft \u00e9");
    f.i32(3 * 256);
    f.i32(64);  // falloff 0.25
    if (extra_kind) {
        f.i32(extra_kind);
        f.name(u"Odd");
        f.i32(0);
        f.i32(0);
    }
    return f.b;
}

std::string write_file(const QTemporaryDir& dir, const std::vector<uint8_t>& bytes)
{
    const std::string path = dir.filePath("col.zd").toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(SwatchModel, TestWrittenFileLoads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SwatchModel model;
    ASSERT_TRUE(model.load(write_file(dir, model_file()), nullptr)) << model.inq_load_error();
    EXPECT_EQ(model.inq_model_count(), 1);
    EXPECT_EQ(model.inq_parameter_count(0), 2);
    EXPECT_TRUE(model.is_luminance_matched());
    EXPECT_EQ(model.inq_slider_names(), (QStringList{"Warm", QString::fromUtf8("Soft \xc3\xa9")}));
    EXPECT_FALSE(model.inq_slider(0)->is_relative());
    EXPECT_TRUE(model.inq_slider(1)->is_relative());
    // Column weights: sqrt(six colours x 1^2) for blue, sqrt(six x (3 x 2)^2) for red.
    const ZVector w = model.inq_column_weights(0);
    EXPECT_DOUBLE_EQ(w[0], std::sqrt(6.0));
    EXPECT_DOUBLE_EQ(w[1], std::sqrt(6.0 * 36));
    // The reference projects to zero and reconstructs to itself; a moved palette projects
    // to its move (blue +4 -> 4, red +6 -> 3 as the column is 2 long).
    ZShortVector palette(18);
    for (int i = 0; i < 18; ++i)
        palette[i] = int16_t(reference[size_t(i)]);
    EXPECT_EQ(model.project(palette, 0)[0], 0.0);
    for (int i = 0; i < 18; i += 3) {
        palette[i] = int16_t(palette[i] + 4);
        palette[i + 2] = int16_t(palette[i + 2] + 6);
    }
    const ZVector p = model.project(palette, 0);
    EXPECT_DOUBLE_EQ(p[0], 4.0);
    EXPECT_DOUBLE_EQ(p[1], 3.0);
    const ZShortVector back = model.reconstruct(p, 0);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(back[i], palette[i]);
    // A missing file is refused and keeps the model.
    EXPECT_FALSE(model.load(dir.filePath("none.zd").toStdString(), nullptr));
    EXPECT_EQ(model.inq_slider_count(), 2);
}

TEST(SwatchModel, RefusedReadsChangeNothing)
{
    const std::vector<uint8_t> good = model_file();
    SwatchModel model;
    ASSERT_TRUE(model.load_bytes(good.data(), good.size(), nullptr));
    // Every truncation is refused and keeps the loaded model.
    for (size_t n = 0; n < good.size(); ++n) {
        ASSERT_FALSE(model.load_bytes(good.data(), n, nullptr)) << n;
        ASSERT_EQ(model.inq_slider_count(), 2);
        ASSERT_EQ(model.inq_model_count(), 1);
    }
    // An unknown slider kind is refused.
    const std::vector<uint8_t> odd = model_file(3);
    SwatchModel fresh;
    EXPECT_FALSE(fresh.load_bytes(odd.data(), odd.size(), nullptr));
    EXPECT_EQ(fresh.inq_model_count(), 0);
    EXPECT_EQ(fresh.inq_slider_count(), 0);
    // Byte flips: read or refused, never out of bounds (run under the sanitizers); a refused
    // read leaves an empty model empty.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 1 + trial % 3; ++k)
            bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        SwatchModel m;
        if (!m.load_bytes(bad.data(), bad.size(), nullptr)) {
            ASSERT_EQ(m.inq_model_count(), 0);
            ASSERT_EQ(m.inq_slider_count(), 0);
        }
    }
    // Counts far beyond the bytes left are refused before any allocation.
    Bytes huge;
    huge.i32(1);
    huge.i32(9999999);
    EXPECT_FALSE(fresh.load_bytes(huge.b.data(), huge.b.size(), nullptr));
    Bytes wide;
    wide.i32(1);
    wide.vec({1, 2, 3});
    wide.vec({1, 2, 3});
    wide.i32(9999);
    wide.i32(9999);
    EXPECT_FALSE(fresh.load_bytes(wide.b.data(), wide.b.size(), nullptr));
}

TEST(SwatchModel, SliderCases)
{
    const std::vector<uint8_t> file = model_file();
    SwatchModel model;
    ASSERT_TRUE(model.load_bytes(file.data(), file.size(), nullptr));
    const SwatchModelSlider& warm = *model.inq_slider(0);
    const SwatchModelSlider& soft = *model.inq_slider(1);
    const ZVector start(std::vector<double>{9.0, -14.0});
    for (const SwatchModelSlider* s : {&warm, &soft}) {
        ZVector p(start);
        s->move_parameters(0.0, p);
        EXPECT_EQ(p[0], 9.0);
        EXPECT_EQ(p[1], -14.0);
    }
    // Average, x = 1: component i bounded by 3 / (i x 0.25 + 1), then scaled by 0.9.
    ZVector a(start);
    soft.move_parameters(1.0, a);
    EXPECT_DOUBLE_EQ(a[0], 3.0 * 0.9);
    EXPECT_DOUBLE_EQ(a[1], -3.0 / 1.25 * 0.9);
    // Target, x = 1: the nearest target (-2.5, 1.25) plus the limited, 0.9-scaled
    // deviation (bounds 2.5 / (j + 1)).
    ZVector t(start);
    warm.move_parameters(1.0, t);
    EXPECT_DOUBLE_EQ(t[0], -2.5 + 2.5 * 0.9);
    EXPECT_DOUBLE_EQ(t[1], 1.25 - 1.25 * 0.9);
    // x = 0.5 blends halfway between the parameters and the moved ones.
    ZVector h(start);
    warm.move_parameters(0.5, h);
    const double bound0 = (0.5 * 2.5 + 0.5 * 6) / 1, bound1 = (0.5 * 2.5 + 0.5 * 6) / 1.5;
    const double r0 = ((11.5 - bound0) * 0.5 + bound0) * 0.95, r1 = -((15.25 - bound1) * 0.5 + bound1) * 0.95;
    EXPECT_NEAR(h[0], 0.5 * 9 + 0.5 * (-2.5 + r0), 1e-12);
    EXPECT_NEAR(h[1], 0.5 * -14 + 0.5 * (1.25 + r1), 1e-12);

    // Ties: two equal targets at the same score, the first one wins.
    SwatchModelSliderTarget tie("Tie", &model);
    const ZMatrix id(2, 2, std::vector<double>{1, 0, 0, 1}.data());
    tie.set(2.5, false, {ZVector(std::vector<double>{1, 0}), ZVector(std::vector<double>{-1, 0})}, {id, id}, {id, id});
    EXPECT_EQ(tie.inq_nearest(ZVector(std::vector<double>{0, 0})), 0);
    EXPECT_EQ(tie.inq_nearest(ZVector(std::vector<double>{-0.1, 0})), 1);
}

TEST(SwatchModel, SliderRecordsRoundTrip)
{
    const std::vector<uint8_t> file = model_file();
    SwatchModel model;
    ASSERT_TRUE(model.load_bytes(file.data(), file.size(), nullptr));
    // Rewrite the file from the sliders' own records and read it again: same bytes, same moves.
    Bytes again;
    const size_t slider_start = file.size() - [&] {
        SwatchBytesWriter w;
        for (int s = 0; s < 2; ++s) {
            w.write_int32(model.inq_slider(s)->inq_kind());
            w.write_name(model.inq_slider(s)->inq_name());
            model.inq_slider(s)->write(w);
        }
        again.b = w.bytes;
        return w.bytes.size();
    }();
    std::vector<uint8_t> rewritten(file.begin(), file.begin() + std::ptrdiff_t(slider_start));
    rewritten.insert(rewritten.end(), again.b.begin(), again.b.end());
    EXPECT_EQ(rewritten, file);
    SwatchModel copy;
    ASSERT_TRUE(copy.load_bytes(rewritten.data(), rewritten.size(), nullptr));
    for (double x : {0.3, 1.0})
        for (int s = 0; s < 2; ++s) {
            ZVector p(std::vector<double>{3.0, -7.5}), q(p);
            model.inq_slider(s)->move_parameters(x, p);
            copy.inq_slider(s)->move_parameters(x, q);
            EXPECT_EQ(p[0], q[0]);
            EXPECT_EQ(p[1], q[1]);
        }
}

template <class T>
ZGeneralPixelMap photo(int type, int w, int h)
{
    // Smooth colours without zero channels (the cube's identity keeps every value).
    ZGeneralPixelMap m(w, h, type);
    const int unit = sizeof(T) == 2 ? 257 : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            T* p = reinterpret_cast<T*>(m.row(y)) + 4 * x;
            p[0] = T((20 + (x * 3 + y) % 200) * unit + (sizeof(T) == 2 ? x % 200 : 0));
            p[1] = T((40 + (x + 2 * y) % 190) * unit);
            p[2] = T((60 + (x * y) % 180) * unit);
            p[3] = T(sizeof(T) == 2 ? 65535 : 255);
        }
    return m;
}

TEST(SwatchModel, SlidersAtZeroWithBlendOneLeaveTheImage)
{
    const std::vector<uint8_t> file = model_file();
    SwatchModel model;
    ASSERT_TRUE(model.load_bytes(file.data(), file.size(), nullptr));
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        ZGeneralPixelMap image = type == ZGeneralPixelMap::BGRA8 ? photo<uint8_t>(type, 90, 70) : photo<uint16_t>(type, 90, 70);
        const ZGeneralPixelMap before = image;
        ZShortVector out;
        ASSERT_TRUE(model.apply(0, image, nullptr, ZVector(std::vector<double>{0, 0}), 1.0, 0.5, &out));
        EXPECT_EQ(out.inq_count(), 18);
        for (int y = 0; y < 70; ++y)
            ASSERT_EQ(0, std::memcmp(image.row(y), before.row(y), size_t(90) * image.bytes_per_pixel)) << type;
        // A moved slider changes the image.
        ASSERT_TRUE(model.apply(0, image, nullptr, ZVector(std::vector<double>{1, 0}), 1.0, 0.5, nullptr));
        bool changed = false;
        for (int y = 0; y < 70; ++y)
            changed |= std::memcmp(image.row(y), before.row(y), size_t(90) * image.bytes_per_pixel) != 0;
        EXPECT_TRUE(changed) << type;
    }
}

TEST(SwatchModel, EmptyModelAndZeroReconstruction)
{
    SwatchModel empty;
    ZShortVector palette(6), out(3);
    int index = 5;
    empty.match_model(false, palette, index, out);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(out.inq_count(), 0);
    ZGeneralPixelMap image(4, 4, ZGeneralPixelMap::BGRA8);
    EXPECT_FALSE(empty.apply(0, image, nullptr, ZVector(), 1.0, 0.5, nullptr));

    // Per-channel mode (luminance match off) with a reconstruction of zeros: raised to 1
    // before the ratio, no division by zero, every value finite and in range.
    std::vector<uint8_t> file = model_file();
    const size_t flag = 4 + (4 + 36) + (4 + 36) + (8 + 72);
    ASSERT_EQ(file[flag], 1);
    file[flag] = 0;
    SwatchModel model;
    ASSERT_TRUE(model.load_bytes(file.data(), file.size(), nullptr));
    ASSERT_FALSE(model.is_luminance_matched());
    ZVector parameters(std::vector<double>{-1000, -1000});  // far below every mean
    ZShortVector ref(18), result;
    for (int i = 0; i < 18; ++i)
        ref[i] = int16_t(reference[size_t(i)]);
    model.apply_sliders(result, parameters, ZVector(std::vector<double>{0.5, 0}), 0, ref, 0.0);
    ASSERT_EQ(result.inq_count(), 18);
    for (int i = 0; i < 18; ++i) {
        EXPECT_GE(result[i], 0);
        EXPECT_LE(result[i], 255);
    }
    // No slider acting gives the reference.
    model.apply_sliders(result, parameters, ZVector(std::vector<double>{0, 0}), 0, ref, 0.0);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(result[i], ref[i]);
}

int64_t pair_cost(const ZShortVector& a, const ZShortVector& b, int j, int k)
{
    const int64_t mr = (a[3 * j + 2] + b[3 * k + 2]) / 2, db = a[3 * j] - b[3 * k], dg = a[3 * j + 1] - b[3 * k + 1],
                  dr = a[3 * j + 2] - b[3 * k + 2];
    return 4 * dg * dg + (((767 - mr) * db * db) >> 8) + (((mr + 512) * dr * dr) >> 8);
}

TEST(SwatchModel, PairingNeverBeatsBruteForce)
{
    std::mt19937 rng(23);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 2 + trial % 5;
        ZShortVector a(3 * n), b(3 * n);
        for (int i = 0; i < 3 * n; ++i) {
            a[i] = int16_t(rng() % 256);
            b[i] = int16_t(rng() % 256);
        }
        std::vector<int> perm;
        const int64_t got = SwatchModel::palette_assignment_cost(a, b, perm, 3, 3);
        int64_t of_perm = 0;
        for (int j = 0; j < n; ++j)
            of_perm += pair_cost(a, b, j, perm[size_t(j)]);
        EXPECT_EQ(got, of_perm);
        std::vector<int> p(static_cast<size_t>(n));
        std::iota(p.begin(), p.end(), 0);
        int64_t best = INT64_MAX;
        do {
            int64_t c = 0;
            for (int j = 0; j < n; ++j)
                c += pair_cost(a, b, j, p[size_t(j)]);
            best = std::min(best, c);
        } while (std::next_permutation(p.begin(), p.end()));
        EXPECT_GE(got, best);
        // Reordering pairs entry i with reference i: identity pairing after.
        ZShortVector r(b);
        SwatchModel::reorder_palette_to_match(r, a, 3, 3);
        int64_t after = 0;
        for (int j = 0; j < n; ++j)
            after += pair_cost(a, r, j, j);
        EXPECT_EQ(after, got);
    }
}

TEST(SwatchModel, GainCurves)
{
    // Identical palettes: every bin 256 and the image unchanged; a protection of full
    // scale holds everything; an empty palette changes nothing. A palette brightened by 5/4
    // gives 320 in every bin, so values map without ever decreasing. (Curves in general
    // are not monotone: bins beyond the palette's values lean back toward distant bins.)
    ZShortVector same(3 * 40), brighter(3 * 40);
    for (int i = 0; i < 3 * 40; ++i) {
        same[i] = int16_t(8 + (i % 40) * 4);
        brighter[i] = int16_t(same[i] * 5 / 4);
    }
    int32_t curves[3][32];
    ASSERT_TRUE(build_channel_gain_curves(same, same, curves));
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ(curves[k][j], 256);
    EXPECT_FALSE(build_channel_gain_curves(ZShortVector(), ZShortVector(), curves));
    ASSERT_TRUE(build_channel_gain_curves(brighter, same, curves));
    for (int k = 0; k < 3; ++k) {
        int last = -1;
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ(curves[k][j], 320);
        for (int x = 0; x < 256; ++x) {
            const int p = x * curves[k][x >> 3];
            const int y = p < 65280 ? p >> 8 : 255;
            EXPECT_GE(y, last) << k << " " << x;
            last = y;
        }
    }
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        const bool deep = type == ZGeneralPixelMap::BGRA16;
        ZGeneralPixelMap image = deep ? photo<uint16_t>(type, 40, 30) : photo<uint8_t>(type, 40, 30);
        const ZGeneralPixelMap before = image;
        ZGeneralPixelMap hold(40, 30, deep ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        for (int y = 0; y < 30; ++y)
            std::memset(hold.row(y), 0xFF, size_t(40) * hold.bytes_per_pixel);
        const auto same_as_before = [&] {
            for (int y = 0; y < 30; ++y)
                if (std::memcmp(image.row(y), before.row(y), size_t(40) * image.bytes_per_pixel) != 0)
                    return false;
            return true;
        };
        deep ? apply_channel_gain_curves_16(image, nullptr, same, same) : apply_channel_gain_curves_8(image, nullptr, same, same);
        EXPECT_TRUE(same_as_before()) << type;
        deep ? apply_channel_gain_curves_16(image, &hold, brighter, same) : apply_channel_gain_curves_8(image, &hold, brighter, same);
        EXPECT_TRUE(same_as_before()) << type;
        deep ? apply_channel_gain_curves_16(image, nullptr, ZShortVector(), ZShortVector())
             : apply_channel_gain_curves_8(image, nullptr, ZShortVector(), ZShortVector());
        EXPECT_TRUE(same_as_before()) << type;
        deep ? apply_channel_gain_curves_16(image, nullptr, brighter, same) : apply_channel_gain_curves_8(image, nullptr, brighter, same);
        EXPECT_FALSE(same_as_before()) << type;
    }
}

struct CountingSeparator : ImageSeparator
{
    explicit CountingSeparator(int* deaths) : deaths(deaths) {}
    ~CountingSeparator() override { ++*deaths; }
    void separate() override {}
    void combine() override {}
    int* deaths;
};

TEST(SwatchModel, SeparatorIsDeletedThroughItsInterface)
{
    int deaths = 0;
    {
        SwatchModel model;
        EXPECT_EQ(model.inq_separator(), nullptr);
        model.set_separator(std::make_unique<CountingSeparator>(&deaths), 7);
        EXPECT_EQ(model.inq_separator()->inq_kind(), 2);
        EXPECT_EQ(model.inq_separator_value(), 7);
        model.set_separator(std::make_unique<CountingSeparator>(&deaths), 8);
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}

} // namespace
