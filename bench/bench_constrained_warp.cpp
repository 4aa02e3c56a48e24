// The re-warp after a constraint edit: the weight cache dropped and refilled,
// the preprocessing and one output mesh of the constrained warp on the
// 40-cell mesh of a 24-megapixel photograph (6000 x 4000, 2501 vertices) with
// 300 body-outline control points and five regions (four linear, one
// vector), beside the plain affine moving-least-squares warp with its
// preprocessing on the same mesh, control points and threads.

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace OrvixVisionLib;

namespace {

constexpr int width = 6000, height = 4000, spacing = 100;

VPoint2DVec mesh_grid()
{
    VPoint2DVec points;
    for (int y = 0; y <= height; y += spacing)
        for (int x = 0; x <= width; x += spacing)
            points.append_point(VPoint2D(x, y));
    return points;
}

// A standing body's outline: 300 points on a tall ellipse, and the same
// outline slimmed by 6 percent about its axis.
void body_outline(VPoint2DVec& input, VPoint2DVec& output)
{
    for (int k = 0; k < 300; ++k) {
        const double a = 2.0 * M_PI * k / 300.0;
        const VPoint2D p(3000.0 + 900.0 * std::cos(a), 2000.0 + 1700.0 * std::sin(a));
        input.append_point(p);
        output.append_point(VPoint2D(3000.0 + 0.94 * (p.x - 3000.0), p.y + 15.0 * std::sin(3.0 * a)));
    }
}

std::shared_ptr<VConstrainedWarpRegionBase> block_region(std::shared_ptr<VConstrainedWarpRegionBase> region, int c0,
                                                         int r0, int size)
{
    VImage image(height, width);
    for (int r = r0; r < r0 + size; ++r)
        for (int c = c0; c < c0 + size; ++c)
            image.set(r, c, 255);
    region->set_mask(VCharCompressedArray(image), true);
    return region;
}

void BM_ConstrainedRewarpAfterEdit(benchmark::State& state)
{
    VPoint2DVec input, output;
    body_outline(input, output);
    const VPoint2DVec mesh = mesh_grid();

    auto manager = std::make_shared<VWarpConstraintManager>();
    manager->add_constraint(block_region(std::make_shared<VConstrainedWarpRegionLinear>(width, height, 0), 400, 400, 500));
    manager->add_constraint(block_region(std::make_shared<VConstrainedWarpRegionLinear>(width, height, 2), 4800, 500, 600));
    manager->add_constraint(block_region(std::make_shared<VConstrainedWarpRegionLinear>(width, height, 3), 2700, 300, 500));
    manager->add_constraint(block_region(std::make_shared<VConstrainedWarpRegionLinear>(width, height, 4), 1000, 3000, 700));
    auto vector = std::make_shared<VConstrainedWarpRegionVector>(width, height, false);
    VArray direction(2, 1);
    direction(0) = 1.0;
    vector->set_direction(direction);
    manager->add_constraint(block_region(vector, 4500, 3000, 600));

    VTransform2DConstrainedMLSAff constrained(manager);
    constrained.set_control_points(input);
    constrained.set_mesh_points(mesh);
    constrained.set_output_control_points(output);

    VTransform2DMLSAff plain;
    plain.set_control_points(input);
    plain.set_mesh_points(mesh);
    plain.set_target_points(output);

    run_against(
        state, "plain_mls",
        [&] {
            // What an edit of a region drops, and the weight matrix too: the plain warp
            // beside it computes its weights again in every run.
            manager->on_linear_constraints_changed();
            manager->on_nonlinear_constraints_changed();
            manager->clear_control_point_caches();
            manager->clear_mesh_caches();
            constrained.clear_preprocessing();
            constrained.clear_output_mesh();
            benchmark::DoNotOptimize(constrained.calculate_output_mesh());
        },
        [&] {
            plain.preprocess();
            benchmark::DoNotOptimize(plain.transform());
        });
}

} // namespace

BENCHMARK(BM_ConstrainedRewarpAfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond);
