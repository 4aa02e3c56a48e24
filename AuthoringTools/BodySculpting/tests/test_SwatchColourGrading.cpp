// Grading of the swatch samples, checked against the grading worked out here in double
// precision: linear light through gamma 2.2, channel statistics, gains with the highlight
// roll-off, the tone and contrast curves as Hermite basis sums, saturation on a hand-made
// HSV. Results may differ from it by one step where single precision and the colour
// conversion's 16-bit components round differently.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/ImageOperations/SwatchColourGrading.h"
#include "Utility/Maths/ZShortVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace BodySculpting;

namespace {

constexpr double gamma_in = 2.2;

struct Grading {
    double temperature = 0, tint = 0, exposure = 0, auto_levels = 0, contrast = 0, vibrance = 0, saturation = 0,
           recovery = 0, fill = 0, blacks = 0;
};

std::vector<int> graded(const std::vector<int>& samples, const Grading& g)
{
    ZShortVector in(static_cast<int>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i)
        in[static_cast<int>(i)] = static_cast<int16_t>(samples[i]);
    const ZShortVector out = grade_swatch_colours(in, gamma_in, g.temperature, g.tint, g.exposure, g.auto_levels,
                                                  g.contrast, g.vibrance, g.saturation, g.recovery, g.fill, g.blacks);
    std::vector<int> result(static_cast<std::size_t>(out.inq_count()));
    for (int i = 0; i < out.inq_count(); ++i)
        result[static_cast<std::size_t>(i)] = out[i];
    return result;
}

// The Hermite segment as the sum of its basis functions.
double hermite(double x, double x0, double x1, double y0, double y1, double m0, double m1)
{
    if (x < x0 || x > x1)
        return x;
    const double a = x1 - x0, t = (x - x0) / a;
    const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
    const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
    return h00 * y0 + h10 * a * m0 + h01 * y1 + h11 * a * m1;
}

double linear(int s)
{
    return std::pow(s / 256.0, gamma_in);
}

int to_sample(double linear_value)
{
    const int s = static_cast<int>(std::lround(256.0 * std::pow(linear_value, 1.0 / gamma_in)));
    return std::min(s, 255);
}

struct Stats {
    double mean, sigma, maximum, lo, hi;
};

Stats stats_of(const std::vector<int>& samples, int channel)
{
    const int n = static_cast<int>(samples.size()) / 3;
    double mean = 0, maximum = 0, minimum = 1;
    for (int k = 0; k < n; ++k) {
        mean += linear(samples[3 * k + channel]) / n;
        maximum = std::max(maximum, linear(samples[3 * k + channel]));
        minimum = std::min(minimum, linear(samples[3 * k + channel]));
    }
    double variance = 0;
    for (int k = 0; k < n; ++k)
        variance += (linear(samples[3 * k + channel]) - mean) * (linear(samples[3 * k + channel]) - mean) / n;
    // Identical values: no spread, and their mean is their value.
    if (minimum == maximum)
        mean = maximum, variance = 0;
    const double sigma = std::sqrt(variance);
    return {mean, sigma, maximum, std::max(0.0, mean - 3 * sigma), std::min(1.0, mean + 3 * sigma)};
}

// The whole grading in double precision.
std::vector<int> expected_grading(const std::vector<int>& samples, const Grading& g)
{
    const int n = static_cast<int>(samples.size()) / 3;
    const double gains[3] = {std::pow(2.0, g.exposure - g.temperature - g.tint), std::pow(2.0, g.exposure + g.tint),
                             std::pow(2.0, g.exposure + g.temperature - g.tint)};
    std::vector<int> out(samples);
    for (int k = 0; k < n; ++k) {
        double c[3];
        for (int ch = 0; ch < 3; ++ch) {
            const Stats s = stats_of(samples, ch);
            double y = gains[ch] * linear(samples[3 * k + ch]);
            const double top = gains[ch] * s.maximum;
            if (y > 0.6 && top > 1)
                y = 1 - 0.4 * std::pow((top - y) / (top - 0.6), 0.4 * top);
            y = hermite(y, 0.6, 1, 0.6, 1, 1, 2 * g.recovery + 1);
            y = hermite(y, 0, 0.5, 0, 0.5, g.fill + 1, 1);
            y = hermite(y, 0, 0.3, 0, 0.3, 1 - g.blacks, 1 + g.blacks);
            y = std::clamp(y, 0.0, 1.0);
            const double range = 1 - g.auto_levels + g.auto_levels * (s.hi - s.lo);
            if (range > 0)
                y = std::clamp((y - g.auto_levels * s.lo) / range, 0.0, 1.0);
            y = y < 0.5 ? hermite(y, 0, 0.5, 0, 0.5, 1 - g.contrast, 1 + g.contrast)
                        : hermite(y, 0.5, 1, 0.5, 1, 1 + g.contrast, 1 - g.contrast);
            c[ch] = std::clamp(y, 0.0, 1.0);
        }
        // HSV with hue and value kept: every component is v (1 - s + s w), where w places
        // it between the smallest (0) and the largest (1) component.
        const double v = std::max({c[0], c[1], c[2]}), lowest = std::min({c[0], c[1], c[2]});
        if (v > lowest) {
            double s = (v - lowest) / v;
            s *= 1 + g.saturation;
            s *= 1 + 1.3 * g.vibrance * s;
            s = std::clamp(s, 0.0, 1.0);
            for (double& component : c)
                component = v * (1 - s + s * (component - lowest) / (v - lowest));
        }
        for (int ch = 0; ch < 3; ++ch)
            out[3 * k + ch] = to_sample(c[ch]);
    }
    return out;
}

void expect_within_one(const std::vector<int>& actual, const std::vector<int>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_LE(std::abs(actual[i] - expected[i]), 1) << "component " << i << " of " << actual.size();
}

std::vector<int> random_samples(int triples, unsigned seed, int lowest = 0, int highest = 255)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(lowest, highest);
    std::vector<int> samples(static_cast<std::size_t>(3 * triples));
    for (int& s : samples)
        s = value(random);
    return samples;
}

} // namespace

