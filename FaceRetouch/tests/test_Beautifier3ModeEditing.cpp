// The engine's stage driver and its mode editing, with a counting editor that records
// every pass and row range it is given and paints a recognisable function of its image:
// large areas are cut into bands by their 64-bit pixel count, the rows of a pass are
// shared out k h / n over the workers, a stage commits once after its bands; entering a
// mode makes the working copy and computes the editor from it, leaving renders the editor
// over the photograph into the output image and re-applies the others in ascending mode
// order, the photograph itself never written. The hair texture goes through the same
// mode entry and exit, and 1, 2 and 8 workers give the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3StageBarrier.h"
#include "FaceRetouch/Engine/BeautifyThread.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Looks/B3HairTexture.h"
#include "FaceRetouch/Looks/B3ModeEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZString.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/tests/UtilityTestSupport.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using Map = ZGeneralPixelMap;

bool same_bytes(const Map& a, const Map& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * size_t(a.bytes_per_pixel)) != 0)
            return false;
    return true;
}

// What editor `id` paints over a BGRA8 pixel: the blue byte through v -> 3 v + id, so that
// two editors applied in the other order give other bytes.
uint8_t paint_blue(uint8_t v, int id)
{
    return uint8_t(3 * v + id);
}

Map painted(const Map& from, int id)
{
    Map out(from);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.row(y)[4 * x] = paint_blue(out.row(y)[4 * x], id);
    return out;
}

// A mode editor that records what the driver asks of it. While it has an image (from
// prepare_source or set_source) and `paint` is set, its level-0 render writes its image
// through paint_blue into the target over its rows.
class CountingEditor : public B3ModeEditor
{
public:
    struct Call
    {
        ZIntRect band;
        ZIntRect view;
        int level;
        int worker_index;
        int worker_count;
    };

    CountingEditor(int id, std::vector<std::string>* log = nullptr) : id(id), log(log) {}

    void prepare_pass(const ZIntRect&, ZGeneralPixelMap*, const ZIntRect&, int, int, double, uint8_t&,
                      int) override
    {
        ++prepares;
    }
    void render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int level, int, double,
                     uint8_t, int worker_index, int worker_count) override
    {
        {
            std::lock_guard<std::mutex> lock(calls_mutex);
            calls.push_back({band, view, level, worker_index, worker_count});
        }
        if (!paint || !source || level != 0)
            return;
        const Map& work = source->inq_level(0);
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x) {
                const uint8_t* p = work.row(y) + 4 * x;
                uint8_t* q = target->row(y - view.top) + 4 * (x - view.left);
                q[0] = paint_blue(p[0], id);
                q[1] = p[1];
                q[2] = p[2];
                q[3] = p[3];
            }
    }
    void commit_pass(ZGeneralPixelMap*, const ZIntRect&, int, int) override
    {
        ++commits;
        changed = false;
    }
    void release_caches() override
    {
        ++releases;
        source.reset();
        kept.reset();
    }
    void prepare_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap& mask, double unit) override
    {
        if (fail_compute)
            throw std::bad_alloc();
        ++computes;
        computed_from = work.get();
        computed_scale = unit;
        mask_seen = std::make_unique<Map>(mask);
        take(std::move(work));
        if (log)
            log->push_back("compute " + std::to_string(id));
    }
    void release() override { release_caches(); }
    void set_pass_flag(bool) override {}
    void set_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap&) override
    {
        ++cached_uses;
        take(std::move(work));
    }
    bool set_settings(const std::vector<double>&, bool) override { return false; }
    void update_region(const ZIntRect&, const ZGeneralPixelMap&) override {}
    int invalidate_smoothing() override
    {
        ++smoothing_limits;
        return 0;
    }
    bool is_active() const override { return effect; }

    // The calls sorted by band top.
    std::vector<Call> sorted_calls() const
    {
        std::vector<Call> c = calls;
        std::sort(c.begin(), c.end(), [](const Call& a, const Call& b) {
            return a.band.top != b.band.top ? a.band.top < b.band.top : a.worker_index < b.worker_index;
        });
        return c;
    }

    const int id;
    std::vector<std::string>* log;
    bool paint = true;
    bool effect = false;
    bool fail_compute = false;
    int prepares = 0, commits = 0, releases = 0, computes = 0, cached_uses = 0, smoothing_limits = 0;
    const ZGeneralPixelMap* computed_from = nullptr;
    double computed_scale = -1;
    std::unique_ptr<Map> mask_seen;
    std::mutex calls_mutex;
    std::vector<Call> calls;

