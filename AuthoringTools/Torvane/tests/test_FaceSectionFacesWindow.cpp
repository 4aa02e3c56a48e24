// The face section on the program's own face editor in the real window, with several
// faces and a large photograph: the astronaut of python3-skimage's sample data twice side
// by side (two people), and scaled up to 24 megapixels. The data folder holds small
// test-written face-kind models and no face-analysis models, so each face is placed from
// its box (the box the built-in frontal face detector finds on the portrait).
// - A slider on the second face leaves the first face's edit on the right canvas, and
//   undo gives the second face's earlier grab back exactly.
// - Saved and opened again, both faces keep every slider, face point and iris region.
// - The 24-megapixel photograph's face rendered in bands equals its render in one pass.
// The build runs these on an X server of its own (xvfb-run); the grabs are kept when
// TORVANE_TEST_PICTURES names a folder.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/FaceSectionWindowFixture.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The ten sliders' controls of the face section.
constexpr int face_controls[] = {1961, 1257, 1258, 1259, 1801, 1001, 1910, 1967, 1968, 1974};

bool same_region(const B3EllipseRegion& a, const B3EllipseRegion& b)
{
    return a.centre_x == b.centre_x && a.centre_y == b.centre_y && a.inner_ratio == b.inner_ratio &&
           a.inner_ratio_sq == b.inner_ratio_sq && a.axis1_x == b.axis1_x && a.axis1_y == b.axis1_y &&
           a.axis2_x == b.axis2_x && a.axis2_y == b.axis2_y && a.aux_x == b.aux_x && a.aux_y == b.aux_y &&
           a.det == b.det && a.valid == b.valid;
}

// The region's numbers, for a failure's message.
std::string describe(const B3EllipseRegion& r)
{
    return "centre (" + std::to_string(r.centre_x) + ", " + std::to_string(r.centre_y) + ") pupil offset (" +
           std::to_string(r.aux_x) + ", " + std::to_string(r.aux_y) + ") axes (" + std::to_string(r.axis1_x) + ", " +
           std::to_string(r.axis1_y) + ") (" + std::to_string(r.axis2_x) + ", " + std::to_string(r.axis2_y) +
           ") pupil ratio " + std::to_string(r.inner_ratio) + (r.valid ? " valid" : " not valid");
}

// Whether two maps hold the same bytes; when not, how many rows differ and by how much.
::testing::AssertionResult same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type || !a.has_pixels())
        return ::testing::AssertionFailure() << "maps of other sizes or types";
    const std::size_t bytes = static_cast<std::size_t>(a.width) * ZGeneralPixelMap::inq_bytes_per_pixel(a.type);
    int rows = 0;
    int first = -1;
    int most = 0;
    for (int y = 0; y < a.height; ++y) {
        if (std::memcmp(a.row(y), b.row(y), bytes) == 0)
            continue;
        ++rows;
        if (first < 0)
            first = y;
        for (std::size_t k = 0; k < bytes; ++k)
            most = std::max(most, std::abs(int(a.row(y)[k]) - int(b.row(y)[k])));
    }
    if (rows == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << rows << " of " << a.height << " rows differ, the first " << first
                                         << ", by up to " << most << " levels";
}

// The region as the project file keeps it: centre, pupil offset and axes in quarter
// pixels, the pupil ratio in hundredths; the squared ratio and the determinant follow
// from them (the engine works them out again when it renders).
B3EllipseRegion as_kept(B3EllipseRegion r)
{
    r.inner_ratio_sq = r.inner_ratio * r.inner_ratio;
    r.update_det();
    return r;
}

// What one person's face holds: the section's control values, the face's points and its
// two iris regions.
struct FaceRecord {
    std::vector<int> values;
    OrvixVisionLib::VPoint2DVec points;
    B3EllipseRegion irises[2];
};

