// The smart brush's colour model: sample matching and bin capacity, the probability lookup
// at and between samples and outside a class's bin range, the confidence scale, the region
// statistics, and a dab's sampling on both sides of a stroke.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "FaceRetouch/Selection/SelectionColourModel.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

struct Colour {
    uint8_t b, g, r;
};

// One BGRA row holding the colours, to ask the lookup about them.
ZGeneralPixelMap row_of(std::initializer_list<Colour> colours)
{
    ZGeneralPixelMap map(int(colours.size()), 1, ZGeneralPixelMap::BGRA8);
    int x = 0;
    for (const Colour& c : colours) {
        uint8_t* p = map.row(0) + 4 * x++;
        p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
    }
    return map;
}

// A model of one foreground and one background colour, ready for lookups.
void two_colour_model(SelectionColourModel& model, Colour fg, Colour bg)
{
    model.empty_class(0);
    model.empty_class(1);
    const uint8_t f[3] = {fg.b, fg.g, fg.r}, b[3] = {bg.b, bg.g, bg.r};
    model.add_colour(0, f);
    model.add_colour(1, b);
    model.update_bin_range(0);
    model.update_bin_range(1);
    model.mark_stale();
    model.prepare_lookups();
}

// The first pruning step and the density tests of a learning dab, redone plainly on the
// samples and hits the model holds before pruning. With `fixed_totals` the class totals
// are taken once, after the first step; otherwise anew before each density test.
struct PlainPruning {
    std::vector<std::array<int, 3>> samples[2];
    std::vector<int64_t> hits[2];

    explicit PlainPruning(const SelectionColourModel& model)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < model.inq_count(c); ++i) {
                const uint8_t* p = model.inq_sample(c, i);
                samples[c].push_back({p[0], p[1], p[2]});
                hits[c].push_back(model.inq_hits(c, i));
            }
    }
    static int bin_of(const std::array<int, 3>& s) { return (s[0] + s[1] + s[2]) / 6; }
    static int64_t distance(const std::array<int, 3>& a, const std::array<int, 3>& b)
    {
        int64_t q = 0;
        for (int k = 0; k < 3; ++k)
            q += int64_t(a[size_t(k)] - b[size_t(k)]) * (a[size_t(k)] - b[size_t(k)]);
        return q;
    }

    void run(bool fixed_totals)
    {
        for (int c = 0; c < 2; ++c) {
            int64_t sum = 0;
            for (int64_t h : hits[c])
                sum += h;
            const int64_t mu = sum / std::max<int64_t>(int64_t(hits[c].size()), 1);
            for (int64_t& h : hits[c])
                if (h < mu / 4)
                    h = 0;
        }
        // The samples each bin lists after the first step, and the classes' bin ranges.
        std::vector<int> listed[2][128];
        int lowest[2] = {128, 128}, highest[2] = {0, 0};
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < samples[c].size(); ++i)
                if (hits[c][i] > 0) {
                    const int b = bin_of(samples[c][i]);
                    listed[c][b].push_back(int(i));
                    lowest[c] = std::min(lowest[c], b);
                    highest[c] = std::max(highest[c], b);
                }
        int64_t total[2] = {0, 0};
        auto take_totals = [&] {
            for (int c = 0; c < 2; ++c) {
                total[c] = 0;
                for (int64_t h : hits[c])
                    total[c] += h;
            }
        };
        take_totals();
        for (const int m : {0, 1}) {
            if (!fixed_totals)
                take_totals();
            const int o = 1 - m;
            std::vector<double> u(samples[m].size(), 0.0);
            double largest = 0.0;
            for (int b = lowest[m]; b <= highest[m]; ++b)
                for (int s : listed[m][b]) {
                    double density[2] = {0, 0};
                    for (int l = 0; l < 2; ++l) {
                        int64_t d = 0;
                        for (int n = std::max(b - 12, lowest[l]); n <= std::min(b + 12, highest[l]); ++n)
                            for (int t : listed[l][n])
                                d += hits[l][size_t(t)] * 576 / (distance(samples[m][size_t(s)], samples[l][size_t(t)]) + 576);
                        density[l] = double(d) / double(total[l]);
                    }
                    double v = density[m] / density[o];
                    if (!std::isfinite(v) || v == 0.0)
                        v = 4.0;
                    u[size_t(s)] = std::min(4.0, v);
                    largest = std::max(largest, u[size_t(s)]);
                }
            const double rho = m == 0 ? 0.99 : 0.9;
            for (size_t i = 0; i < u.size(); ++i)
                if (u[i] < rho * largest + (1.0 - rho))
                    hits[m][i] = 0;
        }
    }
};

