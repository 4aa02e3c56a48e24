// Gradient-domain blend: gradients and one relaxation step against Eigen's sparse
// difference and adjacency operators (with extreme gradients that push 8-bit results past
// the channel range), a patch offset by a constant from the source keeps the target's
// gradients and border values exactly as a direct sparse Poisson solve does, identical
// images pass unchanged, uniform and one-pixel-high images, the weight bounds, and 1 and 8
// workers giving the same output, in 8 and 16 bits.

#include <gtest/gtest.h>

#include <Eigen/Sparse>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "FaceRetouch/Looks/GradientBlend.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

using SpMat = Eigen::SparseMatrix<double>;

// A map type other than BGRA16 counts as 8-bit here, so the helpers must only be given
// four-channel maps.
int max_of(int type)
{
    return type == ZGeneralPixelMap::BGRA16 ? 65535 : 255;
}

// The index 4 * x + c counts channels, not bytes. The cast to uint16_t doubles the byte offset for
// BGRA16, so the same formula serves both depths. Channel 3 is alpha.
int get(const ZGeneralPixelMap& m, int x, int y, int c)
{
    if (m.type == ZGeneralPixelMap::BGRA16)
        return reinterpret_cast<const uint16_t*>(m.row(y))[4 * x + c];
    return m.row(y)[4 * x + c];
}

// The narrowing cast wraps instead of saturating: 300 stored in an 8-bit map reads back as 44.
// Callers must keep v between 0 and max_of(type).
void put(ZGeneralPixelMap& m, int x, int y, int c, int v)
{
    if (m.type == ZGeneralPixelMap::BGRA16)
        reinterpret_cast<uint16_t*>(m.row(y))[4 * x + c] = uint16_t(v);
    else
        m.row(y)[4 * x + c] = uint8_t(v);
}

// Gradient maps carry the same type tags as pictures but hold two's complement values, and nothing
// in the map tells them apart. A stored -5 read through get() comes back as 251 in 8 bits, so the
// caller has to know which reader fits.
int get_signed(const ZGeneralPixelMap& m, int x, int y, int c)
{
    if (m.type == ZGeneralPixelMap::BGRA16)
        return reinterpret_cast<const int16_t*>(m.row(y))[4 * x + c];
    return reinterpret_cast<const int8_t*>(m.row(y))[4 * x + c];
}

void put_signed(ZGeneralPixelMap& m, int x, int y, int c, int v)
{
    if (m.type == ZGeneralPixelMap::BGRA16)
        reinterpret_cast<int16_t*>(m.row(y))[4 * x + c] = int16_t(v);
    else
        reinterpret_cast<int8_t*>(m.row(y))[4 * x + c] = int8_t(v);
}