// Each setting alone and several together, on seeded random swatches.
TEST(SwatchColourGrading, MatchesTheGradingWorkedOutInDouble)
{
    struct Case {
        const char* name;
        Grading grading;
    };
    auto with = [](auto set) {
        Grading g;
        set(g);
        return g;
    };
    const Case cases[] = {
        {"neutral", Grading()},
        {"exposure +1", with([](Grading& g) { g.exposure = 1; })},
        {"exposure -1.5", with([](Grading& g) { g.exposure = -1.5; })},
        {"temperature +0.2", with([](Grading& g) { g.temperature = 0.2; })},
        {"temperature -0.2", with([](Grading& g) { g.temperature = -0.2; })},
        {"tint +0.15", with([](Grading& g) { g.tint = 0.15; })},
        {"auto levels 1", with([](Grading& g) { g.auto_levels = 1; })},
        {"auto levels 0.5", with([](Grading& g) { g.auto_levels = 0.5; })},
        {"contrast +0.6", with([](Grading& g) { g.contrast = 0.6; })},
        {"contrast -0.6", with([](Grading& g) { g.contrast = -0.6; })},
        {"saturation +0.5", with([](Grading& g) { g.saturation = 0.5; })},
        {"saturation -1", with([](Grading& g) { g.saturation = -1; })},
        {"vibrance +0.2", with([](Grading& g) { g.vibrance = 0.2; })},
        {"exposure recovery 0.7", with([](Grading& g) { g.recovery = 0.7; })},
        {"fill light 0.8", with([](Grading& g) { g.fill = 0.8; })},
        {"blacks +0.5", with([](Grading& g) { g.blacks = 0.5; })},
        {"blacks -0.5", with([](Grading& g) { g.blacks = -0.5; })},
        {"together", with([](Grading& g) {
             g.temperature = -0.1, g.tint = 0.05, g.exposure = 0.7, g.auto_levels = 0.4, g.contrast = 0.3;
             g.vibrance = 0.1, g.saturation = 0.3, g.recovery = 0.5, g.fill = 0.4, g.blacks = 0.2;
         })},
    };
    // Mid-range colours (where 16-bit colour components are far finer than one step) and
    // a swatch over the whole range.
    const std::vector<int> swatches[] = {random_samples(24, 7, 40, 250), random_samples(40, 11)};
    for (const Case& c : cases)
        for (const std::vector<int>& samples : swatches) {
            SCOPED_TRACE(c.name);
            expect_within_one(graded(samples, c.grading), expected_grading(samples, c.grading));
        }
}