// Colours around a centre, drawn from a palette of 40 so that some recur many times.
void add_cluster(SelectionColourModel& model, int c, std::mt19937& random, std::array<int, 3> centre, int spread,
                 int draws)
{
    std::vector<std::array<uint8_t, 3>> palette;
    std::uniform_int_distribution<int> offset(-spread, spread);
    for (int i = 0; i < 40; ++i)
        palette.push_back({uint8_t(centre[0] + offset(random)), uint8_t(centre[1] + offset(random)),
                           uint8_t(centre[2] + offset(random))});
    std::geometric_distribution<int> pick(0.08);
    for (int i = 0; i < draws; ++i)
        model.add_colour(c, palette[size_t(std::min(pick(random), 39))].data());
}

} // namespace

TEST(SelectionColourModel, DensityTestsMeasureAgainstTheTotalsOfTheFirstPruning)
{
    // Sample sets of a series of learning dabs over two overlapping colour clusters: the
    // model's pruning keeps what the plain steps keep, and on some of them taking the
    // totals anew after the foreground's test would keep fewer background samples.
    SelectionColourModel model;
    int differing = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        model.empty_class(0);
        model.empty_class(1);
        add_cluster(model, 0, random, {100, 110, 120}, 30, 500);
        add_cluster(model, 1, random, {115, 120, 135}, 40, 500);
        PlainPruning fixed(model), renewed(model);
        fixed.run(true);
        renewed.run(false);
        model.prune(true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < model.inq_count(c); ++i)
                ASSERT_EQ(model.inq_hits(c, i), fixed.hits[c][size_t(i)]) << "seed " << seed << " class " << c << " sample " << i;
        differing += fixed.hits[1] != renewed.hits[1];
    }
    EXPECT_GT(differing, 0);
}

TEST(SelectionColourModel, NearColoursOfOneBinCountAsOneSample)
{
    SelectionColourModel model;
    struct Case {
        uint8_t b, g, r;
        int count, first_hits;
    } cases[] = {
        {105, 98, 100, 1, 2},   // squared distance 16 + 9 + 1 = 26
        {106, 98, 100, 1, 2},   // 25 + 9 + 1 = 35
        {105, 97, 99, 2, 1},    // 16 + 16 + 4 = 36: a sample of its own
    };
    for (const auto& c : cases) {
        model.empty_class(0);
        const uint8_t base[3] = {101, 101, 101}, other[3] = {c.b, c.g, c.r};
        ASSERT_EQ(SelectionColourModel::brightness_bin(base), SelectionColourModel::brightness_bin(other));
        model.add_colour(0, base);
        model.add_colour(0, other);
        EXPECT_EQ(model.inq_count(0), c.count) << int(c.b) << "," << int(c.g) << "," << int(c.r);
        EXPECT_EQ(model.inq_hits(0, 0), c.first_hits);
    }
    // A bin holds 31 samples; further colours of that bin are dropped.
    model.empty_class(1);
    for (int k = 0; k < 40; ++k) {
        const uint8_t c[3] = {uint8_t(10 + 5 * k), uint8_t(200 - 5 * k), 100};  // one brightness, far apart
        model.add_colour(1, c);
    }
    EXPECT_EQ(model.inq_count(1), 31);
    EXPECT_EQ(model.inq_bin(1, 51)[31], -1);
}

