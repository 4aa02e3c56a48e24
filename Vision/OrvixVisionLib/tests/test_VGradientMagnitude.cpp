#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using namespace OrvixVisionLib;

namespace {

// One channel's difference at (r, c) along x or y, written out: central
// inside, one-sided at the borders.
double diff(const VArray& a, int r, int c, int l, bool along_x)
{
    const int n = along_x ? a.inq_no_cols() : a.inq_no_rows();
    const int k = along_x ? c : r;
    const auto at = [&](int m) { return along_x ? a(r, m, l) : a(m, c, l); };
    if (k == 0)
        return at(1) - at(0);
    if (k == n - 1)
        return at(n - 1) - at(n - 2);
    return (at(k + 1) - at(k - 1)) / 2;
}

} // namespace

// Flat and ramp images: the documented magnitudes and table angles.
TEST(VGradientMagnitude, FlatAndRampImages)
{
    struct Case {
        const char* what;
        double (*value)(int r, int c);
        double magnitude, half_turn, full_turn, tolerance;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {"flat", [](int, int) { return 7.0; }, 1e-10, 1.5707964, 1.5707964, 1e-6},
        {"rising to the right", [](int, int c) { return 3.0 * c; }, 3.0, 0.0, 0.0, 1e-6},
        {"rising to the left", [](int, int c) { return -2.0 * c; }, 2.0, 3.1415918, 3.1415918, 1e-6},
        {"rising downwards", [](int r, int) { return 4.0 * r; }, 4.0, pi / 2, pi / 2, 1e-6},
        {"rising upwards", [](int r, int) { return -4.0 * r; }, 4.0, pi / 2, 3 * pi / 2, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VArray image(6, 7);
        for (int r = 0; r < 6; ++r)
            for (int k = 0; k < 7; ++k)
                image(r, k) = c.value(r, k);
        for (const bool half : {true, false}) {
            VArray orientation;
            const VArray m = compute_gradient_magnitude_orientation(image, orientation, half);
            ASSERT_EQ(m.inq_no_rows(), 6);
            ASSERT_EQ(m.inq_no_cols(), 7);
            ASSERT_EQ(orientation.inq_no_rows(), 6);
            for (int r = 0; r < 6; ++r)
                for (int k = 0; k < 7; ++k) {
                    EXPECT_NEAR(m(r, k), c.magnitude, 1e-6 * c.magnitude);
                    EXPECT_NEAR(orientation(r, k), half ? c.half_turn : c.full_turn, c.tolerance);
                }
        }
    }
}

// A random three-channel image: per pixel the channel with the largest
// gradient, its length and its angle (folded into [0, pi) or over the whole
// turn), against the differences worked out here in double precision.
TEST(VGradientMagnitude, StrongestChannelAgainstDirectDifferences)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, 255.0);
    VArray image(9, 11, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 11; ++c)
                image(r, c, l) = std::round(value(random));
    const double pi = std::numbers::pi;
    for (const bool half : {true, false}) {
        VArray orientation;
        const VArray m = compute_gradient_magnitude_orientation(image, orientation, half);
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 11; ++c) {
                double gx = 0, gy = 0, best = -1;
                for (int l = 0; l < 3; ++l) {
                    const double x = diff(image, r, c, l, true);
                    const double y = diff(image, r, c, l, false);
                    if (x * x + y * y > best) {
                        best = x * x + y * y;
                        gx = x;
                        gy = y;
                    }
                }
                EXPECT_NEAR(m(r, c), std::sqrt(best), 1e-5 * std::sqrt(best) + 1e-9);
                double angle = std::atan2(gy, gx);
                if (gy < 0)
                    angle += half ? pi : 2 * pi;
                // The table steps by 0.0001 in the cosine: about 0.014 rad
                // near 0 and pi, far less elsewhere.
                EXPECT_NEAR(orientation(r, c), angle, 0.015) << r << ", " << c;
            }
    }
}
