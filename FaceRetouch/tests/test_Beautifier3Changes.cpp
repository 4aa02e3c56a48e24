/*
 * Checks how Beautifier3 reacts to changes without running a render: which stage the next render
 * restarts from, whether effect work is pending, and which prepared data is dropped. Most tests
 * bring the engine to a committed state, make one change and then read the restart stage and the
 * dirty flag. The commit has to come first, because a new engine counts even its own settings as
 * changed. Others cover face installation, worker threads, resource folders, hair swatches,
 * contact lenses and the geometric classifier, with small files made in temporary folders where
 * they are needed. The program-wide hair flag is shared state, so tests that depend on it set it
 * through a guard object.
 */
#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3TextureOverlay.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Engine/BeautifyThread.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Looks/HairSwatchSet.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "FaceRetouch/tests/ZcFileFixture.h"

#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZLoadBalancer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/ImageFiles/ZImageWriter.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Lies above the stages 0 to 5 that the changes below restart from, so a stage that still reads 6
// means the change asked for nothing.
constexpr int COMMITTED_STAGE = 6;

// The state right after a committed render: every setting as applied, the render ended
// at stage 6, no effect work pending.
void commit(Beautifier3& engine)
{
    // set_settings compares the new values with the applied ones. Copying the current values over
    // leaves just the edits made after this call as differences.
    for (int i = 0; i < Beautifier3::SETTING_COUNT; ++i)
        engine.set_applied_setting_value(i, engine.inq_setting(i));
    engine.set_restart_stage(COMMITTED_STAGE);
    engine.set_dirty(false);
}

// Returns a vector of the full length, ready to be edited in one place and handed back;
// set_settings refuses a vector of another length.
std::vector<double> current_settings(const Beautifier3& engine)
{
    std::vector<double> values(Beautifier3::SETTING_COUNT);
    for (int i = 0; i < Beautifier3::SETTING_COUNT; ++i)
        values[size_t(i)] = engine.inq_setting(i);
    return values;
}

// Keeps the program-wide hair flag as the test found it.
class HairFlag
{
public:
    // The old value is read in the initialiser, before the body overwrites the flag.
    explicit HairFlag(uint8_t on) : was(inq_hair_features_enabled()) { set_hair_features_enabled(on); }
    // Runs on early exits too, so an ASSERT that leaves the test does not carry the flag into the
    // next one.
    ~HairFlag() { set_hair_features_enabled(was); }

private:
    uint8_t was;
};

// The two results are independent: a shape setting gives stage 0 with the flag clear, an effect
// setting a later stage with the flag set, and a restart can also move the stage alone.
struct Expected
{
    int stage;
    bool dirty;
};

}  // namespace

TEST(Beautifier3Changes, FirstComparisonRestartsFromTheBeginning)
{
    Beautifier3 engine(false, false);
    // Hands back the very values the engine holds. With no commit before it they still count as
    // changed, and a refit is requested as well.
    engine.set_settings(current_settings(engine));
    EXPECT_EQ(engine.inq_restart_stage(), 0);
    EXPECT_TRUE(engine.is_dirty());
    EXPECT_TRUE(engine.is_refit_requested());
}

struct SettingCase
{
    // Used directly as an index into the settings vector, so it must lie between 0 and
    // SETTING_COUNT - 1.
    int index;
    Expected expected;
};

class Beautifier3SettingChange : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(Beautifier3SettingChange, RestartsAtTheStageThatReadsIt)
{
    const SettingCase c = GetParam();
    Beautifier3 engine(false, false);
    commit(engine);
    std::vector<double> values = current_settings(engine);
    // The new value has to differ from the one the engine starts with, otherwise no change would
    // be seen.
    values[size_t(c.index)] = 0.25;
    engine.set_settings(values);
    EXPECT_EQ(engine.inq_restart_stage(), c.expected.stage) << "setting " << c.index;
    EXPECT_EQ(engine.is_dirty(), c.expected.dirty) << "setting " << c.index;
    // Setting 105 is the one in the table that asks for a refit. Settings 197 to 202 also restart
    // at stage 2 but do not.
    EXPECT_EQ(engine.is_refit_requested(), c.index == 105);
    EXPECT_DOUBLE_EQ(engine.inq_setting(c.index), 0.25);

    // The same values again after a commit: nothing to redo.
    commit(engine);
    // The commit has copied the 0.25 into the applied values, so the comparison now finds no
    // difference.
    engine.set_settings(values);
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
    EXPECT_FALSE(engine.is_dirty());
}

// The rows sit on both sides of the borders where the answer changes: 24 and 25, 104 to 106, 196
// and 197, 202 and 203. Setting 155 is a hole in the stage 4 range and restarts nothing by
// default. The lambda names the cases, such as "s105", since test names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Beautifier3SettingChange,
    ::testing::Values(SettingCase{0, {0, false}}, SettingCase{10, {0, false}}, SettingCase{24, {0, false}},
                      SettingCase{25, {3, true}}, SettingCase{30, {3, true}}, SettingCase{52, {3, true}},
                      SettingCase{104, {3, true}}, SettingCase{105, {2, true}}, SettingCase{106, {4, true}},
                      SettingCase{150, {4, true}}, SettingCase{155, {COMMITTED_STAGE, false}},
                      SettingCase{196, {4, true}}, SettingCase{197, {2, true}}, SettingCase{200, {2, true}},
                      SettingCase{202, {2, true}}, SettingCase{203, {5, true}}, SettingCase{300, {5, true}},
                      SettingCase{359, {5, true}}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return "s" + std::to_string(info.param.index); });

