// The hair texture look driven as the engine drives it (prepare, a band per worker meeting
// at the barrier, commit) on a drawn head with hair in 8 and 16 bits: only hair pixels
// change, the highlight never darkens, 1, 2 and 8 workers give the same bytes, a settings
// change reruns only from the stage that reads it and then equals a fresh render, a blur
// that runs out of memory leaves the source in the target; the engine holds the look as its
// editor 1 and hands it its settings with switch 5; a missing hair swatch folder is said
// once.

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Looks/B3HairTexture.h"
#include "FaceRetouch/Looks/HairSwatchSet.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

using Map = ZGeneralPixelMap;

int64_t get(const Map& m, int x, int y, int c)
{
    if (m.type == Map::BGRA16)
        return reinterpret_cast<const uint16_t*>(m.row(y))[4 * x + c];
    if (m.type == Map::Alpha16)
        return reinterpret_cast<const uint16_t*>(m.row(y))[x];
    if (m.type == Map::Alpha8)
        return m.row(y)[x];
    return m.row(y)[4 * x + c];
}

void put(Map& m, int x, int y, int c, int64_t v)
{
    if (m.type == Map::BGRA16)
        reinterpret_cast<uint16_t*>(m.row(y))[4 * x + c] = uint16_t(v);
    else if (m.type == Map::Alpha16)
        reinterpret_cast<uint16_t*>(m.row(y))[x] = uint16_t(v);
    else if (m.type == Map::Alpha8)
        m.row(y)[x] = uint8_t(v);
    else
        m.row(y)[4 * x + c] = uint8_t(v);
}

bool same(const Map& a, const Map& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

// A head on a plain background: a skin-coloured face and above it hair whose strands fall
// in arcs around the crown, dark gaps between bright strands, a little noise. The mask
// covers the hair.
struct Head
{
    std::shared_ptr<Map> photo;
    Map mask;
};

Head draw_head(bool sixteen, int w = 150, int h = 130)
{
    const int K = sixteen ? 65535 : 255;
    Head head;
    head.photo = std::make_shared<Map>(w, h, sixteen ? Map::BGRA16 : Map::BGRA8);
    head.mask = Map(w, h, sixteen ? Map::Alpha16 : Map::Alpha8);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-0.03, 0.03);
    const double cx = w * 0.5, cy = h * 0.55;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / (w * 0.36), dy = (y - cy) / (h * 0.42);
            const double r = std::hypot(dx, dy);
            const bool in_head = r < 1.0;
            const bool hair = in_head && (dy < -0.15 || (r > 0.78 && dy < 0.5));
            double colour[3] = {0.55, 0.6, 0.62};  // background
            if (hair) {
                // Strands run around the crown: the stripes follow the angle.
                const double angle = std::atan2(dy, dx);
                const double strand = 0.5 + 0.5 * std::sin(angle * 40 + 3 * r);
                const double v = 0.18 + 0.45 * strand;
                colour[0] = v * 0.6;
                colour[1] = v * 0.8;
                colour[2] = v;
            } else if (in_head) {
                colour[0] = 0.55;
                colour[1] = 0.65;
                colour[2] = 0.85;
            }
            for (int c = 0; c < 3; ++c)
                put(*head.photo, x, y, c, int64_t(std::clamp(colour[c] + noise(rng), 0.0, 1.0) * K));
            put(*head.photo, x, y, 3, K);
            put(head.mask, x, y, 0, hair ? K : 0);
        }
    return head;
}

std::vector<double> hair_settings(double reach, double strength, double mix, double length, double tolerance)
{
    std::vector<double> s(360, 0.0);
    s[197] = reach;
    s[198] = strength;
    s[199] = mix;
    s[200] = length;
    s[201] = tolerance;
    return s;
}

const std::vector<double> ON = hair_settings(0.8, 0.6, 0.2, 0.4, 0.15);
constexpr double SCALE = 14.0;

// One render as the engine's driver does it: prepare, the area's rows shared out over the
// workers, each on a thread of its own, commit.
void render(B3HairTexture& editor, Map& target, const ZIntRect& view, const ZIntRect& area, int level, int workers)
{
    uint8_t prepared = 0;
    editor.prepare_pass(area, &target, view, level, 1, 0.5, prepared, workers);
    const ZIntRect a = area.is_empty() ? view : area;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        const ZIntRect band(a.left, a.top + i * a.inq_height() / workers, a.right,
                            a.top + (i + 1) * a.inq_height() / workers);
        threads.emplace_back([&, band, i] {
            editor.render_pass(band, &target, view, level, 1, 0.5, prepared, i, workers);
        });
    }
    for (std::thread& t : threads)
        t.join();
    editor.commit_pass(&target, view, level, 1);
}