private:
    void take(std::shared_ptr<ZGeneralPixelMap> work)
    {
        kept = std::move(work);
        source = std::make_unique<ZPixelMapPyramid>(kept, true, false);
    }
    std::shared_ptr<ZGeneralPixelMap> kept;
};

// A counting editor whose workers meet once at a barrier before they render; worker
// `failing` throws instead of meeting, and a failed pass lets the waiting ones go.
class MeetingEditor : public CountingEditor
{
public:
    explicit MeetingEditor(int failing) : CountingEditor(4), failing(failing) { paint = false; }

    void prepare_pass(const ZIntRect& area, ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode,
                      double margin_factor, uint8_t& prepared, int worker_count) override
    {
        CountingEditor::prepare_pass(area, target, view, level, mode, margin_factor, prepared, worker_count);
        barrier.disarm();
        barrier.arm(worker_count);
    }
    void render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode,
                     double margin_factor, uint8_t prepared, int worker_index, int worker_count) override
    {
        if (worker_index == failing)
            throw std::runtime_error("the pass failed on purpose");
        if (!barrier.arrive_and_wait()) {
            abandoned.fetch_add(1);
            return;
        }
        CountingEditor::render_pass(band, target, view, level, mode, margin_factor, prepared, worker_index,
                                    worker_count);
    }
    void abandon_pass() override { barrier.cancel(); }

    B3StageBarrier barrier;
    std::atomic<int> abandoned{0};
    int failing;
};

// A BGRA8 photograph whose every byte (alpha too) follows a pattern.
std::shared_ptr<Map> pattern_photo(int width, int height)
{
    auto map = std::make_shared<Map>(width, height, Map::BGRA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 4 * width; ++x)
            map->row(y)[x] = uint8_t((x * 7 + y * 13) % 251);
    return map;
}

// An engine with a photograph and no face (its own stage renders the photograph as it is)
// and a face size unit of 14 pixels.
std::unique_ptr<Beautifier3> engine_for(std::shared_ptr<Map> photo, int workers = 1)
{
    auto e = std::make_unique<Beautifier3>(false, false);
    e->set_worker_count(workers);
    e->set_source_image(std::move(photo));
    e->inq_markup_data()->add_point(MarkupPoint(ZString("##00489"), ZDoublePoint(10, 10)));
    e->inq_markup_data()->add_point(MarkupPoint(ZString("##00345"), ZDoublePoint(360, 10)));
    return e;
}

}  // namespace

// ---- failed workers ----------------------------------------------------------------------

