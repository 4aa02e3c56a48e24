// The engine's render: the driver's bands and workers, preparation and commit, the shape
// preview, and the staged render on a drawn face in both depths: no change gives the same
// bytes, every single change rendered incrementally gives the bytes of a fresh engine's
// full render, any number of workers gives the bytes of one; a lipstick look paints only
// its layer, the lighting places a look of two frames between them and the dark tint
// darkens the corners most.

#include "FaceRetouch/tests/DrawnFaceFixture.h"

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Engine/BeautifyThread.h"
#include "FaceRetouch/Looks/MakeupGroup.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/Looks/MakeupLayer.h"
#include "Utility/Core/ZLoadBalancer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// The parallel loops inside the pixel operations stay on one thread, so that the workers
// are the only threads of a render.
class OneOpenMPThread : public ::testing::Environment
{
public:
    void SetUp() override
    {
#ifdef _OPENMP
        omp_set_num_threads(1);
#endif
    }
};
const auto* const one_thread = ::testing::AddGlobalTestEnvironment(new OneOpenMPThread);

DrawnFace::Pictures& pictures()
{
    static DrawnFace::Pictures p;
    return p;
}

// An engine with a photograph and no face: it renders the photograph as it is.
std::unique_ptr<Beautifier3> plain_engine(int width, int height, int workers = 1)
{
    auto e = std::make_unique<Beautifier3>(false, false);
    e->set_worker_count(workers);
    auto map = std::make_shared<ZGeneralPixelMap>(width, height, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 4 * width; ++x)
            map->row(y)[x] = uint8_t((x * 7 + y * 13) % 251);
    e->set_source_image(map);
    return e;
}

void set_setting(Beautifier3& engine, int index, double value)
{
    std::vector<double> s(Beautifier3::SETTING_COUNT);
    for (int i = 0; i < Beautifier3::SETTING_COUNT; ++i)
        s[size_t(i)] = engine.inq_setting(i);
    s[size_t(index)] = value;
    engine.set_settings(s);
}

DrawnFace::LipstickFolder& lipstick()
{
    static DrawnFace::LipstickFolder folder;
    return folder;
}

// A mouth look of two frames over the drawn lips, a dark one and a light one, its
// reference face the drawn face itself.
bool write_two_tone_mouth(const QString& path)
{
    const std::vector<std::string> names = ZbTestWriter::face_point_names();
    const ZVector at = DrawnFace::face_positions(MarkupData(), names);
    std::vector<int16_t> reference(size_t(at.inq_count()));
    for (int k = 0; k < at.inq_count(); ++k)
        reference[size_t(k)] = int16_t(std::lround(2.0 * at[k]));
    const makeup_test::TestImage dark = makeup_test::TestImage::tone(56, 130, 48, 32, 90, 230);
    const makeup_test::TestImage light = makeup_test::TestImage::tone(56, 130, 48, 32, 200, 180);
    return makeup_test::write_file(path, makeup_test::body_look(0, reference, {{dark}, {light}}));
}

}  // namespace

// ---- the driver -------------------------------------------------------------------------

struct BandCase
{
    int width, height, level;
    int64_t cap;
    bool allow;
    int bands;
};

class Beautifier3Bands : public ::testing::TestWithParam<BandCase>
{
};

TEST_P(Beautifier3Bands, LargeAreasAreCutIntoBandsOfTheView)
{
    const BandCase c = GetParam();
    auto engine = plain_engine(c.width, c.height);
    ZIntRect view(0, 0, c.width, c.height);
    ZIntRect at_level = view;
    at_level.shift_down(c.level);
    ZGeneralPixelMap target(at_level.inq_width(), at_level.inq_height(), ZGeneralPixelMap::BGRA8);
    target.clear();
    EXPECT_EQ(engine->render_stage(0, &target, ZIntRect(), view, c.level, false, 0, c.allow, 0.5, c.cap), c.bands);
    // Every band lands in its part of the target: the photograph at the level, unchanged.
    ZGeneralPixelMap expected(at_level.inq_width(), at_level.inq_height(), ZGeneralPixelMap::BGRA8);
    expected.copy_region(engine->inq_pyramid()->inq_level(c.level), at_level, ZIntPoint(0, 0), false);
    EXPECT_TRUE(DrawnFace::same_bytes(target, expected));
    if (c.bands > 1) {
        EXPECT_EQ(engine->inq_restart_stage(), 0);
    }
}

