// The face engine's region render (render_region: the stage's bands, its rows shared out
// over the render workers through the load balancer, one commit) of a 24-megapixel
// photograph on 1, 2, 4 and 8 workers, with and without the band cap (20,000,000 pixels:
// two bands of the photograph), beside cv::parallel_for_ over the same row kernel with
// as many threads, in the same run. The stage is a mode editor whose rows run the kernel:
// a 1-2-1 smoothing along the row through a tone table, each channel, from the
// photograph into the target. The counters give both times and the ratio
// ours / OpenCV, so the ratio is the cost of the driver.

#include "bench/BenchAgainst.h"
#include "bench/BenchPhotograph.h"

#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Looks/B3ModeEditor.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The row kernel both sides run: row y, columns x0 .. x1 - 1 of the photograph into the
// target's row y - top, columns from 0.
void row_kernel(const ZGeneralPixelMap& photo, ZGeneralPixelMap& target, const uint8_t* tone, int y, int top, int x0,
                int x1)
{
    const uint8_t* in = photo.row(y);
    uint8_t* out = target.row(y - top);
    const int last = photo.width - 1;
    for (int x = x0; x < x1; ++x) {
        const uint8_t* l = in + 4 * (x > 0 ? x - 1 : 0);
        const uint8_t* c = in + 4 * x;
        const uint8_t* r = in + 4 * (x < last ? x + 1 : last);
        uint8_t* o = out + 4 * (x - x0);
        for (int k = 0; k < 3; ++k)
            o[k] = tone[(l[k] + 2 * c[k] + r[k] + 2) >> 2];
        o[3] = c[3];
    }
}

// A stage whose render pass runs the row kernel over its rows.
class KernelStage : public B3ModeEditor
{
public:
    KernelStage(const ZGeneralPixelMap& photo, const uint8_t* tone) : photo(photo), tone(tone) {}

    void render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int, int, double, uint8_t,
                     int, int) override
    {
        for (int y = band.top; y < band.bottom; ++y)
            row_kernel(photo, *target, tone, y, view.top, band.left, band.right);
    }
    void release_caches() override {}
    void prepare_source(std::shared_ptr<ZGeneralPixelMap>, const ZGeneralPixelMap&, double) override {}
    void release() override {}
    void set_pass_flag(bool) override {}
    void set_source(std::shared_ptr<ZGeneralPixelMap>, const ZGeneralPixelMap&) override {}
    bool set_settings(const std::vector<double>&, bool) override { return false; }
    void update_region(const ZIntRect&, const ZGeneralPixelMap&) override {}
    int invalidate_smoothing() override { return 0; }
    bool is_active() const override { return false; }

private:
    const ZGeneralPixelMap& photo;
    const uint8_t* tone;
};

constexpr int STAGE = 2;

void BM_FaceRegionRender(benchmark::State& state)
{
    const int workers = int(state.range(0));
    const bool capped = state.range(1) != 0;
    const auto [width, height] = photo_size(24);
    auto photo = std::make_shared<ZGeneralPixelMap>(make_photograph(width, height, ZGeneralPixelMap::BGRA8));
    uint8_t tone[256];
    for (int v = 0; v < 256; ++v)
        tone[v] = uint8_t(std::lround(255.0 * std::pow(v / 255.0, 0.8)));

    Beautifier3 engine(false, false);
    engine.set_worker_count(workers);
    engine.set_source_image(photo);
    KernelStage stage(*photo, tone);
    engine.set_editor(STAGE, &stage);
    engine.set_current_editor(STAGE);
    ZGeneralPixelMap ours_target(width, height, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap opencv_target(width, height, ZGeneralPixelMap::BGRA8);
    cv::setNumThreads(workers);
    int passes = 0;
    run_against(
        state, "opencv",
        [&] {
            ZIntRect region(0, 0, width, height);
            passes = engine.render_region(&ours_target, region, 0, false, 0, capped, 0.5, -1);
        },
        [&] {
            cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
                for (int y = rows.start; y < rows.end; ++y)
                    row_kernel(*photo, opencv_target, tone, y, 0, 0, width);
            });
        });
    // Both sides wrote the same picture.
    for (int y = 0; y < height; ++y)
        if (std::memcmp(ours_target.row(y), opencv_target.row(y), size_t(width) * 4) != 0) {
            state.SkipWithError("the region render and the OpenCV loop differ");
            break;
        }
    state.counters["workers"] = workers;
    state.counters["passes"] = passes;
    state.SetLabel(capped ? "band cap" : "no bands");
    engine.set_current_editor(0);
    engine.set_editor(STAGE, nullptr);
}

}  // namespace

BENCHMARK(BM_FaceRegionRender)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