TEST(Beautifier3StageDriver, AFailedWorkerFailsTheRenderAndTheNextRenderRuns)
{
    struct Case {
        const char* name;
        int throwing;      // worker whose pass throws
        int not_started;   // worker the system refuses to start
        const char* report;
    };
    const Case cases[] = {
        {"worker 1 throws", 1, -1, "Beautifier3::run_stage_pass -- the render failed: the pass failed on purpose"},
        {"worker 0 throws", 0, -1, "Beautifier3::run_stage_pass -- the render failed: the pass failed on purpose"},
        {"worker 2 does not start", -1, 2,
         "Beautifier3::run_stage_pass -- the render failed: a render worker could not be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beautifier3 engine(false, false);
        engine.set_worker_count(3);
        MeetingEditor editor(c.throwing);
        engine.set_editor(4, &editor);
        ASSERT_NE(engine.inq_worker(2), nullptr);
        // A stack below the system's least makes the thread's creation fail.
        if (c.not_started >= 0)
            engine.inq_worker(c.not_started)->setStackSize(1);
        const ZIntRect view(0, 0, 40, 30);
        Map target(40, 30, Map::BGRA8);
        {
            UtilityTestSupport::ReportRecorder reports;
            EXPECT_EQ(engine.render_stage(4, &target, ZIntRect(), view, 0, false, 0, false, 0.5), 0);
            ASSERT_EQ(reports.reports.size(), 1u);
            EXPECT_EQ(reports.reports[0].message, c.report);
        }
        // The workers that met the barrier were let go; nothing of the render was committed.
        EXPECT_EQ(editor.abandoned.load(), 2);
        EXPECT_EQ(editor.commits, 0);
        EXPECT_EQ(engine.inq_restart_stage(), 0);

        // The program goes on: the same engine renders once the fault is gone.
        editor.failing = -1;
        if (c.not_started >= 0)
            engine.inq_worker(c.not_started)->setStackSize(0);
        EXPECT_EQ(engine.render_stage(4, &target, ZIntRect(), view, 0, true, 0, false, 0.5), 1);
        EXPECT_EQ(editor.commits, 1);
        EXPECT_EQ(editor.abandoned.load(), 2);
        EXPECT_EQ(editor.calls.size(), 3u);
        engine.set_editor(4, nullptr);
    }
}

// ---- bands -------------------------------------------------------------------------------

struct StageBandCase
{
    const char* name;
    ZIntRect view;
    int level;
    bool allow_bands;
    int64_t cap;
    std::vector<int> band_rows;  // the level-0 rows where the passes begin, then the end
};

class Beautifier3StageBands : public ::testing::TestWithParam<StageBandCase>
{
};

TEST_P(Beautifier3StageBands, LargeAreasRenderInBandsOfTheirPixelCount)
{
    const StageBandCase& c = GetParam();
    Beautifier3 engine(false, false);
    CountingEditor editor(2);
    editor.paint = false;
    engine.set_editor(2, &editor);
    ZIntRect at_level = c.view;
    at_level.shift_down(c.level);
    Map target(at_level.inq_width(), at_level.inq_height(), Map::Alpha8);
    const int passes = engine.render_stage(2, &target, ZIntRect(), c.view, c.level, true, 0, c.allow_bands, 0.5, c.cap);
    const int expected = int(c.band_rows.size()) - 1;
    EXPECT_EQ(passes, expected);
    EXPECT_EQ(editor.prepares, expected);
    // One commit after all the passes, then the caches go.
    EXPECT_EQ(editor.commits, 1);
    EXPECT_EQ(editor.releases, 1);
    const std::vector<CountingEditor::Call> calls = editor.sorted_calls();
    ASSERT_EQ(int(calls.size()), expected);
    for (int k = 0; k < expected; ++k) {
        EXPECT_EQ(calls[k].band, ZIntRect(c.view.left, c.band_rows[k], c.view.right, c.band_rows[k + 1])) << k;
        // A band is its own view: the pass sees the part of the target under it.
        EXPECT_EQ(calls[k].view, expected > 1 ? calls[k].band : c.view) << k;
    }
    if (expected > 1)
        EXPECT_EQ(engine.inq_restart_stage(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Beautifier3StageBands,
    ::testing::Values(
        // 24,000,000 pixels: two bands of 2,000 rows.
        StageBandCase{"Level0Of24Megapixels", ZIntRect(0, 0, 6000, 4000), 0, true, -1, {0, 2000, 4000}},
        // At level 1 the same region counts 6,000,000 pixels.
        StageBandCase{"Level1Of24Megapixels", ZIntRect(0, 0, 6000, 4000), 1, true, -1, {0, 4000}},
        // Exactly the cap: one pass.
        StageBandCase{"ExactlyTheCap", ZIntRect(0, 0, 5000, 4000), 0, true, -1, {0, 4000}},
        StageBandCase{"BandsNotAllowed", ZIntRect(0, 0, 6000, 4000), 0, false, -1, {0, 4000}},
        // A smaller cap of the caller's; 0 or a larger cap is the default one.
        StageBandCase{"SmallerCap", ZIntRect(10, 5, 70, 45), 0, true, 1000, {5, 18, 31, 45}},
        StageBandCase{"ZeroCapIsTheDefault", ZIntRect(0, 0, 5000, 4000), 0, true, 0, {0, 4000}},
        StageBandCase{"LargerCapIsTheDefault", ZIntRect(0, 0, 6000, 4000), 0, true, 30000000, {0, 2000, 4000}},
        // 70,000 x 70,000 pixels overflow 32 bits; at level 3 they count 76,562,500: four
        // bands, cut at the level's rows (8,750 of them).
        StageBandCase{"SixtyFourBitCount", ZIntRect(0, 0, 70000, 70000), 3, true, -1, {0, 17496, 35000, 52496, 70000}}),
    [](const ::testing::TestParamInfo<StageBandCase>& info) { return std::string(info.param.name); });

// ---- rows over the workers -------------------------------------------------------------------

struct StageRowCase
{
    const char* name;
    ZIntRect area;
    int level;
    int workers;
    std::vector<int> rows;  // where worker k's rows begin, then the end (level-0 rows)
};

class Beautifier3StageRows : public ::testing::TestWithParam<StageRowCase>
{
};

TEST_P(Beautifier3StageRows, APassSharesTheRowsOutOverEveryWorker)
{
    const StageRowCase& c = GetParam();
    Beautifier3 engine(false, false);
    engine.set_worker_count(c.workers);
    CountingEditor editor(2);
    editor.paint = false;
    engine.set_editor(2, &editor);
    ZIntRect at_level = c.area;
    at_level.shift_down(c.level);
    Map target(std::max(1, at_level.inq_width()), std::max(1, at_level.inq_height()), Map::Alpha8);
    ASSERT_TRUE(engine.run_stage_pass(2, &target, c.area, c.area, c.level, 0, 0.5));
    EXPECT_EQ(editor.prepares, 1);
    // A pass does not commit: its stage does, after all its passes.
    EXPECT_EQ(editor.commits, 0);
    const int n = int(c.rows.size()) - 1;
    ASSERT_EQ(int(editor.calls.size()), n);
    std::vector<CountingEditor::Call> calls = editor.calls;
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.worker_index < b.worker_index; });
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(calls[k].worker_index, k);
        EXPECT_EQ(calls[k].worker_count, n);
        EXPECT_EQ(calls[k].band, ZIntRect(c.area.left, c.rows[k], c.area.right, c.rows[k + 1])) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Beautifier3StageRows,
    ::testing::Values(
        // Three rows over two workers: offsets 0, 1, 3.
        StageRowCase{"ThreeRowsTwoWorkers", ZIntRect(0, 0, 5, 3), 0, 2, {0, 1, 3}},
        StageRowCase{"OneWorkerOnThisThread", ZIntRect(4, 7, 9, 30), 0, 1, {7, 30}},
        StageRowCase{"TenRowsThreeWorkers", ZIntRect(2, 10, 8, 20), 0, 3, {10, 13, 16, 20}},
        StageRowCase{"EightWorkers", ZIntRect(0, 0, 3, 4000), 0, 8, {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}},
        // More workers than rows: some get none.
        StageRowCase{"OneRowTwoWorkers", ZIntRect(0, 0, 4, 1), 0, 2, {0, 0, 1}},
        // At a level the rows are shared out there: 3 rows of level 1 are 0, 1, 3.
        StageRowCase{"AtLevelOne", ZIntRect(0, 0, 8, 6), 1, 2, {0, 2, 6}}),
    [](const ::testing::TestParamInfo<StageRowCase>& info) { return std::string(info.param.name); });

TEST(Beautifier3StageRows, OneTwoAndEightWorkersPaintTheSameBytes)
{
    const std::shared_ptr<Map> photo = pattern_photo(97, 61);
    std::unique_ptr<Map> first;
    for (int workers : {1, 2, 8}) {
        auto engine = engine_for(photo, workers);
        CountingEditor editor(2);
        editor.effect = true;
        engine->set_editor(2, &editor);
        engine->enter_mode(2, 0);
        ZIntRect region(5, 3, 90, 58);
        Map target(region.inq_width(), region.inq_height(), Map::BGRA8);
        target.clear();
        // A small cap cuts the region into bands as well.
        EXPECT_EQ(engine->render_region(&target, region, 0, false, 0, true, 0.5, 1000), 5);
        if (!first) {
            first = std::make_unique<Map>(target);
            Map opaque(*photo);
            opaque.make_opaque();
            EXPECT_TRUE(same_bytes(target, painted(Map(opaque, region), 2)));
            continue;
        }
        EXPECT_TRUE(same_bytes(*first, target)) << workers;
    }
}

// ---- mode editing ------------------------------------------------------------------------------

TEST(Beautifier3ModeEditing, EnteringAndLeavingAModeWithATestEditor)
{
    const std::shared_ptr<Map> photo = pattern_photo(64, 48);
    const Map photo_before(*photo);
    auto engine = engine_for(photo, 2);
    std::vector<std::string> log;
    CountingEditor editor(2, &log), other(3, &log);
    engine->set_editor(2, &editor);
    engine->set_editor(3, &other);
    editor.effect = true;
    other.effect = true;
    const ZIntRect all(0, 0, 64, 48);
    Map opaque(*photo);
    opaque.make_opaque();

    engine->enter_mode(2, 0);
    EXPECT_EQ(engine->inq_current_editor(), 2);
    // The working copy: the engine's own render of the opaque photograph, with the other
    // editor's result over it; the editor computes from it with the face's size unit.
    ASSERT_NE(engine->inq_working_copy(), nullptr);
    EXPECT_TRUE(same_bytes(*engine->inq_working_copy(), painted(opaque, 3)));
    EXPECT_EQ(editor.computed_from, engine->inq_working_copy());
    EXPECT_DOUBLE_EQ(editor.computed_scale, 14.0);
    // Without a skin mask the editor's region image is empty; the scratch image is gone.
    ASSERT_TRUE(editor.mask_seen);
    EXPECT_EQ(editor.mask_seen->type, Map::Alpha8);
    EXPECT_EQ(engine->inq_scratch_image(0), nullptr);
    // The output image is the opaque photograph, the engine's own copy of it.
    ASSERT_NE(engine->inq_output_image(), photo.get());
    EXPECT_TRUE(same_bytes(*engine->inq_output_image(), opaque));
    EXPECT_EQ(engine->inq_restart_stage(), 0);
    EXPECT_FALSE(other.has_source());
    EXPECT_EQ(log, (std::vector<std::string>{"compute 3", "compute 2"}));

    // Entering the current mode again does nothing.
    engine->enter_mode(2, 0);
    EXPECT_EQ(editor.computes, 1);

    // While the mode is current, a region renders the editor's stage.
    ZIntRect region(8, 4, 40, 30);
    Map target(region.inq_width(), region.inq_height(), Map::BGRA8);
    EXPECT_EQ(engine->render_region(&target, region, 0, false, 0, true, 0.5), 1);
    EXPECT_TRUE(same_bytes(target, Map(painted(painted(opaque, 3), 2), region)));

    // Leaving: the editor's cached work over the photograph into the output image, then
    // the other editor over that; both editors' work freed, the working copy gone.
    ZPixelMapPyramid* levels = engine->inq_pyramid();
    levels->build_level(1);
    ASSERT_TRUE(levels->inq_is_built(1));
    log.clear();
    engine->leave_mode(0);
    EXPECT_EQ(engine->inq_current_editor(), 0);
    EXPECT_EQ(engine->inq_working_copy(), nullptr);
    EXPECT_EQ(editor.cached_uses, 1);
    EXPECT_EQ(editor.computes, 1);
    EXPECT_FALSE(editor.has_source());
    EXPECT_FALSE(other.has_source());
    EXPECT_EQ(log, (std::vector<std::string>{"compute 3"}));
    const Map expected = painted(painted(*photo, 2), 3);
    EXPECT_TRUE(same_bytes(*engine->inq_output_image(), expected));
    EXPECT_FALSE(engine->inq_pyramid()->inq_is_built(1));
    EXPECT_EQ(engine->inq_restart_stage(), 0);
    // The photograph is never written.
    EXPECT_TRUE(same_bytes(*photo, photo_before));

    // Leaving with no mode current does nothing.
    engine->leave_mode(0);
    EXPECT_EQ(editor.commits + other.commits, 4);

    // Back in no mode the engine retouches the output image, and nothing is re-applied
    // while no editor changed.
    Map shown(64, 48, Map::BGRA8);
    ZIntRect whole = all;
    EXPECT_EQ(engine->render_region(&shown, whole, 0, false, 0, true, 0.5), 1);
    EXPECT_TRUE(same_bytes(shown, expected));
    EXPECT_EQ(editor.computes + other.computes, 3);

    // A new photograph: the editors with an effect are computed and applied again.
    const std::shared_ptr<Map> next = pattern_photo(64, 48);
    next->fill_rect_8bit(200, ZIntRect(10, 10, 30, 20));
    engine->set_source_image(next);
    EXPECT_EQ(engine->inq_output_image(), next.get());
    EXPECT_TRUE(engine->is_mode_editor_active());
    whole = all;
    EXPECT_EQ(engine->render_region(&shown, whole, 0, false, 0, true, 0.5), 1);
    EXPECT_EQ(editor.computes + other.computes, 5);
    EXPECT_TRUE(same_bytes(shown, painted(painted(*next, 2), 3)));
}

TEST(Beautifier3ModeEditing, ChangedEditorsAreReappliedInAscendingModeOrder)
{
    const std::shared_ptr<Map> photo = pattern_photo(40, 30);
    auto engine = engine_for(photo);
    std::vector<std::string> log;
    CountingEditor second(5, &log), first(4, &log);
    engine->set_editor(5, &second);
    engine->set_editor(4, &first);
    const ZIntRect all(0, 0, 40, 30);

    // No editor marked: nothing applied, the output untouched.
    Map out(40, 30, Map::BGRA8);
    out.clear();
    const Map before(out);
    EXPECT_FALSE(engine->is_mode_editor_active());
    EXPECT_FALSE(engine->reapply_mode_editors(0, all, *photo, out));
    EXPECT_TRUE(same_bytes(out, before));
    EXPECT_TRUE(log.empty());

    second.set_changed(true);
    first.set_changed(true);
    EXPECT_TRUE(engine->is_mode_editor_active());
    Map shown(40, 30, Map::BGRA8);
    ZIntRect region = all;
    EXPECT_EQ(engine->render_region(&shown, region, 0, false, 0, true, 0.5), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"compute 4", "compute 5"}));
    EXPECT_TRUE(same_bytes(shown, painted(painted(*photo, 4), 5)));
    EXPECT_FALSE(engine->is_mode_editor_active());
    // The editors computed from copies: the photograph is as it was.
    EXPECT_TRUE(same_bytes(*photo, *pattern_photo(40, 30)));

    // The level-cap flag brings an editor back to its smoothing before it is applied.
    engine->set_level_cap_flag(true);
    first.set_changed(true);
    region = all;
    engine->render_region(&shown, region, 0, false, 0, true, 0.5);
    EXPECT_EQ(first.smoothing_limits, 1);
    EXPECT_EQ(second.smoothing_limits, 0);
}

