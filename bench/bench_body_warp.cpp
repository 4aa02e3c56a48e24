// One step of a body-shape slider: the curve-driven warp of a person whose
// four limbs all changed (every limb curve pushed 6 % further from its bone),
// beside the affine moving-least-squares transforms alone on the same
// control, target and mesh points (recorded from one run of the warp and
// replayed, set-up and warp of every changed bone). The ratio is the cost of
// gathering the points, storing them back and rebuilding the curves.

#include "BenchAgainst.h"
#include "BenchBodies.h"

#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/CurveWarpTransform.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// Every limb curve's Bezier points pushed away from its bone's line.
void widen_limbs(BodyModel& m, double factor)
{
    for (int k : {0, 1, 3, 4})
        for (BodyCurve* c : m.inq_curve(static_cast<unsigned>(k))->inq_curves()) {
            const VPoint2D a = c->inq_bone()->inq_vertex1_position();
            const VPoint2D b = c->inq_bone()->inq_vertex2_position();
            const VPoint2D along = (b - a).inq_normalised();
            VPoint2DVec bezier = c->inq_bezier_points();
            for (int i = 0; i < bezier.size(); ++i) {
                const VPoint2D d = bezier[i] - a;
                const VPoint2D foot = a + along * d.inq_dot_product(along);
                bezier[i] = foot + (bezier[i] - foot) * factor;
            }
            c->set_bezier_points(bezier);
        }
}

// The affine warp that keeps a copy of every point set it warps.
class RecordingMLSAff : public VTransform2DMLSAff
{
public:
    struct Warp {
        VPoint2DVec control, target, mesh;
    };
    const VPoint2DVec* transform() override
    {
        warps.push_back({control_points, target_points, mesh_points});
        return VTransform2DMLSAff::transform();
    }
    std::vector<Warp> warps;
};

void BM_SliderStepBodyWarp(benchmark::State& state)
{
    const auto original = fitted_model(standing_skeleton());
    auto edited = original->clone();
    widen_limbs(*edited, 1.06);
    const std::vector<int32_t> order = original->inq_curve_priority_list();

    auto recorder = std::make_unique<RecordingMLSAff>();
    RecordingMLSAff* recorded = recorder.get();
    CurveWarpTransform recording(std::move(recorder));
    warp_body_model(recording, *original, *edited, order, VStringVector());
    const std::vector<RecordingMLSAff::Warp> warps = recorded->warps;

    CurveWarpTransform warp(1.0);
    // One transform for the replay too, so both keep their tables' memory.
    VTransform2DMLSAff mls(1.0);
    double checksum = 0.0;
    run_against(
        state, "mls_alone",
        [&] {
            const auto result = warp_body_model(warp, *original, *edited, order, VStringVector());
            checksum += result->inq_skeleton().inq_vertex_position(0u).x;
        },
        [&] {
            for (const auto& w : warps) {
                mls.set_control_points(w.control);
                mls.set_mesh_points(w.mesh, VRect());
                mls.set_target_points(w.target);
                checksum += mls.inq_warped_points()[0].x;
            }
        });
    benchmark::DoNotOptimize(checksum);
    state.counters["bones_warped"] = static_cast<double>(warps.size());
    state.counters["control_points"] = warps.empty() ? 0.0 : warps[0].control.size();
    state.counters["mesh_points"] = warps.empty() ? 0.0 : warps[0].mesh.size();
}

} // namespace

BENCHMARK(BM_SliderStepBodyWarp)->UseManualTime()->Unit(benchmark::kMillisecond);