// Setting 10 alone gives stage 0 and a clear flag, setting 30 alone stage 3 and a set flag.
// Together the lower stage wins and the flag stays set, so neither change hides the other.
TEST(Beautifier3Changes, ShapeAndEffectChangeTogetherRestartAtZeroDirty)
{
    Beautifier3 engine(false, false);
    commit(engine);
    std::vector<double> values = current_settings(engine);
    values[10] = 1.0;
    values[30] = 1.0;
    engine.set_settings(values);
    EXPECT_EQ(engine.inq_restart_stage(), 0);
    EXPECT_TRUE(engine.is_dirty());
    for (int m = 0; m < Beautifier3::MASK_COUNT; ++m)
        EXPECT_TRUE(engine.is_mask_changed(m));
}

TEST(Beautifier3Changes, Setting155CountsOnlyWhenTheEditorSaysSo)
{
    Beautifier3 engine(false, false);
    commit(engine);
    // With this on, setting 155 behaves like its neighbours and restarts at stage 4; the range
    // table above shows it doing nothing without it.
    engine.set_count_setting_155(1);
    std::vector<double> values = current_settings(engine);
    values[155] = 3.0;
    engine.set_settings(values);
    EXPECT_EQ(engine.inq_restart_stage(), 4);
    EXPECT_TRUE(engine.is_dirty());
}

TEST(Beautifier3Changes, NaNAlwaysDiffers)
{
    Beautifier3 engine(false, false);
    std::vector<double> values(Beautifier3::SETTING_COUNT, 0.0);
    values[60] = std::numeric_limits<double>::quiet_NaN();
    // Puts the NaN into the engine first, so that the commit copies it into the applied values
    // too. NaN compares unequal to itself, so the second call still finds setting 60 changed and
    // restarts at stage 3, the stage of its range.
    engine.set_settings(values);
    commit(engine);
    engine.set_settings(values);
    EXPECT_EQ(engine.inq_restart_stage(), 3);
    EXPECT_TRUE(engine.is_dirty());
}

TEST(Beautifier3Changes, SettingsOfAnotherLengthAreRefused)
{
    Beautifier3 engine(false, false);
    commit(engine);
    // One value short, and filled with 5.0 so that even a partial copy would show in setting 0.
    std::vector<double> values(Beautifier3::SETTING_COUNT - 1, 5.0);
    engine.set_settings(values);
    EXPECT_EQ(engine.inq_setting(0), 0.0);
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
    EXPECT_FALSE(engine.is_dirty());
}

struct SwitchCase
{
    // Switch number, from 0 to SWITCH_COUNT - 1.
    int index;
    Expected expected;
};

class Beautifier3SwitchChange : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(Beautifier3SwitchChange, RestartsAtTheStageItGates)
{
    // Has to be on while the cases run, because switches 4 and 5 are refused otherwise and the
    // checks on them would fail.
    const HairFlag hair(1);
    const SwitchCase c = GetParam();
    Beautifier3 engine(false, false);
    commit(engine);
    // The starting state differs from switch to switch, so the test works from the state it finds
    // instead of assuming on or off.
    const bool was = engine.inq_switch(c.index);
    // The unchanged value does nothing ...
    engine.set_switch(c.index, was, false);
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
    EXPECT_FALSE(engine.is_dirty());
    // ... the other one restarts.
    engine.set_switch(c.index, !was, false);
    // The new state is stored even for switches 5, 9, 10 and 11, which restart nothing.
    EXPECT_EQ(engine.inq_switch(c.index), !was);
    EXPECT_EQ(engine.inq_restart_stage(), c.expected.stage) << "switch " << c.index;
    EXPECT_EQ(engine.is_dirty(), c.expected.dirty) << "switch " << c.index;
    // Forced, the unchanged value restarts too.
    commit(engine);
    // The value is already set, so a restart here comes from the force argument alone. It leads to
    // the same stage as a real change, and for switches without a stage it still leads nowhere.
    engine.set_switch(c.index, !was, true);
    EXPECT_EQ(engine.inq_restart_stage(), c.expected.stage) << "switch " << c.index;
}

// Only switch 0 goes back to stage 0, and it leaves the dirty flag clear. The rows that expect
// COMMITTED_STAGE record that the switch has no stage of its own to restart.
INSTANTIATE_TEST_SUITE_P(
    Switches, Beautifier3SwitchChange,
    ::testing::Values(SwitchCase{0, {0, false}}, SwitchCase{1, {3, true}}, SwitchCase{2, {3, true}},
                      SwitchCase{3, {3, true}}, SwitchCase{4, {3, true}}, SwitchCase{5, {COMMITTED_STAGE, false}},
                      SwitchCase{6, {3, true}}, SwitchCase{7, {3, true}}, SwitchCase{8, {4, true}},
                      SwitchCase{9, {COMMITTED_STAGE, false}}, SwitchCase{10, {COMMITTED_STAGE, false}},
                      SwitchCase{11, {COMMITTED_STAGE, false}}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return "sw" + std::to_string(info.param.index); });

