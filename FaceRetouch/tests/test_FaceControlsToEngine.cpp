// A face's controls handed to the real face engine: settings through their
// response curves, eyes switched off, raw mode, section switches and the
// controls that carry values of their own.

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "Utility/Files/ZFilePath.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// dynamic_cast gives null for a control that is not a slider, and the callers here use the result
// unchecked, so pass only ids of sliders.
ZSliderNode* slider(const FaceEditState& face, int id)
{
    return dynamic_cast<ZSliderNode*>(face.inq_controls().find_control(id));
}

} // namespace

// Each value goes into slider 1252, through a full transfer, and is read back as setting 2. Below
// the knee at 0.75 / 1.3 = 0.5769 the fraction is multiplied by the gain: 0.50 * 1.3 = 0.65. Above
// it a straight line runs from (0.5769, 0.75) to (1, 1), so 0.75 gives about 0.8523. Negative
// fractions skip the gain: -20 gives -0.2, not -0.26.
TEST(FaceControlsToEngine, ResponseCurveWorkedValues)
{
    FaceEditState face;
    Beautifier3 engine(false, false);
    struct Case {
        int value;
        double expected;
    };
    // Slider 1252 (setting 2) has gain 1.3: knee 0.75 / 1.3, knee value 0.75.
    const Case cases[] = {{50, 0.65}, {75, 0.75 + (0.75 - 0.75 / 1.3) * (0.25 / (1 - 0.75 / 1.3))}, {100, 1.0},
                          {-20, -0.2}, {0, 0.0}};
    // The cases share one face and one engine, so each transfer also has to overwrite the setting
    // left by the case before it.
    for (const Case& c : cases) {
        slider(face, 1252)->store_value(c.value);
        face.inq_controls().apply_to_engine(face, engine, false);
        EXPECT_NEAR(c.expected, engine.inq_setting(2), 1e-12) << c.value;
    }
    // A slider without a curve passes its fraction unchanged; settings without a slider are 0.
    slider(face, 1250)->store_value(37);
    const std::vector<double> values = face.inq_controls().engine_values(false);
    // This must be an ASSERT, because the checks below index the vector up to 356 and would read
    // past the end of a shorter one.
    ASSERT_EQ(360u, values.size());
    EXPECT_DOUBLE_EQ(0.37, values[0]);
    for (int i : {73, 74, 75, 76, 77, 78, 356})
        EXPECT_EQ(0.0, values[size_t(i)]) << i;
}

TEST(FaceControlsToEngine, EyeSwitchedOffZeroesItsSettings)
{
    FaceEditState face;
    // Both eyes' sliders hold 40, so a setting of 0 below can come only from the eye's flag, and
    // 0.4 shows that the other eye was left alone.
    for (int id : {1463, 1411, 1462, 1410, 1863, 1861})
        slider(face, id)->store_value(40);
    face.set_ey_flag(1, 0);
    Beautifier3 engine(false, false);
    face.inq_controls().apply_to_engine(face, engine, false);
    // Eye 1: 138 (1463), 136 (1411), 146 (1863); eye 0: 137 (1462), 135 (1410), 144 (1861).
    for (int i : {138, 136, 146})
        EXPECT_EQ(0.0, engine.inq_setting(i)) << i;
    for (int i : {137, 135, 144})
        EXPECT_DOUBLE_EQ(0.4, engine.inq_setting(i)) << i;
    // The sliders are not stored again. Getting 0.4 back shows that switching an eye off zeroes
    // what the engine receives and not what the slider holds.
    face.set_ey_flag(1, 1);
    face.inq_controls().apply_to_engine(face, engine, false);
    EXPECT_DOUBLE_EQ(0.4, engine.inq_setting(138));
}

TEST(FaceControlsToEngine, RawModeAndSectionSwitches)
{
    FaceEditState face;
    Beautifier3 engine(false, false);
    slider(face, 1941)->store_value(30); // section 106, setting 165
    // The last argument selects raw mode. Sliders 2231 and 2236 then arrive as 50 instead of 50 /
    // 100 = 0.5, and slider 1941 arrives as 0 although it holds 30.
    face.inq_controls().apply_to_engine(face, engine, true);
    EXPECT_FALSE(engine.inq_switch(7));
    EXPECT_DOUBLE_EQ(50.0, engine.inq_setting(352)); // 2231
    EXPECT_DOUBLE_EQ(50.0, engine.inq_setting(357)); // 2236
    EXPECT_DOUBLE_EQ(0.0, engine.inq_setting(165));
    // The same engine is used again, so a normal transfer has to undo what the raw one left:
    // switch 7 comes back on, and the settings are fractions again.
    face.inq_controls().apply_to_engine(face, engine, false);
    EXPECT_TRUE(engine.inq_switch(7));
    EXPECT_DOUBLE_EQ(0.3, engine.inq_setting(165));
    EXPECT_DOUBLE_EQ(0.5, engine.inq_setting(352));

    // Closing sections 102 and 104 clears switches 2 and 6 at the next transfer. Switch 3 is
    // checked as well, to show that closing them does not clear a neighbour.
    face.inq_controls().set_section_open(102, false);
    face.inq_controls().set_section_open(104, false);
    face.inq_controls().apply_to_engine(face, engine, false);
    EXPECT_FALSE(engine.inq_switch(2));
    EXPECT_FALSE(engine.inq_switch(6));
    EXPECT_TRUE(engine.inq_switch(3));
}

