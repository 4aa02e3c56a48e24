// The face section in the real window (offscreen): without a face editor the section is
// disabled and says so in its header; with the face editor of the test
// (FaceEditorTestSupport.h) a slider dragged with the mouse changes the face on the right
// canvas as one undo step, the header switch shows the face unchanged and back, and a
// face point dragged on the left canvas moves in the editor, re-renders only past 1 % of
// the face's width, and its undo gives back the mesh-brush offsets of the press.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFaceFeatures.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFaceMarkup.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/FaceEditorTestSupport.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <memory>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The one person's face box: photograph coordinates, y up.
const VRect face_box(VPoint2D(240, 520), 120, 150, 0);

// The main window on a document with one person, the face section current.
class FaceWindowTest : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        QImage photo(480, 720, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, ((x / 24 + y / 24) % 2) ? qRgb(200, 170, 140) : qRgb(70, 90, 120));
        ASSERT_TRUE(photo.save(path("face.png")));
        ASSERT_TRUE(session->open(url("face.png")));
        if (editor)
            add_face_people(*session->inq_project(), *editor->state, {face_box});
        else {
            TestFaceEditorState layout;
            add_face_people(*session->inq_project(), layout, {face_box});
        }
        session->set_current_person(0);
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
        face = qobject_cast<TorvaneModeEditFace*>(main->inq_mode_by_name(QStringLiteral("EDIT_FACE")));
        ASSERT_NE(face, nullptr);
        markup = qobject_cast<TorvaneModeEditFaceMarkup*>(face->inq_companion());
        main->inq_undo_stack()->clear();
        main->inq_view_manager()->show_picture();
        settle();
    }
    void TearDown() override { engine.reset(); }

    void settle() { wait_for_window_at_rest(window, main.get()); }
    QQuickItem* find_item(const QString& name, QQuickItem* root = nullptr) const
    {
        return find_window_item(window, name, root);
    }
    QPoint centre_of(const QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // The window point over an image point of the left canvas.
    QPoint left_point_of(const VPoint2D& p) const
    {
        const QQuickItem* left = find_item(QStringLiteral("left_canvas"));
        const QPointF local = main->inq_left_canvas()->inq_canvas()->inq_transform().map(QPointF(p.x, p.y));
        return left->mapToScene(local).toPoint();
    }
    double control(int id) const { return editor->state->value(0, id); }
    // From the handle at the left end of a slider a third of the way along.
    void drag_a_third_along(const QQuickItem* slider)
    {
        const QPointF start = slider->mapToScene(QPointF(8, slider->height() / 2));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start.toPoint());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, (start + QPointF(slider->width() / 3.0 * step / 4, 0)).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, (start + QPointF(slider->width() / 3.0, 0)).toPoint());
        settle();
    }

    std::unique_ptr<FaceEditorInstalled> editor = std::make_unique<FaceEditorInstalled>();
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditFace* face = nullptr;
    TorvaneModeEditFaceMarkup* markup = nullptr;
};

} // namespace

// The smile slider dragged with the mouse changes the face box on the right canvas and
// nothing far from it, as one undo step; undo gives the first picture back pixel for
// pixel and redo the second. The header switch shows the face unchanged, then back.
TEST_F(FaceWindowTest, DraggedSliderChangesTheFace)
{
    ASSERT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    QQuickItem* slider = find_item(QStringLiteral("face_slider_smile"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    save_test_picture(grab_window_picture(window), "face_window");
    const QImage before = right_canvas_picture(window);

    drag_a_third_along(slider);
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    EXPECT_GT(control(1801), 20);
    EXPECT_LT(control(1801), 60);
    const QImage after = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "face_window_smile");

    const QRect box = right_canvas_rect_of(window, *main, QRectF(190, 460, 100, 120));
    const QRect far = right_canvas_rect_of(window, *main, QRectF(0, 0, 120, 200));
    ASSERT_GT(box.width() * box.height(), 400);
    ASSERT_GT(far.width() * far.height(), 400);
    EXPECT_GT(changed_fraction(before, after, box), 0.9);
    EXPECT_EQ(changed_fraction(before, after, far), 0.0);

    main->undo();
    settle();
    EXPECT_EQ(control(1801), 0);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), before), 0);
    main->redo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), after), 0);

    QQuickItem* section_switch = find_item(QStringLiteral("section_switch_face"));
    ASSERT_NE(section_switch, nullptr);
    ASSERT_TRUE(section_switch->isVisible());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(section_switch));
    settle();
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_FALSE(section_switch->property("checked").toBool());
    EXPECT_EQ(control(1801), 0);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), before), 0);
    save_test_picture(grab_window_picture(window), "face_window_off");
    QQuickItem* not_frontal = find_item(QStringLiteral("face_not_frontal"));
    ASSERT_NE(not_frontal, nullptr);
    EXPECT_TRUE(not_frontal->property("checked").toBool());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(section_switch));
    settle();
    EXPECT_TRUE(face->inq_section_on());
    EXPECT_FALSE(not_frontal->property("checked").toBool());
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), after), 0);

    // Two quick clicks on the slider put it back to its default position, as one step.
    const int steps = main->inq_undo_stack()->count();
    const QPoint far_along = slider->mapToScene(QPointF(slider->width() * 0.8, slider->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, far_along);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, far_along);
    settle();
    EXPECT_EQ(control(1801), 0);
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.0);
    EXPECT_EQ(main->inq_undo_stack()->count(), steps + 1);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), before), 0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The shown check boxes under the item (the item itself included).
