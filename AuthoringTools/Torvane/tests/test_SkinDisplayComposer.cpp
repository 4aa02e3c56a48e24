// The skin section's right canvas keeps its picture and skin layers between redraws and
// makes again only what a change reaches. After every kind of change (the smoothing and
// select-skin sliders, the tummy tuck, the belly-button choice, retouching and markup
// strokes, undo and redo, the revert, the section switch, a pan, a zoom, a shape slider and
// its undo, picture adjustments) the canvas must show byte for byte what a composition made from nothing shows;
// the slider steps that change no layer draw none, and the tuck draws only the torso's
// part of the display. The person has torso templates of the test's own, so that the tuck
// is available.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Modes/SkinDisplayComposer.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/SkinTorsoTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>

using BodySculpting::BodyModel;
using BodySculpting::ImageRetexturer;
using BodySculpting::SkinMap;
using OrvixVisionLib::VPoint2D;

namespace {

class SkinCanvasTest : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("canvas.png")));
        BodyModel* model = person();
        ASSERT_NE(model, nullptr);
        model->set_belly_button(VPoint2D(200, 260), true);
        session->inq_project()->inq_curve_priorities()->build_default();
        // No skin at the left edge, full skin over the person (whose torso is about 200
        // pixels from it), rising in between, so that the threshold moves the skin's edge.
        const QImage photo = squares_photograph();
        OrvixVisionLib::VImage probability(photo.height(), photo.width());
        for (int r = 0; r < photo.height(); ++r)
            for (int c = 0; c < photo.width(); ++c)
                *probability.inq_ptr(r, c, 0) = static_cast<unsigned char>(std::clamp((c - 20) * 255 / 130, 0, 255));
        model->set_skin_map(SkinMap(probability));
        ASSERT_TRUE(write_torso_templates_for(session->inq_project(), *model, data.path(), empty_data.path()));
        data_folder.emplace(data.path());
        main->init_modes_for_project();
        skin = qobject_cast<TorvaneModeEditSkin*>(main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(shape, nullptr);
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
        ASSERT_NE(skin->inq_retexturer(), nullptr);
        ASSERT_NE(skin->inq_retexturer()->inq_torso_backup(), nullptr) << "the torso templates were not taken up";
        // The person's side of the photograph, where the torso is.
        skin->show_view_rect(OrvixVisionLib::VRect(VPoint2D(300, 350), 600, 700, 0));
        wait_for_settled_right_canvas(window, *main);
    }
    void TearDown() override
    {
        engine.reset();
        main.reset();
        data_folder.reset();
    }

    BodyModel* person() const { return session->inq_current_body_model(); }
    QImage shown() const { return main->inq_right_canvas()->inq_companion()->inq_pixmap().toImage(); }
    const SkinDisplayComposer::Redrawn& redrawn() const { return skin->inq_composer().inq_redrawn(); }
    long long display_pixels() const
    {
        const QImage s = shown();
        return (long long)s.width() * s.height();
    }

    // The canvas as the step left it, against the same made from nothing: every layer and
    // the picture drawn again and blended everywhere.
    void expect_fresh(const std::string& what, int line = __builtin_LINE())
    {
        SCOPED_TRACE(::testing::Message() << what << " (line " << line << ")");
        const QImage kept = shown();
        ASSERT_FALSE(kept.isNull());
        skin->forget_skin_layers();
        skin->update_display_image();
        EXPECT_EQ(redrawn().whole_layers, SkinDisplayComposer::layer_count);
        const QImage fresh = shown();
        ASSERT_EQ(kept.size(), fresh.size());
        ASSERT_EQ(kept.format(), fresh.format());
        EXPECT_EQ(changed_pixels(kept, fresh), 0) << "pixels differ from a fresh composition";
    }

    static long long changed_pixels(const QImage& a, const QImage& b)
    {
        long long n = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }

    // A stroke of the tool along image points (y up) of the right canvas.
    void stroke(const char* tool, std::initializer_list<QPointF> points)
    {
        skin->set_tool(QString::fromLatin1(tool));
        auto p = points.begin();
        ASSERT_TRUE(skin->begin_stroke(*p, false));
        for (++p; p != points.end(); ++p)
            skin->continue_stroke(*p);
        skin->end_brush();
    }

    QPointF torso_centre() const
    {
        const ZIntRect torso = skin->inq_retexturer()->inq_torso_box();
        const int height = session->inq_project()->inq_image()->inq_image_height();
        return QPointF((torso.left + torso.right) / 2.0, height - 1 - (torso.top + torso.bottom) / 2.0);
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    QTemporaryDir data;
    QTemporaryDir empty_data;
    std::optional<ScopedDataFolder> data_folder;
    TorvaneModeEditSkin* skin = nullptr;
    TorvaneModeEditShape* shape = nullptr;
    TorvaneModeEditPicture* picture = nullptr;
};

} // namespace