TEST(Beautifier3ModeEditing, ModesThatCannotBeEnteredChangeNothing)
{
    auto engine = engine_for(pattern_photo(20, 16));
    // No editor under mode 7.
    engine->enter_mode(7, 0);
    EXPECT_EQ(engine->inq_current_editor(), 0);
    EXPECT_EQ(engine->inq_working_copy(), nullptr);
    EXPECT_EQ(engine->inq_output_image(), engine->inq_source_image().get());

    // Running out of memory while entering: everything made is freed, the failure passed on.
    CountingEditor editor(2);
    editor.fail_compute = true;
    engine->set_editor(2, &editor);
    EXPECT_THROW(engine->enter_mode(2, 0), std::bad_alloc);
    EXPECT_EQ(engine->inq_current_editor(), 0);
    EXPECT_EQ(engine->inq_working_copy(), nullptr);
    EXPECT_EQ(engine->inq_scratch_image(0), nullptr);
    EXPECT_EQ(editor.releases, 1);

    // The no-cache flag makes leaving compute the editor again.
    editor.fail_compute = false;
    editor.effect = true;
    engine->enter_mode(2, 0);
    engine->set_no_cache_flag(true);
    engine->leave_mode(0);
    EXPECT_EQ(editor.computes, 2);
    EXPECT_EQ(editor.cached_uses, 0);
    EXPECT_FALSE(engine->inq_no_cache_flag());

    // An editor without an effect leaves the output image the opaque photograph.
    editor.effect = false;
    engine->enter_mode(2, 0);
    engine->leave_mode(0);
    Map opaque(*engine->inq_source_image());
    opaque.make_opaque();
    EXPECT_TRUE(same_bytes(*engine->inq_output_image(), opaque));
}

