// One tick of the warp tools' held expand brush on a 24-megapixel photograph (6000 x
// 4000), as the tools mode's warp step runs it every 20 ms while the button is held: the
// target body models copied before and after, the dilate brush applied to the image
// warper's brush offsets and the target curves and joints, the targets and meshes set from
// the step's state (final mesh recomputed), and the photograph drawn through the meshes
// into a 2560 x 1440 display. Beside it the same drawing alone, with nothing changed.
// Counters give both in milliseconds, their ratio, the share of the 20 ms tick the step
// takes, and the brush part (copies, brush, meshes) on its own.

#include "BenchAgainst.h"
#include "BenchBodies.h"
#include "BenchPhotograph.h"

#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int display_width = 2560, display_height = 1440;
constexpr double tick_ms = 20.0;

struct ToolScene
{
    std::unique_ptr<BodyModelProject> project;
    std::unique_ptr<ImageWarper> warper;
    // Where the brush stands: on the waist, a little inside the body's outline.
    VPoint2D centre;
    double radius = 0.0;
};

ToolScene& scene()
{
    static ToolScene made = [] {
        ToolScene s;
        // The shared 24-megapixel photograph, as the planes of a colour image.
        const ZGeneralPixelMap& photo = photograph();
        std::vector<unsigned char> planes(std::size_t(3) * photo_width * photo_height);
        const std::size_t plane = std::size_t(photo_width) * photo_height;
        for (int y = 0; y < photo_height; ++y) {
            const uint8_t* p = photo.row(y);
            for (int x = 0; x < photo_width; ++x, p += 4)
                for (int c = 0; c < 3; ++c)
                    planes[c * plane + std::size_t(y) * photo_width + x] = p[2 - c];
        }
        s.project = std::make_unique<BodyModelProject>(VImage(planes.data(), photo_height, photo_width, 3));
        s.project->add_body_model_copy(*fitted_model(photograph_skeleton()));
        s.project->reset_target_body_models(true);
        s.warper = std::make_unique<ImageWarper>(s.project.get());
        s.warper->update_warp();
        // Beside the waist, half a face width (the tools' default size) for a face of 250.
        s.centre = VPoint2D(photo_width / 2.0 + 320.0, 200 + 250 * 5.0);
        s.radius = 0.5 * 250.0;
        return s;
    }();
    return made;
}

void BM_ExpandHoldTick(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    ToolScene& s = scene();
    ZPixelMapPyramid& pyramid = *s.project->inq_image()->inq_image_pyramid();
    pyramid.build_all_levels();
    const VRect view(photo_width, photo_height);
    ZGeneralPixelMap display(display_width, display_height, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap reference(display_width, display_height, ZGeneralPixelMap::BGRA8);
    ImageMeshes& meshes = *s.warper->inq_image_meshes();
    BodyModels& targets = *s.project->inq_target_body_models();
    double brush_seconds = 0;
    long long ticks = 0;
    run_against(
        state, "render",
        [&] {
            const auto t0 = clock::now();
            // The step's state before, the brush, the state after.
            const std::unique_ptr<BodyModels> before = targets.clone();
            benchmark::DoNotOptimize(meshes.inq_brush_offsets().size());
            const MeshBrushWarpDilate brush(s.radius, s.centre, s.project->inq_image()->inq_image_size(), 0.5);
            s.warper->apply_mesh_brush(brush);
            const VPoint2DVec offsets = meshes.inq_brush_offsets();
            const VPoint2DVec mesh = meshes.inq_warp_mesh();
            const std::unique_ptr<BodyModels> after = targets.clone();
            // The step pushed: the targets and meshes set from it, the final mesh anew.
            targets = *after;
            meshes.set_brush_offsets(offsets, false);
            meshes.set_warp_mesh(mesh, true);
            brush_seconds += std::chrono::duration<double>(clock::now() - t0).count();
            s.warper->render_warped_image(pyramid, display, view, 1.0);
            ++ticks;
        },
        [&] { s.warper->render_warped_image(pyramid, reference, view, 1.0); });
    const double n = ticks > 0 ? double(ticks) : 1.0;
    state.counters["brush_ms"] = 1000 * brush_seconds / n;
    state.counters["share_of_tick"] = state.counters["ours_ms"] / tick_ms;
    state.counters["threads"] = openmp_team_size();
}

} // namespace

BENCHMARK(BM_ExpandHoldTick)->UseManualTime()->Unit(benchmark::kMillisecond);