TEST_F(SkinCanvasTest, ValueStepsRedrawOnlyWhatTheyReach)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    expect_fresh("the start");

    // The smoothing weight and the threshold change no layer: nothing is drawn through the
    // warp, the blend runs over the whole display.
    for (const double weight : {0.3, 0.7}) {
        skin->slider_changed(QStringLiteral("smooth_skin"), weight);
        EXPECT_EQ(redrawn().whole_layers + redrawn().part_layers, 0) << "weight " << weight;
        EXPECT_EQ(redrawn().blended_pixels(), display_pixels());
    }
    expect_fresh("smoothing steps");
    skin->slider_changed(QStringLiteral("skin_select_slider"), 0.35);
    EXPECT_EQ(redrawn().whole_layers + redrawn().part_layers, 0);
    expect_fresh("a threshold step");

    // The tuck changes the torso box of the two picture layers: they are drawn there only,
    // and only the torso's part of the display is blended again.
    for (const double amount : {0.5, 0.8}) {
        skin->slider_changed(QStringLiteral("tuck_belly"), amount);
        EXPECT_EQ(redrawn().whole_layers, 0) << "tuck " << amount;
        EXPECT_EQ(redrawn().part_layers, 2) << "tuck " << amount;
        EXPECT_GT(redrawn().blended_pixels(), 0);
        EXPECT_LT(redrawn().blended_pixels(), display_pixels() / 2);
    }
    expect_fresh("tuck steps");
    save_test_picture(right_canvas_picture(window), "skin_canvas_tucked");
    skin->set_belly_button_combobox(2);
    EXPECT_EQ(redrawn().whole_layers, 0);
    expect_fresh("the larger belly button");
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.0);
    expect_fresh("the tuck taken back");
}

TEST_F(SkinCanvasTest, StrokesUndoRevertAndSwitchShowWhatAFreshCompositionShows)
{
    // Smoothing, so that the skin's extent shows.
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.9);
    const QPointF c = torso_centre();
    // A retouching stroke over the torso and a markup stroke beside it, each drawing part
    // of a layer only, and each showing.
    QImage before = shown();
    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(c.x() - 30, c.y()), QPointF(c.x() + 30, c.y() + 8)}));
    EXPECT_EQ(redrawn().whole_layers, 0);
    EXPECT_GE(redrawn().part_layers, 1);
    EXPECT_LT(redrawn().blended_pixels(), display_pixels() / 2);
    EXPECT_GT(changed_pixels(before, shown()), 20);
    expect_fresh("a burn stroke");
    before = shown();
    ASSERT_NO_FATAL_FAILURE(stroke("add skin", {QPointF(40, 500), QPointF(90, 520)}));
    EXPECT_EQ(redrawn().whole_layers, 0);
    EXPECT_EQ(redrawn().part_layers, 1);
    EXPECT_GT(changed_pixels(before, shown()), 20);
    expect_fresh("an add-skin stroke");
    ASSERT_NO_FATAL_FAILURE(stroke("remove blemish", {QPointF(c.x() + 50, c.y() - 40), QPointF(c.x() + 70, c.y() - 30)}));
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.4);
    expect_fresh("a remove-blemish stroke and a smoothing step after it");

    QUndoStack* stack = main->inq_undo_stack();
    stack->undo();
    expect_fresh("undo of the smoothing step");
    stack->undo();
    stack->undo();
    expect_fresh("undo of two strokes");
    stack->redo();
    expect_fresh("redo of a stroke");
    skin->revert_skin_brushes();
    expect_fresh("the revert");
    stack->undo();
    expect_fresh("undo of the revert");
    skin->set_section_on_from_qml(false);
    expect_fresh("the section off");
    skin->set_section_on_from_qml(true);
    expect_fresh("the section on");
    save_test_picture(right_canvas_picture(window), "skin_canvas_strokes");
}