TEST(Beautifier3Changes, HairSwitchesAreRefusedWhileHairFeaturesAreOff)
{
    const HairFlag hair(0);
    Beautifier3 engine(false, false);
    // With the feature off, switch 4 already starts off, so the refusals below are seen against a
    // known state.
    EXPECT_FALSE(engine.inq_switch(4));
    commit(engine);
    for (int index : {4, 5}) {
        for (bool force : {false, true}) {
            // Force does not get past the refusal: the switch stays off and no restart is
            // recorded.
            engine.set_switch(index, true, force);
            EXPECT_FALSE(engine.inq_switch(index));
            EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
            EXPECT_FALSE(engine.is_dirty());
        }
    }
}

TEST(Beautifier3Changes, SwitchesOutOfRangeChangeNothing)
{
    Beautifier3 engine(false, false);
    commit(engine);
    // The two indices just outside the range. Force is on, so the calls cannot pass merely because
    // the value was unchanged.
    engine.set_switch(-1, false, true);
    engine.set_switch(Beautifier3::SWITCH_COUNT, false, true);
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
}

// The last member is the overlay whose update flag is watched. It is filled in for refused names
// too, where that flag must stay clear.
struct OptionCase
{
    int type;
    const char* name;
    bool taken;
    int overlay;
};

TEST(Beautifier3Changes, OptionListsAsATable)
{
    const OptionCase cases[] = {
        {10, "Heart", true, 1},    {10, "Oval", true, 1},    {10, "Oblong", false, 1},
        {13, "Flat", true, 0},     {13, "Extreme Dimension", true, 0},
        {13, "Heart", false, 0},   {14, "Grease", true, 3},  {14, "Matte", false, 3},
    };
    for (const OptionCase& c : cases) {
        Beautifier3 engine(false, false);
        commit(engine);
        const QString before = engine.inq_option_name(c.type);
        // Cleared first, so that a set flag afterwards can only come from the option call.
        engine.inq_texture_overlay(c.overlay)->set_needs_update(false);
        // Names are looked up in the list of their own type: "Heart" is taken for type 10 and
        // refused for type 13.
        engine.set_option_by_name(c.type, QString::fromLatin1(c.name));
        SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
        if (c.taken) {
            EXPECT_EQ(engine.inq_option_name(c.type), QString::fromLatin1(c.name));
            EXPECT_TRUE(engine.inq_option_names(c.type).contains(QString::fromLatin1(c.name)));
            EXPECT_TRUE(engine.inq_texture_overlay(c.overlay)->inq_needs_update());
            EXPECT_EQ(engine.inq_restart_stage(), 4);
            EXPECT_TRUE(engine.is_dirty());
        } else {
            // A refused name must leave the former choice in place, not clear it or fall back to
            // another one.
            EXPECT_EQ(engine.inq_option_name(c.type), before);
            EXPECT_FALSE(engine.inq_texture_overlay(c.overlay)->inq_needs_update());
            EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
            EXPECT_FALSE(engine.is_dirty());
        }
    }
}

TEST(Beautifier3Changes, OptionNamesAndCurrentNames)
{
    Beautifier3 engine(false, false);
    // The comparison covers the order of the names as well as their content.
    EXPECT_EQ(engine.inq_option_names(10), (QStringList{"Heart", "Oval", "Round", "Square"}));
    EXPECT_EQ(engine.inq_option_names(13), (QStringList{"Dimension", "Extreme Dimension", "Flat"}));
    EXPECT_EQ(engine.inq_option_names(14), (QStringList{"Grease"}));
    EXPECT_EQ(engine.inq_option_name(10), QString("Oval"));
    EXPECT_EQ(engine.inq_option_name(13), QString("Dimension"));
    EXPECT_EQ(engine.inq_option_name(14), QString("Grease"));
    // No colour model and no looks yet: their lists are empty and selecting changes nothing.
    commit(engine);
    // Includes -1 and 40, so the queries and the setter also have to cope with types outside the
    // known range.
    for (int type : {0, 1, 5, 9, 11, 12, 15, 40, -1}) {
        EXPECT_TRUE(engine.inq_option_names(type).isEmpty()) << type;
        EXPECT_TRUE(engine.inq_option_name(type).isEmpty()) << type;
        engine.set_option_by_name(type, "Oval");
    }
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
    EXPECT_FALSE(engine.is_dirty());
}

TEST(Beautifier3Changes, ResetOptionsRestoresTheOverlaysAndForgetsTheEyes)
{
    Beautifier3 engine(false, false);
    engine.set_option_by_name(10, "Square");
    engine.set_option_by_name(13, "Flat");
    // Clears the flags that the two option calls may have set, so that the check after the reset
    // shows the work of the reset alone.
    for (int i = 0; i < Beautifier3::OVERLAY_COUNT; ++i)
        engine.inq_texture_overlay(i)->set_needs_update(false);
    // Values other than -1, the number that stands for unset in the checks below; otherwise the
    // reset could do nothing and still pass.
    const int64_t point[4] = {10, 20, 30, 40};
    const int64_t level[2] = {5, 6};
    engine.set_teeth_white_point(point, level);
    engine.inq_region(0)->inner_ratio = 0.5;
    engine.inq_region(1)->axis2_y = 3.0;

    // One call has to undo the option choices, mark every overlay for an update, and return the
    // teeth point, its level and the eye regions to -1.
    engine.reset_options(true);
    EXPECT_EQ(engine.inq_option_name(10), QString("Oval"));
    EXPECT_EQ(engine.inq_option_name(13), QString("Dimension"));
    EXPECT_EQ(engine.inq_texture_overlay(2)->inq_name(), QString("Highlighter"));
    for (int i = 0; i < Beautifier3::OVERLAY_COUNT; ++i)
        EXPECT_TRUE(engine.inq_texture_overlay(i)->inq_needs_update());
    EXPECT_EQ(engine.inq_teeth_white_point()[0], -1);
    EXPECT_EQ(engine.inq_teeth_white_point()[2], -1);
    EXPECT_EQ(engine.inq_teeth_white_level()[0], -1);
    EXPECT_EQ(engine.inq_region(0)->inner_ratio, -1.0);
    EXPECT_EQ(engine.inq_region(1)->axis2_y, -1.0);
    EXPECT_FALSE(engine.inq_eye_whiten_record(0).is_measured());
}