// The band count is pixels / cap + 1 once the area at the level is above the cap.
INSTANTIATE_TEST_SUITE_P(Table, Beautifier3Bands,
                         ::testing::Values(BandCase{60, 40, 0, 1200, true, 3}, BandCase{60, 40, 1, 1200, true, 1},
                                           BandCase{60, 40, 0, 2400, true, 1}, BandCase{60, 40, 0, 2399, true, 2},
                                           BandCase{60, 40, 0, 100, false, 1}, BandCase{61, 41, 0, 500, true, 6}));

TEST(Beautifier3Render, OneWorkerRendersOnTheDriversThread)
{
    Beautifier3 engine(false, false);
    EXPECT_EQ(engine.inq_worker_count(), 1);
    EXPECT_EQ(engine.inq_worker(0), nullptr);
    EXPECT_EQ(engine.inq_balancer(0), nullptr);
    engine.set_worker_count(3);
    ASSERT_NE(engine.inq_balancer(0), nullptr);
    // Three rows over two workers: rows 0 and 1 .. 2.
    engine.set_worker_count(2);
    engine.inq_balancer(0)->set_total(3);
    EXPECT_EQ(engine.inq_balancer(0)->inq_boundary(1), 1);
    EXPECT_EQ(engine.inq_balancer(0)->inq_boundary(2), 3);
}

TEST(Beautifier3Render, AnEngineWithoutAFaceRendersThePhotograph)
{
    for (int workers : {1, 3}) {
        auto engine = plain_engine(50, 37, workers);
        ZGeneralPixelMap target(50, 37, ZGeneralPixelMap::BGRA8);
        target.clear();
        engine->render_stage(0, &target, ZIntRect(), ZIntRect(0, 0, 50, 37), 0, false, 0, true, 0.5);
        EXPECT_TRUE(DrawnFace::same_bytes(target, *engine->inq_source_image())) << workers;
    }
}

TEST(Beautifier3Render, TheHairTextureEditorIsSkippedWhileThereIsNone)
{
    auto engine = plain_engine(20, 20);
    engine->set_editor(1, nullptr);
    ZGeneralPixelMap target(20, 20, ZGeneralPixelMap::BGRA8);
    target.clear();
    EXPECT_EQ(engine->render_stage(1, &target, ZIntRect(), ZIntRect(0, 0, 20, 20), 0, false, 0, true, 0.5), 0);
}

// ---- the staged render ----------------------------------------------------------------

class Beautifier3Depth : public ::testing::TestWithParam<bool>
{
};

TEST_P(Beautifier3Depth, FirstRenderDoesEverythingAndCommits)
{
    auto engine = DrawnFace::engine(GetParam(), 1, pictures());
    const ZGeneralPixelMap result = DrawnFace::render(*engine);
    EXPECT_EQ(engine->inq_end_stage(), 6);
    EXPECT_EQ(engine->inq_restart_stage(), 6);
    EXPECT_FALSE(engine->is_dirty());
    EXPECT_FALSE(engine->is_refit_requested());
    EXPECT_DOUBLE_EQ(engine->inq_applied_setting(30), 0.3);
    // The effects changed the face and nothing far outside it.
    const ZGeneralPixelMap& photo = *engine->inq_source_image();
    EXPECT_GT(DrawnFace::differing_bytes(result, photo), 1000);
    EXPECT_GE(engine->inq_eye_edge_width(), 0);
    EXPECT_NE(engine->inq_teeth_white_point()[0], -1);
    // The feature rectangles lie on the drawn features.
    EXPECT_TRUE(engine->inq_feature_rect(5).contains(ZIntRect(70, 140, 90, 150)));
    EXPECT_TRUE(engine->inq_feature_rect(0).contains(ZIntPoint(55, 80)));
}

TEST_P(Beautifier3Depth, NoChangeGivesTheSameBytes)
{
    auto engine = DrawnFace::engine(GetParam(), 1, pictures());
    const ZGeneralPixelMap first = DrawnFace::render(*engine);
    engine->set_settings(DrawnFace::every_effect());
    EXPECT_EQ(engine->inq_restart_stage(), 6);
    const ZGeneralPixelMap second = DrawnFace::render(*engine);
    EXPECT_TRUE(DrawnFace::same_bytes(first, second)) << DrawnFace::differing_bytes(first, second);
}