// The callback runs in row order, with x inside y and the channel innermost, once per channel
// including alpha. Tests that draw from a random generator depend on this order to get the same
// picture from the same seed.
template <class F>
ZGeneralPixelMap make(int w, int h, int type, F value)
{
    ZGeneralPixelMap m(w, h, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                put(m, x, y, c, value(x, y, c));
    return m;
}

// Pixel (x, y) lands at index y * width + x, the numbering that difference() and adjacency() use
// for their rows and columns. The three must change together. 8-bit and 16-bit integers are exact
// in doubles, so later results can be compared for equality.
Eigen::VectorXd channel(const ZGeneralPixelMap& m, int c, bool is_signed)
{
    Eigen::VectorXd v(m.width * m.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            v[y * m.width + x] = is_signed ? get_signed(m, x, y, c) : get(m, x, y, c);
    return v;
}

// Forward differences along x (dx) or y (dy), one row per pixel, zero rows at the last
// column or row.
SpMat difference(int w, int h, bool along_x)
{
    std::vector<Eigen::Triplet<double>> t;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = y * w + x;
            // Without this bound the last pixel of a row would be paired with the first pixel of
            // the next one: at w = 3, k = 2 would subtract itself from k = 3.
            if (along_x && x + 1 < w) {
                t.emplace_back(k, k + 1, 1.0);
                t.emplace_back(k, k, -1.0);
            }
            if (!along_x && y + 1 < h) {
                t.emplace_back(k, k + w, 1.0);
                t.emplace_back(k, k, -1.0);
            }
        }
    // The matrix stays square although the last column or row contributes empty rows. The
    // transpose therefore maps a gradient vector back to pixels: entry k of Dx' g is g[k - 1] -
    // g[k] away from the left and right edges.
    SpMat d(w * h, w * h);
    d.setFromTriplets(t.begin(), t.end());
    return d;
}

// Multiplying by this matrix sums the up to four direct neighbours of a pixel. Multiplying it by a
// vector of ones gives the neighbour count: 4 inside, 3 on an edge and 2 in a corner once both
// sides are at least 2.
SpMat adjacency(int w, int h)
{
    std::vector<Eigen::Triplet<double>> t;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = y * w + x;
            if (x > 0) t.emplace_back(k, k - 1, 1.0);
            if (x + 1 < w) t.emplace_back(k, k + 1, 1.0);
            if (y > 0) t.emplace_back(k, k - w, 1.0);
            if (y + 1 < h) t.emplace_back(k, k + w, 1.0);
        }
    SpMat a(w * h, w * h);
    a.setFromTriplets(t.begin(), t.end());
    return a;
}

int trunc_div(double a, double b)
{
    return int(a / b);  // exact integers in doubles; truncation toward zero
}

struct Size
{
    int w, h;
};

// 2x2 consists of corners alone, 3x2 and 2x5 add edge pixels with three neighbours, and the two
// larger sizes also have interior pixels with four. Both sides are at least 2 because one-pixel
// lines follow a different rule, tested separately.
const Size sizes[] = {{2, 2}, {3, 2}, {2, 5}, {5, 4}, {17, 9}};
const int types[] = {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16};

TEST(GradientBlend, GradientsAreEigensClampedForwardDifferences)
{
    std::mt19937 rng(5);
    for (int type : types)
        for (Size s : sizes) {
            const int top = max_of(type);
            // The limit is one below the largest signed value, 127 or 32767. Neighbours can differ
            // by the full channel range, so a step from 0 to 255 must be stored as 126.
            const int lim = type == ZGeneralPixelMap::BGRA16 ? 32766 : 126;
            std::uniform_int_distribution<int> any(0, top);
            const ZGeneralPixelMap image = make(s.w, s.h, type, [&](int, int, int) { return any(rng); });
            // The outputs start with the wrong size and type, or empty, so the call has to shape
            // them itself.
            ZGeneralPixelMap dx(1, 1, ZGeneralPixelMap::Alpha8), dy;
            ASSERT_TRUE(compute_gradients(image, dx, dy));
            ASSERT_EQ(dx.type, type);
            const SpMat Dx = difference(s.w, s.h, true), Dy = difference(s.w, s.h, false);
            for (int c = 0; c < 4; ++c) {
                const Eigen::VectorXd u = channel(image, c, false);
                const Eigen::VectorXd ex = Dx * u, ey = Dy * u;
                const Eigen::VectorXd gx = channel(dx, c, true), gy = channel(dy, c, true);
                for (int k = 0; k < s.w * s.h; ++k) {
                    // Alpha is random in the input, yet its gradient must be 0. In the last column
                    // and row the expected value is 0 as well, because the operators have empty
                    // rows there.
                    EXPECT_EQ(gx[k], c == 3 ? 0 : std::clamp<double>(ex[k], -lim, lim)) << type << " k " << k;
                    EXPECT_EQ(gy[k], c == 3 ? 0 : std::clamp<double>(ey[k], -lim, lim)) << type << " k " << k;
                }
            }
        }
}

