// The skin section with the tummy tuck available: a person with skin strokes, a tuck, a
// belly-button choice and picture adjustments, both sections switched off, saved and
// reopened, comes back with both sections off; switching them on gives back every value,
// the edit map, the retextured and smoothed torso layers and the working image byte for
// byte, and the next document shows none of it. Also the tuck alone across the section
// switch and the belly-button handle's undo, against copies the tests took. The torso
// templates are written for the test person (a template laid on the person's own torso)
// into a data folder of the test's own.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/TorsoTemplateTestSupport.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupMoveBellyButton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/SkinTorsoTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTemporaryDir>
#include <QUndoStack>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using BodySculpting::BodyModel;
using BodySculpting::ImageRetexturer;
using BodySculpting::SkinMap;
using OrvixVisionLib::VPoint2D;

namespace {

using Bytes = std::vector<uint8_t>;

// The largest difference between two byte strings of one length (256 for other lengths).
int max_difference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

Bytes bytes_of(const ZGeneralPixelMap* map)
{
    if (map == nullptr)
        return {};
    const std::size_t row_bytes = static_cast<std::size_t>(map->width) * ZGeneralPixelMap::inq_bytes_per_pixel(map->type);
    Bytes out(row_bytes * static_cast<std::size_t>(map->height));
    for (int y = 0; y < map->height; ++y)
        std::memcpy(out.data() + row_bytes * static_cast<std::size_t>(y), map->row(y), row_bytes);
    return out;
}

// Everything the two sections change, as the person and the picture show it.
struct Shown
{
    double smooth = 0.0, tuck = 0.0;
    int belly = 0;
    std::vector<double> picture;
    Bytes markup, retextured, smoothed_torso, working;
};

class SkinSectionSaveReopenTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_window());
        ASSERT_NO_FATAL_FAILURE(open_person("person.png"));
        ASSERT_TRUE(write_torso_templates_for(session->inq_project(), *session->inq_current_body_model(), data.path(),
                                              empty_data.path()));
        data_folder.emplace(data.path());
        ASSERT_NO_FATAL_FAILURE(start_modes());
    }
    void TearDown() override
    {
        main.reset();
        data_folder.reset();
    }

    // The window tests show the main window before the first document opens.
    virtual void open_window() {}

    // The photograph with the test person, a belly button and a skin map of probability 180.
    void open_person(const char* name)
    {
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path(name)));
        BodyModel* model = session->inq_current_body_model();
        ASSERT_NE(model, nullptr);
        model->set_belly_button(VPoint2D(200, 260), true);
        // The order in which body parts cover each other, as the project keeps it and a
        // reopened project hands it to its people (it decides which pixels are torso).
        session->inq_project()->inq_curve_priorities()->build_default();
        const QImage photo = squares_photograph();
        OrvixVisionLib::VImage probability(photo.height(), photo.width());
        for (int r = 0; r < photo.height(); ++r)
            for (int c = 0; c < photo.width(); ++c)
                *probability.inq_ptr(r, c, 0) = 180;
        model->set_skin_map(SkinMap(probability));
    }

    void start_modes()
    {
        main->init_modes_for_project();
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        ASSERT_NE(skin->inq_retexturer(), nullptr);
        ASSERT_NE(skin->inq_brush_engine(), nullptr);
    }

    BodyModel* model() const { return session->inq_current_body_model(); }
    ImageRetexturer* retexturer() const { return skin->inq_retexturer(); }

    Shown shown() const
    {
        Shown s;
        const auto& p = model()->inq_photometric_parameters();
        s.smooth = p.skin_smooth_weight;
        s.tuck = p.tuck_belly;
        s.belly = p.belly_button_replacement;
        for (const auto& parameter : main->inq_image_manipulator()->inq_image_global_effects()->parameters)
            s.picture.push_back(parameter.value);
        s.markup = bytes_of(model()->inq_skin_map().inq_edit_map());
        s.retextured = bytes_of(retexturer()->inq_retextured());
        s.smoothed_torso = bytes_of(retexturer()->inq_smoothed_torso());
        // The working image as leaving an editing mode makes it: skin layers, face
        // effects and picture adjustments over the photograph.
        main->inq_image_manipulator()->update_working_image(true, true, true, 0);
        s.working = bytes_of(session->inq_project()->inq_image()->inq_adjusted_image());
        return s;
    }

    static void expect_same(const Shown& a, const Shown& b, bool working = true, int line = __builtin_LINE())
    {
        SCOPED_TRACE(::testing::Message() << "compared on line " << line);
        EXPECT_NEAR(a.smooth, b.smooth, 1e-6);
        EXPECT_NEAR(a.tuck, b.tuck, 1e-6);
        EXPECT_EQ(a.belly, b.belly);
        ASSERT_EQ(a.picture.size(), b.picture.size());
        for (std::size_t i = 0; i < a.picture.size(); ++i)
            EXPECT_NEAR(a.picture[i], b.picture[i], 1e-5) << "picture parameter " << i;
        EXPECT_TRUE(a.markup == b.markup) << "edit map";
        EXPECT_TRUE(a.retextured == b.retextured) << "retextured layer";
        EXPECT_TRUE(a.smoothed_torso == b.smoothed_torso) << "smoothed torso";
        if (working)
            EXPECT_TRUE(a.working == b.working) << "working image";
    }

    // The middle of the torso box as an image point (y up).
    VPoint2D torso_centre() const
    {
        const ZIntRect torso = retexturer()->inq_torso_box();
        const int height = session->inq_project()->inq_image()->inq_image_height();
        return VPoint2D((torso.left + torso.right) / 2.0, height - 1 - (torso.top + torso.bottom) / 2.0);
    }

    // The picture and skin sections switched as from their headers.
    void switch_both(bool on)
    {
        picture->set_section_on_from_qml(on);
        skin->set_section_on_from_qml(on);
        ASSERT_EQ(picture->inq_section_on(), on);
        ASSERT_EQ(skin->is_section_on(), on);
    }

    // A stroke of the given tool along image points (y up) on the right canvas.
    void stroke(const char* tool, std::initializer_list<QPointF> points)
    {
        skin->set_tool(QString::fromLatin1(tool));
        auto p = points.begin();
        ASSERT_TRUE(skin->begin_stroke(*p, false));
        for (++p; p != points.end(); ++p)
            skin->continue_stroke(*p);
        skin->end_brush();
    }

    QTemporaryDir data;
    QTemporaryDir empty_data;
    std::optional<ScopedDataFolder> data_folder;
    TorvaneModeEditSkin* skin = nullptr;
    TorvaneModeEditPicture* picture = nullptr;
};

} // namespace