struct OtherChange
{
    const char* what;
    // The lambdas in the table capture nothing, so they convert to a plain function pointer.
    void (*change)(Beautifier3&);
    Expected expected;
};

TEST(Beautifier3Changes, OtherChangesAsATable)
{
    // Stage and flag move separately here: invalidate_markup goes to stage 0 either way and its
    // argument decides about the dirty flag, while restart_from_stage_4 moves the stage without
    // setting the flag.
    const OtherChange cases[] = {
        {"shape flag", [](Beautifier3& e) { e.set_shape_flag(true); }, {0, false}},
        {"red eye", [](Beautifier3& e) { e.set_red_eye(true); }, {4, true}},
        {"markup kept clean", [](Beautifier3& e) { e.invalidate_markup(true); }, {0, false}},
        {"markup", [](Beautifier3& e) { e.invalidate_markup(false); }, {0, true}},
        {"restart from shape", [](Beautifier3& e) { e.restart_from_shape(); }, {0, false}},
        {"restart from 4", [](Beautifier3& e) { e.restart_from_stage_4(); }, {4, false}},
        {"photograph",
         [](Beautifier3& e) { e.set_source_image(std::make_shared<ZGeneralPixelMap>(8, 8, ZGeneralPixelMap::BGRA8)); },
         {0, false}},
    };
    // A new committed engine for each row keeps the stage lowered by one change from covering up
    // the next.
    for (const OtherChange& c : cases) {
        Beautifier3 engine(false, false);
        commit(engine);
        c.change(engine);
        EXPECT_EQ(engine.inq_restart_stage(), c.expected.stage) << c.what;
        EXPECT_EQ(engine.is_dirty(), c.expected.dirty) << c.what;
    }
}

TEST(Beautifier3Changes, ANewPhotographOfAnotherDepthConvertsTheMasks)
{
    Beautifier3 engine(false, false);
    auto narrow = std::make_shared<ZGeneralPixelMap>(6, 4, ZGeneralPixelMap::BGRA8);
    // The photograph is set before the blank masks are made. Committing afterwards removes the
    // restart that both steps may have caused, so the later checks concern the second photograph.
    engine.set_source_image(narrow);
    engine.create_blank_masks();
    engine.inq_image(0)->fill_rect_8bit(200, ZIntRect(0, 0, 6, 4));
    commit(engine);

    // Same size, other depth: the masks must follow to Alpha16 instead of being dropped, and count
    // as changed.
    engine.set_source_image(std::make_shared<ZGeneralPixelMap>(6, 4, ZGeneralPixelMap::BGRA16));
    ASSERT_NE(engine.inq_image(0), nullptr);
    EXPECT_EQ(engine.inq_image(0)->type, ZGeneralPixelMap::Alpha16);
    EXPECT_EQ(engine.inq_image(1)->type, ZGeneralPixelMap::Alpha16);
    EXPECT_TRUE(engine.is_mask_changed(0));
    EXPECT_EQ(engine.inq_restart_stage(), 0);

    // The conversion works in the other direction as well, back to Alpha8.
    engine.set_source_image(narrow);
    EXPECT_EQ(engine.inq_image(0)->type, ZGeneralPixelMap::Alpha8);
}

// The sign of the result tells the side, negative towards the first segment and positive towards
// the second. Magnitude 2 means well beyond that segment and is given only if allow_two is set;
// otherwise it becomes 1.
struct ClassifyCase
{
    ZDoublePoint p;
    bool allow_two;
    int expected;
};

TEST(Beautifier3Changes, ClassifyBetweenSegmentsAsATable)
{
    // Segment A along y = 0, segment B along y = 10, both from x = 0 to x = 10: the gap
    // is 10, so v = 2 y / 10 - 1.
    const ZDoublePoint a0(0, 0), a1(10, 0), b0(0, 10), b1(10, 10);
    // The rows bracket the limits: v = 0.38 still counts as the middle and 0.42 does not, 1.32
    // gives 1 and 1.38 gives 2. On the other side y = -3 gives v = 2 * -3 / 10 - 1 = -1.6, hence
    // -2, or -1 when two is not allowed.
    const ClassifyCase cases[] = {
        {{5, 5}, true, 0},        // on the bisector
        {{5, 6.9}, true, 0},      // v = 0.38
        {{5, 7.1}, true, 1},      // v = 0.42
        {{5, 2.9}, true, -1},     // v = -0.42
        {{5, 11.6}, true, 1},     // beyond B by 0.16 of the gap: v = 1.32
        {{5, 11.9}, true, 2},     // beyond B by 0.19 of the gap: v = 1.38
        {{5, 11.9}, false, 1},
        {{5, -3}, true, -2},
        {{5, -3}, false, -1},
    };
    for (const ClassifyCase& c : cases)
        EXPECT_EQ(Beautifier3::classify_between_segments(a0, a1, b0, b1, c.p, c.allow_two), c.expected)
            << c.p.x << "," << c.p.y << " two " << c.allow_two;
}

