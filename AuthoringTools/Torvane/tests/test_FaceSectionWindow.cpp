// The face section on the program's own face editor in the real window, on a photograph of
// a real face (the astronaut of python3-skimage's sample data), reached as a user reaches
// it: the photograph opened through the window and marked up by hand (the face box found at
// the click by the built-in frontal face detector), a data folder holding small
// test-written face-kind models shaped like a face and no face-analysis models. The face is
// placed by hand from its box and the section says so; a reshaping and a retouching slider
// dragged with the mouse are each one undo step,
// leave the picture far from the face alone, and undo gives the earlier values and grab
// back; saved and opened again, the sliders, the face's points, its grab and the face editor's
// session presets come back. With an empty data folder the section stays disabled and names the missing models.
// The build also runs this on an X server of its own (xvfb-run); the grabs are kept.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFaceFeatures.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFaceMarkup.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/FaceSectionWindowFixture.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"
#include "FaceRetouch/Files/QZPresetManager.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLineF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

class FaceSectionWindow : public FaceSectionWindowFixture
{
protected:
    // The astronaut opened through the window and marked up by hand to the finish (the
    // face found by the built-in detector at the click), on into the shape section and,
    // with `into_face_section`, the face section by a click on its header, the section's
    // own undo steps counted from there. False (the test skipped) without the photograph.
    bool open_astronaut(bool into_face_section = true)
    {
        QImage photo;
        QString source;
        if (!detect_astronaut_face(photo, source))
            return false;
        EXPECT_NO_FATAL_FAILURE(walk_astronaut(photo, into_face_section));
        return true;
    }
    void walk_astronaut(const QImage& photograph, bool into_face_section)
    {
        MarkupWalk walk;
        ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk, astronaut_markup(photograph)));
        ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape("face_section_markup"));
        // The face box the window's face finder placed lies over the detector's.
        const VRect box = session->inq_project()->inq_body_model(0)->inq_face()->inq_face_rect();
        EXPECT_GE(box.inq_overlap_ratio(found.rect), 0.8)
            << box.centre.x << "," << box.centre.y << " " << box.width << " against " << found.rect.centre.x << ","
            << found.rect.centre.y << " " << found.rect.width;
        if (!into_face_section)
            return;
        ASSERT_NO_FATAL_FAILURE(click_section_header("face", "EDIT_FACE"));
        face_mode = qobject_cast<TorvaneModeEditFace*>(main->inq_main_mode());
        ASSERT_NE(face_mode, nullptr);
        settle();
        main->inq_undo_stack()->clear();
    }
    void start_face_section()
    {
        ASSERT_NO_FATAL_FAILURE(FaceSectionWindowFixture::start_face_section());
        main->inq_undo_stack()->clear();
    }

    // The whole picture shown: the face's points on the left canvas are told apart (no
    // two markers overlap, the markers smaller than at full size with the face small on
    // the screen), and the pointer resting on either of the two nearest picks that one.
    void expect_face_points_apart_at_whole_picture()
    {
        auto* markup = qobject_cast<TorvaneModeEditFaceMarkup*>(face_mode->inq_companion());
        ASSERT_NE(markup, nullptr);
        TorvaneDrawFaceFeatures* points = markup->inq_face_features_draw();
        ASSERT_NE(points, nullptr);
        ASSERT_TRUE(points->visible);
        QQuickItem* left = find_item(QStringLiteral("left_canvas"));
        ASSERT_NE(left, nullptr);
        const QTransform view = main->inq_left_canvas()->inq_canvas()->inq_transform();
        const double extent = points->inq_marker_extent(view);
        EXPECT_LT(points->inq_marker_scale(view), 1.0);
        EXPECT_GE(extent, 3.0);
        struct Marker
        {
            int key;
            QPointF centre;
            QRectF rect;
        };
        std::vector<Marker> markers;
        QRectF face;
        for (const auto& [key, f] : points->features) {
            if (!f.shown || !f.position.valid)
                continue;
            const QPointF centre = left->mapToScene(view.map(QPointF(f.position.x, f.position.y)));
            const QRectF rect(centre - QPointF(extent, extent), QSizeF(2 * extent, 2 * extent));
            markers.push_back({key, centre, rect});
            face = face.isNull() ? rect : face.united(rect);
        }
        ASSERT_GE(markers.size(), 15u);
        const QRectF canvas_rect = left->mapRectToScene(QRectF(0, 0, left->width(), left->height()));
        ASSERT_TRUE(canvas_rect.contains(face));
        std::size_t near_a = 0, near_b = 1;
        for (std::size_t a = 0; a < markers.size(); ++a)
            for (std::size_t b = a + 1; b < markers.size(); ++b) {
                EXPECT_FALSE(markers[a].rect.intersects(markers[b].rect)) << markers[a].key << " and " << markers[b].key;
                if (QLineF(markers[a].centre, markers[b].centre).length() <
                    QLineF(markers[near_a].centre, markers[near_b].centre).length()) {
                    near_a = a;
                    near_b = b;
                }
            }
        save_test_picture(grab_window_picture(window).copy(face.adjusted(-40, -40, 40, 40).toAlignedRect()),
                          "face_section_astronaut_points_whole_picture");
        for (const std::size_t m : {near_a, near_b}) {
            QTest::mouseMove(window, markers[m].centre.toPoint() + QPoint(0, 6));
            QTest::mouseMove(window, markers[m].centre.toPoint());
            EXPECT_TRUE(points->is_hovered()) << markers[m].key;
            EXPECT_EQ(points->inq_active_feature(), markers[m].key);
        }
        save_test_picture(grab_window_picture(window), "face_section_astronaut_points_whole_picture_hovered");
        QTest::mouseMove(window, canvas_rect.topLeft().toPoint() + QPoint(4, 4));
        settle();
    }

    // Face-kind models shaped like a face, with their skin prior, and the engine's skin
    // texture.
    bool write_models()
    {
        return FaceModelFixture::write_face_kind_models(data.path(),
                                                        FaceModelFixture::with_skin_prior(FaceModelFixture::upright_face())) &&
               FaceModelFixture::write_skin_texture(data.path());
    }
};

} // namespace