TEST_F(SkinSectionSaveReopenTest, BothSectionsOffSavedReopenedAndSwitchedOnGiveEverythingBack)
{
    ASSERT_NE(retexturer()->inq_torso_backup(), nullptr) << "the torso templates were not taken up";
    const Shown plain = shown();
    const double torso_x = torso_centre().x, torso_y = torso_centre().y;

    // Skin strokes on and off the torso, a tuck, a belly-button choice, smoothing. The
    // project file keeps skin and picture values in single precision (also with the
    // sections on): values it holds exactly let the pixels compare byte for byte. Burn
    // changes every pixel its stroke reaches, so the retouched box is the strokes' own
    // box and the smoothed layer is refreshed over the same pixels in both documents.
    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(torso_x - 10, torso_y), QPointF(torso_x + 10, torso_y + 4)}));
    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(900, 500), QPointF(930, 520)}));
    ASSERT_NO_FATAL_FAILURE(stroke("add skin", {QPointF(700, 200), QPointF(760, 210)}));
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.5);
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.25);
    skin->set_belly_button_combobox(2);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    picture->slider_changed(QStringLiteral("exposure"), 0.8);
    picture->slider_changed(QStringLiteral("contrast"), 0.75);
    const Shown edited = shown();
    ASSERT_NE(edited.retextured, plain.retextured);
    ASSERT_NE(edited.smoothed_torso, plain.smoothed_torso);
    ASSERT_NE(edited.markup, plain.markup);
    ASSERT_NE(edited.working, plain.working);

    // Both off: the picture as it came. Both on: the edits back, the working image too.
    ASSERT_NO_FATAL_FAILURE(switch_both(false));
    expect_same(shown(), plain);
    ASSERT_NO_FATAL_FAILURE(switch_both(true));
    const Shown switched_on = shown();
    expect_same(switched_on, edited);
    ASSERT_NO_FATAL_FAILURE(switch_both(false));
    ASSERT_TRUE(session->save_project(url("both off.kzb")));

    session->close();
    ASSERT_TRUE(session->open(url("both off.kzb")));
    ASSERT_NO_FATAL_FAILURE(start_modes());
    EXPECT_FALSE(skin->is_section_on());
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    EXPECT_FALSE(picture->inq_section_on());
    expect_same(shown(), plain);

    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    ASSERT_NO_FATAL_FAILURE(switch_both(true));
    expect_same(shown(), switched_on);

    // Undoing the two switches gives the reopened picture back; redoing them the edits.
    main->inq_undo_stack()->undo();
    main->inq_undo_stack()->undo();
    expect_same(shown(), plain);
    main->inq_undo_stack()->redo();
    main->inq_undo_stack()->redo();
    expect_same(shown(), switched_on);

    // Off again, then the next document: nothing of this one comes into it.
    ASSERT_NO_FATAL_FAILURE(switch_both(false));
    session->close();
    ASSERT_NO_FATAL_FAILURE(open_person("next.png"));
    ASSERT_NO_FATAL_FAILURE(start_modes());
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_TRUE(picture->inq_section_on());
    const Shown next = shown();
    expect_same(next, plain);
    ASSERT_NO_FATAL_FAILURE(switch_both(false));
    ASSERT_NO_FATAL_FAILURE(switch_both(true));
    expect_same(shown(), plain);
}