TEST(Beautifier3Changes, ClassifyWithAZeroGapOrZeroLengthSegments)
{
    // Degenerate segments must not lead to a division by zero: a segment without length is
    // represented by its single point, and a gap of zero has a fixed answer.
    const ZDoublePoint o(0, 0);
    // Both segments one point: Q1 = Q2, t = 0, v = -1.
    EXPECT_EQ(Beautifier3::classify_between_segments(o, o, o, o, ZDoublePoint(3, 4), true), -1);
    // Zero-length A at the origin, B a point at (0, 10).
    const ZDoublePoint b(0, 10);
    // The gap is 10, so y = 10 gives v = 1 and the result 1. The next line has y = 20, so v = 3
    // and the result is 2.
    EXPECT_EQ(Beautifier3::classify_between_segments(o, o, b, b, ZDoublePoint(0, 10), true), 1);
    EXPECT_EQ(Beautifier3::classify_between_segments(o, o, b, b, ZDoublePoint(0, 20), true), 2);
}

TEST(Beautifier3Changes, WorkersFollowTheWorkerCount)
{
    // With the first argument false the engine counts one worker and creates neither threads nor
    // balancers, so code that uses them has to expect null.
    Beautifier3 single(false, false);
    EXPECT_EQ(single.inq_worker_count(), 1);
    EXPECT_EQ(single.inq_worker(0), nullptr);
    EXPECT_EQ(single.inq_balancer(0), nullptr);

    Beautifier3 multi(true, false);
    const int cores = inq_physical_core_count();
    // The count follows the machine's physical cores and is capped at 64. The test runs on
    // different machines, so the expectation is computed, and a machine with one core has no
    // worker thread.
    EXPECT_EQ(multi.inq_worker_count(), std::min(cores, 64));
    EXPECT_EQ(multi.inq_worker(0) != nullptr, cores >= 2);

    // An explicit count replaces the one taken from the machine, so the checks from here on give
    // the same result everywhere.
    multi.set_worker_count(8);
    EXPECT_EQ(multi.inq_worker_count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(multi.inq_worker(i), nullptr);
    // The index just past the last worker gives null.
    EXPECT_EQ(multi.inq_worker(8), nullptr);
    ASSERT_NE(multi.inq_balancer(0), nullptr);
    ASSERT_NE(multi.inq_balancer(1), nullptr);
    EXPECT_EQ(multi.inq_balancer(0)->inq_threads(), 8);
    EXPECT_EQ(multi.inq_balancer(0)->inq_bins(), 64);

    // One core: no threads and no balancers.
    multi.set_worker_count(1);
    // Going down from 8 to 1 must take away the existing workers and balancers, not merely change
    // the count.
    EXPECT_EQ(multi.inq_worker(0), nullptr);
    EXPECT_EQ(multi.inq_balancer(0), nullptr);
    EXPECT_EQ(multi.inq_balancer(1), nullptr);
}

TEST(Beautifier3Changes, AMissingFaceKindModelThrowsAndChangesNothing)
{
    Beautifier3 engine(false, false);
    commit(engine);
    const B3FaceKind before = engine.inq_face_kind();
    // Starts at a value that tells "nothing thrown" apart from the expected code. An exception of
    // another type is not caught here and fails the test.
    int code = -1;
    try {
        // No face-kind model exists in the data folder of the tests.
        engine.set_face(B3FaceKind(0, 2, 3), ZString("nosuchkind"));
    } catch (const ZFileException& e) {
        code = e.code;
    }
    EXPECT_EQ(code, ZFileException::code_missing);
    // The failed read must come before the engine takes over anything: kind, restart stage and
    // face data are all as they were.
    EXPECT_FALSE(engine.is_face_installed());
    EXPECT_EQ(engine.inq_face_kind().inq_pose(), before.inq_pose());
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);
    EXPECT_EQ(engine.inq_face_data(), nullptr);
}