TEST(GradientBlend, RelaxationStepIsTheJacobiStepOfEigensLaplacian)
{
    // out = clamp(trunc((A u + Dx' gx + Dy' gy + n/2) / n)) with n the neighbour count:
    // the Jacobi step of (Dx'Dx + Dy'Dy) u = Dx' gx + Dy' gy. Gradients are random up to
    // the limit, so 8-bit results leave the channel range and must be clamped, not wrapped.
    std::mt19937 rng(11);
    for (int type : types) {
        int clamped = 0;
        for (Size s : sizes) {
            const int top = max_of(type);
            const int lim = type == ZGeneralPixelMap::BGRA16 ? 32766 : 126;
            std::uniform_int_distribution<int> any(0, top), grad(-lim, lim);
            const ZGeneralPixelMap u = make(s.w, s.h, type, [&](int, int, int) { return any(rng); });
            ZGeneralPixelMap gx(s.w, s.h, type), gy(s.w, s.h, type);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    for (int c = 0; c < 4; ++c) {
                        // The last column of gx and the last row of gy are zero, as
                        // compute_gradients leaves them. The transposed operators ignore these
                        // entries, so the expected sum does not depend on them.
                        put_signed(gx, x, y, c, c < 3 && x + 1 < s.w ? grad(rng) : 0);
                        put_signed(gy, x, y, c, c < 3 && y + 1 < s.h ? grad(rng) : 0);
                    }
            // The output already has the right size and type and an alpha of 77, so a write to
            // channel 3, or a fresh buffer, would show in the check below.
            ZGeneralPixelMap out = make(s.w, s.h, type, [](int, int, int c) { return c == 3 ? 77 : 0; });
            ASSERT_TRUE(relax_poisson(u, gx, gy, out));
            const SpMat A = adjacency(s.w, s.h);
            const SpMat Dx = difference(s.w, s.h, true), Dy = difference(s.w, s.h, false);
            const Eigen::VectorXd ones = Eigen::VectorXd::Ones(s.w * s.h);
            const Eigen::VectorXd n = A * ones;
            for (int c = 0; c < 3; ++c) {
                // Worked interior pixel: four neighbours of 100 give 400, gx of 8 on the left and
                // 4 here adds 4, gy of 2 above and 0 here adds 2. The sum is 406, and (406 + 2) /
                // 4 gives 102.
                const Eigen::VectorXd sum = A * channel(u, c, false) + SpMat(Dx.transpose()) * channel(gx, c, true) +
                                            SpMat(Dy.transpose()) * channel(gy, c, true);
                const Eigen::VectorXd got = channel(out, c, false);
                for (int k = 0; k < s.w * s.h; ++k) {
                    // The floor copies integer halving: with three neighbours the rounding term is
                    // 1, not 1.5. A sum of 200 gives 201 / 3 = 67, where plain truncation would
                    // give 66.
                    const int raw = trunc_div(sum[k] + std::floor(n[k] / 2), n[k]);
                    // With 8-bit neighbours of 255 and four gradients of 126 pushing upwards, raw
                    // is (1020 + 504 + 2) / 4 = 381. Clamping gives 255, while wrapping would give
                    // 125.
                    clamped += raw < 0 || raw > top;
                    EXPECT_EQ(got[k], std::clamp(raw, 0, top)) << type << " " << s.w << "x" << s.h << " k " << k;
                }
            }
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    EXPECT_EQ(get(out, x, y, 3), 77);  // alpha never written
        }
        // Guards the test itself: if no pixel left the range, the comparisons above would pass
        // without exercising the clamp.
        EXPECT_GT(clamped, 0) << type;
    }
}