// A tummy tuck and a belly-button choice without any stroke leave no markup: switching off
// shows the photograph and stashes only the values; switching on applies the tuck again
// through the values alone. Undoing both switches gives each state back byte for byte, and
// the stash as it was. A switch-off with only a value set changes no pixel of the layers.
TEST_F(SkinSectionSaveReopenTest, TuckWithoutStrokesOffOnUndoUndo)
{
    ASSERT_NE(retexturer()->inq_torso_backup(), nullptr);
    const Shown plain = shown();
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.5);
    skin->set_belly_button_combobox(1);
    const Shown tucked = shown();
    ASSERT_NE(tucked.retextured, plain.retextured);
    EXPECT_EQ(tucked.markup, plain.markup);

    skin->set_section_on_from_qml(false);
    expect_same(shown(), plain);
    EXPECT_DOUBLE_EQ(skin->inq_stash().tuck_amount, 0.5);
    EXPECT_EQ(skin->inq_stash().belly_button, 1);
    EXPECT_FALSE(skin->inq_stash().has_markup());
    EXPECT_FALSE(skin->inq_stash().has_image());
    skin->set_section_on_from_qml(true);
    expect_same(shown(), tucked);

    main->inq_undo_stack()->undo();
    expect_same(shown(), plain);
    EXPECT_FALSE(skin->is_section_on());
    main->inq_undo_stack()->undo();
    expect_same(shown(), tucked);
    EXPECT_TRUE(skin->is_section_on());
    EXPECT_DOUBLE_EQ(skin->inq_stash().tuck_amount, 0.0);
    EXPECT_EQ(skin->inq_stash().belly_button, 0);

    // Only the smoothing weight set: off keeps every layer and stashes the weight.
    main->inq_undo_stack()->undo();
    main->inq_undo_stack()->undo();
    expect_same(shown(), plain);
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.25);
    const Shown smoothed = shown();
    skin->set_section_on_from_qml(false);
    const Shown off = shown();
    EXPECT_EQ(off.smooth, 0.0);
    EXPECT_EQ(off.retextured, smoothed.retextured);
    EXPECT_EQ(off.smoothed_torso, smoothed.smoothed_torso);
    EXPECT_EQ(off.markup, smoothed.markup);
    EXPECT_EQ(off.working, plain.working);
    EXPECT_DOUBLE_EQ(skin->inq_stash().smooth_weight, 0.25);
    EXPECT_FALSE(skin->inq_stash().has_markup());
}

