// The single-precision column core of the gradients: magnitudes against
// cv::magnitude of the winning channel's differences, orientations against
// std::atan2, the fast four-row path against the exact scalar path, and the
// rules at borders, ties and flat images.

#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Checks gradient magnitudes, orientations, the orientation table and magnitude normalisation on
// small synthetic planes. A Plane holds column-major floats, run() passes it to
// compute_gradient_magnitude, and the resulting magnitude and orientation buffers use the same
// row-within-column order. Random planes are compared with differences worked out in double
// precision, and the fast path with the exact one. Hand-made ramps, ties and steps then pin the
// results whose values are known in advance.
constexpr double pi = 3.14159265358979323846;
// Relative error of the approximate reciprocal square root and reciprocal.
constexpr double fast_error = 2.0 * 1.5 / 4096.0;

struct Plane
{
    int H, W, C;
    std::vector<float> I; // column-major per channel
    // Rows run fastest, then columns, then channels: with H = 4 and W = 5, at(2, 3, 1) is element
    // 20 + 12 + 2 = 34. The casts come first so that the products are formed in std::size_t.
    float& at(int y, int x, int c) { return I[static_cast<std::size_t>(c) * H * W + static_cast<std::size_t>(x) * H + y]; }
};

Plane random_plane(int H, int W, int C, unsigned seed)
{
    Plane p{H, W, C, std::vector<float>(static_cast<std::size_t>(H) * W * C)};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 255.0f);
    for (float& v : p.I)
        v = u(rng);
    return p;
}

// Differences of the rule in double precision.
double diff_x(Plane& p, int y, int x, int c)
{
    // Reads column 1, so a plane needs at least two columns; diff_y likewise needs two rows.
    if (x == 0)
        return double(p.at(y, 1, c)) - p.at(y, 0, c);
    if (x == p.W - 1)
        return double(p.at(y, x, c)) - p.at(y, x - 1, c);
    return (double(p.at(y, x + 1, c)) - p.at(y, x - 1, c)) * 0.5;
}
double diff_y(Plane& p, int y, int x, int c)
{
    if (y == 0)
        return double(p.at(1, x, c)) - p.at(0, x, c);
    if (y == p.H - 1)
        return double(p.at(y, x, c)) - p.at(y - 1, x, c);
    return (double(p.at(y + 1, x, c)) - p.at(y - 1, x, c)) * 0.5;
}

// The distance of two angles on a circle of the given period.
double circular(double a, double b, double period)
{
    // Angles on either side of the wrap must count as close: 0.01 and 6.27 with period 2 pi differ
    // by 6.26, but the result is 6.283 - 6.26 = 0.023.
    double d = std::fmod(std::abs(a - b), period);
    return std::min(d, period - d);
}

struct Result
{
    std::vector<float> M, O;
};

Result run(const Plane& p, bool full, bool exact)
{
    // One value per pixel whatever the channel count, since only the winning channel's gradient is
    // kept.
    Result r{std::vector<float>(static_cast<std::size_t>(p.H) * p.W), std::vector<float>(static_cast<std::size_t>(p.H) * p.W)};
    compute_gradient_magnitude(p.I.data(), r.M.data(), r.O.data(), p.H, p.W, p.C, full, exact);
    return r;
}

} // namespace