TEST(FaceControlsToEngine, ControlsWithValuesOfTheirOwn)
{
    FaceEditState face;
    Beautifier3 engine(false, false);
    FaceControlSet& set = face.inq_controls();
    auto* red_eye = dynamic_cast<ZCheckboxNode*>(set.find_control(5001));
    red_eye->set_checked(true, 0);
    set.on_control_changed(face, engine, *red_eye);
    EXPECT_TRUE(engine.inq_red_eye());
    auto* shape = dynamic_cast<ZCheckboxNode*>(set.find_control(5000));
    shape->set_checked(true, 0);
    set.on_control_changed(face, engine, *shape);
    EXPECT_TRUE(engine.inq_shape_flag());
    // The texture index of choice 6000 reaches the engine, which renders again from its
    // texture stage.
    auto* texture = dynamic_cast<ZIntegerComboNode*>(set.find_control(6000));
    ASSERT_NE(texture, nullptr);
    // The starting value is pinned to -1 so that the 2 expected later must have come from the
    // choice.
    ASSERT_EQ(engine.inq_sp_value(), -1);
    texture->set_value(2, 0);
    // Stage 7 lies beyond the texture stage, so a value of 3 or less afterwards shows that the
    // change itself moved the restart point back. A still earlier stage would also be accepted.
    engine.set_restart_stage(7);
    set.on_control_changed(face, engine, *texture);
    EXPECT_EQ(engine.inq_sp_value(), 2);
    EXPECT_LE(engine.inq_restart_stage(), 3);

    // A slider change runs only the full transfer.
    red_eye->set_checked(false, 0);
    // The red-eye box was cleared just above but never announced. The engine must therefore still
    // report red eye on, while setting 0 follows slider 1250 to 0.2.
    slider(face, 1250)->store_value(20);
    set.on_control_changed(face, engine, *slider(face, 1250));
    EXPECT_TRUE(engine.inq_red_eye());
    EXPECT_DOUBLE_EQ(0.2, engine.inq_setting(0));
}

TEST(FaceControlsToEngine, PictureNamesStayInTheirFolders)
{
    QTemporaryDir dir;
    // The set-up steps are fatal on failure, because a missing folder or picture would let the
    // cases that expect nothing loaded pass for the wrong reason.
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("data/CatchLights"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("data/ContactLens"));
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(dir.path() + "/data/CatchLights/Octabox Big.jpg"));
    ASSERT_TRUE(picture.save(dir.path() + "/data/ContactLens/blue.tif"));
    // A picture outside the folders that a "../" name would reach.
    ASSERT_TRUE(picture.save(dir.path() + "/data/outside.jpg"));
    // These outside pictures really exist and are valid images, so a null result for a "../" name
    // means the name was refused and not that the file was absent.
    ASSERT_TRUE(picture.save(dir.path() + "/data/outside.tif"));
    const FaceResourceFolders folders(ZFilePath(dir.path() + "/data", true));

    FaceEditState face;
    Beautifier3 engine(false, false);
    FaceControlSet& set = face.inq_controls();
    auto* catch_light = dynamic_cast<ZStringComboNode*>(set.find_control(6002));
    auto* lens = dynamic_cast<ZStringComboNode*>(set.find_control(6003));
    struct Case {
        ZStringComboNode* combo;
        const char* name;
        bool loaded;
    };
    // The order matters because the engine is shared. Each combo first loads a good picture, so
    // the null expected afterwards also shows that a refused or missing name drops the picture
    // loaded before it.
    const Case cases[] = {
        {catch_light, "Octabox Big.jpg", true}, {catch_light, "../outside.jpg", false},
        {catch_light, "missing.jpg", false},    {lens, "blue.tif", true},
        {lens, "..\\outside.tif", false},       {lens, "../outside", false},
    };
    for (const Case& c : cases) {
        c.combo->set_value_text(c.name, 0);
        set.on_control_changed(face, engine, *c.combo, &folders);
        const ZGeneralPixelMap* loaded =
            c.combo == catch_light ? engine.inq_catch_light_picture() : engine.inq_contact_lens_picture();
        EXPECT_EQ(c.loaded, loaded != nullptr) << c.name;
    }
}

TEST(FaceControlsToEngine, LookChoicesSelectTheEngineOptions)
{
    FaceEditState face;
    Beautifier3 engine(false, false);
    FaceControlSet& set = face.inq_controls();
    struct Case {
        int combo;
        const char* name;
        int type;
        const char* selected;
    };
    // The "Triangle" case depends on the one before it: the engine does not take the unknown name
    // and keeps "Heart", so these two must stay in this order and share one engine.
    const Case cases[] = {
        {6100, "Heart", 10, "Heart"},
        {6100, "Triangle", 10, "Heart"}, // not one of the engine's names
        {6111, "Flat", 13, "Flat"},
    };
    for (const Case& c : cases) {
        auto* combo = dynamic_cast<ZStringComboNode*>(set.find_control(c.combo));
        combo->set_value_text(c.name, 0);
        set.on_control_changed(face, engine, *combo);
        EXPECT_EQ(QString(c.selected), engine.inq_option_name(c.type)) << c.name;
    }
}