// Undoing a drag of the belly-button handle puts the person's point, the handle and the
// belly-button treatment of the retextured layer back; redoing it gives the first redo's
// layer again.
TEST_F(SkinSectionSaveReopenTest, BellyButtonDragUndoPutsTheTreatmentBack)
{
    ASSERT_NE(retexturer()->inq_torso_backup(), nullptr);
    auto* markup = qobject_cast<TorvaneModeEditSkinMarkup*>(skin->inq_companion());
    ASSERT_NE(markup, nullptr);
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.5);
    skin->set_belly_button_combobox(2);
    const VPoint2D first = model()->inq_belly_button();
    markup->set_belly_button_handle(first);
    const Shown before = shown();
    const VPoint2D released(first.x + 14, first.y - 9);
    main->inq_undo_stack()->push(new CommandSkinMarkupMoveBellyButton(markup, model(), released));
    const Shown moved = shown();
    EXPECT_EQ(model()->inq_belly_button(), released);
    EXPECT_EQ(markup->inq_belly_button_handle(), released);
    ASSERT_NE(moved.retextured, before.retextured);
    for (int round = 0; round < 2; ++round) {
        main->inq_undo_stack()->undo();
        EXPECT_EQ(model()->inq_belly_button(), first);
        EXPECT_EQ(markup->inq_belly_button_handle(), first);
        expect_same(shown(), before);
        main->inq_undo_stack()->redo();
        EXPECT_EQ(model()->inq_belly_button(), released);
        EXPECT_EQ(markup->inq_belly_button_handle(), released);
        expect_same(shown(), moved);
    }
}

// Strokes over a tucked torso through the section switch and the revert, against copies
// the test took: off shows the photograph, on gives the strokes, tuck and torso layers
// back, the working image too; undoing a second switch-off brings the edits back and the
// stash of the first; the revert leaves the tucked photograph with its values and section, and its undo and redo
// give each state back.
TEST_F(SkinSectionSaveReopenTest, StrokesOverTheTuckThroughSwitchAndRevert)
{
    ASSERT_NE(retexturer()->inq_torso_backup(), nullptr);
    const Shown plain = shown();
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.5);
    const Shown tucked = shown();
    const double x = torso_centre().x, y = torso_centre().y;
    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(x - 20, y), QPointF(x + 20, y - 6)}));
    ASSERT_NO_FATAL_FAILURE(stroke("add skin", {QPointF(x, y + 40), QPointF(x + 30, y + 40)}));
    const Shown first = shown();
    ASSERT_NE(first.smoothed_torso, tucked.smoothed_torso);

    skin->set_section_on_from_qml(false);
    expect_same(shown(), plain);
    const Bytes first_stash = bytes_of(skin->inq_stash().markup.get());
    ASSERT_FALSE(first_stash.empty());
    skin->set_section_on_from_qml(true);
    expect_same(shown(), first);

    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(900, 500), QPointF(940, 500)}));
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.25);
    const Shown second = shown();
    skin->set_section_on_from_qml(false);
    expect_same(shown(), plain);
    EXPECT_NE(bytes_of(skin->inq_stash().markup.get()), first_stash);
    main->inq_undo_stack()->undo();
    EXPECT_TRUE(skin->is_section_on());
    expect_same(shown(), second);
    EXPECT_EQ(bytes_of(skin->inq_stash().markup.get()), first_stash);
    EXPECT_DOUBLE_EQ(skin->inq_stash().tuck_amount, 0.5);

    session->set_modified(false);
    skin->revert_skin_brushes();
    EXPECT_TRUE(session->inq_modified());
    EXPECT_TRUE(skin->is_section_on());
    // The revert keeps the smoothing weight, which the working image blends with: that
    // is compared with the layers, not with the tucked picture of weight 0.
    Shown reverted = shown();
    EXPECT_DOUBLE_EQ(reverted.smooth, 0.25);
    reverted.smooth = tucked.smooth;
    expect_same(reverted, tucked, false);
    main->inq_undo_stack()->undo();
    expect_same(shown(), second);
    main->inq_undo_stack()->redo();
    Shown again = shown();
    again.smooth = tucked.smooth;
    expect_same(again, tucked, false);
    EXPECT_TRUE(again.working == reverted.working) << "working image after redo";
}