TEST(VGradientCore, AgreesWithOpenCVMagnitudeAndAtan2)
{
    struct Case
    {
        int H, W, C;
        bool full, exact;
    };
    // Heights 17, 5 and 33 leave one row over after groups of four, while 8 leaves none, so both
    // the grouped rows and the remainder are exercised.
    const Case cases[] = {{17, 13, 3, true, false}, {17, 13, 3, false, false}, {8, 9, 1, true, true},
                          {5, 31, 2, false, true}, {33, 4, 3, true, false}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.H << "x" << c.W << "x" << c.C << " full " << c.full << " exact " << c.exact);
        Plane p = random_plane(c.H, c.W, c.C, seed++);
        const Result r = run(p, c.full, c.exact);
        // The winning channel's differences, in OpenCV matrices.
        cv::Mat gx(c.H, c.W, CV_32F), gy(c.H, c.W, CV_32F);
        for (int x = 0; x < c.W; ++x)
            for (int y = 0; y < c.H; ++y) {
                // Starting below zero lets channel 0 win even with a zero gradient, so gx and gy
                // are always written; cv::Mat does not initialise them. The strict comparison
                // keeps the earlier channel on a tie.
                double best = -1.0;
                for (int ch = 0; ch < c.C; ++ch) {
                    const double dx = diff_x(p, y, x, ch), dy = diff_y(p, y, x, ch);
                    if (dx * dx + dy * dy > best) {
                        best = dx * dx + dy * dy;
                        gx.at<float>(y, x) = float(dx);
                        gy.at<float>(y, x) = float(dy);
                    }
                }
            }
        cv::Mat magnitude;
        cv::magnitude(gx, gy, magnitude);
        // The table steps by 0.0001 in the cosine, and acos(1 - 0.0001) is about 0.0141, hence
        // 0.015. The fast path adds the reciprocal's error: a cosine short by 1.5 / 4096 near 1
        // already turns the angle by about 0.027.
        const double angle_tolerance = c.exact ? 0.015 : 0.035;
        for (int x = 0; x < c.W; ++x)
            for (int y = 0; y < c.H; ++y) {
                const std::size_t i = static_cast<std::size_t>(x) * c.H + y;
                const double want = magnitude.at<float>(y, x);
                ASSERT_NEAR(r.M[i], want, want * (c.exact ? 1e-6 : fast_error) + 1e-9) << y << "," << x;
                // The direction of a nearly vanishing gradient is dominated by rounding, so only
                // its magnitude is checked.
                if (want < 1e-3)
                    continue;
                // atan2 gives -pi to pi. For gx = 0, gy = -1 it gives -pi / 2, which becomes 3 pi
                // / 2 here and folds to pi / 2 below when the period is pi.
                double angle = std::atan2(double(gy.at<float>(y, x)), double(gx.at<float>(y, x)));
                if (angle < 0)
                    angle += 2 * pi;
                const double period = c.full ? 2 * pi : pi;
                ASSERT_LE(circular(r.O[i], std::fmod(angle, period), period), angle_tolerance) << y << "," << x;
                ASSERT_GE(r.O[i], 0.0f);
                // Half-turn angles must stay below pi itself; the largest table entry, 3.1415918,
                // just passes.
                ASSERT_LT(r.O[i], c.full ? 2 * pi : 3.1415919);
            }
    }
}

TEST(VGradientCore, FastPathMatchesTheExactPath)
{
    // 23 rows make five groups of four and three left over.
    Plane p = random_plane(23, 19, 3, 77);
    for (bool full : {false, true}) {
        const Result fast = run(p, full, false);
        const Result exact = run(p, full, true);
        for (std::size_t i = 0; i < fast.M.size(); ++i) {
            ASSERT_NEAR(fast.M[i], exact.M[i], exact.M[i] * fast_error + 1e-9);
            ASSERT_LE(circular(fast.O[i], exact.O[i], full ? 2 * pi : pi), 0.035);
        }
    }
}

TEST(VGradientCore, EdgeCases)
{
    struct Case
    {
        const char* what;
        float (*value)(int y, int x);
        float orientation_half, orientation_full, tolerance;
    };
    // Vertical ramps have a cosine of exactly 0 and hit the table's middle entry, so they need
    // almost no tolerance. Horizontal ramps sit at cosine 1 or -1, where acos is steepest, and get
    // 0.03. Growing up differs between the modes: the full turn adds pi, 1.5707964 + 3.1415927 =
    // 4.712389.
    const Case cases[] = {
        {"flat", [](int, int) { return 7.0f; }, 1.5707964f, 1.5707964f, 0.0f},
        {"growing right", [](int, int x) { return 3.0f * x; }, 0.0f, 0.0f, 0.03f},
        {"growing left", [](int, int x) { return -3.0f * x; }, 3.1415918f, 3.1415918f, 0.03f},
        {"growing down", [](int y, int) { return 2.0f * y; }, 1.5707964f, 1.5707964f, 0.0f},
        {"growing up", [](int y, int) { return -2.0f * y; }, 1.5707964f, 4.712389f, 1e-6f},
    };
    for (const Case& c : cases) {
        Plane p{6, 7, 1, std::vector<float>(42)};
        for (int x = 0; x < 7; ++x)
            for (int y = 0; y < 6; ++y)
                p.at(y, x, 0) = c.value(y, x);
        for (bool exact : {false, true}) {
            const Result half = run(p, false, exact);
            const Result full = run(p, true, exact);
            for (std::size_t i = 0; i < half.O.size(); ++i) {
                ASSERT_NEAR(half.O[i], c.orientation_half, c.tolerance + 1e-6) << c.what << " exact " << exact;
                ASSERT_NEAR(full.O[i], c.orientation_full, c.tolerance + 1e-6) << c.what << " exact " << exact;
                if (std::string(c.what) == "flat") {
                    // A flat image yields a tiny positive magnitude rather than zero.
                    ASSERT_GT(half.M[i], 0.0f);
                    ASSERT_NEAR(half.M[i], 1e-10, 1e-12);
                }
            }
        }
    }
}