TEST_P(Beautifier3Depth, WorkersGiveTheBytesOfOne)
{
    for (bool editing : {false, true}) {
        std::unique_ptr<ZGeneralPixelMap> one;
        for (int workers : {1, 2, 8}) {
            auto engine = DrawnFace::engine(GetParam(), workers, pictures());
            DrawnFace::wear_lipstick(*engine, lipstick());
            engine->set_mask_editing(editing);
            engine->set_edited_mask(0);
            const ZGeneralPixelMap result = DrawnFace::render(*engine);
            if (!one) {
                one = std::make_unique<ZGeneralPixelMap>(result);
                continue;
            }
            EXPECT_TRUE(DrawnFace::same_bytes(*one, result))
                << workers << " workers, editing " << editing << ": " << DrawnFace::differing_bytes(*one, result);
            // And again, incrementally, after a change.
            std::vector<double> s = DrawnFace::every_effect();
            DrawnFace::lipstick_settings(s, 0.9);
            s[52] = 0.9;
            engine->set_settings(s);
            DrawnFace::render(*engine);
        }
    }
}

#ifdef _OPENMP
// The workers' own loops run on their threads alone and the work one worker does over
// the whole area takes the caller's OpenMP threads: neither changes a byte.
TEST_P(Beautifier3Depth, WorkersBesideParallelLoopsGiveTheBytesOfOne)
{
    auto alone = DrawnFace::engine(GetParam(), 1, pictures());
    DrawnFace::wear_lipstick(*alone, lipstick());
    const ZGeneralPixelMap one = DrawnFace::render(*alone);
    struct CallerThreads {
        CallerThreads() { omp_set_num_threads(4); }
        ~CallerThreads() { omp_set_num_threads(1); }
    } caller;
    for (int workers : {1, 3}) {
        auto engine = DrawnFace::engine(GetParam(), workers, pictures());
        DrawnFace::wear_lipstick(*engine, lipstick());
        const ZGeneralPixelMap result = DrawnFace::render(*engine);
        EXPECT_TRUE(DrawnFace::same_bytes(one, result))
            << workers << " workers: " << DrawnFace::differing_bytes(one, result);
        EXPECT_EQ(omp_get_max_threads(), 4) << workers;
    }
}
#endif

TEST_P(Beautifier3Depth, ALipstickChangesThePictureOnlyInsideItsLayer)
{
    auto bare = DrawnFace::engine(GetParam(), 2, pictures());
    DrawnFace::wear_lipstick(*bare, lipstick(), 0.0);
    const ZGeneralPixelMap without = DrawnFace::render(*bare);
    auto engine = DrawnFace::engine(GetParam(), 2, pictures());
    DrawnFace::wear_lipstick(*engine, lipstick());
    const ZGeneralPixelMap with = DrawnFace::render(*engine);

    ASSERT_NE(engine->inq_makeup_groups(), nullptr);
    const MakeupGroup& group = *engine->inq_makeup_groups()->inq_group(0);
    ASSERT_EQ(group.layers.size(), 1u);
    ASSERT_EQ(group.layers[0]->frames.size(), 1u);
    const ZIntRect rect = group.layers[0]->rect;
    // The layer lies on the drawn mouth.
    EXPECT_TRUE(rect.intersects(ZIntRect(62, 137, 98, 157))) << rect.left << "," << rect.top;
    EXPECT_TRUE(ZIntRect(40, 115, 120, 180).contains(rect)) << rect.left << "," << rect.top << " " << rect.right
                                                          << "," << rect.bottom;
    int changed = 0;
    const int bytes = with.bytes_per_pixel;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x) {
            if (std::memcmp(with.row(y) + bytes * x, without.row(y) + bytes * x, size_t(bytes)) == 0)
                continue;
            ++changed;
            EXPECT_TRUE(rect.contains(ZIntPoint(x, y))) << x << "," << y;
        }
    EXPECT_GT(changed, 150);
}