class FaceSectionFacesWindow : public FaceSectionWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FaceSectionWindowFixture::SetUp());
        ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    }

    // The astronaut portrait and the detector's box over its face; false (the test
    // skipped) without the photograph.
    bool load_portrait()
    {
        QString source;
        return detect_astronaut_face(portrait, source);
    }

    // Opens the photograph written under the name with one person per face box, the
    // data folder in place and the face section current.
    void open_with_people(const QImage& photograph, const QString& name, const std::vector<VRect>& boxes)
    {
        ASSERT_TRUE(photograph.save(path(name), "JPEG", 95));
        qputenv("TORVANE_DATA_DIR", data.path().toUtf8());
        ASSERT_TRUE(session->open(url(name)));
        BodySculpting::BodyModelProject* project = session->inq_project();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            project->add_body_model_copy(*fitted_model());
            BodySculpting::BodyModelFace* face = project->inq_body_model(static_cast<unsigned>(i))->inq_face();
            OrvixFaceLib::VFaceDetection detection = found;
            detection.rect = boxes[i];
            face->set_face_rect(boxes[i]);
            face->set_detection(detection);
            face->set_female(false);
        }
        project->reset_target_body_models(true);
        session->set_current_person(0);
        start_face_section();
    }
    // The section turned to another person, as after choosing that person's face.
    void choose_person(int person)
    {
        session->set_current_person(person);
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
        settle();
    }

    QZFaceEditorHost* host() const
    {
        return faces() != nullptr ? dynamic_cast<QZFaceEditorHost*>(faces()->inq_face_editor_host()) : nullptr;
    }
    void drag_a_third_along(const QQuickItem* slider) { drag_along(slider, 1.0 / 3.0); }
    // The person's face as the editor holds it.
    FaceRecord record_of(int person)
    {
        FaceRecord record;
        session->set_current_person(person);
        for (const int control : face_controls)
            record.values.push_back(face_mode->inq_control_value(control));
        EXPECT_TRUE(faces()->select_face(person));
        record.points = faces()->inq_original_face_points();
        QZFaceEditorHost* h = host();
        const FaceEditorDocument* document = h != nullptr ? h->inq_document() : nullptr;
        const FaceEditState* face = document != nullptr ? document->inq_face(h->inq_current_face()) : nullptr;
        EXPECT_NE(face, nullptr);
        if (face != nullptr)
            for (int eye = 0; eye < 2; ++eye)
                record.irises[eye] = face->inq_region(eye);
        return record;
    }
    QImage crop(const QImage& picture, const QRect& r) const { return picture.copy(r); }
    // Irises over the person's eyes as the eye finder leaves them in the editor (the data
    // folder holds no finder): circles on quarter pixels, kept with the face.
    void place_irises(int person, const VRect& box)
    {
        ASSERT_TRUE(faces()->select_face(person));
        QZFaceEditor* editor = host()->inq_editor();
        ASSERT_NE(editor, nullptr);
        const double height = session->inq_project()->inq_image()->inq_image_height();
        const auto quarter = [](double v) { return std::round(4.0 * v) / 4.0; };
        for (int eye = 0; eye < 2; ++eye) {
            const double x = box.centre.x + (eye == 0 ? -0.2 : 0.2) * box.width - editor->inq_origin().x;
            const double y = height - (box.centre.y - 0.1 * box.height) - editor->inq_origin().y;
            B3EllipseRegion* iris = editor->inq_engine()->inq_region(eye);
            const double radius = quarter(box.width * 0.06);
            iris->set_circle(quarter(x), quarter(y), radius, 0.45 * radius, false);
            iris->inner_ratio = 0.45;
            iris->inner_ratio_sq = 0.45 * 0.45;
        }
        editor->store_regions();
    }

    QImage portrait;
};

} // namespace