TEST(VGradientCore, TiesKeepTheEarlierChannelAndBordersAreOneSided)
{
    // Channel 0 rises to the right, channel 1 as steeply to the left: the
    // first channel's direction wins.
    Plane p{4, 5, 2, std::vector<float>(40)};
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 4; ++y) {
            p.at(y, x, 0) = 4.0f * x;
            p.at(y, x, 1) = -4.0f * x;
        }
    // Both channels have squared length 16, so only the order decides; had channel 1 won, the
    // angles would be near 3.14.
    const Result r = run(p, true, true);
    for (float o : r.O)
        EXPECT_LT(o, 0.1f);
    // A step of 10 between columns 0 and 1: 10 at column 0, 5 at column 1.
    std::vector<float> column(3 * 4, 0.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 1; x < 4; ++x)
            column[static_cast<std::size_t>(x) * 3 + y] = 10.0f;
    std::vector<float> gx(3), gy(3);
    // The last argument picks the column, and the outputs hold one value per row. Column 1 needs
    // both neighbours: (10 - 0) / 2 = 5.
    compute_column_gradient(column.data(), gx.data(), gy.data(), 3, 4, 0);
    EXPECT_EQ(gx[1], 10.0f);
    compute_column_gradient(column.data(), gx.data(), gy.data(), 3, 4, 1);
    EXPECT_EQ(gx[1], 5.0f);
}

TEST(VGradientCore, OrientationTable)
{
    // The pointer addresses the middle of the table, so negative indices are valid; the index is
    // the cosine times 10000. Entries beyond 10000 either way repeat the end values, because an
    // approximate reciprocal can push a cosine slightly past 1: 1.5 / 4096 overshoots by under 4
    // entries.
    const float* table = gradient_orientation_table();
    EXPECT_EQ(table[0], std::acos(0.0f));
    EXPECT_EQ(table[-10010], 3.1415918f);
    EXPECT_EQ(table[-10000], 3.1415918f);
    EXPECT_EQ(table[10000], 0.0f);
    EXPECT_EQ(table[10009], 0.0f);
    EXPECT_EQ(table[5000], std::acos(5000.0f * 0.0001f));
    EXPECT_EQ(gradient_orientation_table(), table);
}

TEST(VGradientCore, GradientXYKeepsEveryChannel)
{
    VArray image(4, 6, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c)
                image(r, c, l) = (l + 1) * c * c + (l == 2 ? 5.0 * r : 0.0);
    // The square makes the border rule visible: in layer 0 the last column gives 25 - 16 = 9,
    // whereas column 4 gives (25 - 9) / 2 = 8. Only layer 2 varies by row, so mixed-up layers
    // would show in gy.
    VArray gx, gy;
    compute_gradient_xy(image, gx, gy);
    ASSERT_EQ(gx.inq_no_layers(), 3);
    ASSERT_EQ(gy.inq_no_rows(), 4);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c) {
                const double want_x = c == 0   ? image(r, 1, l) - image(r, 0, l)
                                      : c == 5 ? image(r, 5, l) - image(r, 4, l)
                                               : (image(r, c + 1, l) - image(r, c - 1, l)) * 0.5;
                EXPECT_FLOAT_EQ(gx(r, c, l), want_x);
                EXPECT_FLOAT_EQ(gy(r, c, l), l == 2 ? 5.0 : 0.0);
            }
}

TEST(VGradientCore, NormaliseAlignedAndUnaligned)
{
    const int n = 4 * 9;
    // The spare element leaves room to shift both buffers by one float, which puts them 4 bytes
    // past a 16-byte boundary.
    float* m = static_cast<float*>(aligned_malloc((n + 1) * sizeof(float), 16));
    float* s = static_cast<float*>(aligned_malloc((n + 1) * sizeof(float), 16));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(m) % 16, 0u);
    for (int i = 0; i <= n; ++i) {
        m[i] = 3.0f + i;
        s[i] = 0.5f * i;
    }
    std::vector<float> expected(m, m + n);
    // Worked out before the call, which overwrites m in place; for i = 0 the quotient is 3 / 0.01
    // = 300.
    for (int i = 0; i < n; ++i)
        expected[i] = m[i] / (s[i] + 0.01f);
    normalise_gradient_magnitude(m, s, 4, 9, 0.01f);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(m[i], expected[i], expected[i] * fast_error);
    // Unaligned buffers divide exactly.
    for (int i = 0; i <= n; ++i)
        m[i] = 3.0f + i;
    normalise_gradient_magnitude(m + 1, s + 1, 4, 9, 0.01f);
    for (int i = 1; i <= n; ++i)
        EXPECT_EQ(m[i], (3.0f + i) / (s[i] + 0.01f));
    aligned_free(m);
    aligned_free(s);
}
