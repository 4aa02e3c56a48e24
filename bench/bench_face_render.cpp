// The face engine's full render of a 24-megapixel photograph (BGRA8 and BGRA16, the
// drawn face of the render tests enlarged onto the synthetic photograph) on 1, 2, 4 and
// 8 render workers, each beside the same render on one worker in the same run; and the
// re-render after one slider (setting 52, the lips' hue, which reruns only the hue group
// and the colour stages) beside a full render, and the re-render after a lipstick colour
// (the look loaded and painted again) beside a full render with the lipstick on. The
// counters give both times and the ratio; the machine's other load shows in both sides
// alike.
//
// The stage barrier beside pthread_barrier_wait is bench_stage_barrier.

#include "bench/BenchAgainst.h"
#include "bench/BenchPhotograph.h"

#include "FaceRetouch/tests/DrawnFaceFixture.h"

#include <memory>

namespace {

DrawnFace::Pictures& pictures()
{
    static DrawnFace::Pictures p;
    return p;
}

std::shared_ptr<ZGeneralPixelMap> photo(bool sixteen_bit)
{
    const auto [width, height] = photo_size(24);
    return std::make_shared<ZGeneralPixelMap>(
        make_photograph(width, height, sixteen_bit ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8));
}

// The drawn face, 20 times its size, in the middle of the photograph.
std::unique_ptr<Beautifier3> engine(const std::shared_ptr<ZGeneralPixelMap>& map, int workers)
{
    DrawnFace::Placement at;
    at.scale = 18.0;
    at.dx = map->width / 2.0 - 80.0 * at.scale;
    at.dy = map->height / 2.0 - 100.0 * at.scale;
    return DrawnFace::engine_for(map, workers, pictures(), at);
}

void full_render(Beautifier3& e, ZGeneralPixelMap& target)
{
    // Everything from the beginning: a change of the working geometry is what a new view
    // would do.
    e.restart_from_shape();
    e.set_dirty(true);
    e.render_stage(0, &target, ZIntRect(), ZIntRect(0, 0, target.width, target.height), 0, false, 0, true, 0.5);
}

void BM_FaceRenderWorkers(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    const int workers = int(state.range(1));
    const std::shared_ptr<ZGeneralPixelMap> map = photo(wide);
    // One engine (the photograph's working images take gigabytes), its worker count set
    // before each side.
    auto e = engine(map, workers);
    ZGeneralPixelMap target(map->width, map->height, map->type);
    run_against(
        state, "one_worker",
        [&] {
            e->set_worker_count(workers);
            full_render(*e, target);
        },
        [&] {
            e->set_worker_count(1);
            full_render(*e, target);
        });
    state.counters["workers"] = workers;
    state.SetLabel(wide ? "BGRA16" : "BGRA8");
}

void BM_FaceRenderOneSlider(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    const int workers = int(state.range(1));
    const std::shared_ptr<ZGeneralPixelMap> map = photo(wide);
    auto e = engine(map, workers);
    ZGeneralPixelMap target(map->width, map->height, map->type);
    full_render(*e, target);
    std::vector<double> settings = DrawnFace::every_effect();
    double hue = 0.0;
    run_against(
        state, "full_render",
        [&] {
            hue = hue > 0.5 ? -0.5 : hue + 0.1;
            settings[52] = hue;
            e->set_settings(settings);
            e->render_stage(0, &target, ZIntRect(), ZIntRect(0, 0, target.width, target.height), 0, false, 0, true,
                            0.5);
        },
        [&] { full_render(*e, target); });
    state.counters["workers"] = workers;
    state.SetLabel(wide ? "BGRA16" : "BGRA8");
}

void BM_FaceRenderLipstickColour(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    const int workers = int(state.range(1));
    const std::shared_ptr<ZGeneralPixelMap> map = photo(wide);
    auto e = engine(map, workers);
    static DrawnFace::LipstickFolder folder;
    DrawnFace::wear_lipstick(*e, folder);
    ZGeneralPixelMap target(map->width, map->height, map->type);
    full_render(*e, target);
    std::vector<double> settings = DrawnFace::every_effect();
    DrawnFace::lipstick_settings(settings, 0.9);
    double red = 0.3;
    run_against(
        state, "full_render",
        [&] {
            // A colour of the lipstick: the look is loaded, prepared and painted again over
            // the kept colour stages.
            red = red > 0.8 ? 0.3 : red + 0.1;
            settings[207] = red;
            e->set_settings(settings);
            e->render_stage(0, &target, ZIntRect(), ZIntRect(0, 0, target.width, target.height), 0, false, 0, true,
                            0.5);
        },
        [&] { full_render(*e, target); });
    state.counters["workers"] = workers;
    state.SetLabel(wide ? "BGRA16" : "BGRA8");
}

}  // namespace

BENCHMARK(BM_FaceRenderWorkers)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_FaceRenderOneSlider)
    ->ArgsProduct({{0, 1}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(BM_FaceRenderLipstickColour)
    ->ArgsProduct({{0, 1}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