TEST(SelectionColourModel, ProbabilityAtAndBetweenSamples)
{
    SelectionColourModel model;
    two_colour_model(model, {60, 90, 200}, {200, 120, 40});  // far apart: squared distance > 950
    const ZGeneralPixelMap row = row_of({{60, 90, 200}, {200, 120, 40}, {130, 105, 120}, {95, 97, 160}});
    EXPECT_EQ(model.foreground_probability(row.row(0), 0), 245);
    EXPECT_EQ(model.foreground_probability(row.row(0), 1), 9);
    // Halfway: t = 127 or 128, so the result stays at even odds.
    EXPECT_NEAR(model.foreground_probability(row.row(0), 2), 127, 1);
    // A quarter of the way from the foreground: t = 255 x 3/4 within rounding.
    const int t = 255 * 3 / 4;
    EXPECT_NEAR(model.foreground_probability(row.row(0), 3), (950 * (t - 127) + 1024 * 127) >> 10, 2);

    // Identical samples: every colour is a toss-up.
    two_colour_model(model, {100, 100, 100}, {100, 100, 100});
    EXPECT_EQ(model.foreground_probability(row.row(0), 0), 127);
    EXPECT_EQ(model.foreground_probability(row.row(0), 1), 127);

    // A colour brighter than every sample of a class is compared with its top bin.
    two_colour_model(model, {20, 20, 20}, {30, 30, 90});
    const ZGeneralPixelMap white = row_of({{250, 250, 250}});
    EXPECT_EQ(model.foreground_probability(white.row(0), 0), 9) << "nearer the background along their axis";

    // A larger confidence scale: set_confidence(11, 2048, 1900) keeps the ends at 245 and 9.
    two_colour_model(model, {60, 90, 200}, {200, 120, 40});
    model.set_confidence(11, 2048, 1900);
    EXPECT_EQ(model.foreground_probability(row.row(0), 0), (1900 * 128 + 2048 * 127) >> 11);
    EXPECT_EQ(model.foreground_probability(row.row(0), 1), (1900 * -127 + 2048 * 127) >> 11);
    // Close samples (squared distance 300 < cap) hold the answer near even odds.
    model.set_confidence(10, 1024, 950);
    two_colour_model(model, {100, 100, 100}, {110, 110, 110});
    const ZGeneralPixelMap near = row_of({{100, 100, 100}});
    EXPECT_EQ(model.foreground_probability(near.row(0), 0), (300 * 128 + 1024 * 127) >> 10);
}

TEST(SelectionColourModel, RegionStatisticsOfAFlatAndAStripedPatch)
{
    ZGeneralPixelMap image(40, 40, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = image.row(y) + 4 * x;
            const bool right = x >= 20;
            p[0] = right ? 30 : 90, p[1] = right ? 60 : 90, p[2] = right ? 210 : 90, p[3] = 255;
        }
    SelectionColourModel model;
    int32_t mean[3], dev[3];
    model.region_statistics(ZIntRect(0, 0, 20, 40), image, SamplingRegion::disc(10, 20, 30), mean, dev);
    EXPECT_EQ(mean[0], 90);
    EXPECT_EQ(mean[1], 0);
    EXPECT_EQ(mean[2], 0);
    EXPECT_EQ(dev[0] + dev[1] + dev[2], 0);
    // Right half: I = 100, B - I = -70, G - I = -40.
    model.region_statistics(ZIntRect(20, 0, 40, 40), image, SamplingRegion::disc(30, 20, 30), mean, dev);
    EXPECT_EQ(mean[0], 100);
    EXPECT_EQ(mean[1], -70);
    EXPECT_EQ(mean[2], -40);
    // Both halves in equal parts: the intensity deviates by 5, the others by 35 and 20.
    model.region_statistics(ZIntRect(0, 0, 40, 40), image, SamplingRegion::disc(20, 20, 100), mean, dev);
    EXPECT_EQ(mean[0], 95);
    EXPECT_EQ(dev[0], 5);
    EXPECT_EQ(dev[1], 35);
    EXPECT_EQ(dev[2], 20);
    // A region that takes no pixel gives zeros.
    SamplingRegion none = SamplingRegion::disc(200, 200, 1);
    model.region_statistics(ZIntRect(0, 0, 40, 40), image, none, mean, dev);
    EXPECT_EQ(mean[0], 0);
    EXPECT_EQ(dev[0], 0);
}