// The settings' defining effects, each written out on its own.
TEST(SwatchColourGrading, EdgeCases)
{
    // All settings 0: every sample within one step of itself, 255 (and 256) give 255.
    {
        std::vector<int> samples;
        for (int s = 0; s <= 255; ++s)
            samples.insert(samples.end(), {s, s, 255 - s});
        samples.insert(samples.end(), {255, 256, 255});
        const std::vector<int> out = graded(samples, Grading());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_LE(std::abs(out[i] - std::min(samples[i], 255)), 1) << samples[i];
            if (samples[i] >= 255) {
                EXPECT_EQ(out[i], 255);
            }
        }
    }
    // Exposure 1: linear values double. Blue stays at or below 1 and is not compressed;
    // red's brightest value lands on 1, and red below 0.3 (0.6 once doubled) just doubles.
    {
        const std::vector<int> samples = {40, 90, 30, 120, 90, 100, 186, 90, 150, 100, 90, 240};
        Grading g;
        g.exposure = 1;
        const std::vector<int> out = graded(samples, g);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_LE(std::abs(out[3 * k] - to_sample(2 * linear(samples[3 * k]))), 1) << k;
        EXPECT_EQ(out[11], 255);
        for (int i : {2, 5})
            EXPECT_LE(std::abs(out[static_cast<std::size_t>(i)] - to_sample(2 * linear(samples[static_cast<std::size_t>(i)]))), 1);
        // 150 doubles to about 0.62: compressed below what doubling gives, above 0.6.
        EXPECT_LT(out[8], to_sample(2 * linear(150)) - 1);
        EXPECT_GE(out[8], to_sample(0.6));
    }
    // Temperature t: blue times 2^-t, red times 2^t in linear light, green unchanged.
    for (double t : {0.2, -0.2}) {
        const std::vector<int> samples = {60, 80, 100, 150, 120, 90, 30, 160, 170};
        Grading g;
        g.temperature = t;
        const std::vector<int> out = graded(samples, g);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_LE(std::abs(out[3 * k] - to_sample(linear(samples[3 * k]) * std::pow(2.0, -t))), 1);
            EXPECT_LE(std::abs(out[3 * k + 1] - samples[3 * k + 1]), 1);
            EXPECT_LE(std::abs(out[3 * k + 2] - to_sample(linear(samples[3 * k + 2]) * std::pow(2.0, t))), 1);
        }
    }
    // Auto levels 1 stretches each channel from [lo, hi] to [0, 1]: a tight cluster with
    // one outlier, so that mean +- 3 sigma falls inside the range.
    {
        std::vector<int> samples;
        for (int k = 0; k < 30; ++k)
            samples.insert(samples.end(), {100 + k % 5, 120 + k % 3, 140 - k % 4});
        samples.insert(samples.end(), {160, 60, 200});
        Grading g;
        g.auto_levels = 1;
        const std::vector<int> out = graded(samples, g);
        for (int ch = 0; ch < 3; ++ch) {
            const Stats s = stats_of(samples, ch);
            ASSERT_GT(s.lo, 0.0);
            ASSERT_LT(s.hi, 1.0);
            for (std::size_t k = 0; k < samples.size() / 3; ++k) {
                const double y = std::clamp((linear(samples[3 * k + ch]) - s.lo) / (s.hi - s.lo), 0.0, 1.0);
                EXPECT_LE(std::abs(out[3 * k + ch] - to_sample(y)), 1) << ch << " " << k;
            }
        }
        // The outliers lie beyond the stretched range.
        EXPECT_EQ(out[90], 255);
        EXPECT_EQ(out[91], 0);
        EXPECT_EQ(out[92], 255);
    }
    // Contrast d keeps grey 0.5 (linear) where it is and spreads the values around it.
    for (double d : {0.8, -0.8}) {
        std::vector<int> samples;
        for (int s : {to_sample(0.5), 120, 230})
            samples.insert(samples.end(), {s, s, s});
        Grading g;
        g.contrast = d;
        const std::vector<int> out = graded(samples, g);
        EXPECT_LE(std::abs(out[0] - samples[0]), 1);
        EXPECT_EQ(out[3] < samples[3], d > 0);
        EXPECT_EQ(out[6] > samples[6], d > 0);
    }
    // Equal components keep zero saturation whatever saturation and vibrance do.
    {
        const std::vector<int> samples = {0, 0, 0, 30, 30, 30, 128, 128, 128, 250, 250, 250, 10, 200, 90};
        Grading g;
        g.saturation = 1;
        g.vibrance = 0.2;
        const std::vector<int> out = graded(samples, g);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(out[3 * k], out[3 * k + 1]) << k;
            EXPECT_EQ(out[3 * k], out[3 * k + 2]) << k;
        }
        EXPECT_GT(out[13] - out[12], 200 - 10);
    }
}