// ---- the hair texture ---------------------------------------------------------------------

namespace {

// A head-sized patch of striped hair on a plain background, and its mask.
struct HairPhoto
{
    std::shared_ptr<Map> photo;
    Map mask;
};

HairPhoto hair_photo()
{
    const int w = 120, h = 90;
    HairPhoto p{std::make_shared<Map>(w, h, Map::BGRA8), Map(w, h, Map::Alpha8)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool hair = (x - 60) * (x - 60) + (y - 50) * (y - 50) < 38 * 38 && y < 55;
            const int v = hair ? 40 + ((x + y / 3) % 7 < 3 ? 110 : 0) + (x * 5 + y * 3) % 9 : 150;
            uint8_t* q = p.photo->row(y) + 4 * x;
            q[0] = uint8_t(v * 6 / 10);
            q[1] = uint8_t(v * 8 / 10);
            q[2] = uint8_t(v);
            q[3] = 255;
            p.mask.row(y)[x] = hair ? 255 : 0;
        }
    return p;
}

std::vector<double> hair_on()
{
    std::vector<double> s(Beautifier3::SETTING_COUNT, 0.0);
    s[197] = 0.8;
    s[198] = 0.6;
    s[199] = 0.2;
    s[200] = 0.4;
    s[201] = 0.15;
    return s;
}

}  // namespace