TEST_F(SkinCanvasTest, PanZoomShapeAndPictureChangesShowWhatAFreshCompositionShows)
{
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.6);
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.5);
    expect_fresh("the values");

    // A pan and a zoom: every layer is drawn again in the new view.
    skin->show_view_rect(OrvixVisionLib::VRect(VPoint2D(500, 330), 700, 420, 0));
    wait_for_settled_right_canvas(window, *main);
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.2);
    EXPECT_EQ(redrawn().whole_layers + redrawn().part_layers, 0);
    expect_fresh("a pan");
    main->inq_view_manager()->zoom_by(0.8);
    wait_for_settled_right_canvas(window, *main);
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.7);
    expect_fresh("a zoom and a tuck step in it");
    save_test_picture(right_canvas_picture(window), "skin_canvas_zoomed");

    // A shape slider in its own section reshapes the person; its undo comes while the skin
    // section is shown.
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    shape->move_slider(QStringLiteral("waist"), 0.8);
    shape->update_targets_now();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    wait_for_settled_right_canvas(window, *main);
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.5);
    expect_fresh("the waist slider");
    main->inq_undo_stack()->undo();  // the smoothing step
    main->inq_undo_stack()->undo();  // the waist slider
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 30000));
    wait_for_settled_right_canvas(window, *main);
    skin->slider_changed(QStringLiteral("skin_select_slider"), 0.6);
    expect_fresh("the waist slider undone");

    // Picture adjustments go over the blend, and show; a tuck step under them.
    skin->show_view_rect(OrvixVisionLib::VRect(VPoint2D(300, 350), 600, 700, 0));
    wait_for_settled_right_canvas(window, *main);
    const QImage unadjusted = shown();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
    picture->slider_changed(QStringLiteral("exposure"), 0.8);
    picture->slider_changed(QStringLiteral("contrast"), 0.7);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SKIN"), true));
    wait_for_settled_right_canvas(window, *main);
    EXPECT_GT(changed_pixels(unadjusted, shown()), display_pixels() / 2) << "the adjustments show";
    expect_fresh("the picture adjusted");
    const QImage adjusted = shown();
    skin->slider_changed(QStringLiteral("tuck_belly"), 0.3);
    EXPECT_EQ(redrawn().whole_layers, 0);
    EXPECT_LT(redrawn().blended_pixels(), display_pixels() / 2);
    EXPECT_GT(changed_pixels(adjusted, shown()), 0);
    expect_fresh("a tuck step over the adjusted picture");
    main->inq_undo_stack()->undo();  // the tuck step
    main->inq_undo_stack()->undo();  // the contrast
    // The picture section redraws only while it is shown: the skin canvas is redrawn here.
    skin->update_display_image();
    expect_fresh("the contrast undone");
    save_test_picture(right_canvas_picture(window), "skin_canvas_adjusted");
}