TEST_P(Beautifier3Depth, TheDarkTintDarkensTheCornersMoreThanTheCentre)
{
    auto plain = DrawnFace::engine(GetParam(), 1, pictures());
    set_setting(*plain, 351, 0.0);
    const ZGeneralPixelMap untinted = DrawnFace::render(*plain);
    auto tinted_engine = DrawnFace::engine(GetParam(), 1, pictures());
    // Black, full strength, centred on the face's region (here the photograph).
    for (const auto& [index, value] : std::vector<std::pair<int, double>>{
             {351, 0.9}, {352, 0.5}, {353, 0.0}, {354, 0.0}, {355, 0.0}, {357, 0.5}, {358, 0.0}, {359, 0.0}})
        set_setting(*tinted_engine, index, value);
    const ZGeneralPixelMap tinted = DrawnFace::render(*tinted_engine);
    // The mean darkening of a 6 x 6 block around a point, in 8-bit levels.
    auto darkening = [&](int cx, int cy) {
        double sum = 0.0;
        for (int y = cy - 3; y < cy + 3; ++y)
            for (int x = cx - 3; x < cx + 3; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int i = 4 * x + c;
                    sum += GetParam() ? (reinterpret_cast<const uint16_t*>(untinted.row(y))[i] -
                                         reinterpret_cast<const uint16_t*>(tinted.row(y))[i]) / 257.0
                                      : double(untinted.row(y)[i]) - double(tinted.row(y)[i]);
                }
        return sum / (36.0 * 3.0);
    };
    const double centre = darkening(DrawnFace::WIDTH / 2, DrawnFace::HEIGHT / 2);
    EXPECT_GE(centre, 0.0);
    const int w = DrawnFace::WIDTH, h = DrawnFace::HEIGHT;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{4, 4}, {w - 4, 4}, {4, h - 4}, {w - 4, h - 4}})
        EXPECT_GT(darkening(x, y), centre + 10.0) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Depths, Beautifier3Depth, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "BGRA16" : "BGRA8"; });

// ---- bands of a larger face ------------------------------------------------------------------

namespace {

// The drawn photograph with each pixel grown to k x k pixels.
std::shared_ptr<ZGeneralPixelMap> enlarged(const ZGeneralPixelMap& small, int k)
{
    auto map = std::make_shared<ZGeneralPixelMap>(small.width * k, small.height * k, small.type);
    const int bytes = small.bytes_per_pixel;
    for (int y = 0; y < map->height; ++y) {
        const uint8_t* from = small.row(y / k);
        uint8_t* to = map->row(y);
        for (int x = 0; x < map->width; ++x)
            std::memcpy(to + x * bytes, from + (x / k) * bytes, size_t(bytes));
    }
    return map;
}

}  // namespace

// A face three times the drawn one, with every effect and a lipstick on, rendered over a
// view round the face in one pass and in bands of a small cap, on 1, 2 and 8 workers: the
// bands cut through the brows, eyes and mouth (the teeth's white points and the lip-gap
// smudge read round the mouth), and every render gives the same bytes.
TEST_P(Beautifier3Depth, BandsThroughTheFaceGiveTheBytesOfOnePass)
{
    constexpr int k = 3;
    const DrawnFace::Placement at{double(k), 0.0, 0.0};
    const std::shared_ptr<ZGeneralPixelMap> photo = enlarged(*DrawnFace::photograph(GetParam()), k);
    const ZIntRect view(12 * k, 15 * k, 150 * k, 190 * k);
    const int64_t pixels = int64_t(view.inq_width()) * view.inq_height();
    std::unique_ptr<ZGeneralPixelMap> one_pass;
    for (int workers : {1, 2, 8}) {
        for (const int64_t cap : {int64_t(-1), pixels / 7, pixels / 19}) {
            auto engine = DrawnFace::engine_for(photo, workers, pictures(), at);
            DrawnFace::wear_lipstick(*engine, lipstick());
            ZGeneralPixelMap target(view.inq_width(), view.inq_height(), photo->type);
            target.clear();
            const int passes = engine->render_stage(0, &target, ZIntRect(), view, 0, false, 0, true, 0.5, cap);
            EXPECT_EQ(passes, cap == -1 ? 1 : int(pixels / cap + 1));
            if (!one_pass) {
                one_pass = std::make_unique<ZGeneralPixelMap>(target);
                EXPECT_GT(DrawnFace::differing_bytes(target, ZGeneralPixelMap(*photo, view)), 10000);
                continue;
            }
            EXPECT_TRUE(DrawnFace::same_bytes(*one_pass, target))
                << workers << " workers, cap " << cap << ": " << DrawnFace::differing_bytes(*one_pass, target)
                << " bytes differ";
        }
    }
}