struct Rendered
{
    Map target;
    Map work;  // the editor's source: the photograph with the eroded mask in alpha
};

Rendered fresh_render(const Head& head, const std::vector<double>& settings, const ZIntRect& view, int level,
                      int workers, int target_type)
{
    B3HairTexture editor;
    auto work = std::make_shared<Map>(*head.photo);
    editor.prepare_source(work, head.mask, SCALE);
    editor.set_settings(settings, true);
    ZIntRect at_level = view;
    at_level.shift_down(level);
    Rendered r{Map(at_level.inq_width(), at_level.inq_height(), target_type), Map(*work)};
    r.target.clear();
    render(editor, r.target, view, ZIntRect(), level, workers);
    return r;
}

int type_of(bool sixteen)
{
    return sixteen ? Map::BGRA16 : Map::BGRA8;
}

TEST(B3HairTexture, StagesChangeOnlyTheHair)
{
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        const Head head = draw_head(sixteen);
        const ZIntRect view(0, 0, head.photo->width, head.photo->height);
        const Rendered all = fresh_render(head, ON, view, 0, 1, type_of(sixteen));
        const Rendered highlight_only =
            fresh_render(head, hair_settings(0.8, 0.6, 0.2, 0, 0), view, 0, 1, type_of(sixteen));
        int changed = 0, hair = 0;
        for (int y = 0; y < view.bottom; ++y)
            for (int x = 0; x < view.right; ++x) {
                const bool in_hair = get(all.work, x, y, 3) != 0;
                hair += in_hair;
                for (int c = 0; c < 3; ++c) {
                    const int64_t before = get(*head.photo, x, y, c);
                    if (!in_hair) {
                        ASSERT_EQ(get(all.target, x, y, c), before) << x << "," << y;
                        continue;
                    }
                    changed += get(all.target, x, y, c) != before;
                    // The highlight only lifts.
                    ASSERT_GE(get(highlight_only.target, x, y, c), before);
                }
                // The target's alpha is the editor's (eroded) mask.
                ASSERT_EQ(get(all.target, x, y, 3), get(all.work, x, y, 3));
            }
        EXPECT_GT(hair, 1000);
        EXPECT_GT(changed, hair / 4);
    }
}

TEST(B3HairTexture, WorkerCountsGiveTheSameBytes)
{
    struct Case
    {
        ZIntRect view;
        int level;
    } cases[] = {
        {ZIntRect(0, 0, 150, 130), 0},
        {ZIntRect(21, 9, 133, 101), 0},   // a view off the corner
        {ZIntRect(0, 0, 150, 130), 1},
        {ZIntRect(10, 20, 150, 120), 1},
    };
    for (bool sixteen : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << sixteen << " level " << c.level << " view " << c.view.left);
            const Head head = draw_head(sixteen);
            const Rendered one = fresh_render(head, ON, c.view, c.level, 1, type_of(sixteen));
            for (int workers : {2, 8}) {
                EXPECT_TRUE(same(one.target, fresh_render(head, ON, c.view, c.level, workers, type_of(sixteen)).target))
                    << workers;
            }
        }
}

TEST(B3HairTexture, ASettingReRunsFromTheStageThatReadsIt)
{
    const Head head = draw_head(false);
    const ZIntRect view(0, 0, head.photo->width, head.photo->height);
    B3HairTexture editor;
    editor.prepare_source(std::make_shared<Map>(*head.photo), head.mask, SCALE);
    EXPECT_TRUE(editor.has_source());
    EXPECT_TRUE(editor.set_settings(ON, true));
    Map target(view.inq_width(), view.inq_height(), Map::BGRA8);
    render(editor, target, view, ZIntRect(), 0, 4);
    EXPECT_EQ(editor.inq_stages_run(), 7);
    EXPECT_EQ(editor.inq_stage(), 3);
    EXPECT_FALSE(editor.is_changed());
    EXPECT_EQ(editor.inq_applied_setting(200), 0.4);

    // Nothing changed: the result goes into the target again by the smoothing alone.
    EXPECT_FALSE(editor.set_settings(ON, true));
    render(editor, target, view, ZIntRect(), 0, 4);
    EXPECT_EQ(editor.inq_stages_run(), 4);

    struct Step
    {
        int index;
        double value;
        int stage;
        int stages_run;
    } steps[] = {
        {200, 0.7, 2, 4},   // the smoothing length: only the smoothing
        {201, 0.3, 2, 4},
        {197, 0.5, 1, 6},   // the highlight: highlight and smoothing
        {199, -0.4, 1, 6},
    };
    std::vector<double> settings = ON;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        settings[size_t(s.index)] = s.value;
        EXPECT_TRUE(editor.set_settings(settings, true));
        EXPECT_EQ(editor.inq_stage(), s.stage);
        render(editor, target, view, ZIntRect(), 0, 4);
        EXPECT_EQ(editor.inq_stages_run(), s.stages_run);
        EXPECT_TRUE(same(target, fresh_render(head, settings, view, 0, 1, Map::BGRA8).target));
    }
    // The options changed: the smoothing again; a changed mask rectangle: from the blur.
    EXPECT_EQ(editor.invalidate_smoothing(), 3);
    EXPECT_EQ(editor.inq_stage(), 2);
    editor.update_region(ZIntRect(0, 0, 10, 10), head.mask);
    EXPECT_EQ(editor.inq_stage(), 0);
    render(editor, target, view, ZIntRect(), 0, 2);
    EXPECT_EQ(editor.inq_stages_run(), 7);
    // Another region starts from the blur too.
    EXPECT_FALSE(editor.set_settings(settings, true));
    render(editor, target, ZIntRect(0, 0, 150, 129), ZIntRect(), 0, 2);
    EXPECT_EQ(editor.inq_stages_run(), 7);
}