TEST_F(FaceSectionWindow, FacePlacedFromTheBoxSlidersUndoAndReopen)
{
    ASSERT_TRUE(write_models());
    if (!open_astronaut())
        GTEST_SKIP() << skip_reason;
    ASSERT_FALSE(HasFatalFailure());

    // The section is enabled, with the note that the points came from the face box.
    QQuickItem* section = find_item(QStringLiteral("section_face"));
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isEnabled());
    EXPECT_EQ(face_mode->inq_unavailable_text(), QString());
    ASSERT_NE(faces(), nullptr);
    EXPECT_TRUE(faces()->has_all_faces());
    EXPECT_TRUE(faces()->is_face_placed_by_hand(0));
    QQuickItem* note = find_item(QStringLiteral("face_section_message"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("face box"))) << note->property("text").toString().toStdString();
    // The face's points lie over the face box, and the skin map keeps the face out.
    const OrvixVisionLib::VPoint2DVec points = faces()->inq_original_face_points();
    ASSERT_GT(points.size(), 10);
    const VPoint2D eye = faces()->inq_face_point(0);
    ASSERT_TRUE(eye.valid);
    EXPECT_LT(std::fabs(eye.x - found.rect.centre.x), found.rect.width);
    EXPECT_LT(std::fabs(eye.y - found.rect.centre.y), found.rect.height);
    // The ellipse is centred on the face box the window's face finder placed, which lies
    // within a few pixels of the detection.
    const OrvixVisionLib::VEllipse ellipse = session->inq_project()->inq_body_model(0)->inq_skin_map().inq_exclusion_ellipse();
    const VRect box = session->inq_project()->inq_body_model(0)->inq_face()->inq_face_rect();
    EXPECT_NEAR(ellipse.centre.x, box.centre.x, 1e-6);
    EXPECT_NEAR(ellipse.centre.y, box.centre.y, 1e-6);
    EXPECT_NEAR(ellipse.centre.x, found.rect.centre.x, 0.05 * found.rect.width);
    EXPECT_NEAR(ellipse.centre.y, found.rect.centre.y, 0.05 * found.rect.height);
    save_test_picture(grab_window_picture(window), "face_section_astronaut");

    // A retouching and a reshaping slider dragged with the mouse ("smooth skin", and "jaw"
    // inside the shape group): one step each, nothing far from the face changed, the skin
    // smoothed inside the skin matte the face kind's prior places on the face, the jaw
    // reshaped.
    main->inq_view_manager()->show_picture();
    settle();
    ASSERT_NO_FATAL_FAILURE(expect_face_points_apart_at_whole_picture());
    const QRect face_on_canvas = right_canvas_rect_of(
        window, *main,
        QRectF(found.rect.centre.x - found.rect.width / 2, found.rect.centre.y - found.rect.height / 2,
               found.rect.width, found.rect.height));
    const QRect far_on_canvas = right_canvas_rect_of(window, *main, QRectF(400, 420, 100, 80));
    ASSERT_GT(face_on_canvas.width() * face_on_canvas.height(), 400);
    ASSERT_GT(far_on_canvas.width() * far_on_canvas.height(), 400);
    const QImage picture_before = right_canvas_picture(window);
    QQuickItem* jaw_group = find_item(QStringLiteral("face_slider_shape"));
    QQuickItem* smooth = find_item(QStringLiteral("face_slider_smooth_skin"));
    ASSERT_NE(smooth, nullptr);
    ASSERT_TRUE(smooth->isVisible());
    const int smooth_before = face_mode->inq_control_value(1001);
    drag_along(smooth, 0.8);
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    const int smooth_after = face_mode->inq_control_value(1001);
    EXPECT_NE(smooth_after, smooth_before);
    const QImage picture_smoothed = right_canvas_picture(window);
    EXPECT_EQ(changed_fraction(picture_before, picture_smoothed, far_on_canvas), 0.0);
    EXPECT_GT(changed_fraction(picture_before, picture_smoothed, face_on_canvas), 0.2) << "the skin is smoothed";
    EXPECT_GT(max_channel_difference(picture_before.copy(face_on_canvas), picture_smoothed.copy(face_on_canvas)), 10);
    save_test_picture(picture_smoothed.copy(face_on_canvas), "face_section_astronaut_face_smoothed");
    // The shape group opened by a click on its title; its jaw slider dragged.
    ASSERT_NE(jaw_group, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, jaw_group->mapToScene(QPointF(12, -8)).toPoint());
    settle();
    QQuickItem* jaw = find_item(QStringLiteral("face_slider_jaw"));
    ASSERT_NE(jaw, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(jaw->isVisible() && jaw->height() > 0, 30000);
    settle();
    drag_along(jaw, 0.8);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    const int shape_after = face_mode->inq_control_value(1257);
    EXPECT_NE(shape_after, 0);
    const QImage picture_shaped = right_canvas_picture(window);
    EXPECT_EQ(changed_fraction(picture_smoothed, picture_shaped, far_on_canvas), 0.0);
    EXPECT_GT(changed_fraction(picture_smoothed, picture_shaped, face_on_canvas), 0.0) << "the jaw is reshaped";
    EXPECT_GT(max_channel_difference(picture_smoothed.copy(face_on_canvas), picture_shaped.copy(face_on_canvas)), 10);
    const QImage picture_after = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "face_section_astronaut_sliders");
    save_test_picture(picture_before.copy(face_on_canvas), "face_section_astronaut_face_before");
    save_test_picture(picture_after.copy(face_on_canvas), "face_section_astronaut_face_after");
    const double smooth_position = face_mode->inq_slider_position(QStringLiteral("smooth skin"));
    const double shape_position = face_mode->inq_slider_position(QStringLiteral("jaw"));

    // Undo gives the earlier values back, redo the new ones.
    const int steps = main->inq_undo_stack()->count();
    for (int i = 0; i < steps; ++i)
        main->undo();
    settle();
    EXPECT_EQ(face_mode->inq_control_value(1001), smooth_before);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), picture_before), 0) << "undo gives the grab back";
    for (int i = 0; i < steps; ++i)
        main->redo();
    settle();
    // The reshaped face is fitted again from the model's samples, seen through the 3-D shape
    // of the fit before: the same face within a few levels on a few pixels.
    EXPECT_LT(changed_fraction(right_canvas_picture(window), picture_after, face_on_canvas), 0.01);
    EXPECT_EQ(changed_fraction(right_canvas_picture(window), picture_after, far_on_canvas), 0.0);
    EXPECT_EQ(face_mode->inq_control_value(1001), smooth_after);
    EXPECT_EQ(face_mode->inq_control_value(1257), shape_after);

    // A session preset of the face editor goes into the project with its face-editor data.
    const auto editor_presets = [this]() -> QZPresetManager* {
        auto* host = faces() ? dynamic_cast<QZFaceEditorHost*>(faces()->inq_face_editor_host()) : nullptr;
        return host && host->inq_editor() ? &host->inq_editor()->inq_preset_manager() : nullptr;
    };
    ASSERT_NE(editor_presets(), nullptr);
    auto kept = std::make_shared<QZPreset>(ZUString(), QStringLiteral("kept in the project"),
                                           QZPreset::SECTION_SESSION, QZPreset::TYPE_USER);
    kept->inq_data() = ZByteBuffer(QByteArray("session preset bytes"));
    editor_presets()->add_preset(kept);

    // Saved and opened again: the same sliders on the same face.
    ASSERT_TRUE(session->save_project(url("astronaut.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("astronaut.kzb")));
    session->set_current_person(0);
    ASSERT_NO_FATAL_FAILURE(start_face_section());
    section = find_item(QStringLiteral("section_face"));
    EXPECT_TRUE(section->isEnabled());
    EXPECT_EQ(face_mode->inq_control_value(1001), smooth_after);
    EXPECT_EQ(face_mode->inq_control_value(1257), shape_after);
    ASSERT_NE(editor_presets(), nullptr);
    const std::shared_ptr<QZPreset> reopened_preset = editor_presets()->preset_at(QZPreset::SECTION_SESSION, 0);
    ASSERT_NE(reopened_preset, nullptr);
    EXPECT_NE(reopened_preset, kept);
    EXPECT_EQ(reopened_preset->inq_name(), QStringLiteral("kept in the project"));
    const ZByteBuffer& reopened_bytes = reopened_preset->inq_data();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(reopened_bytes.data), reopened_bytes.size),
              QByteArray("session preset bytes"));
    EXPECT_NEAR(face_mode->inq_slider_position(QStringLiteral("smooth skin")), smooth_position, 1e-9);
    EXPECT_NEAR(face_mode->inq_slider_position(QStringLiteral("jaw")), shape_position, 1e-9);
    ASSERT_NE(faces(), nullptr);
    const OrvixVisionLib::VPoint2DVec again = faces()->inq_original_face_points();
    ASSERT_EQ(again.size(), points.size());
    for (int i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(again[i].x, points[i].x, 0.1) << i;
        EXPECT_NEAR(again[i].y, points[i].y, 0.1) << i;
    }
    main->inq_view_manager()->show_picture();
    settle();
    save_test_picture(right_canvas_picture(window).copy(face_on_canvas), "face_section_astronaut_face_reopened");
    EXPECT_LT(changed_fraction(right_canvas_picture(window), picture_after, face_on_canvas), 0.01)
        << "the same face after reopening";
    EXPECT_EQ(changed_fraction(right_canvas_picture(window), picture_after, far_on_canvas), 0.0);
    save_test_picture(grab_window_picture(window), "face_section_astronaut_reopened");
}