void collect_shown_check_boxes(QQuickItem* item, QList<QQuickItem*>& found)
{
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickCheckBox"))
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collect_shown_check_boxes(child, found);
}

} // namespace

// The section's one check box is "Face not frontal" (the face editor's check-box controls
// are not the section's): clicked, it turns the section off as one undo step and shows
// the face unchanged; clicked again, it turns it back on with the smile the slider gave;
// undo and redo move the box with the section.
TEST_F(FaceWindowTest, NotFrontalBoxClickedSwitchesTheSection)
{
    const QImage before = right_canvas_picture(window);
    face->slider_changed(QStringLiteral("smile"), 0.3);
    settle();
    const int smile = control(1801);
    ASSERT_GT(smile, 0);
    const QImage smiling = right_canvas_picture(window);
    ASSERT_GT(max_channel_difference(smiling, before), 0);

    // The face section's column holds the box with the sliders.
    QQuickItem* not_frontal = find_item(QStringLiteral("face_not_frontal"));
    ASSERT_NE(not_frontal, nullptr);
    ASSERT_NE(find_item(QStringLiteral("face_slider_smile"), not_frontal->parentItem()), nullptr);
    QList<QQuickItem*> boxes;
    collect_shown_check_boxes(not_frontal->parentItem(), boxes);
    ASSERT_EQ(boxes.size(), 1);
    ASSERT_EQ(boxes[0], not_frontal);
    EXPECT_FALSE(not_frontal->property("checked").toBool());
    save_test_picture(grab_window_picture(window), "face_not_frontal_unchecked");

    const int steps = main->inq_undo_stack()->count();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(not_frontal));
    settle();
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_TRUE(not_frontal->property("checked").toBool());
    EXPECT_EQ(main->inq_undo_stack()->count(), steps + 1);
    EXPECT_EQ(control(1801), 0);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), before), 0);
    save_test_picture(grab_window_picture(window), "face_not_frontal_checked");

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(not_frontal));
    settle();
    EXPECT_TRUE(face->inq_section_on());
    EXPECT_FALSE(not_frontal->property("checked").toBool());
    EXPECT_EQ(main->inq_undo_stack()->count(), steps + 2);
    EXPECT_EQ(control(1801), smile);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), smiling), 0);

    main->undo();
    settle();
    EXPECT_FALSE(face->inq_section_on());
    EXPECT_TRUE(not_frontal->property("checked").toBool());
    main->undo();
    settle();
    EXPECT_TRUE(face->inq_section_on());
    EXPECT_FALSE(not_frontal->property("checked").toBool());
    EXPECT_EQ(control(1801), smile);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A face point dragged on the left canvas follows the pointer in the face editor and into