// Values a 32-bit float does not hold (smoothing 52 %, a tuck of 37 %, the temperature and
// the exposure between their steps), set with the sliders, saved with both sections on and
// reopened: the person's values, the picture's and the working image are what they were
// before the save, to the bit. (The session held the sliders' doubles and the file their
// floats: the blend of the smoothed skin, which keeps only whole levels, came out a level
// apart on some of the skin once reopened.)
TEST_F(SkinSectionSaveReopenTest, ValuesSetWithTheSlidersShowTheSamePictureAfterReopening)
{
    const double x = torso_centre().x, y = torso_centre().y;
    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(x - 20, y), QPointF(x + 20, y - 6)}));
    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(900, 500), QPointF(960, 530)}));
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.52);
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.37);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    picture->slider_changed(QStringLiteral("temperature"), 0.55);
    picture->slider_changed(QStringLiteral("exposure"), 0.61);
    const Shown before = shown();
    ASSERT_NE(before.smooth, 0.0);
    ASSERT_TRUE(session->save_project(url("values.kzb")));
    EXPECT_TRUE(before.working == shown().working) << "the save changed the picture";

    session->close();
    ASSERT_TRUE(session->open(url("values.kzb")));
    ASSERT_NO_FATAL_FAILURE(start_modes());
    const Shown after = shown();
    EXPECT_EQ(after.smooth, before.smooth);
    EXPECT_EQ(after.tuck, before.tuck);
    EXPECT_EQ(after.picture, before.picture);
    ASSERT_EQ(after.working.size(), before.working.size());
    std::size_t apart = 0;
    for (std::size_t i = 0; i < before.working.size(); ++i)
        apart += before.working[i] != after.working[i];
    EXPECT_EQ(apart, 0u) << "bytes of the working image differ after reopening";
}

// ---- in the window ----------------------------------------------------------------------

namespace {

class SkinSectionSaveReopenWindowTest : public SkinSectionSaveReopenTest
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }
    void open_window() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        engine.reset();
        SkinSectionSaveReopenTest::TearDown();
    }
    void settle() { wait_for_window_at_rest(window, main.get()); }
    // The skin section's display of the whole photograph on the right canvas, once its
    // view has settled, with a grab of the canvas saved under the name.
    Bytes skin_display(const char* name)
    {
        EXPECT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        skin->show_view_rect(OrvixVisionLib::VRect(VPoint2D(600, 350), 1200, 1760, 0));
        wait_for_settled_right_canvas(window, *main);
        save_test_picture(right_canvas_picture(window), name);
        return bytes_of(session->inq_project()->inq_image()->inq_display_image());
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// The same in the window: a burn stroke dragged over the torso, a tuck and picture
// adjustments; with both sections off the right canvas shows the photograph, saved and
// reopened too; switched on, it shows what it showed before the save. The project file
// keeps the person's curves in single precision, so the warp that draws the reopened
// display may round a few bytes the other way: one level is allowed there.
TEST_F(SkinSectionSaveReopenWindowTest, RightCanvasShowsTheEditsAgainAfterReopening)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(retexturer()->inq_torso_backup(), nullptr);
    const Bytes plain = skin_display("skin_reopen_plain");
    ASSERT_FALSE(plain.empty());
    const VPoint2D centre = torso_centre();
    skin->set_tool(QStringLiteral("burn"));
    const int steps = main->inq_undo_stack()->count();
    drag_on_right_canvas(window, *main, VPoint2D(centre.x - 40, centre.y), VPoint2D(centre.x + 40, centre.y + 10));
    settle();
    ASSERT_EQ(main->inq_undo_stack()->count(), steps + 1);
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.5);
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.25);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    picture->slider_changed(QStringLiteral("exposure"), 0.8);
    picture->slider_changed(QStringLiteral("contrast"), 0.75);
    const Bytes edited = skin_display("skin_reopen_edited");
    EXPECT_GT(max_difference(edited, plain), 20);

    ASSERT_NO_FATAL_FAILURE(switch_both(false));
    EXPECT_EQ(skin_display("skin_reopen_off"), plain);
    ASSERT_TRUE(session->save_project(url("window.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("window.kzb")));
    ASSERT_NO_FATAL_FAILURE(start_modes());
    EXPECT_LE(max_difference(skin_display("skin_reopen_reopened_off"), plain), 1);
    ASSERT_NO_FATAL_FAILURE(switch_both(true));
    EXPECT_LE(max_difference(skin_display("skin_reopen_switched_on"), edited), 1);
}