TEST(GradientBlend, UniformAndOnePixelHighImagesPassTheRelaxationUnchanged)
{
    for (int type : types) {
        // Both values lie above the signed maximum of their depth, so reading picture channels as
        // signed would turn 40000 into -25536 and 170 into -86. The neighbour sum, 4 * 40000, also
        // needs more than 16 bits.
        const int v = type == ZGeneralPixelMap::BGRA16 ? 40000 : 170;
        const ZGeneralPixelMap uniform = make(9, 7, type, [&](int, int, int) { return v; });
        ZGeneralPixelMap gx, gy, out;
        ASSERT_TRUE(compute_gradients(uniform, gx, gy));
        ASSERT_TRUE(relax_poisson(uniform, gx, gy, out));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(get(out, x, y, c), v);

        for (Size s : {Size{1, 1}, Size{6, 1}, Size{1, 6}}) {
            const ZGeneralPixelMap line = make(s.w, s.h, type, [](int x, int y, int c) { return 10 * (x + y) + c; });
            ZGeneralPixelMap lx(s.w, s.h, type), ly(s.w, s.h, type);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // These gradients are deliberately not zero, even at the ends. If the
                        // relaxation used them, the line would change, so equality shows that a
                        // map with a side of 1 is copied through.
                        put_signed(lx, x, y, c, 50);
                        put_signed(ly, x, y, c, -50);
                    }
            ZGeneralPixelMap o;
            ASSERT_TRUE(relax_poisson(line, lx, ly, o));
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(get(o, x, y, c), get(line, x, y, c));
            // gradient_blend works in place on its first argument, so alpha has a known starting
            // value and all four channels can be compared here.
            ZGeneralPixelMap target = line;
            ASSERT_TRUE(gradient_blend(target, line, 1));
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    for (int c = 0; c < 4; ++c)
                        EXPECT_EQ(get(target, x, y, c), get(line, x, y, c));
        }
    }
}

// A smooth picture with small gradients (none reaches the clamp).
int smooth(int x, int y, int c, int unit)
{
    // A step in x changes the value by 3 plus a change of -6 to 6 from the remainder, so by -3 to
    // 9 units; a step in y changes it by -4 to 8. Doubled for a source, that is at most 18, well
    // below the 8-bit limit of 126.
    return unit * (30 + 3 * x + 2 * y + 5 * c + (x * y) % 7);
}

TEST(GradientBlend, IdenticalTargetAndSourceAreUnchanged)
{
    for (int type : types) {
        // 255 * 257 is 65535, so the same pattern covers the same share of the range in both
        // depths.
        const int unit = type == ZGeneralPixelMap::BGRA16 ? 257 : 1;
        const ZGeneralPixelMap source = make(23, 19, type, [&](int x, int y, int c) {
            return c == 3 ? 200 : smooth(x, y, c, unit);
        });
        ZGeneralPixelMap target = source;
        ASSERT_TRUE(gradient_blend(target, source, 1));
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(get(target, x, y, c), get(source, x, y, c)) << type;
    }
}