// The display box a change of a source can reach, against brute force: a noise map drawn
// whole through the person's reshaped warp before and after a box of it is changed, at full
// size, zoomed out (reduced levels) and zoomed in; every display pixel that differs lies in
// the box, and a small change gives a small box.
TEST_F(SkinCanvasTest, DisplayBoxOfAChangeHoldsEveryPixelItChanges)
{
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    shape->move_slider(QStringLiteral("waist"), 1.0);
    shape->move_slider(QStringLiteral("hips"), -0.8);
    shape->update_targets_now();
    BodySculpting::ImageWarper* warper = main->inq_image_manipulator()->inq_image_warper();
    ASSERT_NE(warper, nullptr);
    const int width = 1200, height = 700;
    std::mt19937 random(5);
    ZGeneralPixelMap noise(width, height, ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            noise.row(y)[x] = static_cast<uint8_t>(random());
    ZPixelMapPyramid pyramid(noise, true, false);
    pyramid.build_all_levels();
    struct View {
        int w, h;
        OrvixVisionLib::VRect view;
    };
    const View views[] = {{1200, 700, OrvixVisionLib::VRect(width, height)},
                          {170, 100, OrvixVisionLib::VRect(width, height)},
                          {400, 300, OrvixVisionLib::VRect(VPoint2D(230, 300), 200, 150, 0)}};
    for (const View& v : views) {
        SCOPED_TRACE(::testing::Message() << "display " << v.w << " x " << v.h);
        ZGeneralPixelMap before(v.w, v.h, ZGeneralPixelMap::Alpha8), after(v.w, v.h, ZGeneralPixelMap::Alpha8);
        SkinDisplayComposer composer;
        composer.set_frame(warper, v.view, before);
        for (int trial = 0; trial < 6; ++trial) {
            std::uniform_int_distribution<int> ux(0, width - 1), uy(0, height - 1), side(1, 40);
            const int x = ux(random), y = uy(random);
            const ZIntRect box = ZIntRect(x, y, x + side(random), y + side(random)).intersection(ZIntRect(0, 0, width, height));
            warper->render_current_warp(pyramid, before, v.view);
            for (int r = box.top; r < box.bottom; ++r)
                for (int c = box.left; c < box.right; ++c)
                    noise.row(r)[c] = static_cast<uint8_t>(noise.row(r)[c] ^ 0xA5);
            pyramid.update_region(box);
            warper->render_current_warp(pyramid, after, v.view);
            const ZIntRect reach = composer.inq_display_box(box, pyramid);
            int changed = 0;
            for (int r = 0; r < v.h; ++r)
                for (int c = 0; c < v.w; ++c)
                    if (before.row(r)[c] != after.row(r)[c]) {
                        ++changed;
                        ASSERT_TRUE(reach.contains(ZIntPoint(c, r)))
                            << "pixel " << c << ", " << r << " of a change at " << box.left << ", " << box.top;
                    }
            if (changed > 0)
                EXPECT_LT((long long)reach.inq_width() * reach.inq_height(), (long long)v.w * v.h / 4);
        }
    }
}

// The before picture (the interface's before/after switch) is the photograph unwarped,
// without the skin edits: the canvas shows the unwarped display the editing base draws,
// not a composition over a stale warped one; switched back, the edits show again as a
// fresh composition shows them.
TEST_F(SkinCanvasTest, BeforePictureShowsThePhotographUnwarpedWithoutTheEdits)
{
    skin->slider_changed(QStringLiteral("smooth_skin"), 0.9);
    const QPointF c = torso_centre();
    ASSERT_NO_FATAL_FAILURE(stroke("burn", {QPointF(c.x() - 30, c.y()), QPointF(c.x() + 30, c.y() + 8)}));
    const QImage edited = shown();
    main->drawEditModeWarpedImage(false);
    const ZGeneralPixelMap* unwarped = session->inq_project()->inq_image()->inq_display_image2();
    ASSERT_NE(unwarped, nullptr);
    TorvaneImageCanvas expected;
    expected.set_image(unwarped, session->inq_project()->inq_image()->inq_device_pixel_ratio());
    EXPECT_EQ(changed_pixels(shown(), expected.inq_pixmap().toImage()), 0);
    EXPECT_GT(changed_pixels(shown(), edited), display_pixels() / 10);
    main->drawEditModeWarpedImage(true);
    EXPECT_EQ(changed_pixels(shown(), edited), 0);
    expect_fresh("after again");
}