TEST(B3HairTexture, SwitchAndActivity)
{
    B3HairTexture editor;
    struct Case
    {
        std::vector<double> settings;
        bool enabled, active;
    } cases[] = {
        {ON, true, true},
        {ON, false, false},
        {hair_settings(0, 0, 0, 0.009, 0.009), true, false},
        {hair_settings(0, 0, 0, 0, 0.01), true, true},
        {hair_settings(-1, 0, 0, 0, 0), true, false},
    };
    for (const Case& c : cases) {
        editor.set_settings(c.settings, c.enabled);
        EXPECT_EQ(editor.is_active(), c.active);
        for (int i = 197; i <= 201; ++i)
            EXPECT_EQ(editor.inq_setting(i), c.enabled ? c.settings[size_t(i)] : 0.0);
    }
    // Another length is refused.
    EXPECT_FALSE(editor.set_settings(std::vector<double>(359, 1.0), true));
    EXPECT_EQ(editor.inq_setting(0), 0.0);
}

TEST(B3HairTexture, DepthsOfSourceAndTarget)
{
    const Head head16 = draw_head(true);
    const ZIntRect view(0, 0, head16.photo->width, head16.photo->height);
    // A 16-bit source into an 8-bit target: rendered, the same on any worker count, and
    // outside the hair the high bytes of the source.
    const Rendered mixed = fresh_render(head16, ON, view, 0, 1, Map::BGRA8);
    EXPECT_TRUE(same(mixed.target, fresh_render(head16, ON, view, 0, 8, Map::BGRA8).target));
    for (int y = 0; y < view.bottom; ++y)
        for (int x = 0; x < view.right; ++x)
            for (int c = 0; c < 3 && get(mixed.work, x, y, 3) == 0; ++c)
                ASSERT_EQ(get(mixed.target, x, y, c), get(*head16.photo, x, y, c) >> 8);
    // An 8-bit source never fills a 16-bit target.
    const Head head8 = draw_head(false);
    B3HairTexture editor;
    editor.prepare_source(std::make_shared<Map>(*head8.photo), head8.mask, SCALE);
    editor.set_settings(ON, true);
    Map target(view.inq_width(), view.inq_height(), Map::BGRA16);
    target.fill_rect_pixel64(0x1234123412341234ull, view);
    const Map before(target);
    render(editor, target, view, ZIntRect(), 0, 2);
    EXPECT_TRUE(same(target, before));
}

TEST(B3HairTexture, ATinyImageHasNoHairTexture)
{
    // Under cell + 2 pixels on a side there is no orientation cell: the render copies.
    const Head head = draw_head(false, 9, 40);
    B3HairTexture editor;
    editor.prepare_source(std::make_shared<Map>(*head.photo), head.mask, SCALE);
    EXPECT_FALSE(editor.has_source());
    EXPECT_EQ(editor.inq_orientation(), nullptr);
    editor.set_settings(ON, true);
    Map target(9, 40, Map::BGRA8);
    target.clear();
    render(editor, target, ZIntRect(0, 0, 9, 40), ZIntRect(), 0, 2);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 9; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(get(target, x, y, c), get(*head.photo, x, y, c));
    // A mask of another size leaves the editor without a source.
    editor.prepare_source(std::make_shared<Map>(*head.photo), Map(8, 40, Map::Alpha8), SCALE);
    EXPECT_EQ(editor.inq_source(), nullptr);
}

// A hair texture whose blur runs out of memory on one worker.
class StarvedHairTexture : public B3HairTexture
{
public:
    bool starve = true;

protected:
    void blur_band(Map& blurred, const Map& level_map, const ZIntRect& rows, const ZIntPoint& at, double sigma,
                   int worker_index) override
    {
        if (starve && worker_index == 1)
            throw std::bad_alloc();
        B3HairTexture::blur_band(blurred, level_map, rows, at, sigma, worker_index);
    }
};

