// 3 x 3 transforms.

#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "GeometryTestSupport.h"
#include "Utility/Core/ZException.h"
#include "Utility/Geometry/ZMatrix33.h"

using geometry_test::ReportLog;

namespace {

constexpr double pi = std::numbers::pi;

void expect_near(const ZDoublePoint& a, const ZDoublePoint& b, double tolerance = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

// Compares element by element and adds the indices to the message, so a failure shows which entry
// is off.
void expect_matrix_near(const ZMatrix33& a, const ZMatrix33& b, double tolerance = 1e-12)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

} // namespace

TEST(ZMatrix33, KindConstructorsMapPoints)
{
    // The meaning of a kind number depends on the argument types beside it: 1 alone is the zero
    // matrix, 1 with a number and a centre is a uniform scale, and 1 with a point is an axis
    // scale. As a worked case, the similarity turns (1, 0) into (0, 1), doubles it to (0, 2) and
    // adds (1, 2), giving (1, 4).
    const struct
    {
        const char* name;
        ZMatrix33 m;
        ZDoublePoint in, out;
    } cases[] = {
        {"rotation", ZMatrix33(0, pi / 2), {1, 0}, {0, 1}},
        {"rotation about third axis", ZMatrix33(3, pi / 2), {1, 0}, {0, 1}},
        {"uniform scale", ZMatrix33(4, 3.0), {1, -2}, {3, -6}},
        {"rotation about centre", ZMatrix33(0, pi / 2, ZDoublePoint(1, 1)), {2, 1}, {1, 2}},
        {"scale about centre", ZMatrix33(1, 2.0, ZDoublePoint(1, 1)), {2, 2}, {3, 3}},
        {"translation", ZMatrix33(0, ZDoublePoint(3, 4)), {1, 1}, {4, 5}},
        {"axis scale", ZMatrix33(1, ZDoublePoint(2, 3)), {1, 1}, {2, 3}},
        {"axis scale about centre", ZMatrix33(0, ZDoublePoint(2, 3), ZDoublePoint(1, 1)), {2, 2}, {3, 4}},
        {"similarity", ZMatrix33(0, ZDoublePoint(1, 2), pi / 2, 2.0), {1, 0}, {1, 4}},
        {"identity", ZMatrix33(0), {5, 6}, {5, 6}},
        {"zero", ZMatrix33(1), {5, 6}, {0, 0}},
        {"linear part", ZMatrix33(1.0, 2.0, 3.0, 4.0), {1, 1}, {3, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(c.m.transform(c.in), c.out);
    }
}

TEST(ZMatrix33, AxisRotationsAndThreeVectors)
{
    const ZDoublePoint3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    // Positive angles follow the cyclic order: the first axis carries y to z, the second z to x
    // and the third x to y.
    const ZDoublePoint3 a = ZMatrix33(1, pi / 2).transform(y);  // about the first axis
    EXPECT_NEAR(a.z, 1.0, 1e-12);
    const ZDoublePoint3 b = ZMatrix33(2, pi / 2).transform(z);  // about the second axis
    EXPECT_NEAR(b.x, 1.0, 1e-12);
    const ZDoublePoint3 c = ZMatrix33(3, pi / 2).transform(x);  // about the third axis
    EXPECT_NEAR(c.y, 1.0, 1e-12);
    // The point form ignores the bottom row; the vector form ignores the translation.
    const ZMatrix33 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15. The bottom row would give 24, but the point form does not
    // divide by it.
    expect_near(m.transform(1, 1), {6, 15});
    expect_near(m.transform_vector({1, 1}), {3, 9});
    EXPECT_EQ(m.transform(ZDoublePoint3(1, 1, 1)), ZDoublePoint3(6, 15, 24));
    // Row and column indices start at 0.
    EXPECT_EQ(m.inq_row(1), ZDoublePoint3(4, 5, 6));
    EXPECT_EQ(m.inq_column(2), ZDoublePoint3(3, 6, 9));
    EXPECT_EQ(m.inq_transpose().inq_row(2), ZDoublePoint3(3, 6, 9));
    ZMatrix33 n = m;
    n.set_row(0, {0, 0, 1});
    // Set after the row, so the element where both cross ends up as 7 instead of 0.
    n.set_column(1, {7, 7, 7});
    EXPECT_EQ(n, ZMatrix33(0, 7, 1, 4, 7, 6, 7, 7, 9));
}

TEST(ZMatrix33, InvalidKindsAreReportedWithTheirLines)
{
    // Invalid kinds are reported and do not throw, so all six constructions run and the log
    // collects them in order.
    ReportLog log;
    ZMatrix33(5);
    ZMatrix33(5, 1.0);
    // Kind 2 is valid with an angle alone, as a rotation about the second axis, but not together
    // with a centre.
    ZMatrix33(2, 1.0, ZDoublePoint());
    ZMatrix33(2, ZDoublePoint());
    ZMatrix33(1, ZDoublePoint(), ZDoublePoint());
    ZMatrix33(1, ZDoublePoint(), 0.0, 1.0);
    // One number per constructor overload, in the order of the calls above and therefore not
    // sorted. The reports must carry exactly these values, so they are fixed and do not follow
    // edits to the source.
    const int lines[] = {108, 128, 162, 145, 177, 193};
    ASSERT_EQ(log.reports.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(log.reports[i].message, "Invalid constructor value for ZMatrix33.");
        EXPECT_EQ(log.reports[i].file, "ZMatrix33");
        EXPECT_EQ(log.reports[i].line, lines[i]);
    }
}

TEST(ZMatrix33, ProductsAndInverse)
{
    const ZMatrix33 a(0, ZDoublePoint(3, -1), 0.4, 1.7);
    const ZMatrix33 b(0, pi / 3, ZDoublePoint(2, 5));
    const ZDoublePoint p(0.5, -2);
    // In a product the right operand acts first.
    expect_near((a * b).transform(p), a.transform(b.transform(p)));
    ZMatrix33 c = a;
    c *= b;
    // Exact equality, so both forms must do the same arithmetic in the same order.
    EXPECT_EQ(c, a * b);

    // The default constructor yields the identity.
    expect_matrix_near(a * a.inq_inverse(), ZMatrix33());
    // The inverse of a similarity is the similarity with inverse scale and negated angle.
    const ZMatrix33 inv = a.inq_inverse();
    ZDoublePoint t;
    double angle = 0, scale = 0;
    ASSERT_TRUE(inv.inq_similarity(t, angle, scale));
    EXPECT_NEAR(angle, -0.4, 1e-12);
    EXPECT_NEAR(scale, 1 / 1.7, 1e-12);
    expect_near(inv.transform(a.transform(p)), p);

    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-3, 3);
    // The fixed seed repeats the same matrices on each run. Some random matrices come close to
    // singular, which magnifies rounding, hence the wider tolerance.
    for (int n = 0; n < 20; ++n) {
        ZMatrix33 r(d(rng), d(rng), d(rng), d(rng), d(rng), d(rng), d(rng), d(rng), d(rng));
        ZMatrix33 s = r;
        s.invert();
        expect_matrix_near(r * s, ZMatrix33(), 1e-9);
    }

    // The zero matrix, one whose second row is twice the first, and one holding a NaN. A NaN
    // determinant compares unequal to zero, so a plain test against zero would let the last one
    // through.
    for (const ZMatrix33& singular : {ZMatrix33(1), ZMatrix33(1, 2, 3, 2, 4, 6, 0, 0, 1),
                                      ZMatrix33(NAN, 0, 0, 0, 1, 0, 0, 0, 1)}) {
        try {
            singular.inq_inverse();
            FAIL() << "no exception";
        } catch (const ZException& e) {
            EXPECT_STREQ(e.kind, "ZMATH");
            EXPECT_EQ(e.code, 2);
        }
    }
}

TEST(ZMatrix33, SimilarityDecomposition)
{
    ZDoublePoint t;
    double angle = 0, scale = 0;
    EXPECT_TRUE(ZMatrix33(0, ZDoublePoint(3, 4), 0.5, 2.0).inq_similarity(t, angle, scale));
    EXPECT_EQ(t, ZDoublePoint(3, 4));
    EXPECT_NEAR(angle, 0.5, 1e-12);
    EXPECT_NEAR(scale, 2.0, 1e-12);
    // An angle beyond a quarter turn needs the signs of both sine and cosine. The arctangent of
    // their ratio alone would give about 0.64 here.
    EXPECT_TRUE(ZMatrix33(0, ZDoublePoint(), -2.5, 0.5).inq_similarity(t, angle, scale));
    EXPECT_NEAR(angle, -2.5, 1e-12);

    EXPECT_FALSE(ZMatrix33(1, 1, 0, 0, 1, 0, 0, 0, 1).inq_similarity(t, angle, scale));  // shear
    EXPECT_FALSE(ZMatrix33(1, 0, 0, 0, 1, 0, 0, 0, 2).inq_similarity(t, angle, scale));  // bottom row
    // A different scale per axis is no similarity either.
    EXPECT_FALSE(ZMatrix33(2, 0, 0, 0, 1, 0, 0, 0, 1).inq_similarity(t, angle, scale));
    // A vanishing scale gives angle 0.
    EXPECT_TRUE(ZMatrix33(0, 0, 5, 0, 0, 6, 0, 0, 1).inq_similarity(t, angle, scale));
    EXPECT_EQ(t, ZDoublePoint(5, 6));
    // Exactly zero: without a scale the matrix holds no direction from which an angle could be
    // computed.
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(scale, 0.0);
    EXPECT_DOUBLE_EQ(ZMatrix33(4, 3.0).inq_scale(), 3.0);
    EXPECT_TRUE(ZMatrix33(4, 3.0).is_axis_aligned());
    EXPECT_FALSE(ZMatrix33(0, 0.1).is_axis_aligned());
}

TEST(ZMatrix33, SimilarityFromSegments)
{
    ZMatrix33 m;
    // The target is twice as long and a quarter turn round, so the midpoint (0.5, 0) becomes (0,
    // 1) and then (1, 2) after the shift.
    m.set_similarity_from_segments({0, 0}, {1, 0}, {1, 1}, {1, 3});
    expect_near(m.transform({1, 0}), {1, 3});
    expect_near(m.transform({0.5, 0}), {1, 2});
    expect_near(m.transform({0, 0}), {1, 1});
    // A segment without length gives the pure translation.
    m.set_similarity_from_segments({2, 2}, {2, 2}, {5, 7}, {9, 9});
    EXPECT_EQ(m, ZMatrix33(1, 0, 3, 0, 1, 5, 0, 0, 1));
}

TEST(ZMatrix33, SettersMatchTheKindConstructors)
{
    // The same object is reused throughout without a reset, so each setter must overwrite whatever
    // the one before left in the matrix.
    ZMatrix33 m;
    m.set_rotation(0.3);
    EXPECT_EQ(m, ZMatrix33(0, 0.3));
    m.set_rotation(0.3, {2, 1});
    EXPECT_EQ(m, ZMatrix33(0, 0.3, ZDoublePoint(2, 1)));
    m.set_scale(2.0, {2, 1});
    EXPECT_EQ(m, ZMatrix33(1, 2.0, ZDoublePoint(2, 1)));
    m.set_scale(ZDoublePoint(2, 3));
    EXPECT_EQ(m, ZMatrix33(1, ZDoublePoint(2, 3)));
    m.set_scale(ZDoublePoint(2, 3), {1, 1});
    EXPECT_EQ(m, ZMatrix33(0, ZDoublePoint(2, 3), ZDoublePoint(1, 1)));
    m.set_similarity({1, 2}, 0.2, 3.0);
    EXPECT_EQ(m, ZMatrix33(0, ZDoublePoint(1, 2), 0.2, 3.0));
    m.set_zero();
    EXPECT_EQ(m, ZMatrix33(1));
    m.set_identity();
    EXPECT_EQ(m, ZMatrix33(0));
}