TEST(SelectionColourModel, SamplingRegions)
{
    SamplingRegion ring = SamplingRegion::disc(10, 10, 8);
    ring.r2 = 3;
    ring.r2_sq = 9;
    ring.outside2 = true;
    EXPECT_FALSE(ring.contains(10, 10));
    EXPECT_FALSE(ring.contains(13, 10)) << "distance 3 is not beyond the inner disc";
    EXPECT_TRUE(ring.contains(14, 10));
    EXPECT_TRUE(ring.contains(18, 10));
    EXPECT_FALSE(ring.contains(19, 10));
    SamplingRegion disc = SamplingRegion::disc(0, 0, 5);
    EXPECT_TRUE(disc.contains(3, 3));
    EXPECT_FALSE(disc.contains(5, 0)) << "the second disc of a plain disc is open";
}

// A learning dab beside a vertical colour edge: foreground from the core's colour only,
// background from the side beyond the edge (and the other side when it contrasts), a
// probability that splits the two colours, and a following dab that keeps the foreground.
TEST(SelectionColourModel, LearningDabSamplesBothSidesOfAnEdge)
{
    const int w = 200, h = 160;
    ZGeneralPixelMap image(w, h, ZGeneralPixelMap::BGRA8), mask(w, h, ZGeneralPixelMap::Alpha8);
    mask.clear();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.row(y) + 4 * x;
            const bool left = x < 100;
            const int n = (x * 7 + y * 13) % 9 - 4;
            p[0] = uint8_t((left ? 110 : 200) + n), p[1] = uint8_t((left ? 140 : 90) + n);
            p[2] = uint8_t((left ? 210 : 40) + n), p[3] = 255;
        }
    SelectionColourModel model;
    SelectionColourModel::Dab dab;
    dab.image = &image;
    dab.mask = &mask;
    dab.outer_radius = 24;
    dab.inner_radius = 6;
    dab.learn = true;
    int last_x = 0;
    for (int y = 40; y <= 120; y += 10) {
        dab.x = 88;
        dab.y = y;
        dab.inner_box = ZIntRect(82, y - 6, 95, y + 7);
        dab.dab_rect = ZIntRect(64, y - 24, 113, y + 25);
        SamplingRegion regions[2];
        ASSERT_TRUE(model.prepare(dab, regions)) << y;
        last_x = dab.x;
    }
    (void)last_x;
    model.prepare_lookups();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < model.inq_count(c); ++i)
            if (model.inq_hits(c, i) > 0) {
                const uint8_t* s = model.inq_sample(c, i);
                if (c == 0) {
                    EXPECT_GT(s[2], 190) << "foreground samples are the core's red";
                }
            }
    const ZGeneralPixelMap row = row_of({{110, 140, 210}, {200, 90, 40}});
    EXPECT_GE(model.foreground_probability(row.row(0), 0), 200);
    EXPECT_LE(model.foreground_probability(row.row(0), 1), 50);
    EXPECT_GE(model.inq_edge_norm(), 6);

    // A following dab keeps the learned foreground and samples the ring around it.
    dab.learn = false;
    dab.y = 130;
    dab.inner_box = ZIntRect(82, 124, 95, 137);
    dab.dab_rect = ZIntRect(64, 106, 113, 155);
    SamplingRegion regions[2];
    ASSERT_TRUE(model.prepare(dab, regions));
    EXPECT_TRUE(regions[0].outside2);
    EXPECT_EQ(regions[0].r1, 32);
    EXPECT_EQ(regions[0].r2, 6);
    model.prepare_lookups();
    EXPECT_GE(model.foreground_probability(row.row(0), 0), 200);
    EXPECT_LE(model.foreground_probability(row.row(0), 1), 50);
}