TEST(B3HairTexture, ABlurOutOfMemoryLeavesTheSourceInTheTarget)
{
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        const Head head = draw_head(sixteen);
        const ZIntRect view(0, 0, head.photo->width, head.photo->height);
        StarvedHairTexture editor;
        editor.prepare_source(std::make_shared<Map>(*head.photo), head.mask, SCALE);
        editor.set_settings(ON, true);
        Map target(view.inq_width(), view.inq_height(), type_of(sixteen));
        target.clear();
        // Every worker gets through its barriers and copies its band.
        render(editor, target, view, ZIntRect(), 0, 4);
        for (int y = 0; y < view.bottom; ++y)
            for (int x = 0; x < view.right; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(get(target, x, y, c), get(*head.photo, x, y, c));
        EXPECT_EQ(editor.inq_stage(), 0);
        // With memory again the next render starts from the blur and gives the look.
        editor.starve = false;
        render(editor, target, view, ZIntRect(), 0, 4);
        EXPECT_EQ(editor.inq_stages_run(), 7);
        EXPECT_TRUE(same(target, fresh_render(head, ON, view, 0, 1, type_of(sixteen)).target));
    }
}

TEST(B3HairTexture, TheEngineHoldsItAsEditorOne)
{
    const uint8_t hair_flag = inq_hair_features_enabled();
    set_hair_features_enabled(1);
    {
        Beautifier3 engine(false, false);
        EXPECT_EQ(engine.inq_editor(1), &engine.inq_hair_texture());
        EXPECT_EQ(engine.inq_editor(0), nullptr);
        EXPECT_EQ(engine.inq_editor(2), nullptr);
        B3HairTexture& hair = engine.inq_hair_texture();

        // Switch 5 off: the look keeps 197 .. 201 at 0.
        engine.set_switch(5, false, true);
        engine.set_settings(ON);
        EXPECT_FALSE(hair.is_active());
        EXPECT_EQ(hair.inq_setting(198), 0.0);
        EXPECT_EQ(hair.inq_setting(10), ON[10]);
        // Switching it on hands the look the engine's settings at once.
        engine.set_switch(5, true, false);
        EXPECT_TRUE(hair.is_active());
        EXPECT_EQ(hair.inq_setting(198), 0.6);

        // While the look is the current editor, a changed rectangle of mask 1 goes into its
        // source's alpha and restarts it from the blur.
        const Head head = draw_head(false);
        engine.set_source_image(head.photo);
        engine.create_blank_masks();
        engine.inq_image(1)->copy_pixels(head.mask);
        hair.prepare_source(std::make_shared<Map>(*head.photo), head.mask, SCALE);
        Map target(head.photo->width, head.photo->height, Map::BGRA8);
        render(hair, target, ZIntRect(0, 0, target.width, target.height), ZIntRect(), 0, 1);
        EXPECT_EQ(hair.inq_stage(), 3);
        engine.set_current_editor(1);
        engine.inq_image(1)->fill_disc_8bit(255, ZIntRect(71, 96, 80, 105));
        engine.mark_mask_region(1, ZIntRect(71, 96, 80, 105));
        EXPECT_EQ(hair.inq_stage(), 0);
        EXPECT_EQ(get(hair.inq_source()->inq_level(0), 75, 100, 3), 255);
        EXPECT_TRUE(engine.inq_dirty_rect().is_empty());
        // The engine's own editor takes the rectangle itself.
        engine.set_current_editor(0);
        engine.mark_mask_region(1, ZIntRect(16, 96, 25, 105));
        EXPECT_FALSE(engine.inq_dirty_rect().is_empty());
    }
    set_hair_features_enabled(hair_flag);
}

int warnings = 0;

void count_warnings(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtWarningMsg)
        ++warnings;
}

TEST(B3HairTexture, AMissingSwatchFolderIsSaidOnce)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    HairSwatchSet set;
    warnings = 0;
    const QtMessageHandler old = qInstallMessageHandler(count_warnings);
    set.load_hair_swatches(root.path() + "/HairTextures");
    set.load_hair_swatches(root.path() + "/HairTextures");
    qInstallMessageHandler(old);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(set.inq_texture_count(), 0);
    // Choosing a swatch from the empty set does nothing.
    Beautifier3 engine(false, false);
    engine.use_hair_swatch_set(set);
    engine.set_source_image(draw_head(false).photo);
    engine.select_hair_swatch(3);
    EXPECT_EQ(engine.inq_hair_swatch(), -1);
    EXPECT_TRUE(engine.inq_hair_colour_table().empty());
}

} // namespace