// the person's face record, as one undo step; the undo puts it back and gives the warp the
// mesh-brush offsets it had at the press. A drag shorter than 1 % of the face's width
// re-renders the face only in the step's redo.
TEST_F(FaceWindowTest, DraggedFacePointMovesAndUndoes)
{
    ASSERT_NE(markup, nullptr);
    TorvaneDrawFaceFeatures* features = markup->inq_face_features_draw();
    ASSERT_NE(features, nullptr);
    BodySculpting::ImageWarper* warper = main->inq_image_manipulator()->inq_image_warper();
    ASSERT_NE(warper, nullptr);
    // The face's constraint region in place, as the first recalculation leaves it: the
    // mesh it shapes keeps its vertices while the nose moves.
    markup->recalculate();
    warper->update_warp();
    BodySculpting::ImageMeshes* meshes = warper->inq_image_meshes();
    const int vertices = static_cast<int>(meshes->inq_brush_offsets().size());
    ASSERT_GT(vertices, 0);
    OrvixVisionLib::VPoint2DVec at_press(vertices);
    for (int i = 0; i < vertices; ++i)
        at_press.set(i, VPoint2D(0.25 * (i % 5), -0.5 * (i % 3)));
    meshes->set_brush_offsets(at_press, true);

    const VPoint2D nose = features->inq_feature_position(8);
    ASSERT_TRUE(nose.valid);
    const VPoint2D moved(nose.x + 12, nose.y - 8);
    QSignalSpy renders(markup, &TorvaneModeEditFaceMarkup::render_face);
    QTest::mouseMove(window, left_point_of(nose));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, left_point_of(nose));
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, left_point_of(VPoint2D(nose.x + 3 * step, nose.y - 2 * step)));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, left_point_of(moved));
    settle();
    save_test_picture(grab_window_picture(window), "face_window_point");
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    // Four moves of about 3.6 units past 1.2 (1 % of 120) each render, then the redo.
    EXPECT_EQ(renders.count(), 5);
    const VPoint2D in_editor = face->inq_face_manipulator()->inq_face_point(8);
    EXPECT_LT(in_editor.inq_dist(moved), 1.5);
    EXPECT_LT(session->inq_current_face()->inq_feature_points()[8].inq_dist(moved), 1.5);
    EXPECT_LT(features->inq_feature_position(8).inq_dist(moved), 1.5);

    // The warp tools change the offsets afterwards; the undo gives the press's back.
    OrvixVisionLib::VPoint2DVec later(vertices);
    for (int i = 0; i < vertices; ++i)
        later.set(i, VPoint2D(3.0, 1.0));
    meshes->set_brush_offsets(later, true);
    main->undo();
    settle();
    EXPECT_EQ(face->inq_face_manipulator()->inq_face_point(8).inq_dist(nose), 0.0);
    EXPECT_EQ(session->inq_current_face()->inq_feature_points()[8].inq_dist(nose), 0.0);
    ASSERT_EQ(static_cast<int>(meshes->inq_brush_offsets().size()), vertices);
    for (int i = 0; i < vertices; ++i)
        ASSERT_EQ(meshes->inq_brush_offsets()[i].inq_dist(at_press[i]), 0.0) << i;

    // A drag of half a unit renders once, in the step's redo.
    renders.clear();
    QTest::mouseMove(window, left_point_of(nose));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, left_point_of(nose));
    QTest::mouseMove(window, left_point_of(VPoint2D(nose.x + 0.5, nose.y)));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, left_point_of(VPoint2D(nose.x + 0.5, nose.y)));
    settle();
    EXPECT_EQ(renders.count(), 1);

    // A click on a point without a drag is no step.
    const int steps = main->inq_undo_stack()->count();
    const VPoint2D now = features->inq_feature_position(8);
    QTest::mouseMove(window, left_point_of(now));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, left_point_of(now));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, left_point_of(now));
    settle();
    EXPECT_EQ(main->inq_undo_stack()->count(), steps);
    EXPECT_EQ(main->inq_undo_stack()->index(), steps);

    // With the section off the points cannot be taken.
    face->set_section_on(false);
    EXPECT_FALSE(features->editable);
    face->set_section_on(true);
    EXPECT_TRUE(features->editable);
}

namespace {

// The same window without a face editor.
class FaceWindowWithoutEditor : public FaceWindowTest
{
protected:
    void SetUp() override
    {
        editor.reset();
        FaceWindowTest::SetUp();
    }
};

} // namespace