// With setting 29 below 0 the grease overlay lifts the value and lowers the saturation
// before the mouth's steps, which read rows round the mouth beyond a band's own: bands
// that cut the mouth's reach must still give the bytes of one pass.
TEST_P(Beautifier3Depth, BandsAcrossTheMouthWithTheGreaseOverlayGiveTheBytesOfOnePass)
{
    constexpr int k = 3;
    const DrawnFace::Placement at{double(k), 0.0, 0.0};
    const std::shared_ptr<ZGeneralPixelMap> photo = enlarged(*DrawnFace::photograph(GetParam()), k);
    const ZIntRect view(12 * k, 15 * k, 150 * k, 190 * k);
    const int64_t pixels = int64_t(view.inq_width()) * view.inq_height();
    // A grease picture that covers the whole face frame.
    static DrawnFace::Pictures greased;
    static const bool written = [] {
        QImage white(1024, 1024, QImage::Format_RGB32);
        white.fill(qRgb(255, 255, 255));
        return white.save(QString::fromUtf8(greased.looks().inq_native_path()) + "Grease.jpg");
    }();
    ASSERT_TRUE(written);
    auto render = [&](int workers, int64_t cap, double grease) {
        auto engine = DrawnFace::engine_for(photo, workers, greased, at);
        DrawnFace::wear_lipstick(*engine, lipstick());
        set_setting(*engine, 29, grease);
        ZGeneralPixelMap target(view.inq_width(), view.inq_height(), photo->type);
        target.clear();
        engine->render_stage(0, &target, ZIntRect(), view, 0, false, 0, true, 0.5, cap);
        return target;
    };
    const ZGeneralPixelMap one_pass = render(1, -1, -0.6);
    EXPECT_GT(DrawnFace::differing_bytes(one_pass, render(1, -1, 0.3)), 1000);
    for (int workers : {1, 4})
        for (const int64_t cap : {pixels / 7, pixels / 19, pixels / 31}) {
            const ZGeneralPixelMap banded = render(workers, cap, -0.6);
            EXPECT_TRUE(DrawnFace::same_bytes(one_pass, banded))
                << workers << " workers, cap " << cap << ": " << DrawnFace::differing_bytes(one_pass, banded)
                << " bytes differ";
        }
}

struct Change
{
    const char* name;
    std::function<void(Beautifier3&)> apply;
};

const std::vector<Change>& changes()
{
    static const std::vector<Change> list = {
        {"shape_s10", [](Beautifier3& e) { set_setting(e, 10, 0.5); }},
        {"skin_s30", [](Beautifier3& e) { set_setting(e, 30, 0.8); }},
        {"lips_hue_s52", [](Beautifier3& e) { set_setting(e, 52, -0.7); }},
        {"colour_fit_s105", [](Beautifier3& e) { set_setting(e, 105, 0.6); }},
        {"lens_s150", [](Beautifier3& e) { set_setting(e, 150, 0.1); }},
        {"tone_s200", [](Beautifier3& e) { set_setting(e, 200, 0.4); }},
        {"looks_s300", [](Beautifier3& e) { set_setting(e, 300, 0.4); }},
        {"dark_tint_s351", [](Beautifier3& e) { set_setting(e, 351, 0.8); }},
        {"mouth_switch", [](Beautifier3& e) { e.set_switch(3, false, false); }},
        // The hair mask: the skin mask also measures the skin texture's statistics, once
        // in the engine's life, so a fresh engine would see the painted skin there. The
        // edit is the brush's undo exchange of a block of hair.
        {"lipstick_off", [](Beautifier3& e) { e.set_option_by_name(1, "none"); }},
        {"lipstick_colour_s210", [](Beautifier3& e) { set_setting(e, 210, 0.9); }},
        {"lipstick_gloss_s203", [](Beautifier3& e) { set_setting(e, 203, 1.0); }},
        {"hair_mask_edit",
         [](Beautifier3& e) {
             const ZGeneralPixelMap& mask = *e.inq_image(1);
             ZGeneralPixelMap block(30, 12, mask.type);
             if (mask.type == ZGeneralPixelMap::Alpha16)
                 block.fill_rect_16bit(65535, ZIntRect(0, 0, 30, 12));
             else
                 block.fill(255);
             e.restore_mask_region(&block, ZIntRect(60, 30, 90, 42), 1);
         }},
    };
    return list;
}

class Beautifier3Incremental : public ::testing::TestWithParam<std::tuple<int, bool>>
{
};

TEST_P(Beautifier3Incremental, EqualsAFreshFullRender)
{
    const Change& change = changes()[size_t(std::get<0>(GetParam()))];
    const bool wide = std::get<1>(GetParam());
    // The face wears a lipstick through every change.
    auto engine = DrawnFace::engine(wide, 2, pictures());
    DrawnFace::wear_lipstick(*engine, lipstick());
    DrawnFace::render(*engine);
    change.apply(*engine);
    const ZGeneralPixelMap incremental = DrawnFace::render(*engine);

    auto fresh = DrawnFace::engine(wide, 2, pictures());
    DrawnFace::wear_lipstick(*fresh, lipstick());
    change.apply(*fresh);
    const ZGeneralPixelMap full = DrawnFace::render(*fresh);
    EXPECT_TRUE(DrawnFace::same_bytes(incremental, full)) << DrawnFace::differing_bytes(incremental, full);
    EXPECT_FALSE(engine->is_refit_requested());
}