// Two copies of the portrait side by side: the first face reshaped, then the second; the
// first face's edit stays on the right canvas, undo gives the second face's grab back,
// and saved and opened again both faces hold the same sliders, points and irises.
TEST_F(FaceSectionFacesWindow, SecondFaceKeepsTheFirstFacesEditUndoAndReopen)
{
    if (!load_portrait())
        GTEST_SKIP() << skip_reason;
    QImage pair(portrait.width() * 2, portrait.height(), QImage::Format_RGB888);
    {
        QPainter painter(&pair);
        painter.drawImage(0, 0, portrait);
        painter.drawImage(portrait.width(), 0, portrait);
    }
    VRect second = found.rect;
    second.centre.x += portrait.width();
    ASSERT_NO_FATAL_FAILURE(open_with_people(pair, QStringLiteral("two.jpg"), {found.rect, second}));
    ASSERT_NE(faces(), nullptr);
    ASSERT_NE(host(), nullptr);
    EXPECT_TRUE(faces()->has_all_faces());
    EXPECT_EQ(host()->inq_face_count(), 2);
    QQuickItem* section = find_window_item(window, QStringLiteral("section_face"));
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isEnabled());
    main->inq_undo_stack()->clear();

    main->inq_view_manager()->show_picture();
    settle();
    const auto canvas_box = [&](const VRect& box) {
        return right_canvas_rect_of(window, *main,
                                    QRectF(box.centre.x - box.width / 2, box.centre.y - box.height / 2,
                                           box.width, box.height));
    };
    const QRect first_on_canvas = canvas_box(found.rect);
    const QRect second_on_canvas = canvas_box(second);
    ASSERT_GT(first_on_canvas.width() * first_on_canvas.height(), 400);
    ASSERT_GT(second_on_canvas.width() * second_on_canvas.height(), 400);
    ASSERT_FALSE(first_on_canvas.intersects(second_on_canvas));
    const QImage untouched = right_canvas_picture(window);

    // The first face reshaped with the jaw slider.
    QQuickItem* shape = find_window_item(window, QStringLiteral("face_slider_shape"));
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(shape->isVisible());
    drag_a_third_along(shape);
    EXPECT_EQ(main->inq_undo_stack()->count(), 1);
    const int first_shape = face_mode->inq_control_value(1961);
    EXPECT_NE(first_shape, 0);
    const QImage first_edited = right_canvas_picture(window);
    EXPECT_EQ(max_channel_difference(crop(untouched, second_on_canvas), crop(first_edited, second_on_canvas)), 0)
        << "the second face untouched";
    save_test_picture(grab_window_picture(window), "face_section_two_faces_first");

    // The second face chosen: its sliders start neutral, the first face's edit still shows
    // (drawn again in full with the section's start: within the engine's rounding of a
    // level of the shape preview's pixels).
    ASSERT_NO_FATAL_FAILURE(choose_person(1));
    EXPECT_EQ(face_mode->inq_control_value(1961), 0);
    const QImage second_chosen = right_canvas_picture(window);
    EXPECT_EQ(changed_fraction(second_chosen, first_edited, first_on_canvas), 0.0);
    EXPECT_LE(max_channel_difference(crop(second_chosen, first_on_canvas), crop(first_edited, first_on_canvas)), 1);

    drag_a_third_along(shape);
    EXPECT_EQ(main->inq_undo_stack()->count(), 2);
    const int second_shape = face_mode->inq_control_value(1961);
    EXPECT_NE(second_shape, 0);
    const QImage both_edited = right_canvas_picture(window);
    EXPECT_EQ(max_channel_difference(crop(both_edited, first_on_canvas), crop(second_chosen, first_on_canvas)), 0)
        << "the first face keeps its edit";
    save_test_picture(grab_window_picture(window), "face_section_two_faces_both");

    // Undo: the second face's earlier grab exactly, the first face's edit unchanged; the
    // first face's sliders keep their value.
    main->undo();
    settle();
    EXPECT_EQ(face_mode->inq_control_value(1961), 0);
    const QImage undone = right_canvas_picture(window);
    EXPECT_EQ(max_channel_difference(undone, second_chosen), 0);
    session->set_current_person(0);
    EXPECT_EQ(face_mode->inq_control_value(1961), first_shape);
    session->set_current_person(1);
    main->redo();
    settle();
    EXPECT_EQ(face_mode->inq_control_value(1961), second_shape);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window), both_edited), 0);

    // Saved and opened again: every slider, point and iris region of both faces.
    ASSERT_NO_FATAL_FAILURE(place_irises(0, found.rect));
    ASSERT_NO_FATAL_FAILURE(place_irises(1, second));
    const FaceRecord before[2] = {record_of(0), record_of(1)};
    EXPECT_EQ(before[0].values[0], first_shape);
    EXPECT_EQ(before[1].values[0], second_shape);
    session->set_current_person(1);
    ASSERT_TRUE(session->save_project(url("two.kzb")));
    session->close();
    ASSERT_TRUE(session->open(url("two.kzb")));
    session->set_current_person(0);
    ASSERT_NO_FATAL_FAILURE(start_face_section());
    ASSERT_NE(faces(), nullptr);
    EXPECT_TRUE(faces()->has_all_faces());
    for (int person = 0; person < 2; ++person) {
        SCOPED_TRACE(person);
        const FaceRecord again = record_of(person);
        EXPECT_EQ(again.values, before[person].values);
        ASSERT_EQ(again.points.size(), before[person].points.size());
        ASSERT_GT(again.points.size(), 10);
        for (int i = 0; i < again.points.size(); ++i) {
            // The file keeps the points in sixteenths of a pixel.
            EXPECT_NEAR(again.points[i].x, before[person].points[i].x, 1.0 / 32 + 1e-9) << i;
            EXPECT_NEAR(again.points[i].y, before[person].points[i].y, 1.0 / 32 + 1e-9) << i;
        }
        for (int eye = 0; eye < 2; ++eye) {
            EXPECT_TRUE(before[person].irises[eye].valid) << "iris " << eye;
            EXPECT_TRUE(same_region(as_kept(again.irises[eye]), as_kept(before[person].irises[eye])))
                << "iris " << eye << ": " << describe(again.irises[eye]) << ", was " << describe(before[person].irises[eye]);
        }
    }
    session->set_current_person(0);
    main->inq_view_manager()->show_picture();
    settle();
    const QImage reopened = right_canvas_picture(window);
    EXPECT_EQ(changed_fraction(reopened, both_edited, first_on_canvas), 0.0);
    EXPECT_EQ(changed_fraction(reopened, both_edited, second_on_canvas), 0.0);
    save_test_picture(grab_window_picture(window), "face_section_two_faces_reopened");
}