TEST_F(FaceWindowWithoutEditor, SectionDisabledWithItsLine)
{
    QQuickItem* section = find_item(QStringLiteral("section_face"));
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->isEnabled());
    QQuickItem* reason = find_item(QStringLiteral("section_reason_text"), section);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->property("reason").toString(), QStringLiteral("face editing is not available yet"));
    EXPECT_EQ(reason->property("text").toString(), QStringLiteral("face editing is not available yet"));
    // No switch over the line; the sliders rest at their default positions.
    QQuickItem* section_switch = find_item(QStringLiteral("section_switch_face"));
    ASSERT_NE(section_switch, nullptr);
    EXPECT_FALSE(section_switch->isVisible());
    QQuickItem* widen = find_item(QStringLiteral("face_slider_widen_eyes"));
    ASSERT_NE(widen, nullptr);
    EXPECT_DOUBLE_EQ(widen->property("value").toDouble(), 0.5);
    EXPECT_FALSE(markup->inq_face_features_draw()->visible);
    save_test_picture(grab_window_picture(window), "face_window_unavailable");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The first move of a face builds the face's constraint region, which reshapes the mesh:
// the undo carries the press's offsets onto the mesh as it is then: a vertex standing
// where one stood at the press gets the offset of a vertex of the press beside it.
TEST_F(FaceWindowTest, UndoCarriesTheOffsetsOntoARebuiltMesh)
{
    ASSERT_NE(markup, nullptr);
    TorvaneDrawFaceFeatures* features = markup->inq_face_features_draw();
    ASSERT_NE(features, nullptr);
    BodySculpting::ImageWarper* warper = main->inq_image_manipulator()->inq_image_warper();
    ASSERT_NE(warper, nullptr);
    warper->update_warp();
    BodySculpting::ImageMeshes* meshes = warper->inq_image_meshes();
    const OrvixVisionLib::VPoint2DVec vertices_at_press = meshes->inq_base_vertices();
    const int n = static_cast<int>(meshes->inq_brush_offsets().size());
    OrvixVisionLib::VPoint2DVec at_press(n);
    for (int i = 0; i < n; ++i)
        at_press.set(i, VPoint2D(0.1 * (i % 7), 0.2 * (i % 4)));
    meshes->set_brush_offsets(at_press, true);

    const VPoint2D nose = features->inq_feature_position(8);
    QTest::mouseMove(window, left_point_of(nose));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, left_point_of(nose));
    QTest::mouseMove(window, left_point_of(VPoint2D(nose.x + 6, nose.y)));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, left_point_of(VPoint2D(nose.x + 6, nose.y)));
    settle();
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    // The warp tools change the offsets on the rebuilt mesh; the undo brings the press's.
    const int rebuilt = static_cast<int>(meshes->inq_brush_offsets().size());
    ASSERT_NE(rebuilt, n);
    OrvixVisionLib::VPoint2DVec later(rebuilt);
    for (int i = 0; i < rebuilt; ++i)
        later.set(i, VPoint2D(5.0, 5.0));
    meshes->set_brush_offsets(later, true);
    main->undo();
    settle();

    const OrvixVisionLib::VPoint2DVec& vertices = meshes->inq_base_vertices();
    const OrvixVisionLib::VPoint2DVec& offsets = meshes->inq_brush_offsets();
    ASSERT_EQ(offsets.size(), vertices.size());
    // Each vertex standing where one stood at the press carries the offset of a vertex of
    // the press within one unit of it (the rebuild's carrying rule; points on the face's
    // outline may coincide within a unit).
    int matched = 0;
    for (int i = 0; i < vertices.size(); ++i) {
        bool same_place = false;
        bool carried = false;
        for (int j = 0; j < vertices_at_press.size(); ++j) {
            same_place = same_place || (vertices[i].x == vertices_at_press[j].x && vertices[i].y == vertices_at_press[j].y);
            carried = carried || (vertices[i].inq_squared_dist(vertices_at_press[j]) < 1.0 &&
                                  offsets[i].inq_dist(at_press[j]) == 0.0);
        }
        if (same_place) {
            EXPECT_TRUE(carried) << i;
            ++matched;
        }
    }
    EXPECT_GT(matched, n / 2);
}