TEST(Beautifier3Changes, AColourModelThatCannotBeReadLeavesTheFaceWithoutFittedColours)
{
    // release() hands the object from its single owner to the shared pointer, which the engine and
    // the test then hold together.
    std::shared_ptr<ZbData> model(FaceModelFixture::read_model(FaceModelFixture::exact_face()).release());
    ASSERT_NE(model, nullptr);
    // The colour model of the key announces more components than it holds.
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("data")));
    {
        // The inner scope closes the file and so writes out its contents before the engine opens
        // it by the same key name.
        QFile file(data.filePath(QStringLiteral("data/overcountedcolours.zc")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = zc_fixture::components_the_file_cannot_hold(1024, 700);
        ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
    // The variable is global to the process, so the old value is kept and put back after the
    // installation.
    const QByteArray data_folder = qgetenv("TORVANE_DATA_DIR");
    qputenv("TORVANE_DATA_DIR", data.path().toUtf8());
    Beautifier3 engine(false, false);
    engine.set_colour_model(std::make_unique<B3ColourModel>(ZFilePath(data.path(), true)));
    // Settings and commit come first, so that the restart at stage 0 checked at the end is the
    // work of install_face.
    engine.set_settings(std::vector<double>(Beautifier3::SETTING_COUNT, 0.0));
    commit(engine);
    bool thrown = false;
    // Catches everything and merely notes it, so the environment variable is restored before any
    // check can end the test.
    try {
        engine.install_face(B3FaceKind(1, 1, 2), model, ZString("overcountedcolours"));
    } catch (...) {
        thrown = true;
    }
    qputenv("TORVANE_DATA_DIR", data_folder);
    EXPECT_FALSE(thrown);
    EXPECT_TRUE(engine.is_face_installed());
    // Compares pointers: the engine keeps the same model object rather than a copy.
    EXPECT_EQ(engine.inq_face_data(), model);
    EXPECT_EQ(engine.inq_restart_stage(), 0);
}

TEST(Beautifier3Changes, ANewFaceRestartsFromTheBeginningWithEveryValueUnrendered)
{
    ZbTestWriter::Model m = FaceModelFixture::exact_face();
    // The model hides its first two points.
    m.vectors[ZbTestWriter::VISIBILITY][0] = 0;
    // Hides the second point as well. Both values must show up again in the engine's markup below,
    // while the third point stays visible.
    m.vectors[ZbTestWriter::VISIBILITY][1] = 0;
    std::shared_ptr<ZbData> model(FaceModelFixture::read_model(m).release());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->markup, nullptr);

    // Pose 3 is the mirrored one and pose 2 is not; the other expectations hold for both.
    for (int pose : {2, 3}) {
        Beautifier3 engine(false, false);
        // No colour model file exists for the key: the face is installed without one.
        engine.set_colour_model(std::make_unique<B3ColourModel>(ZFilePath("/nonexistent-folder-for-tests", true)));
        std::vector<double> values(Beautifier3::SETTING_COUNT, 0.0);
        engine.set_settings(values);
        commit(engine);
        engine.install_face(B3FaceKind(1, 1, pose), model, ZString("nosuchcolourmodel"));
        EXPECT_TRUE(engine.is_face_installed());
        EXPECT_EQ(engine.is_mirrored_face(), pose == 3);
        EXPECT_EQ(engine.inq_face_kind().inq_pose(), pose);
        EXPECT_EQ(engine.inq_restart_stage(), 0);
        // Every applied value is overwritten with -999, which none of the zero settings equals, so
        // the next comparison sees them as changed. Settings 197 to 201 are the exception and keep
        // 0.0; 202 is not part of it.
        for (int i = 0; i < Beautifier3::SETTING_COUNT; ++i)
            ASSERT_EQ(engine.inq_applied_setting(i), (i >= 197 && i <= 201) ? 0.0 : -999.0) << i;
        for (int k = 0; k < Beautifier3::MASK_COUNT; ++k)
            EXPECT_TRUE(engine.is_mask_changed(k));

        const std::shared_ptr<MarkupData>& markup = engine.inq_face_model().inq_markup();
        ASSERT_NE(markup, nullptr);
        // The markup is built from the installed model, so its point count and the hidden points
        // have to match the model's.
        EXPECT_EQ(markup->inq_point_count(), model->inq_point_count());
        ZShortVector visible;
        markup->inq_points_visible(visible);
        ASSERT_EQ(visible.inq_count(), model->inq_point_count());
        EXPECT_EQ(visible[0], 0);
        EXPECT_EQ(visible[1], 0);
        EXPECT_NE(visible[2], 0);

        // The values the engine had are now all changes: the next render is a full one.
        commit(engine);
        // The commit alone would make the values equal and leave nothing to do. After
        // reset_settings the same vector counts as changed again, which gives stage 0 with the
        // flag set.
        engine.reset_settings();
        engine.set_settings(values);
        EXPECT_EQ(engine.inq_restart_stage(), 0);
        EXPECT_TRUE(engine.is_dirty());
    }
}

TEST(Beautifier3Changes, ResourceFoldersAndSkinTextures)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath("SkinTextures"));
    QImage texture(16, 16, QImage::Format_RGB32);
    texture.fill(QColor(180, 140, 120));
    // This is the texture the engine loads by itself once the folders are set. Fine.jpg is the one
    // chosen by name later.
    ASSERT_TRUE(texture.save(root.filePath("SkinTextures/Img0087.jpg")));
    ASSERT_TRUE(texture.save(root.filePath("SkinTextures/Fine.jpg")));
    // A readable picture one level above SkinTextures. It makes "../Outside.jpg" point at an
    // existing file, so its refusal cannot be explained by a missing one.
    ASSERT_TRUE(texture.save(root.filePath("Outside.jpg")));

    Beautifier3 engine(false, false);
    EXPECT_EQ(engine.inq_skin_colour(0), 127);
    EXPECT_FALSE(engine.set_skin_texture("Fine.jpg"));  // no folders yet
    // One call creates the colour model, loads the default skin texture and derives the other
    // folder paths. CatchLights and ContactLens do not exist on disk here, and their paths are
    // still set.
    engine.set_resource_folders(ZFilePath(root.path(), true));
    ASSERT_NE(engine.inq_colour_model(), nullptr);
    ASSERT_NE(engine.inq_skin_texture().inq_texture(), nullptr);
    EXPECT_EQ(engine.inq_skin_texture().inq_path().inq_name().to_qstring(), QString("Img0087.jpg"));
    EXPECT_EQ(engine.inq_catch_light_folder().inq_full_path().to_qstring(), root.path() + "/CatchLights/");
    EXPECT_EQ(engine.inq_contact_lens_folder().inq_full_path().to_qstring(), root.path() + "/ContactLens/");
    EXPECT_EQ(engine.inq_skin_colour(2), 128);
    EXPECT_EQ(engine.inq_skin_colour(3), 127);

    commit(engine);
    // A missing file, a path that leaves the folder, an empty name and the parent folder. In each
    // case the call returns false, the texture in use stays and no restart is recorded.
    for (const char* refused : {"Missing.jpg", "../Outside.jpg", "", ".."}) {
        EXPECT_FALSE(engine.set_skin_texture(refused)) << refused;
        EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE) << refused;
        EXPECT_EQ(engine.inq_skin_texture().inq_path().inq_name().to_qstring(), QString("Img0087.jpg"));
    }
    // An accepted texture restarts at stage 3 with effect work pending.
    EXPECT_TRUE(engine.set_skin_texture("Fine.jpg"));
    EXPECT_EQ(engine.inq_skin_texture().inq_path().inq_name().to_qstring(), QString("Fine.jpg"));
    EXPECT_EQ(engine.inq_restart_stage(), 3);
    EXPECT_TRUE(engine.is_dirty());
}