// The portrait scaled up to 6000 x 4000 pixels and opened in the window: its reshaped face
// rendered by the window's face-editor host with a small band cap (the engine cuts it into
// several bands) equals the render in one pass, byte for byte. The window has no handle
// on the cap, so the two renders are asked of its host.
TEST_F(FaceSectionFacesWindow, LargePhotographFaceRendersInBandsAsInOnePass)
{
    if (!load_portrait())
        GTEST_SKIP() << skip_reason;
    constexpr int width = 6000;
    constexpr int height = 4000;
    const double scale = double(height) / portrait.height();
    const int left = (width - int(portrait.width() * scale)) / 2;
    QImage large(width, height, QImage::Format_RGB888);
    large.fill(Qt::gray);
    {
        QPainter painter(&large);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(left, 0, portrait.width() * scale, height), portrait);
    }
    VRect box = found.rect;
    box.centre.x = left + box.centre.x * scale;
    box.centre.y *= scale;
    box.width *= scale;
    box.height *= scale;
    ASSERT_NO_FATAL_FAILURE(open_with_people(large, QStringLiteral("large.jpg"), {box}));
    ASSERT_NE(host(), nullptr);
    ASSERT_EQ(host()->inq_face_count(), 1);
    QQuickItem* shape = find_window_item(window, QStringLiteral("face_slider_shape"));
    ASSERT_NE(shape, nullptr);
    drag_a_third_along(shape);
    EXPECT_NE(face_mode->inq_control_value(1961), 0);
    save_test_picture(grab_window_picture(window), "face_section_large_photograph");

    // The face box the section renders (the skin map's face ellipse), y up.
    const VRect ellipse_box = session->inq_project()->inq_body_model(0)->inq_skin_map().inq_exclusion_ellipse().inq_bounding_rect().inq_rounded();
    const ZIntRect face_box = ellipse_box.inq_intersection(session->inq_project()->inq_image()->inq_image_size()).to_box(height);
    ASSERT_FALSE(face_box.is_empty());
    const int64_t pixels = int64_t(face_box.right - face_box.left) * (face_box.bottom - face_box.top);
    ASSERT_GT(pixels, 1000000) << "a face of more than a megapixel";
    const int64_t cap = pixels / 7;

    ASSERT_TRUE(faces()->select_face(0));
    std::shared_ptr<ZGeneralPixelMap> out;
    ZIntRect one_pass_rect = face_box;
    host()->render(out, one_pass_rect, 0, true, true, -1);
    ASSERT_TRUE(out && out->has_pixels());
    const ZGeneralPixelMap one_pass(*out);
    ZIntRect banded_rect = face_box;
    host()->render(out, banded_rect, 0, true, true, int(cap));
    ASSERT_TRUE(out && out->has_pixels());
    EXPECT_TRUE(banded_rect == one_pass_rect);
    EXPECT_TRUE(same_pixels(*out, one_pass)) << "the banded render equals the one-pass render";

    // The engine itself cuts that render into bands at the cap.
    Beautifier3* face_engine = host()->inq_editor()->inq_engine();
    ZGeneralPixelMap target(out->width, out->height, out->type);
    const ZIntPoint& origin = host()->inq_editor()->inq_origin();
    ZIntRect region = banded_rect.translated(ZIntPoint(-origin.x, -origin.y));
    EXPECT_GT(face_engine->render_region(&target, region, 0, true, 0, true, 0.5, cap), 1);
    EXPECT_TRUE(same_pixels(target, one_pass));
}