// The smile dragged and the header switch clicked in this section, then undone and redone
// from the shape section: its canvas and the export follow each step, against the canvas
// and export the shape section made when entered fresh with and without the smile.
TEST_F(FaceWindowTest, UndoAndRedoFromTheShapeSectionShowThereAndInTheExport)
{
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    const auto exported = [manipulator] {
        const std::unique_ptr<ZGeneralPixelMap> result = manipulator->render_result_image();
        QImage bytes(result->row(0), result->width, result->height, static_cast<int>(result->row(1) - result->row(0)),
                     QImage::Format_ARGB32);
        return bytes.copy();
    };
    const auto enter = [this](const char* mode) {
        ASSERT_TRUE(main->set_mode(QString::fromLatin1(mode), true));
        settle();
    };
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_SHAPE"));
    const QImage plain = right_canvas_picture(window);
    const QImage plain_export = exported();
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_FACE"));
    QQuickItem* slider = find_item(QStringLiteral("face_slider_smile"));
    ASSERT_NE(slider, nullptr);
    drag_a_third_along(slider);
    ASSERT_EQ(main->inq_undo_stack()->count(), 1);
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_SHAPE"));
    const QImage smiling = right_canvas_picture(window);
    const QImage smiling_export = exported();
    const QRect box = right_canvas_rect_of(window, *main, QRectF(190, 460, 100, 120));
    ASSERT_GT(changed_fraction(plain, smiling, box), 0.5);
    ASSERT_GT(max_channel_difference(plain_export, smiling_export), 0);

    const auto expect_shape_shows = [&](bool smile, const char* what) {
        settle();
        EXPECT_EQ(max_channel_difference(right_canvas_picture(window), smile ? smiling : plain), 0) << what;
        EXPECT_EQ(max_channel_difference(exported(), smile ? smiling_export : plain_export), 0) << what;
    };
    main->undo();
    expect_shape_shows(false, "the smile undone");
    save_test_picture(grab_window_picture(window), "face_undo_shape_undone");
    main->redo();
    expect_shape_shows(true, "the smile redone");
    save_test_picture(grab_window_picture(window), "face_undo_shape_redone");

    ASSERT_NO_FATAL_FAILURE(enter("EDIT_FACE"));
    QQuickItem* section_switch = find_item(QStringLiteral("section_switch_face"));
    ASSERT_NE(section_switch, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(section_switch));
    settle();
    ASSERT_FALSE(face->inq_section_on());
    ASSERT_NO_FATAL_FAILURE(enter("EDIT_SHAPE"));
    expect_shape_shows(false, "the section switched off");
    main->undo();
    expect_shape_shows(true, "the switch undone");
    main->redo();
    expect_shape_shows(false, "the switch redone");
}

// Two people: the first person's smile, then the second person chosen. Undone and redone
// with the second person still chosen, the step changes the first person's face on the
// right canvas (back to how it looked, then smiling again) and leaves the second's alone;
// the same for the section switched off for the first person.
TEST_F(FaceWindowTest, StepsForAnotherPersonShowOnTheirFace)
{
    session->close();
    ASSERT_TRUE(session->open(url("face.png")));
    const VRect first(VPoint2D(120, 520), 100, 130, 0);
    const VRect second(VPoint2D(360, 520), 100, 130, 0);
    add_face_people(*session->inq_project(), *editor->state, {first, second});
    session->set_current_person(0);
    main->init_modes_for_project();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
    main->inq_undo_stack()->clear();
    main->inq_view_manager()->show_picture();
    settle();
    const auto canvas_box = [this](const VRect& box) {
        return right_canvas_rect_of(window, *main, QRectF(box.centre.x - 40, box.centre.y - 50, 80, 100));
    };
    const QRect first_box = canvas_box(first);
    const QRect second_box = canvas_box(second);
    ASSERT_GT(first_box.width() * first_box.height(), 400);
    const QImage before = right_canvas_picture(window);

    face->slider_changed(QStringLiteral("smile"), 0.5);
    settle();
    const QImage smiling = right_canvas_picture(window);
    ASSERT_GT(changed_fraction(before, smiling, first_box), 0.9);
    session->set_current_person(1);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), smiling), 0);

    main->undo();
    settle();
    EXPECT_EQ(editor->state->value(0, 1801), 0);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window).copy(first_box), before.copy(first_box)), 0)
        << "the first person's face as before the smile";
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window).copy(second_box), before.copy(second_box)), 0);
    main->redo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), smiling), 0);
    EXPECT_EQ(session->inq_current_person(), 1);

    // The section switched off for the first person, undone with the second chosen.
    session->set_current_person(0);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
    settle();
    face->set_section_on_from_qml(false);
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window).copy(first_box), before.copy(first_box)), 0);
    session->set_current_person(1);
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
    settle();
    main->undo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), smiling), 0) << "the first person smiles again";
}