TEST(Beautifier3Changes, WithoutTheSkinTextureTheFoldersStillWork)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Beautifier3 engine(false, false);
    // The folder is empty, so there is no default texture to load. That leaves a null texture but
    // must not stop the colour model from being created.
    engine.set_resource_folders(ZFilePath(root.path(), true));
    EXPECT_EQ(engine.inq_skin_texture().inq_texture(), nullptr);
    EXPECT_NE(engine.inq_colour_model(), nullptr);
}

TEST(Beautifier3Changes, MaskColours)
{
    Beautifier3 engine(false, false);
    for (int i = 0; i < Beautifier3::MASK_COUNT; ++i)
        EXPECT_EQ(engine.inq_mask_colour(i), Beautifier3::DEFAULT_MASK_COLOUR);
    // Sets one mask's colour; the check on mask 0 shows that the colours are held per mask.
    engine.set_mask_colour(1, 0x00FF00FFu);
    EXPECT_EQ(engine.inq_mask_colour(1), 0x00FF00FFu);
    EXPECT_EQ(engine.inq_mask_colour(0), Beautifier3::DEFAULT_MASK_COLOUR);
}

namespace {

// A swatch folder of `count` swatches, swatch i a flat hair colour of level 20 + 20 i.
void write_swatches(const QTemporaryDir& dir, int count)
{
    // Each swatch is a pair: a preview named hairN_swatch.jpg and a texture named hairN.tif, both
    // from the same pixels.
    for (int n = 0; n < count; ++n) {
        ZGeneralPixelMap map(16, 16, ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Pixels are stored blue, green, red, alpha. The low bits of x and y add 0 to 3,
                // so the channels are not perfectly uniform. The highest red value is 30 + 20 n +
                // 3, which for n = 11 is 253; a twelfth swatch is therefore the last that fits
                // into a byte.
                uint8_t* p = map.row(y) + 4 * x;
                p[0] = uint8_t(20 + 20 * n);
                p[1] = uint8_t(20 + 20 * n + (x & 3));
                p[2] = uint8_t(30 + 20 * n + (y & 3));
                p[3] = 255;
            }
        ZJpgImageWriter preview(95);
        write_pixel_map(preview, ZFilePath(dir.filePath(QString("hair%1_swatch.jpg").arg(n))), map);
        ZTiffImageWriter texture(false);
        write_pixel_map(texture, ZFilePath(dir.filePath(QString("hair%1.tif").arg(n))), map);
    }
}

// Uses the same pattern as the swatches, so level 20 + 20 n gives the colours of swatch n; level
// 100 corresponds to swatch 4. Red reaches level + 13, so levels up to 242 do not wrap.
std::shared_ptr<ZGeneralPixelMap> flat_photograph(int level)
{
    auto map = std::make_shared<ZGeneralPixelMap>(32, 32, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = map->row(y) + 4 * x;
            p[0] = uint8_t(level);
            p[1] = uint8_t(level + (x & 3));
            p[2] = uint8_t(level + 10 + (y & 3));
            p[3] = 255;
        }
    return map;
}

}  // namespace

TEST(Beautifier3Changes, HairSwatchIndexIsClampedAndRestartsAtFour)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_swatches(dir, 10);
    // Declared before the engine, so the set outlives the engine that is given it.
    HairSwatchSet swatches;
    swatches.load_hair_swatches(dir.path());
    ASSERT_EQ(swatches.inq_texture_count(), 10);

    Beautifier3 engine(false, false);
    engine.use_hair_swatch_set(swatches);
    commit(engine);
    engine.select_hair_swatch(3);  // no photograph: nothing
    // -1 means that no swatch is chosen; without a photograph the selection stays there.
    EXPECT_EQ(engine.inq_hair_swatch(), -1);
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);

    engine.set_source_image(flat_photograph(100));
    // A new photograph itself restarts at stage 0, which would hide the restart at 4 that is
    // checked next.
    commit(engine);
    // With ten swatches the index 99 is brought down to 9, and -5 further on is brought up to 0;
    // neither is refused.
    engine.select_hair_swatch(99);
    EXPECT_EQ(engine.inq_hair_swatch(), 9);
    // Three tables of 65536 entries, 196608 in all, are ready as soon as a swatch has been
    // selected.
    EXPECT_EQ(engine.inq_hair_colour_table().size(), 3u * 65536u);
    EXPECT_EQ(engine.inq_restart_stage(), 4);
    EXPECT_TRUE(engine.is_dirty());
    engine.select_hair_swatch(-5);
    EXPECT_EQ(engine.inq_hair_swatch(), 0);

    // No swatches: nothing happens.
    HairSwatchSet empty;
    Beautifier3 other(false, false);
    other.use_hair_swatch_set(empty);
    other.set_source_image(flat_photograph(100));
    commit(other);
    // With an empty set there is no index to clamp to, so both ways of choosing leave -1 and the
    // committed stage.
    other.select_hair_swatch(2);
    other.auto_select_hair_swatch();
    EXPECT_EQ(other.inq_hair_swatch(), -1);
    EXPECT_EQ(other.inq_restart_stage(), COMMITTED_STAGE);
}

