/*
 * Exercises random permutations, the singular value decomposition and the rotation that carries
 * one direction onto another. The permutation and random-matrix cases seed a shared generator
 * first, so the draws repeat from run to run and the order of calls after a seed matters.
 * Decompositions go through check_decomposition, which multiplies the factors back together and
 * compares the singular values with Eigen's. Bad arguments show up either as text in a
 * ReportCapture next to a neutral return value or, for an unusable direction, as a ZException.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VDirectionRotation.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VSvd.h"

#include "ReportCapture.h"

#include "Utility/Core/ZException.h"
#include "Utility/Geometry/ZDoublePoint3.h"
#include "Utility/Geometry/ZMatrix33.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

TEST(VRandPerm, HoldsEachIndexOnce)
{
    set_random_seed(3);
    const VRandPerm p(50);
    ASSERT_EQ(p.inq_size(), 50);
    std::vector<int> seen(50, 0);
    for (int i = 0; i < 50; ++i)
        ++seen[static_cast<std::size_t>(p.inq(i))];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int c) { return c == 1; }));
    // The permutation depends only on the generator state, so the same seed must give it again; a
    // draw between seeding and construction would break this comparison.
    set_random_seed(3);
    const VRandPerm again(50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(again.inq(i), p.inq(i));

    // Both ends of the range are included: 10 to 10 gives one element and 3 to 5 gives three.
    const VArray part = p.inq(10, 10);
    EXPECT_EQ(part.inq_no_rows(), 1);
    EXPECT_EQ(part.inq_no_cols(), 1);
    EXPECT_EQ(part(0), p.inq(10));
    EXPECT_EQ(p.inq(3, 5).inq_no_cols(), 3);

    set_random_seed(8);
    const VRandPerm one(1);
    EXPECT_EQ(one.inq(0), 0);
    EXPECT_EQ(random_next(), 8 * 48271); // a one-element permutation draws nothing

    const VArrayInt ints = rand_perm_int(20);
    EXPECT_EQ(ints.inq_no_cols(), 20);
    std::vector<int> values;
    for (int i = 0; i < 20; ++i)
        values.push_back(ints.inq(i));
    // After sorting, value i must stand at position i; a duplicate or a missing index among 0 to
    // 19 would shift at least one entry.
    std::sort(values.begin(), values.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
}

TEST(VRandPerm, RefusesBadIndices)
{
    ReportCapture capture;
    const VRandPerm empty(0);
    EXPECT_EQ(empty.inq_size(), 0);
    // A refused index returns 0, which is also a valid entry, so only the report tells the two
    // apart.
    EXPECT_EQ(empty.inq(0), 0);
    EXPECT_EQ(capture.last(), "VRandPerm::inq -- index out of range");
    EXPECT_TRUE(empty.inq(0, 0).is_empty());
    EXPECT_EQ(capture.last(), "VRandPerm::inq(s,f) -- indices not valid\n");
    const VRandPerm p(5);
    // The pairs are a reversed range, an end one past the last index 4, a negative start and a
    // negative end.
    for (auto [s, f] : {std::pair {3, 2}, {0, 5}, {-1, 2}, {2, -1}}) {
        EXPECT_TRUE(p.inq(s, f).is_empty()) << s << " " << f;
    }
    EXPECT_EQ(p.inq(-1), 0);
    EXPECT_TRUE(VRandPerm(-3).inq_size() == 0);
}

namespace {

// Checks A = U W V^T, orthonormal columns of U (where W is not 0) and V, and
// the singular values against Eigen's.
void check_decomposition(int m, int n, const std::vector<double>& a)
{
    // All matrices are stored row by row, element (r, c) at r * n + c. U has the m x n shape of A,
    // V is n x n, and w holds n values whatever m is.
    std::vector<double> u(static_cast<std::size_t>(m * n)), w(static_cast<std::size_t>(n)),
        v(static_cast<std::size_t>(n * n));
    svd(a.data(), m, n, u.data(), w.data(), v.data());
    Eigen::MatrixXd A(m, n), U(m, n), V(n, n);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < n; ++c) {
            A(r, c) = a[static_cast<std::size_t>(r * n + c)];
            U(r, c) = u[static_cast<std::size_t>(r * n + c)];
        }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            V(r, c) = v[static_cast<std::size_t>(r * n + c)];
    Eigen::VectorXd W = Eigen::Map<Eigen::VectorXd>(w.data(), n);
    // The bound grows with the size of A, and the added 1 keeps it above zero when A itself is
    // zero.
    EXPECT_LT((U * W.asDiagonal() * V.transpose() - A).norm(), 1e-9 * (1 + A.norm()));
    EXPECT_LT((V.transpose() * V - Eigen::MatrixXd::Identity(n, n)).norm(), 1e-12);
    for (int i = 0; i < n; ++i)
        EXPECT_GE(W(i), 0.0);
    // With fewer rows than columns, the n columns of U cannot all be orthonormal. Columns whose
    // singular value is about zero are skipped too, because they add nothing to the product and A
    // does not fix them.
    if (m >= n) {
        Eigen::MatrixXd UtU = U.transpose() * U;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (W(i) > 1e-12 && W(j) > 1e-12) {
                    EXPECT_NEAR(UtU(i, j), i == j ? 1.0 : 0.0, 1e-12);
                }
    }
    // The values in w follow the columns of U and V and need not be ordered, while Eigen lists its
    // own in descending order, so a copy is sorted for the comparison.
    std::vector<double> ours(w);
    std::sort(ours.rbegin(), ours.rend());
    const Eigen::VectorXd theirs = Eigen::JacobiSVD<Eigen::MatrixXd>(A).singularValues();
    for (int i = 0; i < std::min(m, n); ++i)
        EXPECT_NEAR(ours[static_cast<std::size_t>(i)], theirs(i), 1e-12 * (1 + theirs(0)));
}

} // namespace

TEST(VSvd, DecomposesAgainstEigen)
{
    std::vector<double> w(2), u(4), v(4);
    // Singular values are magnitudes: the entries 3 and -2 must give 3 and 2, with the sign taken
    // up by U or V.
    const std::vector<double> diag = {3, 0, 0, -2};
    svd(diag.data(), 2, 2, u.data(), w.data(), v.data());
    std::vector<double> sorted(w);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[0], 2.0, 1e-15);
    EXPECT_NEAR(sorted[1], 3.0, 1e-15);
    check_decomposition(2, 2, diag);

    check_decomposition(3, 2, {1, 2, 3, 4, 5, 6});
    check_decomposition(3, 3, {1, 0, 0, 2, 0, 0, 3, 0, 0}); // zero columns
    check_decomposition(4, 4, {4, 1, -2, 2, 1, 2, 0, 1, -2, 0, 3, -2, 2, 1, -2, -1});
    set_random_seed(5);
    for (auto [m, n] : {std::pair {6, 4}, {10, 10}, {7, 1}, {1, 1}}) {
        std::vector<double> a(static_cast<std::size_t>(m * n));
        for (double& x : a)
            x = random_uniform(-10, 10);
        check_decomposition(m, n, a);
    }
    // Starting w at -1 makes sure the zeros checked below were written by the call.
    std::vector<double> zero_w(3, -1), zero_u(9), zero_v(9);
    const std::vector<double> zeros(9, 0.0);
    svd(zeros.data(), 3, 3, zero_u.data(), zero_w.data(), zero_v.data());
    for (double x : zero_w)
        EXPECT_EQ(x, 0.0);
}

TEST(VDirectionRotation, TurnsOneDirectionIntoAnother)
{
    ZDoublePoint3 x(1, 0, 0);
    ZDoublePoint3 y(0, 1, 0);
    const ZMatrix33 quarter = rotation_between(x, y);
    // Acting on column vectors, the first column (0, 1, 0) is where the x axis ends up.
    const double expected[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(quarter.m[i][j], expected[i][j], 1e-15);

    ZDoublePoint3 a(1, 2, 3);
    ZDoublePoint3 same(2, 4, 6);
    const ZMatrix33 identity = rotation_between(a, same);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(identity.m[i][j], i == j ? 1.0 : 0.0, 1e-12);
    EXPECT_NEAR(a.length(), 1.0, 1e-15); // normalised in place

    // For opposite directions the axis of the half turn is not unique, so the test checks where f
    // lands and not the matrix itself.
    ZDoublePoint3 f(0.3, -0.5, 0.8);
    ZDoublePoint3 opposite(-0.3, 0.5, -0.8);
    const ZMatrix33 half = rotation_between(f, opposite);
    const ZDoublePoint3 turned = half.transform(f);
    EXPECT_NEAR(turned.x, -f.x, 1e-12);
    EXPECT_NEAR(turned.y, -f.y, 1e-12);
    EXPECT_NEAR(turned.z, -f.z, 1e-12);

    ZDoublePoint3 g(2, -1, 0.5);
    ZDoublePoint3 h(-1, 3, 2);
    // The call scales g and h to unit length in place. The checks below rely on that: a rotation
    // keeps length, so r applied to g can equal h only once both have the same length.
    const ZMatrix33 r = rotation_between(g, h);
    const ZDoublePoint3 gh = r.transform(g);
    EXPECT_NEAR(gh.x, h.x, 1e-12);
    EXPECT_NEAR(gh.y, h.y, 1e-12);
    EXPECT_NEAR(gh.z, h.z, 1e-12);

    ZDoublePoint3 zero;
    EXPECT_THROW(rotation_between(zero, h), ZException);
}
