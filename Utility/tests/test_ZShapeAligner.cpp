/*
 * Checks the fitting of one set of points onto another by shift, rotation and scale, against a
 * closed-form solution computed here from the same points. Points are stored as x, y pairs in one
 * vector. A fit gives four parameters and a centre, which belong together: applying the parameters
 * about another centre moves the points elsewhere. The last test covers the vector operations
 * around the fit: reversing a similarity, packing and unpacking values through a mask, and
 * blending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/Maths/ZShapeAligner.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/tests/MatrixTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

using matrix_test::from_values;
using matrix_test::values_of;

namespace {

// The least-squares similarity mapping Y onto X in closed form (Procrustes), in the
// aligner's parameters about Y's centroid.
std::vector<double> procrustes(const ZVector& X, const ZVector& Y)
{
    // Needs at least one point, and points of Y that are not all at one place, or `den` is 0.
    const int n = X.inq_count() / 2;
    double cx = 0, cy = 0, xx = 0, xy = 0;
    for (int i = 0; i < n; ++i) {
        cx += Y[2 * i] / n;
        cy += Y[2 * i + 1] / n;
        xx += X[2 * i] / n;
        xy += X[2 * i + 1] / n;
    }
    double num_a = 0, num_b = 0, den = 0;
    for (int i = 0; i < n; ++i) {
        const double u = Y[2 * i] - cx, v = Y[2 * i + 1] - cy;
        const double px = X[2 * i] - xx, py = X[2 * i + 1] - xy;
        // The last two parameters, a and b, take an offset (u, v) from the centroid to (a * u + b
        // * v, a * v - b * u). The sign of b follows from this: an offset (1, 0) that should land
        // on (0, 1) gives a = 0 and b = -1.
        num_a += u * px + v * py;
        num_b += v * px - u * py;
        den += u * u + v * v;
    }
    // The shift is the distance between the two centroids, so it does not depend on the rotation
    // or the scale.
    return {xx - cx, xy - cy, num_a / den, num_b / den};
}

ZVector random_points(int n, std::mt19937& random)
{
    std::uniform_real_distribution<double> uniform(-50.0, 50.0);
    ZVector v(2 * n);
    for (int i = 0; i < 2 * n; ++i)
        v[i] = uniform(random);
    return v;
}

ZRunLengthMask mask_of(std::vector<int16_t> runs)
{
    ZRunLengthMask mask;
    mask.runs = ZShortVector(runs);
    return mask;
}

}  // namespace

TEST(ZShapeAligner, FitsAgreeWithAProcrustesFitAndKeepTheFlaggedParts)
{
    std::mt19937 random(1132);
    const ZVector Y = random_points(12, random);
    // X: Y rotated, scaled, moved and disturbed a little.
    ZVector X = Y;
    // The centre (2, 1) used here need not be Y's centroid, since the expected fit is worked out
    // from the finished, disturbed points.
    X.apply_similarity(from_values({7.0, -3.0, 1.3 * std::cos(0.4), 1.3 * std::sin(0.4)}), 2.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.5);
    for (int i = 0; i < X.inq_count(); ++i)
        X[i] += noise(random);

    const std::vector<double> expected = procrustes(X, Y);
    // Splits a and b into scale and angle, because a fit with fewer flags keeps just one of them.
    const double s = std::hypot(expected[2], expected[3]);
    const double theta = std::atan2(expected[3], expected[2]);
    struct Case
    {
        int flags;
        std::vector<double> params;
    };
    // Flag 1 keeps the shift, 2 the rotation and 4 the scale. A part left out takes its neutral
    // value: shift 0, angle 0 or scale 1. Rotation alone is therefore (cos, sin) without s, and
    // scale alone is (s, 0).
    const Case cases[] = {
        {7, expected},
        {1, {expected[0], expected[1], 1.0, 0.0}},
        {2, {0.0, 0.0, std::cos(theta), std::sin(theta)}},
        {4, {0.0, 0.0, s, 0.0}},
        {0, {0.0, 0.0, 1.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ZVector params;
        double cx = 0, cy = 0;
        ZShapeAligner::align(X, Y, c.flags, params, cx, cy);
        ASSERT_EQ(params.inq_count(), 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(params[k], c.params[size_t(k)], 1e-9);
    }

    // In place: Y moved by the full fit lands where the closed form puts it.
    ZVector moved = Y;
    ZShapeAligner::align_in_place(X, moved, 7);
    ZVector reference = Y;
    // The reference has to be moved about Y's centroid, as the parameters are defined from there.
    double cx = 0, cy = 0;
    for (int i = 0; i < 12; ++i) {
        cx += Y[2 * i] / 12;
        cy += Y[2 * i + 1] / 12;
    }
    reference.apply_similarity(from_values(expected), cx, cy);
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(moved[i], reference[i], 1e-9);
    ZVector untouched = Y;
    ZShapeAligner::align_in_place(X, untouched, 0);
    // Without flags the values must be exactly equal, not just close.
    EXPECT_EQ(values_of(untouched), values_of(Y));
}

TEST(ZShapeAligner, ExactShiftsAndQuarterTurns)
{
    const ZVector Y = from_values({0, 0, 4, 0, 4, 2, 0, 2});
    ZVector params;
    double cx = 0, cy = 0;
    ZShapeAligner::align(Y, Y, 7, params, cx, cy);
    // The corners' centroid is (16 / 4 - 2, 4 / 4) = (2, 1).
    EXPECT_EQ(cx, 2.0);
    EXPECT_EQ(cy, 1.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(params[k], k == 2 ? 1.0 : 0.0, 1e-12);

    ZVector shifted = Y;
    shifted.translate_points(5, -2);
    ZShapeAligner::align(shifted, Y, 1, params, cx, cy);
    EXPECT_NEAR(params[0], 5.0, 1e-12);
    EXPECT_NEAR(params[1], -2.0, 1e-12);

    // A quarter turn about the centroid.
    ZVector turned(8);
    for (int i = 0; i < 4; ++i) {
        // An offset (dx, dy) from the centre (2, 1) becomes (-dy, dx), so the corner (0, 0) goes
        // to (3, -1).
        turned[2 * i] = 2.0 - (Y[2 * i + 1] - 1.0);
        turned[2 * i + 1] = 1.0 + (Y[2 * i] - 2.0);
    }
    ZShapeAligner::align(turned, Y, 2, params, cx, cy);
    EXPECT_NEAR(params[2], 0.0, 1e-12);
    // The sign is left open here; moving Y with the parameters below settles the direction of the
    // turn.
    EXPECT_NEAR(std::fabs(params[3]), 1.0, 1e-12);
    ZVector back = Y;
    back.apply_similarity(params, cx, cy);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(back[i], turned[i], 1e-12);

    // All points at one place cannot be fitted: a program error, params unchanged.
    UtilityTestSupport::ReportRecorder recorder;
    // All offsets from the centroid are 0, so no rotation or scale can be worked out from them.
    const ZVector same = from_values({1, 1, 1, 1, 1, 1});
    ZVector kept = from_values({9, 9, 9, 9});
    ZShapeAligner::align(Y, same, 7, kept, cx, cy);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].message, "ZShapeAligner:  Failed to invert matrix");
    EXPECT_EQ(values_of(kept), (std::vector<double>{9, 9, 9, 9}));
    // Empty point sets: centre 0, params unchanged.
    ZShapeAligner::align(ZVector(), ZVector(), 7, kept, cx, cy);
    EXPECT_EQ(cx, 0.0);
    EXPECT_EQ(kept[0], 9.0);
}

TEST(ZShapeAligner, MaskedFitsUseOnlyTheIncludedPoints)
{
    std::mt19937 random(42);
    const ZVector Y = random_points(8, random);
    // The gathered vectors hold 4 points * 2 values. Their last value is the y of point 6, at
    // index 2 * 6 + 1 = 13.
    ZVector X = random_points(8, random);
    // Points 1, 2 and 5, 6 included.
    const ZRunLengthMask mask = mask_of({1, 2, 2, 2, 1});
    ZVector x_in, y_in;
    mask.gather(X, x_in, 2);
    mask.gather(Y, y_in, 2);
    ASSERT_EQ(x_in.inq_count(), 8);
    EXPECT_EQ(x_in[0], X[2]);
    EXPECT_EQ(x_in[7], X[13]);

    ZVector params;
    double cx = 0, cy = 0;
    // The centre is that of the included points of Y, so the result equals an ordinary fit of the
    // gathered vectors.
    ZShapeAligner::align_masked(mask, X, Y, 7, params, cx, cy);
    const std::vector<double> expected = procrustes(x_in, y_in);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(params[k], expected[size_t(k)], 1e-9);

    ZVector moved = Y;
    ZShapeAligner::align_masked_in_place(mask, X, moved, 7);
    ZVector reference = Y;
    reference.apply_similarity(params, cx, cy);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(moved[i], reference[i], 1e-9);   // every point moves, included or not
}

TEST(ZShapeAligner, ReverseSimilarityGatherScatterAndBlend)
{
    ZVector reverse;
    from_values({0, 0, 2, 0}).inq_reverse_similarity(reverse);
    EXPECT_EQ(values_of(reverse), (std::vector<double>{0, 0, 0.5, 0}));
    // The reverse negates the shift and turns (a, b) into (a, -b) / (a * a + b * b): here b
    // becomes -2 / 4 = -0.5.
    from_values({3, -1, 0, 2}).inq_reverse_similarity(reverse);
    EXPECT_EQ(reverse[0], -3.0);
    EXPECT_EQ(reverse[1], 1.0);
    EXPECT_NEAR(reverse[2], 0.0, 1e-15);
    EXPECT_NEAR(reverse[3], -0.5, 1e-15);
    // Rotation and scale about one centre, then the reverse, restore the points.
    ZVector points = from_values({1, 2, -3, 4, 5, 0});
    // The shift is 0 so that one centre serves both ways. With a shift, the reverse would have to
    // be applied about the shifted centre, because it negates the shift without turning it.
    const ZVector forward = from_values({0, 0, 0.6, 0.8});
    forward.inq_reverse_similarity(reverse);
    points.apply_similarity(forward, 1.0, 1.0);
    points.apply_similarity(reverse, 1.0, 1.0);
    const std::vector<double> original{1, 2, -3, 4, 5, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(points[i], original[size_t(i)], 1e-12);

    ZVector sixteen(16);
    for (int i = 0; i < 16; ++i)
        sixteen[i] = i;
    // Points 2 to 4 and 6 to 7 are inside, which at two values per point are the values 4 to 9 and
    // 12 to 15.
    const ZRunLengthMask mask = mask_of({2, 3, 1, 2});
    ZVector packed;
    mask.gather(sixteen, packed, 2);
    EXPECT_EQ(values_of(packed), (std::vector<double>{4, 5, 6, 7, 8, 9, 12, 13, 14, 15}));
    ZVector target(16);
    mask.scatter(packed, target, 2);
    EXPECT_EQ(values_of(target), (std::vector<double>{0, 0, 0, 0, 4, 5, 6, 7, 8, 9, 0, 0, 12, 13, 14, 15}));
    // The source has nine values and the mask covers eight, so the last one is left out.
    ZShortVector shorts(std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8});
    ZShortVector short_packed;
    mask.gather(shorts, short_packed, 1);
    EXPECT_EQ(short_packed, ZShortVector(std::vector<int16_t>{2, 3, 4, 6, 7}));
    // A mask longer than its source takes only what is there.
    ZVector short_source(5);
    mask.gather(short_source, packed, 2);
    // Point 2 starts at index 4, the last of the five values, so half a point is taken.
    EXPECT_EQ(packed.inq_count(), 1);

    const ZVector a = from_values({1, 2}), b = from_values({3, 6});
    ZVector r;
    lerp_vector(r, 0.0, a, b);
    EXPECT_EQ(values_of(r), values_of(a));
    lerp_vector(r, 1.0, a, b);
    EXPECT_EQ(values_of(r), values_of(b));
    // A quarter of the way from a to b: 1 + 0.25 * 2 = 1.5 and 2 + 0.25 * 4 = 3.
    lerp_vector(r, 0.25, a, b);
    EXPECT_EQ(values_of(r), (std::vector<double>{1.5, 3.0}));
}