TEST(Beautifier3Changes, AutomaticSwatchIsTheNearestWhileHairFeaturesAreOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_swatches(dir, 6);
    HairSwatchSet swatches;
    swatches.load_hair_swatches(dir.path());
    ASSERT_EQ(swatches.inq_texture_count(), 6);

    {
        // The block ends this guard before the next one starts, so the flag is restored in
        // between. Level 80 would match swatch 3, so the -1 shows that the flag prevented the
        // choice.
        const HairFlag hair(0);
        Beautifier3 engine(false, false);
        engine.use_hair_swatch_set(swatches);
        engine.set_source_image(flat_photograph(80));
        engine.auto_select_hair_swatch();
        EXPECT_EQ(engine.inq_hair_swatch(), -1);
    }
    const HairFlag hair(1);
    // Every swatch takes its turn as the exact match, levels 20 to 120, so a choice that always
    // returned the same index would fail.
    for (int nearest = 0; nearest < 6; ++nearest) {
        Beautifier3 engine(false, false);
        engine.use_hair_swatch_set(swatches);
        engine.set_source_image(flat_photograph(20 + 20 * nearest));
        engine.auto_select_hair_swatch();
        EXPECT_EQ(engine.inq_hair_swatch(), nearest);
    }
}

namespace {

// A lens picture and both lenses prepared over working iris regions at (20, 15) and (60, 15).
void prepare_lenses(Beautifier3& engine, const QTemporaryDir& dir)
{
    ZGeneralPixelMap lens(16, 16, ZGeneralPixelMap::BGRA8);
    lens.fill_rect_pixel32(0xFF2040A0u, ZIntRect(0, 0, 16, 16));
    const QString file = dir.filePath("lens.png");
    // An ASSERT in this helper returns to the calling test, which then goes on without prepared
    // lenses.
    ASSERT_TRUE(ZQImageFuncs::to_qimage(lens).save(file, "PNG"));
    engine.set_contact_lens_image(ZFilePath(file));
    engine.inq_region(2)->set_circle(20, 15, 5, 0.4, false);
    engine.inq_region(3)->set_circle(60, 15, 5, 0.4, false);
    // The rectangles are centred on the two iris positions set above, 15 pixels to each side.
    const ZIntRect eyes[2] = {ZIntRect(5, 0, 35, 30), ZIntRect(45, 0, 75, 30)};
    engine.prepare_contact_lenses(eyes, 0.0, 0.0);
    // Makes sure both lenses exist, so that a null found later means they were dropped and not
    // that they were never made.
    ASSERT_NE(engine.inq_contact_lens_image(0), nullptr);
    ASSERT_NE(engine.inq_contact_lens_image(1), nullptr);
}

}  // namespace

TEST(Beautifier3Changes, LensSettingsDropThePreparedLenses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 150 is the counterexample: it restarts at stage 4 like 151 and 152 but keeps the lenses. The
    // stage alone therefore does not tell whether they have to be prepared again.
    for (int index : {151, 152, 150}) {
        Beautifier3 engine(false, false);
        prepare_lenses(engine, dir);
        commit(engine);
        std::vector<double> values = current_settings(engine);
        values[size_t(index)] = 1.0;
        engine.set_settings(values);
        // Compares two conditions: the lens must be null exactly when the setting is not 150.
        EXPECT_EQ(engine.inq_contact_lens_image(0) == nullptr, index != 150) << index;
        EXPECT_EQ(engine.inq_contact_lens_image(1) == nullptr, index != 150) << index;
        EXPECT_EQ(engine.inq_restart_stage(), 4) << index;
    }
}

TEST(Beautifier3Changes, FillingAnIrisRegionDropsThePreparedLenses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Beautifier3 engine(false, false);
    prepare_lenses(engine, dir);
    commit(engine);
    // Reading through the const form changes nothing.
    const Beautifier3& reader = engine;
    ASSERT_NE(reader.inq_region(0), nullptr);
    EXPECT_NE(engine.inq_contact_lens_image(0), nullptr);
    EXPECT_EQ(engine.inq_restart_stage(), COMMITTED_STAGE);

    // The non-const form hands out a region that can be written to, so the call itself counts as a
    // change, even if nothing is written. It drops both lenses and the eye measurement and
    // restarts at stage 4 without setting the dirty flag. Code that merely reads a region should
    // go through a const engine.
    ASSERT_NE(engine.inq_region(0), nullptr);
    EXPECT_EQ(engine.inq_contact_lens_image(0), nullptr);
    EXPECT_EQ(engine.inq_contact_lens_image(1), nullptr);
    EXPECT_EQ(engine.inq_restart_stage(), 4);
    EXPECT_FALSE(engine.is_dirty());
    EXPECT_FALSE(engine.inq_eye_whiten_record(0).is_measured());
    // The regions used in these tests are 0 to 3; the next index gives null instead of an object.
    EXPECT_EQ(engine.inq_region(4), nullptr);
}
