// What every curve drag runs: a constrained fit of a curve set's prior and the
// rebuild of its curves, for the torso set and the right-arm set of the
// default layout, beside Eigen's sparse LU solving the same assembled
// fitting systems (the assembly done once, outside the timing). The goal for
// the ratio is set on one thread (OMP_NUM_THREADS=1): Eigen's sparse LU runs
// on one. A drag step after the first keeps the prior's inverse, since the
// decoupled covariance is then the model's own.

#include "BenchAgainst.h"
#include "BenchBodies.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <cmath>
#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A smooth prior around distance 1 over every knot of the set: correlated
// along each curve and, more weakly, between curves.
VProbModelMVarGauss smooth_prior(const BodyCurveSet& set)
{
    const int k = set.inq_no_knots();
    std::vector<int> curve_of;
    std::vector<int> local;
    for (int c = 0; c < set.inq_no_curves(); ++c)
        for (int j = 0; j <= set.inq_curve(static_cast<unsigned>(c))->inq_no_splines(); ++j) {
            curve_of.push_back(c);
            local.push_back(j);
        }
    VArray mean(k, 1);
    VArray covariance(k, k);
    for (int i = 0; i < k; ++i) {
        mean(i) = 1.0;
        for (int j = 0; j < k; ++j) {
            const double d = local[static_cast<std::size_t>(i)] - local[static_cast<std::size_t>(j)];
            const double scale = curve_of[static_cast<std::size_t>(i)] == curve_of[static_cast<std::size_t>(j)] ? 0.04 : 0.01;
            covariance(i, j) = scale * std::exp(-d * d / 18.0) + (i == j ? 1e-4 : 0.0);
        }
    }
    return VProbModelMVarGauss(mean, covariance);
}

// The fitting system of a multi-curve with its constraints, assembled as the
// fit does: one value row per knot (a constrained knot pinned to its target,
// a free one tied to the conditional mean through the gains of the
// constrained knots), then the natural-spline smoothness rows.
struct System {
    Eigen::SparseMatrix<double> a;
    Eigen::VectorXd b;
};

System assemble(const VCubicSplineMultCurve1DGauss& model)
{
    const int k = model.inq_no_knots();
    const int unknowns = 4 * model.inq_no_segments_total();
    VArray observed(k, 1);
    std::vector<double> at(static_cast<std::size_t>(k), 0.0);
    std::vector<double> target(static_cast<std::size_t>(k), 0.0);
    for (int i = 0; i < k; ++i) {
        if (!model.inq_constraint_set(i))
            continue;
        const double offset = model.inq_constraint_offset(i);
        const int e = offset == 1.0 ? i + 1 : i;
        observed(e) = 1.0;
        at[static_cast<std::size_t>(e)] = i + offset;
        target[static_cast<std::size_t>(e)] = model.inq_constraint(i);
    }
    const VArray p = model.inq_gauss().inq_conditional_product_matrix(observed);
    const VArray& mu = model.inq_gauss().inq_mean();
    std::vector<Eigen::Triplet<double>> entries;
    System s;
    s.b = Eigen::VectorXd::Zero(unknowns);
    const auto value_row = [&](int row, double x, double scale) {
        const int segment = model.inq_spline_index(x);
        const double t = model.inq_local_parameter(x);
        const double powers[4] = {t * t * t, t * t, t, 1.0};
        for (int q = 0; q < 4; ++q)
            entries.emplace_back(row, 4 * segment + q, scale * powers[q]);
    };
    for (int i = 0; i < k; ++i) {
        if (observed(i) != 0.0) {
            value_row(i, at[static_cast<std::size_t>(i)], 1.0);
            s.b(i) = target[static_cast<std::size_t>(i)];
            continue;
        }
        value_row(i, i, 1.0);
        double r = mu(i);
        for (int j = 0; j < k; ++j)
            if (observed(j) != 0.0 && p(i, j) != 0.0) {
                value_row(i, j, -p(i, j));
                r -= p(i, j) * mu(j);
            }
        s.b(i) = r;
    }
    int row = k;
    int first = 0;
    for (int c = 0; c < model.inq_no_curves(); ++c) {
        const int n = model.inq_no_segments(c);
        entries.emplace_back(row++, 4 * first + 1, 2.0);
        for (int g = first; g < first + n - 1; ++g) {
            const int a = 4 * g;
            const int next = a + 4;
            for (int q = 0; q < 4; ++q)
                entries.emplace_back(row, a + q, 1.0);
            entries.emplace_back(row++, next + 3, -1.0);
            entries.emplace_back(row, a, 3.0);
            entries.emplace_back(row, a + 1, 2.0);
            entries.emplace_back(row, a + 2, 1.0);
            entries.emplace_back(row++, next + 2, -1.0);
            entries.emplace_back(row, a, 6.0);
            entries.emplace_back(row, a + 1, 2.0);
            entries.emplace_back(row++, next + 1, -2.0);
        }
        entries.emplace_back(row, 4 * (first + n - 1), 6.0);
        entries.emplace_back(row++, 4 * (first + n - 1) + 1, 2.0);
        first += n;
    }
    s.a.resize(unknowns, unknowns);
    s.a.setFromTriplets(entries.begin(), entries.end());
    s.a.makeCompressed();
    return s;
}

void BM_ConstrainedFitAndRebuild(benchmark::State& state)
{
    Skeleton skeleton = standing_skeleton();
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    add_default_curve_sets(sets, nullptr, skeleton, ShoulderTurn::none);
    // The torso and the right arm, each with a point already placed on
    // another curve, then a drag on curve 1.
    std::vector<BodyCurveSet*> dragged = {sets[2].get(), sets[0].get()};
    std::vector<VPoint2D> drag_points;
    for (BodyCurveSet* set : dragged) {
        set->inq_positioner()->set_gaussian(smooth_prior(*set));
        set->inq_positioner()->store_original();
        set->inq_positioner()->update_curves();
        BodyCurve* other = set->inq_curve(0);
        set->inq_positioner()->set_image_point(other->inq_point_at(VPoint2D(5.0, 1.2)), other, 1, 2, 0.0);
        drag_points.push_back(set->inq_curve(1)->inq_point_at(VPoint2D(7.5, 1.3)));
    }
    std::vector<System> systems;
    for (std::size_t i = 0; i < dragged.size(); ++i) {
        BodyCurveSetPositioner copy(*dragged[i]->inq_positioner(), dragged[i]);
        copy.set_image_point(drag_points[i], dragged[i]->inq_curve(1), 1, 2, 0.0);
        systems.push_back(assemble(copy.inq_model()));
    }
    double checksum = 0.0;
    run_against(
        state, "eigen_sparselu",
        [&] {
            for (std::size_t i = 0; i < dragged.size(); ++i) {
                BodyCurveSetPositioner* positioner = dragged[i]->inq_positioner();
                positioner->set_image_point(drag_points[i], dragged[i]->inq_curve(1), 1, 2, 0.0);
                checksum += dragged[i]->inq_curve(1)->inq_spline().inq_knot_point(3).x;
            }
        },
        [&] {
            for (const System& s : systems) {
                Eigen::SparseLU<Eigen::SparseMatrix<double>> lu;
                lu.analyzePattern(s.a);
                lu.factorize(s.a);
                const Eigen::VectorXd x = lu.solve(s.b);
                checksum += x(3);
            }
        });
    benchmark::DoNotOptimize(checksum);
    state.counters["knots"] = dragged[0]->inq_no_knots() + dragged[1]->inq_no_knots();
}

} // namespace

BENCHMARK(BM_ConstrainedFitAndRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);