TEST(GradientBlend, ConstantOffsetKeepsGradientsAndBorderAsADirectPoissonSolve)
{
    // Source S with even values, t = 2, target T = S / 2 + 9: the gradients agree, the
    // target is brighter (no bump), so the blend keeps T; its gradients lie within the
    // limit, and the relaxation keeps them. The Poisson problem with the limited
    // gradients and T's border values, solved directly by Eigen's sparse LU, gives T.
    const int w = 14, h = 11;
    for (int type : types) {
        const int unit = type == ZGeneralPixelMap::BGRA16 ? 257 : 1;
        const ZGeneralPixelMap source =
            make(w, h, type, [&](int x, int y, int c) { return c == 3 ? 9 : 2 * smooth(x, y, c, unit); });
        // The source is even, so halving it loses nothing and the target differs from it by
        // exactly 9 units. An odd source would bring rounding into the gradients and spoil the
        // exact comparison.
        const ZGeneralPixelMap target0 = make(w, h, type, [&](int x, int y, int c) {
            return c == 3 ? 31 : smooth(x, y, c, unit) + 9 * unit;
        });
        ZGeneralPixelMap target = target0;
        ASSERT_TRUE(gradient_blend(target, source, 2));

        // The limited gradients, as the blend forms them.
        ZGeneralPixelMap p, q, r, s;
        compute_gradients(target0, p, q);
        compute_gradients(source, r, s);
        const SpMat Dx = difference(w, h, true), Dy = difference(w, h, false);
        // The diagonal holds the neighbour count and each neighbour contributes -1, so the rows
        // sum to 0. The matrix is singular, since adding a constant to a solution gives another
        // one. The border rows built next remove that freedom.
        SpMat L = SpMat(Dx.transpose()) * Dx + SpMat(Dy.transpose()) * Dy;
        // Dirichlet rows on the border.
        std::vector<Eigen::Triplet<double>> t;
        // Storage is by column, so the outer loop walks columns and the pixel an equation belongs
        // to comes from it.row(). Only rows of interior pixels are kept; a border pixel gets a
        // single 1 instead, which fixes its value. Replacing rows but not columns makes M
        // unsymmetric, hence LU.
        for (int k = 0; k < L.outerSize(); ++k)
            for (SpMat::InnerIterator it(L, k); it; ++it) {
                const int row = int(it.row()), x = row % w, y = row / w;
                if (x > 0 && y > 0 && x + 1 < w && y + 1 < h)
                    t.emplace_back(row, int(it.col()), it.value());
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x == 0 || y == 0 || x + 1 == w || y + 1 == h)
                    t.emplace_back(y * w + x, y * w + x, 1.0);
        SpMat M(w * h, w * h);
        M.setFromTriplets(t.begin(), t.end());
        Eigen::SparseLU<SpMat> lu;
        lu.compute(M);
        ASSERT_EQ(lu.info(), Eigen::Success);
        for (int c = 0; c < 3; ++c) {
            Eigen::VectorXd gp(w * h), gq(w * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The limit is the source gradient divided by t = 2, plus a third of that, in
                    // truncating integer steps. A source step of 18 gives 9 + 3 = 12, which leaves
                    // the target's step of 9 untouched.
                    const int lx = get_signed(r, x, y, c) / 2 + get_signed(r, x, y, c) / 2 / 3;
                    const int ly = get_signed(s, x, y, c) / 2 + get_signed(s, x, y, c) / 2 / 3;
                    // The allowed interval runs from 0 to the limit, whichever sign the limit has,
                    // so min and max order its ends for std::clamp. A gradient pointing against
                    // the source would become 0.
                    gp[y * w + x] = std::clamp(get_signed(p, x, y, c), std::min(0, lx), std::max(0, lx));
                    gq[y * w + x] = std::clamp(get_signed(q, x, y, c), std::min(0, ly), std::max(0, ly));
                }
            Eigen::VectorXd b = SpMat(Dx.transpose()) * gp + SpMat(Dy.transpose()) * gq;
            const Eigen::VectorXd t0 = channel(target0, c, false);
            // The right-hand side must match the identity rows of M, so the divergence at border
            // pixels is overwritten with the target's own values.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (x == 0 || y == 0 || x + 1 == w || y + 1 == h)
                        b[y * w + x] = t0[y * w + x];
            const Eigen::VectorXd solved = lu.solve(b);
            const Eigen::VectorXd got = channel(target, c, false);
            for (int k = 0; k < w * h; ++k) {
                // The solver works in floating point and gets a tolerance scaled to the depth. The
                // blend's integer result below must match exactly.
                EXPECT_NEAR(solved[k], t0[k], 1e-6 * unit) << type;
                EXPECT_EQ(got[k], t0[k]) << type << " k " << k;
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(get(target, x, y, 3), 31);
    }
}

TEST(GradientBlend, DisagreeingGradientsFallBackToTheSourceAndStayInRange)
{
    // A checkerboard target over a flat source: the differences drive the weight to 0, so
    // the blend takes S / t; the limit flattens every gradient (the source has none) and the
    // relaxation keeps the flat result. Only the last corner, whose forward gradients are
    // both 0, keeps part of the target, and two relaxation steps spread it at most two
    // pixels. A bright source over a black target with t = 1 (4/3 of the brightening past
    // 300 steps) keeps the weight at 256 and the result in range.
    for (int type : types) {
        const int unit = type == ZGeneralPixelMap::BGRA16 ? 257 : 1;
        for (int t : {1, 2}) {
            const ZGeneralPixelMap source = make(12, 10, type, [&](int, int, int) { return 250 * unit; });
            // The products bind from left to right, so a pixel is either 0 or 255 units. The last
            // corner, (11, 9), has an even sum and is 0.
            ZGeneralPixelMap target =
                make(12, 10, type, [&](int x, int y, int c) { return c == 3 ? 5 : (x + y) % 2 * 255 * unit; });
            ASSERT_TRUE(gradient_blend(target, source, t));
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    // The distance is counted in horizontal plus vertical steps, because one
                    // relaxation step reads only direct neighbours. Six pixels around the last
                    // corner are left out: one at distance 0, two at 1 and three at 2.
                    if ((11 - x) + (9 - y) > 2) {
                        for (int c = 0; c < 3; ++c)
                            EXPECT_EQ(get(target, x, y, c), 250 * unit / t) << type << " t " << t;
                    }
                    EXPECT_EQ(get(target, x, y, 3), 5);
                }
        }
        const ZGeneralPixelMap white = make(6, 6, type, [&](int, int, int) { return 255 * unit; });
        ZGeneralPixelMap black = make(6, 6, type, [](int, int, int) { return 0; });
        ASSERT_TRUE(gradient_blend(black, white, 1));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(get(black, x, y, c), 0) << type;
    }
}

TEST(GradientBlend, OneAndEightWorkersGiveTheSameResult)
{
    std::mt19937 rng(17);
    for (int type : types) {
        const int top = max_of(type);
        std::uniform_int_distribution<int> any(0, top);
        const ZGeneralPixelMap source = make(320, 300, type, [&](int, int, int) { return any(rng); });
        // The noise is 0 to 14 in 8 bits, as 255 / 16 is 15. The start picture is drawn once,
        // outside the worker loop, so both runs begin with identical pixels.
        const ZGeneralPixelMap start = make(320, 300, type, [&](int x, int y, int c) {
            return std::min(top, get(source, x, y, c) / 2 + any(rng) % (top / 16));
        });
        std::vector<ZGeneralPixelMap> results;
        for (int workers : {1, 8}) {
            ZRowBands::set_count(workers);
            ZGeneralPixelMap target = start;
            ASSERT_TRUE(gradient_blend(target, source, 2));
            results.push_back(target);
        }
        // Called before the comparisons because a failing ASSERT returns from the test at once and
        // would skip it.
        ZRowBands::set_up();
        // Comparing row by row over the pixel bytes alone keeps possible padding between rows out
        // of the result.
        for (int y = 0; y < 300; ++y)
            ASSERT_EQ(0, std::memcmp(results[0].row(y), results[1].row(y), size_t(320) * results[0].bytes_per_pixel));
        // Two runs that both did nothing would also be equal, so the blend must have altered at
        // least one row.
        bool changed = false;
        for (int y = 0; y < 300; ++y)
            changed |= std::memcmp(results[0].row(y), start.row(y), size_t(320) * start.bytes_per_pixel) != 0;
        EXPECT_TRUE(changed);
    }
}

TEST(GradientBlend, MismatchedMapsAreRefusedUnchanged)
{
    ZGeneralPixelMap a = make(4, 4, ZGeneralPixelMap::BGRA8, [](int x, int, int) { return x; });
    const ZGeneralPixelMap before = a;
    const ZGeneralPixelMap other_size(5, 4, ZGeneralPixelMap::BGRA8);
    const ZGeneralPixelMap other_depth(4, 4, ZGeneralPixelMap::BGRA16);
    const ZGeneralPixelMap grey(4, 4, ZGeneralPixelMap::Alpha8);
    EXPECT_FALSE(gradient_blend(a, other_size, 2));
    EXPECT_FALSE(gradient_blend(a, other_depth, 2));
    // Here the maps match in size and type, which leaves the divisor 0 as the reason to refuse.
    EXPECT_FALSE(gradient_blend(a, a, 0));
    ZGeneralPixelMap g = grey;
    // Size and type agree again, so the single-channel format is what must be rejected.
    EXPECT_FALSE(gradient_blend(g, grey, 2));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(a.row(y), before.row(y), 16));
}

} // namespace