INSTANTIATE_TEST_SUITE_P(Changes, Beautifier3Incremental,
                         ::testing::Combine(::testing::Range(0, int(changes().size())), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return std::string(changes()[size_t(std::get<0>(info.param))].name) +
                                    (std::get<1>(info.param) ? "_BGRA16" : "_BGRA8");
                         });

TEST(Beautifier3Render, ShapePreviewThenCommit)
{
    auto engine = DrawnFace::engine(false, 1, pictures());
    const ZGeneralPixelMap first = DrawnFace::render(*engine, 0);
    set_setting(*engine, 10, 0.5);
    EXPECT_EQ(engine->inq_restart_stage(), 0);
    EXPECT_FALSE(engine->is_dirty());
    // Mode 1: only the preview runs (the last result moved with the shape), nothing is
    // recorded.
    ZGeneralPixelMap preview(first);
    engine->render_stage(0, &preview, ZIntRect(), ZIntRect(0, 0, DrawnFace::WIDTH, DrawnFace::HEIGHT), 0, false, 1,
                         true, 0.5);
    EXPECT_DOUBLE_EQ(engine->inq_applied_setting(10), 0.0);
    EXPECT_EQ(engine->inq_restart_stage(), 0);
    // Mode 0 renders everything and records it.
    DrawnFace::render(*engine, 0);
    EXPECT_DOUBLE_EQ(engine->inq_applied_setting(10), 0.5);
    EXPECT_EQ(engine->inq_restart_stage(), 6);
}

TEST(Beautifier3Render, InteractiveRenderOfAnEffectChangeCommits)
{
    auto engine = DrawnFace::engine(false, 1, pictures());
    DrawnFace::render(*engine, 1);
    set_setting(*engine, 30, 0.9);
    const ZGeneralPixelMap interactive = DrawnFace::render(*engine, 1);
    EXPECT_DOUBLE_EQ(engine->inq_applied_setting(30), 0.9);
    auto fresh = DrawnFace::engine(false, 1, pictures());
    set_setting(*fresh, 30, 0.9);
    EXPECT_TRUE(DrawnFace::same_bytes(interactive, DrawnFace::render(*fresh, 1)));
}

TEST(Beautifier3Render, SixteenBitsFollowEightBits)
{
    auto eight = DrawnFace::engine(false, 1, pictures());
    auto sixteen = DrawnFace::engine(true, 1, pictures());
    const ZGeneralPixelMap a = DrawnFace::render(*eight);
    const ZGeneralPixelMap b = DrawnFace::render(*sixteen);
    int worst = 0;
    int64_t total = 0;
    int over = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < 4 * a.width; ++x) {
            const int d = std::abs(int(a.row(y)[x]) - int(reinterpret_cast<const uint16_t*>(b.row(y))[x] / 257));
            worst = std::max(worst, d);
            total += d;
            over += d > 6;
        }
    const double mean = double(total) / (4.0 * a.width * a.height);
    // The 16-bit kernels round at 16 bits and the 8-bit ones at 8, step after step: the
    // results stay within a mean of 2 levels, no sample 16 levels or more apart, and no
    // more than 5 in a hundred samples more than 6 apart.
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(worst, 16);
    EXPECT_LT(over, 4 * a.width * a.height / 20) << "worst " << worst << ", mean " << mean;
}

TEST(Beautifier3Render, ALevelRendersTheReducedPhotograph)
{
    auto engine = DrawnFace::engine(false, 2, pictures());
    const ZGeneralPixelMap half = DrawnFace::render(*engine, 0, 1);
    EXPECT_EQ(half.width, DrawnFace::WIDTH / 2);
    auto one = DrawnFace::engine(false, 1, pictures());
    EXPECT_TRUE(DrawnFace::same_bytes(half, DrawnFace::render(*one, 0, 1)));
    // Back to level 0: a change of level restarts from the beginning.
    const ZGeneralPixelMap full = DrawnFace::render(*engine, 0, 0);
    auto fresh = DrawnFace::engine(false, 2, pictures());
    EXPECT_TRUE(DrawnFace::same_bytes(full, DrawnFace::render(*fresh)));
}