// The hair texture as its own driver renders it on one worker: computed from the
// photograph (the engine's render of a photograph without a face) into a clear target,
// then, as leaving the mode does, given the photograph again and rendered over it.
struct HairReference
{
    Map in_mode;
    Map left;
};

HairReference hair_reference(const HairPhoto& hp)
{
    const ZIntRect all(0, 0, hp.photo->width, hp.photo->height);
    B3HairTexture hair;
    hair.set_settings(hair_on(), true);
    hair.prepare_source(std::make_shared<Map>(*hp.photo), hp.mask, 14.0);
    Beautifier3 driver(false, false);
    driver.set_editor(2, &hair);
    HairReference r{Map(all.inq_width(), all.inq_height(), Map::BGRA8), Map(*hp.photo)};
    r.in_mode.clear();
    driver.render_stage(2, &r.in_mode, all, all, 0, false, 1, true, 0.5);
    hair.set_source(std::make_shared<Map>(*hp.photo), hp.mask);
    driver.render_stage(2, &r.left, all, all, 0, true, 0, true, 0.5);
    return r;
}

TEST(Beautifier3ModeEditing, TheHairTextureModeOnOneTwoAndEightWorkers)
{
    const uint8_t hair_flag = inq_hair_features_enabled();
    set_hair_features_enabled(1);
    const HairPhoto hp = hair_photo();
    const Map photo_before(*hp.photo);
    const ZIntRect all(0, 0, hp.photo->width, hp.photo->height);
    const HairReference reference = hair_reference(hp);
    for (int workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        auto engine = engine_for(hp.photo, workers);
        engine->set_switch(5, true, true);
        engine->set_settings(hair_on());
        engine->create_blank_masks();
        engine->inq_image(0)->clear();
        engine->inq_image(1)->copy_pixels(hp.mask);
        B3HairTexture& hair = engine->inq_hair_texture();
        ASSERT_TRUE(hair.is_active());

        engine->set_hair_mode(true);
        EXPECT_EQ(engine->inq_current_editor(), 1);
        ASSERT_NE(engine->inq_working_copy(), nullptr);
        EXPECT_TRUE(hair.has_source());
        EXPECT_DOUBLE_EQ(hair.inq_scale(), 14.0);
        EXPECT_EQ(engine->inq_scratch_image(1), nullptr);

        Map view(all.inq_width(), all.inq_height(), Map::BGRA8);
        view.clear();
        ZIntRect region = all;
        EXPECT_EQ(engine->render_region(&view, region, 0, false, 1, true, 0.5), 1);
        EXPECT_TRUE(same_bytes(view, reference.in_mode));
        // The look changes hair pixels only.
        int changed = 0;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool differs = view.row(y)[4 * x + c] != hp.photo->row(y)[4 * x + c];
                    if (hp.mask.row(y)[x] == 0)
                        ASSERT_FALSE(differs) << x << "," << y;
                    changed += differs;
                }
        EXPECT_GT(changed, 500);

        // Leaving the mode leaves the look over the photograph in the output image.
        engine->leave_hair_mode();
        EXPECT_EQ(engine->inq_current_editor(), 0);
        EXPECT_EQ(engine->inq_working_copy(), nullptr);
        EXPECT_FALSE(hair.has_source());
        EXPECT_TRUE(same_bytes(*hp.photo, photo_before));
        EXPECT_TRUE(same_bytes(*engine->inq_output_image(), reference.left));
        // Leaving again does nothing.
        engine->leave_hair_mode();
        EXPECT_TRUE(same_bytes(*engine->inq_output_image(), reference.left));
    }
    set_hair_features_enabled(hair_flag);
}