// The curve segment: its end values and slopes (by central differences), and inputs outside
// its range pass through.
TEST(SwatchColourGrading, CurveSegmentEndsAndSlopes)
{
    for (float d : {0.0f, 0.5f, -0.7f, 1.0f}) {
        SCOPED_TRACE(d);
        const float h = 1e-3f;
        auto lower = [d](float x) { return apply_curve_segment(x, 0.0f, 0.5f, 0.0f, 0.5f, 1 - d, 1 + d); };
        auto upper = [d](float x) { return apply_curve_segment(x, 0.5f, 1.0f, 0.5f, 1.0f, 1 + d, 1 - d); };
        EXPECT_FLOAT_EQ(lower(0.0f), 0.0f);
        EXPECT_FLOAT_EQ(lower(0.5f), 0.5f);
        EXPECT_FLOAT_EQ(upper(0.5f), 0.5f);
        EXPECT_NEAR(upper(1.0f), 1.0f, 1e-6);
        EXPECT_NEAR((lower(h) - lower(0.0f)) / h, 1 - d, 4e-3);
        EXPECT_NEAR((lower(0.5f) - lower(0.5f - h)) / h, 1 + d, 4e-3);
        EXPECT_NEAR((upper(0.5f + h) - upper(0.5f)) / h, 1 + d, 4e-3);
        EXPECT_NEAR((upper(1.0f) - upper(1.0f - h)) / h, 1 - d, 4e-3);
        for (float x : {0.2f, 0.37f})
            EXPECT_NEAR(lower(x), hermite(x, 0, 0.5, 0, 0.5, 1 - d, 1 + d), 1e-6);
        EXPECT_EQ(lower(0.75f), 0.75f);
        EXPECT_EQ(upper(0.25f), 0.25f);
        EXPECT_EQ(upper(-0.1f), -0.1f);
    }
}

// Fewer than three samples come back unchanged (there are no channel statistics); a
// channel of identical values gives no range to stretch, and nothing becomes NaN, also
// where rounding makes its variance come out below zero.
TEST(SwatchColourGrading, SmallSwatchesAndConstantChannels)
{
    Grading strong;
    strong.exposure = 1, strong.auto_levels = 1, strong.contrast = 0.5, strong.saturation = 0.5;
    for (const std::vector<int>& samples : {std::vector<int>{}, std::vector<int>{77}, std::vector<int>{12, 240}})
        EXPECT_EQ(graded(samples, strong), samples) << samples.size();
    // Components after the last whole triple stay as they are.
    const std::vector<int> with_tail = graded({50, 60, 70, 201}, strong);
    EXPECT_EQ(with_tail[3], 201);

    // A blue value whose seven copies give a mean of squares below the squared mean.
    int constant = -1;
    for (int s = 1; s < 256 && constant < 0; ++s) {
        const double x = linear(s);
        double sum = 0, sum_squares = 0;
        for (int k = 0; k < 7; ++k)
            sum += x, sum_squares += x * x;
        if (sum_squares / 7 - (sum / 7) * (sum / 7) < 0)
            constant = s;
    }
    ASSERT_GT(constant, 0);
    std::vector<int> samples;
    for (int k = 0; k < 7; ++k)
        samples.insert(samples.end(), {constant, 60 + 20 * k, 200 - 10 * k});
    for (double amount : {1.0, 0.5}) {
        SCOPED_TRACE(amount);
        Grading g;
        g.auto_levels = amount;
        const std::vector<int> out = graded(samples, g);
        expect_within_one(out, expected_grading(samples, g));
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_EQ(out[3 * k], out[0]);
    }
    // The whole stretch leaves the constant channel as it was.
    Grading full;
    full.auto_levels = 1;
    EXPECT_LE(std::abs(graded(samples, full)[0] - constant), 1);
}
