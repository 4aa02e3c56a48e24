// Cubic Hermite segments, Gaussian draws and fixed-point vectors, against the worked
// values and against sample statistics computed here.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "Utility/Core/ZRandom.h"
#include "Utility/Geometry/ZAffine2D.h"
#include "Utility/Maths/ZCubicSegment.h"
#include "Utility/Maths/ZGaussian.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

TEST(NumericTools, CubicSegmentsInterpolateHermiteEnds)
{
    const ZCubicSegment identity(0, 1, 0, 1, 1, 1);
    EXPECT_EQ(std::vector<float>({identity.c0, identity.c1, identity.c2, identity.c3}),
              std::vector<float>({0, 1, 0, 0}));
    // A segment from (2, 5) to (6, 1) with slopes 0.5 and -2: its ends, and the slope at the
    // ends by central differences.
    const ZCubicSegment s(2, 6, 5, 1, 0.5f, -2);
    EXPECT_FLOAT_EQ(s.value(2), 5);
    EXPECT_NEAR(s.value(6), 1, 1e-5);
    EXPECT_NEAR((s.value(2.001f) - s.value(1.999f)) / 0.002f, 0.5, 1e-2);
    EXPECT_NEAR((s.value(6.001f) - s.value(5.999f)) / 0.002f, -2, 1e-2);
}

TEST(NumericTools, FixedPointVectorsRoundHalfDownAndSaturate)
{
    ZVector v(std::vector<double>{0.75, 40000.0, 1.5, -1.5, -2.5, 2.5, -40000.0});
    const ZShortVector twelve(ZVector(std::vector<double>{0.75}), 12);
    EXPECT_EQ(twelve[0], 3072);
    const ZShortVector whole(v, 0);
    EXPECT_EQ(std::vector<int16_t>(whole.data(), whole.data() + 7),
              std::vector<int16_t>({1, 32767, 1, -2, -3, 2, -32768}));
    const ZShortVector coarse(ZVector(std::vector<double>{8, 12}), -2);  // scale 1/4
    EXPECT_EQ(std::vector<int16_t>(coarse.data(), coarse.data() + 2), std::vector<int16_t>({2, 3}));

    ZVector back;
    twelve.to_vector(back, 12);
    EXPECT_EQ(back.inq_count(), 1);
    EXPECT_DOUBLE_EQ(back[0], 0.75);

    ZShortVector some(3);
    some.fill(9);
    some.from_values(ZVector(std::vector<double>{0.5, 0.25, 7}), 2, 4);
    EXPECT_EQ(std::vector<int16_t>(some.data(), some.data() + 3), std::vector<int16_t>({8, 4, 9}));

    // Points (1, 2) and (-3, 0.5) at shift 8 through x' = 2x - y + 1, y' = x + 3y.
    ZShortVector points(ZVector(std::vector<double>{1, 2, -3, 0.5, 99}), 8);
    points.transform_points(ZAffine2D(2, -1, 1, 1, 3, 0), 8);
    ZVector mapped;
    points.to_vector(mapped, 8);
    EXPECT_EQ(std::vector<double>({mapped[0], mapped[1], mapped[2], mapped[3], mapped[4]}),
              std::vector<double>({1, 7, -5.5, -1.5, 99}));
}

TEST(NumericTools, GaussianDrawsHaveUnitVarianceAndPerThreadSpares)
{
    ZRandom generator(12345);
    const int n = 40000;
    double sum = 0, squares = 0;
    for (int i = 0; i < n; ++i) {
        const double g = gaussian(generator);
        sum += g;
        squares += g * g;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0, 0.03);
    EXPECT_NEAR(squares / n - mean * mean, 1, 0.03);

    // Two generators seeded alike, drawn on two threads at once, give the same sequences:
    // no spare crosses between the threads.
    std::vector<double> a(1001), b(1001);
    std::thread first([&] {
        ZRandom g(77);
        for (double& x : a)
            x = gaussian(g);
    });
    std::thread second([&] {
        ZRandom g(77);
        for (double& x : b)
            x = gaussian(g);
    });
    first.join();
    second.join();
    EXPECT_EQ(a, b);
}
