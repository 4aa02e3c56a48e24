// The affine moving-least-squares warp of 2,400 mesh points by 400 control
// points, on moved targets only (the stored sums reused) and with its
// preprocessing, beside a naive per-point solution (weights, centroids and
// the 2 x 2 system for every mesh point) on the same number of threads.

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Scatters control and mesh points over a 3000 x 3000 square, shifts the controls by small waves
// to get targets, and passes two warps of the same mesh to run_against. The library's warp object
// keeps its state between runs, so it is fully set up and preprocessed first, and the closure then
// renews only the inputs its case calls for. The reference keeps nothing but its output:
// naive_warp shares the mesh points among threads and naive_affine solves each one anew.
VPoint2DVec random_points(std::mt19937& g, int n)
{
    std::uniform_real_distribution<double> u(0, 3000);
    VPoint2DVec v;
    for (int i = 0; i < n; ++i) {
        // x is drawn in its own statement because C++ leaves the evaluation order of function
        // arguments open; two draws in one call could swap the coordinates.
        const double x = u(g);
        v.append_point(VPoint2D(x, u(g)));
    }
    return v;
}

// The affine warp of one mesh point, from scratch.
VPoint2D naive_affine(const VPoint2D& v, const VPoint2DVec& p, const VPoint2DVec& q, std::vector<double>& w)
{
    const int n = p.size();
    double sw = 0, psx = 0, psy = 0, qsx = 0, qsy = 0;
    for (int j = 0; j < n; ++j) {
        const double d2 = v.inq_squared_dist(p[j]);
        // Inverse squared distance, capped at 100: a control 5 away weighs 1 / 25 = 0.04, and the
        // cap acts below a distance of 0.1. The test avoids dividing by zero when the point lies
        // on a control.
        w[j] = d2 > 0 ? std::min(1 / d2, 100.0) : 100.0;
        sw += w[j];
        psx += w[j] * p[j].x;
        psy += w[j] * p[j].y;
        qsx += w[j] * q[j].x;
        qsy += w[j] * q[j].y;
    }
    psx /= sw;
    psy /= sw;
    qsx /= sw;
    qsy /= sw;
    double m00 = 0, m01 = 0, m11 = 0, b00 = 0, b01 = 0, b10 = 0, b11 = 0;
    // A second pass is needed because the moments are taken about the weighted centroids, known
    // only after the first.
    for (int j = 0; j < n; ++j) {
        const double px = p[j].x - psx, py = p[j].y - psy, qx = q[j].x - qsx, qy = q[j].y - qsy;
        m00 += w[j] * px * px;
        m01 += w[j] * px * py;
        m11 += w[j] * py * py;
        b00 += w[j] * px * qx;
        b01 += w[j] * px * qy;
        b10 += w[j] * py * qx;
        b11 += w[j] * py * qy;
    }
    // Zero when the controls all lie on one line, so the solution needs at least three that do
    // not.
    const double det = m00 * m11 - m01 * m01;
    const double dx = v.x - psx, dy = v.y - psy;
    // Multiplies the offset from the centroid by the inverse of the symmetric 2 x 2 matrix. If q
    // equals p, the b sums equal the m sums and the result is v itself.
    const double rx = (dx * m11 - dy * m01) / det, ry = (dy * m00 - dx * m01) / det;
    return VPoint2D(rx * b00 + ry * b10 + qsx, rx * b01 + ry * b11 + qsy);
}

void naive_warp(const VPoint2DVec& mesh, const VPoint2DVec& controls, const VPoint2DVec& targets, VPoint2DVec& out)
{
    // Sized before the threads start, so that they only write to separate, existing elements.
    out.resize(mesh.size());
#pragma omp parallel
    {
        // Declared inside the parallel region to give each thread its own weights; naive_affine
        // overwrites every entry, so nothing is cleared between points.
        std::vector<double> w(static_cast<std::size_t>(controls.size()));
#pragma omp for schedule(static)
        for (int i = 0; i < mesh.size(); ++i)
            out[i] = naive_affine(mesh[i], controls, targets, w);
    }
}

void mls(benchmark::State& state, bool with_preprocessing)
{
    std::mt19937 g(400);
    const VPoint2DVec controls = random_points(g, 400);
    const VPoint2DVec mesh = random_points(g, 2400);
    VPoint2DVec targets = controls;
    for (int j = 0; j < targets.size(); ++j)
        targets[j] = targets[j] + VPoint2D(5 * std::sin(j * 0.1), 5 * std::cos(j * 0.3));
    VTransform2DMLSAff warp;
    warp.set_control_points(controls);
    warp.set_mesh_points(mesh);
    warp.set_target_points(targets);
    warp.preprocess();
    VPoint2DVec reference;
    run_against(
        state, "naive",
        [&] {
            // Passing the same controls again is the only difference between the two cases.
            if (with_preprocessing)
                warp.set_control_points(controls);
            warp.set_target_points(targets);
            benchmark::DoNotOptimize(warp.transform());
        },
        [&] { naive_warp(mesh, controls, targets, reference); });
}

void BM_AffineMLSTargetsOnly(benchmark::State& state)
{
    mls(state, false);
}

void BM_AffineMLSWithPreprocessing(benchmark::State& state)
{
    mls(state, true);
}

} // namespace

BENCHMARK(BM_AffineMLSTargetsOnly)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AffineMLSWithPreprocessing)->UseManualTime()->Unit(benchmark::kMillisecond);