// An empty data folder: the section is disabled and its reason names the face-kind models
// the folder lacks, written out under the section's title on as many lines as it takes
// (the title clear of it, the header and the section as tall as it), nothing of it cut
// short; a path longer than a line is shortened in its own middle, the sentence never.
// The window goes on answering.
TEST_F(FaceSectionWindow, EmptyDataFolderDisablesTheSectionWithItsReason)
{
    if (!open_astronaut(false))
        GTEST_SKIP() << skip_reason;
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* section = find_item(QStringLiteral("section_face"));
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->isEnabled());
    QQuickItem* reason = find_item(QStringLiteral("section_reason_text"), section);
    ASSERT_NE(reason, nullptr);
    const QString line = reason->property("reason").toString();
    // The files by their names in the data folder, not by where that folder lies.
    EXPECT_TRUE(line.contains(QStringLiteral(": data/female.zb, data/male.zb."))) << line.toStdString();
    EXPECT_FALSE(line.contains(data.path())) << line.toStdString();
    ASSERT_NO_FATAL_FAILURE(scroll_to_section("face", section));
    settle();
    // All of it shown: the sentence whole, both files named, no word cut short.
    // (Word joiners keep each path on one line.)
    const QString shown = reason->property("text").toString().remove(QChar(0x2060));
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("face editing needs the face models missing from the data folder: ")))
        << shown.toStdString();
    // What works without them, said once.
    EXPECT_TRUE(
        shown.endsWith(QStringLiteral(" data/male.zb. The body shape, skin and picture sections work without them.")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(" data/female.zb, "))) << shown.toStdString();
    EXPECT_FALSE(reason->property("truncated").toBool());
    EXPECT_GE(reason->property("lineCount").toInt(), 2);
    // Under the title, inside the header, the section and the column; the next section
    // starts below it.
    QQuickItem* title = find_item(QStringLiteral("section_title_text"), section);
    QQuickItem* header = find_item(QStringLiteral("section_header"), section);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(header, nullptr);
    const QRectF title_painted = title->mapRectToScene(
        QRectF(0, 0, std::min(title->width(), title->property("contentWidth").toDouble()), title->height()));
    const QRectF reason_painted = reason->mapRectToScene(
        QRectF(0, 0, reason->property("contentWidth").toDouble(), reason->property("contentHeight").toDouble()));
    const QRectF header_rect = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
    const QRectF section_rect = section->mapRectToScene(QRectF(0, 0, section->width(), section->height()));
    EXPECT_GT(title_painted.width(), 20);
    EXPECT_LE(title_painted.bottom(), reason_painted.top() + 4);
    EXPECT_FALSE(title_painted.adjusted(0, 0, 0, -4).intersects(reason_painted));
    EXPECT_LE(reason->property("contentWidth").toDouble(), reason->width() + 0.5);
    EXPECT_TRUE(header_rect.contains(reason_painted)) << reason_painted.top() << " " << reason_painted.bottom();
    EXPECT_TRUE(section_rect.contains(header_rect));
    QQuickItem* column = find_item(QStringLiteral("sections_view"));
    ASSERT_NE(column, nullptr);
    EXPECT_LE(reason_painted.right(), column->mapRectToScene(QRectF(0, 0, column->width(), column->height())).right());
    QQuickItem* skin = find_item(QStringLiteral("section_skin"));
    ASSERT_NE(skin, nullptr);
    EXPECT_GE(skin->mapToScene(QPointF(0, 0)).y(), reason_painted.bottom());

    // A data folder deep enough that a path does not fit on a line: only that path is
    // shortened, in its middle, keeping where it starts and the file it names.
    const QString deep = QStringLiteral("/home/someone/") + QString(QStringLiteral("photographs/")).repeated(12) +
                         QStringLiteral("data/female.zb");
    const double room = reason->width();
    QVariant readable;
    const QString given = QStringLiteral("face editing needs the face models missing from the data folder: ") + deep +
                          QStringLiteral(", /d/male.zb");
    ASSERT_TRUE(QMetaObject::invokeMethod(section, "readable_reason", Q_RETURN_ARG(QVariant, readable),
                                          Q_ARG(QVariant, given), Q_ARG(QVariant, room)));
    const QString text = readable.toString().remove(QChar(0x2060));
    EXPECT_TRUE(text.startsWith(QStringLiteral("face editing needs the face models missing from the data folder: /home/")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("female.zb, /d/male.zb"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    EXPECT_LT(text.size(), given.size());
    const QStringList words = text.split(QLatin1Char(' '));
    const QString shortened = words.at(words.size() - 2);
    const QFont font = reason->property("font").value<QFont>();
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shortened), room) << shortened.toStdString();
    save_test_picture(grab_window_picture(window), "face_section_astronaut_no_models");
    click_at(section->mapToScene(QPointF(60, 17)).toPoint());
    settle();
    EXPECT_EQ(mode_name(), QStringLiteral("EDIT_SHAPE"));
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    settle();
}