TEST(Beautifier3Render, ReleasedCachesAreRebuilt)
{
    auto engine = DrawnFace::engine(true, 2, pictures());
    const ZGeneralPixelMap first = DrawnFace::render(*engine);
    engine->release_caches();
    EXPECT_EQ(engine->inq_level_image(3), nullptr);
    EXPECT_TRUE(DrawnFace::same_bytes(first, DrawnFace::render(*engine)));
}


// A view whose top edge cuts the mouth builds the rows above it that the mouth's steps
// read once they run: turning the mouth's effects on gives, incrementally, the bytes of
// a fresh engine's render, and the view's pixels those of a render of the whole
// photograph.
TEST(Beautifier3Render, AViewCuttingTheMouthSeesTheWholeMouth)
{
    const ZIntRect view(0, 141, DrawnFace::WIDTH, DrawnFace::HEIGHT);
    auto render_view = [&](Beautifier3& engine, const ZIntRect& v) {
        ZGeneralPixelMap target(v.inq_width(), v.inq_height(), ZGeneralPixelMap::BGRA8);
        target.clear();
        engine.render_stage(0, &target, ZIntRect(), v, 0, false, 1, true, 0.5);
        return target;
    };
    auto mouth_off = [](Beautifier3& e) {
        set_setting(e, 155, 0.0);
        e.set_switch(3, false, false);
    };
    auto engine = DrawnFace::engine(false, 2, pictures());
    mouth_off(*engine);
    render_view(*engine, view);
    engine->set_switch(3, true, false);
    set_setting(*engine, 155, 0.5);
    const ZGeneralPixelMap incremental = render_view(*engine, view);

    auto fresh = DrawnFace::engine(false, 2, pictures());
    const ZGeneralPixelMap full = render_view(*fresh, view);
    EXPECT_TRUE(DrawnFace::same_bytes(incremental, full)) << DrawnFace::differing_bytes(incremental, full);

    auto whole = DrawnFace::engine(false, 2, pictures());
    const ZGeneralPixelMap all = render_view(*whole, ZIntRect(0, 0, DrawnFace::WIDTH, DrawnFace::HEIGHT));
    EXPECT_TRUE(DrawnFace::same_bytes(full, ZGeneralPixelMap(all, view)))
        << DrawnFace::differing_bytes(full, ZGeneralPixelMap(all, view));
    // Off again, the mouth's rows above the view are no longer built.
    mouth_off(*engine);
    auto plain = DrawnFace::engine(false, 2, pictures());
    mouth_off(*plain);
    const ZGeneralPixelMap a = render_view(*engine, view), b = render_view(*plain, view);
    EXPECT_TRUE(DrawnFace::same_bytes(a, b)) << DrawnFace::differing_bytes(a, b);
}

// A mouth look of two frames painted without a protecting mask (hair features off) smooths
// its alpha along the photograph under its whole frame: in bands as in one pass.
TEST(Beautifier3Render, BandsThroughAMouthLookOfTwoFramesGiveTheBytesOfOnePass)
{
    const uint8_t hair_was = inq_hair_features_enabled();
    set_hair_features_enabled(0);
    QTemporaryDir folder;
    ASSERT_TRUE(write_two_tone_mouth(folder.filePath("mouth_two_tones.makeup")));
    constexpr int k = 3;
    const DrawnFace::Placement at{double(k), 0.0, 0.0};
    const std::shared_ptr<ZGeneralPixelMap> photo = enlarged(*DrawnFace::photograph(false), k);
    const ZIntRect view(12 * k, 15 * k, 150 * k, 190 * k);
    const int64_t pixels = int64_t(view.inq_width()) * view.inq_height();
    std::unique_ptr<ZGeneralPixelMap> one_pass;
    for (int workers : {1, 8}) {
        for (const int64_t cap : {int64_t(-1), pixels / 7, pixels / 19}) {
            auto engine = DrawnFace::engine_for(photo, workers, pictures(), at);
            engine->set_makeup_folder(ZFilePath(folder.path() + "/", true), true);
            engine->set_option_by_name(1, "Two Tones");
            std::vector<double> s = DrawnFace::every_effect();
            DrawnFace::lipstick_settings(s, 0.9);
            engine->set_settings(s);
            ZGeneralPixelMap target(view.inq_width(), view.inq_height(), photo->type);
            target.clear();
            engine->render_stage(0, &target, ZIntRect(), view, 0, false, 0, true, 0.5, cap);
            const MakeupGroup* lipstick = engine->inq_makeup_groups()->inq_group(0);
            ASSERT_TRUE(lipstick != nullptr && !lipstick->layers.empty());
            EXPECT_EQ(lipstick->layers[0]->frames.size(), 2u);
            EXPECT_TRUE(lipstick->layers[0]->refined);
            if (!one_pass) {
                one_pass = std::make_unique<ZGeneralPixelMap>(target);
                continue;
            }
            EXPECT_TRUE(DrawnFace::same_bytes(*one_pass, target))
                << workers << " workers, cap " << cap << ": " << DrawnFace::differing_bytes(*one_pass, target)
                << " bytes differ";
        }
    }
    set_hair_features_enabled(hair_was);
}

// A mouth look of a dark and a light frame blends the light one in as the light comes
// from further across the face (setting 125, x 0.68), as far as the lighting's contrast
// reaches (setting 127, from -1 nothing to 1 all of it), and only with the global tone on
// (switch 6); the light's direction down the face (setting 126) moves no frame. A slider
// moved on a rendered face gives the bytes of a fresh engine's render.
TEST(Beautifier3Render, TheLightingPlacesALookBetweenItsFrames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(write_two_tone_mouth(folder.filePath("mouth_two_tones.makeup")));
    struct Case
    {
        double s125, s126, s127;
        bool tone;
        double position;  // of the look: -1 the dark frame .. 1 the light one
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, true, 0.0},    {1.0, 0.0, 0.0, true, 0.34},   {1.0, 0.0, 1.0, true, 0.68},
        {-1.0, 0.0, 1.0, true, -0.68}, {-0.5, 0.0, 0.0, true, -0.17}, {1.0, 0.0, -1.0, true, 0.0},
        {0.0, 1.0, 1.0, true, 0.0},    {1.0, -1.0, 0.0, true, 0.34},  {0.0, 0.0, 0.0, false, 0.0},
        {1.0, 0.0, 1.0, false, 0.0},   {-1.0, 0.5, 0.5, false, 0.0},
    };
    auto wear = [&](Beautifier3& e, const Case& c) {
        std::vector<double> s = DrawnFace::every_effect();
        DrawnFace::lipstick_settings(s, 0.9);
        s[125] = c.s125, s[126] = c.s126, s[127] = c.s127;
        e.set_settings(s);
        e.set_switch(6, c.tone, false);
    };
    auto moved = DrawnFace::engine(false, 2, pictures());
    moved->set_makeup_folder(ZFilePath(folder.path() + "/", true), true);
    moved->set_option_by_name(1, "Two Tones");
    std::vector<ZGeneralPixelMap> results;
    ZIntRect rect;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.s125 << " " << c.s126 << " " << c.s127 << " " << c.tone);
        auto fresh = DrawnFace::engine(false, 2, pictures());
        fresh->set_makeup_folder(ZFilePath(folder.path() + "/", true), true);
        fresh->set_option_by_name(1, "Two Tones");
        wear(*fresh, c);
        results.push_back(DrawnFace::render(*fresh));
        const MakeupLayer& layer = *fresh->inq_makeup_groups()->inq_group(0)->layers[0];
        ASSERT_EQ(layer.frames.size(), 2u);
        EXPECT_NEAR(layer.pose_x, c.position, 1e-12);
        rect = layer.rect;
        wear(*moved, c);
        const ZGeneralPixelMap incremental = DrawnFace::render(*moved);
        EXPECT_TRUE(DrawnFace::same_bytes(incremental, results.back()))
            << DrawnFace::differing_bytes(incremental, results.back());
    }
    // The mean of the three colours over the look's rectangle.
    auto brightness = [&](const ZGeneralPixelMap& image) {
        double sum = 0.0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += image.row(y)[4 * x + c];
        return sum / (3.0 * rect.inq_width() * rect.inq_height());
    };
    const size_t n = std::size(cases);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            if (cases[i].tone != cases[j].tone)
                continue;
            SCOPED_TRACE(::testing::Message() << "cases " << i << " and " << j);
            if (cases[i].position == cases[j].position) {
                EXPECT_TRUE(DrawnFace::same_bytes(results[i], results[j]))
                    << DrawnFace::differing_bytes(results[i], results[j]);
            } else if (cases[i].position < cases[j].position) {
                EXPECT_LT(brightness(results[i]) + 0.5, brightness(results[j]));
            }
        }
}
