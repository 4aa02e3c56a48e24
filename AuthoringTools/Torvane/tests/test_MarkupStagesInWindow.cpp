// The markup stages in the real main window on the photographs a newcomer brings: a small
// head-and-shoulders picture (500 x 375) and a tall one, the limbs the picture leaves out
// placed at its bottom edge or, zoomed out with the navigator, below it. Driven with
// mouse events as a user would; the window is grabbed for a look by eye
// (TORVANE_TEST_PICTURES). Runs on any Qt platform; the build also runs it on an X server
// of its own (Xvfb), where the program's messages are boxes closed with their OK
// button.
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandSkeletonSwapSides.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupColours.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineF>
#include <QUndoStack>
#include <QPainter>
#include <QQuickItem>
#include <QTest>
#include <QTextDocument>

#include <map>
#include <string>
#include <vector>

namespace {

// A drawn head-and-shoulders photograph: a wall, a person whose shoulders the bottom edge
// cuts. Where the face and the shoulders are, in image coordinates.
struct Portrait
{
    QImage image;
    QPointF face;
    QPointF right_shoulder;  // on the picture's left
    QPointF left_shoulder;
};

Portrait drawn_portrait(int width, int height)
{
    Portrait p;
    p.image = QImage(width, height, QImage::Format_RGB32);
    const double u = std::min(width, height) / 375.0;
    p.face = QPointF(width / 2.0, height - 230.0 * u);
    p.right_shoulder = QPointF(width / 2.0 - 105.0 * u, height - 80.0 * u);
    p.left_shoulder = QPointF(width / 2.0 + 105.0 * u, height - 80.0 * u);
    QPainter painter(&p.image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient wall(0, 0, width, height);
    wall.setColorAt(0.0, QColor(150, 170, 160));
    wall.setColorAt(1.0, QColor(90, 105, 100));
    painter.fillRect(p.image.rect(), wall);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 50, 90));
    painter.drawRoundedRect(QRectF(width / 2.0 - 150.0 * u, height - 110.0 * u, 300.0 * u, 200.0 * u), 50 * u, 50 * u);
    painter.setBrush(skin_colour);
    painter.drawRect(QRectF(width / 2.0 - 22.0 * u, p.face.y() + 50.0 * u, 44.0 * u, 80.0 * u));
    painter.drawEllipse(p.face, 55.0 * u, 72.0 * u);
    painter.setBrush(QColor(60, 40, 30));
    painter.drawEllipse(p.face + QPointF(-20.0 * u, -10.0 * u), 6.0 * u, 4.0 * u);
    painter.drawEllipse(p.face + QPointF(20.0 * u, -10.0 * u), 6.0 * u, 4.0 * u);
    return p;
}

QPointF as_qpoint(const VPoint2D& p) { return QPointF(p.x, p.y); }

// The number of pixels whose colours differ by more than a little.
int differing_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 24)
                ++n;
        }
    return n;
}

class MarkupStagesInWindow : public MarkupWindowFixture
{
protected:
    // The portrait opened and marked up by clicks up to the skeleton stage: the face (where
    // the face finder finds none, the question whether to mark one anyway answered Yes),
    // Woman and the fitting's message, its box closed by its OK button.
    void reach_gender_stage(const Portrait& portrait, const std::string& name)
    {
        photo = portrait;
        const QString path = folder.filePath(QStringLiteral("portrait.jpg"));
        ASSERT_TRUE(photo.image.save(path, "JPEG", 95));
        ASSERT_TRUE(
            QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(path).toString())));
        ASSERT_TRUE(wait_for_window_work(main->inq_session()));
        ASSERT_EQ(mode_name(), QStringLiteral("MARKUP_FACE"));
        ASSERT_TRUE(settle());
        mark_face_at(window_point(photo.face), (name + "_no_face_found").c_str());
        ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
    }

    // Places the joints the picture shows by clicks at their points and skips every other
    // one with 's', in the stage's order; the skipped joints in that order.
    void place_seen_joints_and_skip_the_rest(const std::map<int, QPointF>& seen, std::vector<int>& skipped)
    {
        for (int turn = 0; skeleton->inq_placing() && turn < 20; ++turn) {
            const int joint = skeleton->inq_current_joint();
            if (seen.count(joint) == 0) {
                QTest::keyClick(window, Qt::Key_S);
                ASSERT_TRUE(settle());
                ASSERT_NE(skeleton->inq_current_joint(), joint) << "'s' at joint " << joint;
                skipped.push_back(joint);
                continue;
            }
            const QPoint target = window_point(seen.at(joint));
            QTest::mouseMove(window, target - QPoint(8, 8));
            click_at(target);
        }
    }

    void reach_skeleton_stage(const Portrait& portrait, const std::string& name, bool close_help = true)
    {
        ASSERT_NO_FATAL_FAILURE(reach_gender_stage(portrait, name));
        QQuickItem* gender = item("MaleFemaleDialog");
        ASSERT_NE(gender, nullptr);
        ASSERT_TRUE(wait_for_gender_panel_in_place(window));
        click_item(item("ButtonFemale"));
        ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
        close_message_box((name + "_fitting_message").c_str());
        // The gender panel has slid away from the canvas's bottom.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !gender->isVisible(); }, 30000));
        skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
        ASSERT_NE(skeleton, nullptr);
        ASSERT_TRUE(skeleton->inq_placing());
        ASSERT_TRUE(settle());
        // The window laid out as shown, then the help read and closed.
        grab_window_picture(window);
        if (close_help && item("help_panel")->isVisible())
            click_item(item("help_panel_close"));
        // A closed help slides out of the column before it goes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("help_panel")->isVisible() != close_help; }, 5000));
    }

    VQCanvas* right_drawing_canvas() const { return main->inq_right_canvas()->inq_canvas(); }
    OrvixVisionLib::VRect picture_rect() const
    {
        return OrvixVisionLib::VRect(QRectF(0, 0, photo.image.width(), photo.image.height()));
    }

    // The placing labels as last painted: the prompt at the pointer there, none over
    // another or off the canvas.
    void expect_labels_apart(const std::string& where)
    {
        grab_window_picture(window);  // paints the canvas as it stands
        const std::vector<QRect>& boxes = skeleton->inq_skeleton_draw()->inq_label_boxes();
        ASSERT_FALSE(boxes.empty()) << where;
        const QRect canvas(0, 0, right_drawing_canvas()->width(), right_drawing_canvas()->height());
        for (std::size_t a = 0; a < boxes.size(); ++a) {
            EXPECT_TRUE(canvas.contains(boxes[a])) << where << " label " << a;
            for (std::size_t b = a + 1; b < boxes.size(); ++b)
                EXPECT_FALSE(boxes[a].intersects(boxes[b]))
                    << where << " labels " << a << " and " << b << " of " << boxes.size() << ": " << boxes[a].x() << ","
                    << boxes[a].y() << " " << boxes[a].width() << "x" << boxes[a].height() << " and " << boxes[b].x()
                    << "," << boxes[b].y() << " " << boxes[b].width() << "x" << boxes[b].height();
        }
    }

    // Every joint placed as a newcomer does on a head-and-shoulders photograph: the
    // shoulders where they are, the arms and the belly button along the bottom edge; the
    // legs below the picture, zoomed out with the navigator's zoom-out button. At each
    // joint the pointer first wanders around the joint placed last and along the edge,
    // the labels checked at every stop.
    void place_joints_of_a_portrait(const std::string& name)
    {
        const double w = photo.image.width(), h = photo.image.height();
        const double u = std::min(w, h) / 375.0;
        const std::map<int, QPointF> at_edge = {
            {6, photo.right_shoulder},           {7, {w / 2 - 130 * u, h - 4}},     {8, {w / 2 - 95 * u, h - 2}},
            {3, photo.left_shoulder},            {4, {w / 2 + 130 * u, h - 4}},     {5, {w / 2 + 95 * u, h - 2}},
            {16, {w / 2, h - 3}},                {13, {w / 2 - 40 * u, h + 60 * u}}, {14, {w / 2 - 45 * u, h + 170 * u}},
            {15, {w / 2 - 45 * u, h + 280 * u}}, {10, {w / 2 + 40 * u, h + 60 * u}}, {11, {w / 2 + 45 * u, h + 170 * u}},
            {12, {w / 2 + 45 * u, h + 280 * u}}};
        bool zoomed_out = false;
        for (int turn = 0; skeleton->inq_placing() && turn < 20; ++turn) {
            const int joint = skeleton->inq_current_joint();
            ASSERT_EQ(at_edge.count(joint), 1u) << joint;
            if (joint == 13 && !zoomed_out) {
                // The legs lie below the picture: the view zoomed out to reach them.
                click_item(find_window_item(window, QStringLiteral("navigator_zoom_out")));
                click_item(find_window_item(window, QStringLiteral("navigator_zoom_out")));
                ASSERT_TRUE(settle());
                zoomed_out = true;
            }
            const QPoint target = window_point(at_edge.at(joint));
            if (turn > 0) {
                const QPoint last = window_point(at_edge.at(TorvaneModeMarkupSkeleton::placing_order[
                    static_cast<std::size_t>(skeleton->inq_placing_state().step - 1)]));
                for (const QPoint& offset : {QPoint(2, 1), QPoint(30, 0), QPoint(-40, 10), QPoint(60, -20), QPoint(-90, 5),
                                             QPoint(15, 25), QPoint(120, 0)}) {
                    QTest::mouseMove(window, last + offset);
                    // Off the canvas (below a joint at the photograph's foot) the joint asked
                    // for is not drawn, nor its labels.
                    const QQuickItem* canvas_item = main->inq_right_canvas();
                    const QRectF over = canvas_item->mapRectToScene(
                        QRectF(0, 0, canvas_item->width(), canvas_item->height()));
                    if (!over.contains(QPointF(last + offset))) {
                        EXPECT_FALSE(skeleton->inq_skeleton_draw()->inq_joint_position(joint).valid)
                            << name << " joint " << joint << " drawn with the pointer off the canvas";
                        continue;
                    }
                    ASSERT_NO_FATAL_FAILURE(expect_labels_apart(name + " joint " + std::to_string(joint)));
                }
            }
            // Onto the target from near by (the first move onto the canvas after a click
            // elsewhere may only bring the pointer in).
            QTest::mouseMove(window, target - QPoint(8, 8));
            QTest::mouseMove(window, target);
            ASSERT_NO_FATAL_FAILURE(expect_labels_apart(name + " joint " + std::to_string(joint)));
            if (joint == 7 || joint == 16 || joint == 14)
                grab_stage((name + "_placing_" + std::to_string(joint)).c_str());
            click_at(target);
        }
        ASSERT_FALSE(skeleton->inq_placing());
        ASSERT_TRUE(zoomed_out);
    }

    // The portrait of that size marked up to the body outline stage, its labels and
    // views checked on the way (the tests below).
    void walk_portrait(const QSize& size);

    Portrait photo;
    TorvaneModeMarkupSkeleton* skeleton = nullptr;
};

} // namespace

// The lost first click: after the fitting's message is closed, the pointer comes over the
// canvas and clicks the first joint. The joint is placed there and the canvas shows it at
// once, as it shows it once the pointer moves on (the next joint's prompt, the placed
// joint).
TEST_F(MarkupStagesInWindow, FirstClickAfterTheFittingMessagePlacesTheJointAndShowsIt)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(drawn_portrait(500, 375), "first_click"));
    ASSERT_EQ(skeleton->inq_current_joint(), 6);
    const QPoint at = window_point(photo.right_shoulder);
    // From the middle of the window, where the message's OK button was.
    const QPoint from(window->width() / 2, window->height() / 2);
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(window, from + (at - from) * i / 6);
    const QImage before = right_canvas_picture(window);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(skeleton->inq_current_joint(), 7);
    const VPoint2D placed = main->inq_session()->inq_project()->inq_body_model(0)->inq_skeleton().inq_vertex_position(6);
    ASSERT_TRUE(placed.valid);
    EXPECT_NEAR(placed.x, image_point(at).x(), 0.01);
    EXPECT_NEAR(placed.y, image_point(at).y(), 0.01);
    ASSERT_TRUE(settle());
    const QImage shown = right_canvas_picture(window);
    save_test_picture(shown, "first_click_shown");
    QTest::mouseMove(window, at + QPoint(3, 0));
    QTest::mouseMove(window, at);
    ASSERT_TRUE(settle());
    const QImage moved_on = right_canvas_picture(window);
    save_test_picture(moved_on, "first_click_after_a_move");
    EXPECT_GT(differing_pixels(before, shown), 100) << "the click shows";
    EXPECT_LT(differing_pixels(shown, moved_on), 20) << "all of it at once";
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The navigator's zoom-out and zoom-in buttons: a click halves or doubles the zoom (the
// view's height doubles or halves about its centre) and moves the slider by an eighth;
// at the slider's end a click changes nothing.
TEST_F(MarkupStagesInWindow, NavigatorZoomButtonsZoomOutAndIn)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(drawn_portrait(500, 375), "navigator"));
    QQuickItem* panel = find_window_item(window, QStringLiteral("navigator_zoom_out"))->parentItem();
    while (panel != nullptr && !panel->property("sliderValue").isValid())
        panel = panel->parentItem();
    ASSERT_NE(panel, nullptr);
    const auto view = [this] { return right_drawing_canvas()->inq_visible_image_rect(); };
    const auto slider = [panel] { return panel->property("sliderValue").toDouble(); };
    struct Step
    {
        const char* button;
        double height_factor;
    };
    for (const Step& step : {Step{"navigator_zoom_out", 2.0}, Step{"navigator_zoom_in", 0.5}, Step{"navigator_zoom_in", 0.5},
                             Step{"navigator_zoom_out", 2.0}}) {
        SCOPED_TRACE(step.button);
        const OrvixVisionLib::VRect was = view();
        const double slider_was = slider();
        click_item(find_window_item(window, QLatin1String(step.button)));
        ASSERT_TRUE(settle());
        const OrvixVisionLib::VRect now = view();
        EXPECT_NEAR(now.height / was.height, step.height_factor, 1e-6);
        EXPECT_NEAR(now.centre.x, was.centre.x, 1e-6);
        EXPECT_NEAR(now.centre.y, was.centre.y, 1e-6);
        EXPECT_NEAR(slider() - slider_was, step.height_factor > 1.0 ? -12.5 : 12.5, 1e-6);
    }
    grab_stage("navigator_zoomed");
    // Out to the slider's end; one more click there keeps the view.
    for (int i = 0; i < 8 && slider() > 0.0; ++i)
        click_item(find_window_item(window, QStringLiteral("navigator_zoom_out")));
    EXPECT_EQ(slider(), 0.0);
    const OrvixVisionLib::VRect far_out = view();
    click_item(find_window_item(window, QStringLiteral("navigator_zoom_out")));
    EXPECT_NEAR(view().height, far_out.height, 1e-9);
    grab_stage("navigator_far_out");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

void MarkupStagesInWindow::walk_portrait(const QSize& size)
{
    const std::string name = "portrait_" + std::to_string(size.width()) + "x" + std::to_string(size.height());
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(drawn_portrait(size.width(), size.height()), name));
    ASSERT_NO_FATAL_FAILURE(place_joints_of_a_portrait(name));
    ASSERT_TRUE(settle());
    grab_stage((name + "_skeleton").c_str());

    click_item(item("markup_next_button"));
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    auto* curves = qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode());
    ASSERT_NE(curves, nullptr);
    const OrvixVisionLib::VRect picture = picture_rect();
    const int sets = curves->inq_no_curve_sets();
    ASSERT_EQ(sets, 5);
    int whole_picture_views = 0;
    for (int set = 0; set < sets; ++set) {
        SCOPED_TRACE(set);
        ASSERT_TRUE(settle());
        ASSERT_EQ(curves->inq_curve_set(), set);
        const OrvixVisionLib::VRect shown = right_drawing_canvas()->inq_visible_image_rect();
        // Along each side: within the photograph, or (a view longer than the photograph)
        // over all of it, centred.
        const auto keeps_to = [](double low, double high, double picture_low, double picture_high) {
            if (high - low <= picture_high - picture_low + 1e-6)
                return low >= picture_low - 1e-6 && high <= picture_high + 1e-6;
            return std::abs((low + high) - (picture_low + picture_high)) < 1e-6;
        };
        EXPECT_TRUE(keeps_to(shown.inq_leftmost(), shown.inq_rightmost(), 0.0, picture.width))
            << shown.inq_leftmost() << " " << shown.inq_rightmost();
        EXPECT_TRUE(keeps_to(shown.inq_topmost(), shown.inq_bottommost(), 0.0, picture.height))
            << shown.inq_topmost() << " " << shown.inq_bottommost();
        if (shown.width >= picture.width - 1e-6 && shown.height >= picture.height - 1e-6)
            ++whole_picture_views;
        for (const TorvaneDrawCurveHandle* handle : curves->inq_handle_draws())
            if (picture.inq_contains_point(handle->position))
                EXPECT_TRUE(shown.inq_contains_point(handle->position)) << handle->curve << " " << handle->knot;
        grab_stage((name + "_outline_" + std::to_string(set)).c_str());
        click_item(item("markup_next_button"));
    }
    // The legs lie below the photograph: their sets show all of it.
    EXPECT_GE(whole_picture_views, 2);

    // The overlaps: from the first question on, the prompt on the canvas says which
    // question it is and how many there are at most; each answered by a click on the
    // part put in front.
    int asked = 0;
    for (; mode_name() == QLatin1String("MARKUP_OCCLUSIONS_SINGLE") && asked < 20; ++asked) {
        ASSERT_TRUE(settle());
        auto* overlaps = qobject_cast<TorvaneModeMarkupOcclusionSingle*>(main->inq_main_mode());
        ASSERT_NE(overlaps, nullptr);
        if (overlaps->inq_asked() < 0)
            break;
        grab_stage((name + "_overlap_" + std::to_string(asked)).c_str());
        const VQLabelHTMLDraw* prompt = overlaps->inq_prompt_draw();
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(prompt->visible) << asked;
        const QRect canvas(0, 0, right_drawing_canvas()->width(), right_drawing_canvas()->height());
        EXPECT_TRUE(canvas.contains(prompt->inq_painted_rect())) << asked;
        EXPECT_TRUE(prompt->document->toPlainText().contains(
            QStringLiteral("(question %1 of %2)").arg(asked + 1).arg(overlaps->inq_question_count())))
            << prompt->document->toPlainText().toStdString();
        QPoint at;
        const OrvixVisionLib::VContour& first = overlaps->inq_region_draw(0)->inq_contour();
        const OrvixVisionLib::VContour& second = overlaps->inq_region_draw(1)->inq_contour();
        ASSERT_TRUE(point_picking(first, second, at) || point_picking(second, first, at));
        click_at(at);
    }
    EXPECT_GT(asked, 0) << "the arms folded at the bottom edge overlap the torso";
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));

    // The Finish question, on one canvas again after the overlaps' two: the navigator
    // outlines what that canvas shows.
    ASSERT_TRUE(settle());
    grab_stage((name + "_finish").c_str());
    const OrvixVisionLib::VRect shown = right_drawing_canvas()->inq_visible_image_rect();
    const OrvixVisionLib::VRect outlined = main->inq_navigator_mode()->inq_visible_image_rect();
    EXPECT_NEAR(outlined.width, shown.width, 0.5) << outlined.width << " x " << outlined.height << " outlined, "
                                                   << shown.width << " x " << shown.height << " shown";
    EXPECT_NEAR(outlined.height, shown.height, 0.5);
    EXPECT_NEAR(outlined.centre.x, shown.centre.x, 0.5);
    EXPECT_NEAR(outlined.centre.y, shown.centre.y, 0.5);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The joints of a head-and-shoulders person placed on a small photograph, and on a tall
// one: wherever the pointer goes, by the joint placed last or along the bottom edge, the
// placing labels stand on the canvas and never over each other. Then the body outline
// stage: every curve set's view keeps to the photograph (limbs below it show the whole
// photograph), and every handle on the photograph is in view.
TEST_F(MarkupStagesInWindow, SmallPortraitLabelsKeepApartAndTheOutlineViewKeepsToThePhotograph)
{
    walk_portrait(QSize(500, 375));
}

TEST_F(MarkupStagesInWindow, TallPortraitLabelsKeepApartAndTheOutlineViewKeepsToThePhotograph)
{
    walk_portrait(QSize(360, 640));
}

// The knees and ankles skipped with 's' on a head-and-shoulders photograph (the hips at its
// bottom edge): the legs have no outline to show. Each click on Next in the body outline
// stage shows something new, the next set with an outline or the overlap stage, never the
// same canvas again; Prev walks back over the same sets.
TEST_F(MarkupStagesInWindow, SkippedLegsAreLeftOutOfTheOutlineSteps)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(drawn_portrait(500, 375), "skipped_legs"));
    const double w = photo.image.width(), h = photo.image.height();
    const std::map<int, QPointF> at_edge = {{6, photo.right_shoulder}, {7, {w / 2 - 130, h - 4}}, {8, {w / 2 - 95, h - 2}},
                                            {3, photo.left_shoulder},  {4, {w / 2 + 130, h - 4}}, {5, {w / 2 + 95, h - 2}},
                                            {16, {w / 2, h - 30}},     {13, {w / 2 - 40, h - 2}}, {10, {w / 2 + 40, h - 2}}};
    for (int turn = 0; skeleton->inq_placing() && turn < 20; ++turn) {
        const int joint = skeleton->inq_current_joint();
        if (at_edge.count(joint) == 0) {
            QTest::keyClick(window, Qt::Key_S);
            continue;
        }
        const QPoint target = window_point(at_edge.at(joint));
        QTest::mouseMove(window, target - QPoint(8, 8));
        click_at(target);
    }
    ASSERT_FALSE(skeleton->inq_placing());
    ASSERT_TRUE(settle());
    grab_stage("skipped_legs_skeleton");

    click_item(item("markup_next_button"));
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    auto* curves = qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode());
    ASSERT_NE(curves, nullptr);
    ASSERT_TRUE(settle());
    std::vector<int> shown_sets;
    QImage last = right_canvas_picture(window);
    for (int click = 0; mode_name() == QLatin1String("MARKUP_ADJUST_CURVE") && click < 8; ++click) {
        const int set = curves->inq_curve_set();
        shown_sets.push_back(set);
        grab_stage(("skipped_legs_outline_" + std::to_string(click)).c_str());
        EXPECT_TRUE(curves->has_shown_outline(set)) << set;
        click_item(item("markup_next_button"));
        ASSERT_TRUE(settle());
        const QImage now = right_canvas_picture(window);
        EXPECT_GT(differing_pixels(last, now), 200) << "click " << click << " from set " << set;
        last = now;
    }
    ASSERT_TRUE(wait_for_mode("MARKUP_OCCLUSIONS_SINGLE"));
    // The arms and the torso; the legs, without knees, have nothing to drag.
    EXPECT_EQ(shown_sets, (std::vector<int> {0, 1, 2}));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A half-length portrait (the astronaut of python3-skimage's sample data), whose belly
// button, hips and legs lie below the picture: 's' skips every joint that cannot be seen,
// the belly button and the hips too. The hips are laid below the picture where the
// shoulders put them, the belly button follows the spine, and the outline steps follow.
TEST_F(MarkupStagesInWindow, SkipWorksAtEveryJointOfAHalfLengthPortrait)
{
    std::string reason;
    const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    Portrait astronaut;
    astronaut.image = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(astronaut.image.isNull());
    astronaut.face = QPointF(225, 115);
    astronaut.right_shoulder = QPointF(95, 300);
    astronaut.left_shoulder = QPointF(340, 290);
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(astronaut, "half_length"));
    // What shows of the arms: the right arm whole, the left elbow beside the helmet.
    const std::map<int, QPointF> seen = {{6, astronaut.right_shoulder}, {7, {45, 440}},  {8, {150, 495}},
                                         {3, astronaut.left_shoulder},  {4, {360, 420}}};
    std::vector<int> skipped;
    ASSERT_NO_FATAL_FAILURE(place_seen_joints_and_skip_the_rest(seen, skipped));
    ASSERT_FALSE(skeleton->inq_placing());
    EXPECT_EQ(skipped, (std::vector<int>{5, 16, 13, 14, 15, 10, 11, 12}));
    ASSERT_TRUE(settle());
    grab_stage("half_length_skeleton");
    const BodySculpting::BodyModel& person = *main->inq_session()->inq_project()->inq_body_model(0);
    const BodySculpting::Skeleton& bones = person.inq_skeleton();
    // The hips below the picture, under the shoulders and on their sides; the pelvis
    // between them and the belly button on the spine above it.
    const VPoint2D right_hip = bones.inq_vertex_position(13u), left_hip = bones.inq_vertex_position(10u);
    ASSERT_TRUE(right_hip.valid && left_hip.valid);
    EXPECT_GT(right_hip.y, astronaut.image.height());
    EXPECT_GT(left_hip.y, astronaut.image.height());
    EXPECT_GT(right_hip.x, astronaut.right_shoulder.x());
    EXPECT_LT(right_hip.x, left_hip.x);
    EXPECT_LT(left_hip.x, astronaut.left_shoulder.x());
    EXPECT_TRUE(bones.inq_vertex_position(9u).valid);
    // The belly button, not placed, lies on the spine between the shoulders and the pelvis.
    EXPECT_GT(person.inq_belly_button().y, astronaut.left_shoulder.y());
    EXPECT_LT(person.inq_belly_button().y, bones.inq_vertex_position(9u).y + 1.0);

    // On to the outlines: the arms and the torso are there to drag.
    click_item(item("markup_next_button"));
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The astronaut cut close on his left (the picture's right): his left shoulder lies
// outside the picture. 's' skips it as any other joint: it is placed across the head's
// line from the right shoulder, outside the picture, and the limb joints after it and
// the lower body are skipped as before.
TEST_F(MarkupStagesInWindow, SkipWorksAtAShoulderOutsideTheFrame)
{
    std::string reason;
    const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    Portrait astronaut;
    astronaut.image = QImage(path).convertToFormat(QImage::Format_RGB32).copy(0, 0, 300, 512);
    ASSERT_FALSE(astronaut.image.isNull());
    astronaut.face = QPointF(225, 115);
    astronaut.right_shoulder = QPointF(95, 300);
    astronaut.left_shoulder = QPointF(340, 290);
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(astronaut, "cut_close"));
    const std::map<int, QPointF> seen = {{6, astronaut.right_shoulder}, {7, {45, 440}}, {8, {150, 495}}};
    std::vector<int> skipped;
    ASSERT_NO_FATAL_FAILURE(place_seen_joints_and_skip_the_rest(seen, skipped));
    ASSERT_FALSE(skeleton->inq_placing());
    EXPECT_EQ(skipped, (std::vector<int>{3, 4, 5, 16, 13, 14, 15, 10, 11, 12}));
    ASSERT_TRUE(settle());
    grab_stage("cut_close_skeleton");
    const BodySculpting::Skeleton& bones = main->inq_session()->inq_project()->inq_body_model(0)->inq_skeleton();
    // The left shoulder on the other side of the head from the right one, at about its
    // height, outside the picture.
    const VPoint2D left = bones.inq_vertex_position(3u), head = bones.inq_vertex_position(0u);
    ASSERT_TRUE(left.valid && head.valid);
    EXPECT_GT(left.x, head.x + 0.5 * (head.x - astronaut.right_shoulder.x()));
    EXPECT_NEAR(left.y, astronaut.right_shoulder.y(), 0.25 * (astronaut.right_shoulder.y() - head.y));
    // The hips come from both shoulders: below them, between them.
    const VPoint2D right_hip = bones.inq_vertex_position(13u), left_hip = bones.inq_vertex_position(10u);
    ASSERT_TRUE(right_hip.valid && left_hip.valid);
    EXPECT_GT(right_hip.x, astronaut.right_shoulder.x());
    EXPECT_LT(left_hip.x, left.x);
    click_item(item("markup_next_button"));
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The football player (opencv-doc's messi5.jpg, enlarged twice) marked up joint by joint
// with the pointer: after the last ankle the view zooms to the body, and the ankle is
// drawn, and taken by a drag, where the zoomed view shows it, at once.
TEST_F(MarkupStagesInWindow, LastJointIsShownAndGrabbedWhereTheZoomPutsIt)
{
    std::string reason;
    const QString path = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const double scale = 2.0;
    const QImage original(path);
    ASSERT_FALSE(original.isNull());
    Portrait player;
    player.image = ZQImageFuncs::converted(scaled_smoothly(original, original.size() * scale), QImage::Format_RGB32);
    const auto at = [scale](double x, double y) { return QPointF(x * scale, y * scale); };
    player.face = at(235, 95);
    player.right_shoulder = at(172, 122);
    player.left_shoulder = at(290, 128);
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(player, "player"));
    const std::map<int, QPointF> joints = {{6, player.right_shoulder}, {7, at(125, 110)}, {8, at(80, 96)},
                                           {3, player.left_shoulder},  {4, at(318, 152)}, {5, at(355, 162)},
                                           {16, at(248, 190)},         {13, at(238, 232)}, {14, at(232, 278)},
                                           {15, at(262, 318)},         {10, at(292, 228)}, {11, at(355, 248)},
                                           {12, at(420, 268)}};
    int last = -1;
    for (int turn = 0; skeleton->inq_placing() && turn < 20; ++turn) {
        last = skeleton->inq_current_joint();
        ASSERT_EQ(joints.count(last), 1u) << last;
        const QPoint target = window_point(joints.at(last));
        QTest::mouseMove(window, target - QPoint(6, 6));
        click_at(target);
    }
    ASSERT_FALSE(skeleton->inq_placing());
    ASSERT_EQ(last, 12);
    // Seen from the front: no question about the sides is asked.
    ASSERT_TRUE(settle());
    const QPoint ankle_at = window_point(joints.at(12));
    grab_stage("player_skeleton_zoomed");
    // Drawn where the view now shows it: the joint's colour there.
    EXPECT_LT(shown_colour_distance(joints.at(12), inq_joint_colour(12)), 40);
    // Taken by a drag from there, at once.
    const VPoint2D before =
        main->inq_session()->inq_project()->inq_body_model(0)->inq_skeleton().inq_vertex_position(12u);
    drag(ankle_at, ankle_at + QPoint(12, 0));
    const VPoint2D after =
        main->inq_session()->inq_project()->inq_body_model(0)->inq_skeleton().inq_vertex_position(12u);
    EXPECT_GT(after.x - before.x, 4.0) << "the ankle follows the pointer";
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The face box a click places without a face finder covers most of a head-and-shoulders
// face; a drag from its corner resizes it about the opposite corner, which stays put on
// the screen, and the box follows the pointer.
TEST_F(MarkupStagesInWindow, FaceBoxFitsAPortraitFaceAndResizesFromTheOppositeCorner)
{
    ASSERT_NO_FATAL_FAILURE(reach_gender_stage(drawn_portrait(500, 375), "face_box"));
    auto* face = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
    ASSERT_NE(face, nullptr);
    const auto box = [this] { return main->inq_session()->inq_current_face()->inq_face_rect(); };
    const OrvixVisionLib::VRect placed = box();
    // The drawn face is 110 x 144 pixels.
    EXPECT_GE(placed.width, 80.0);
    EXPECT_LE(placed.width, 144.0);
    EXPECT_NEAR(placed.width, placed.height, 1e-9);
    grab_stage("face_box_placed");

    struct Corner
    {
        double u, v;
        QPoint pull;
    };
    for (const Corner& c : {Corner{1, 1, {30, 18}}, Corner{0, 0, {-12, -26}}, Corner{1, 0, {-20, 10}}}) {
        SCOPED_TRACE(testing::Message() << c.u << "," << c.v);
        const OrvixVisionLib::VRect was = box();
        const QPoint opposite_on_screen = window_point(as_qpoint(was.inq_point_from_unit_coords(1.0 - c.u, 1.0 - c.v)));
        // From just inside the corner, as a hand grabs it: over it first, then the drag.
        const VPoint2D inward = was.inq_point_from_unit_coords(c.u == 0 ? 0.03 : 0.97, c.v == 0 ? 0.03 : 0.97);
        const QPoint from = window_point(as_qpoint(inward));
        QTest::mouseMove(window, from + QPoint(6, 6) * (c.u == 0 ? 1 : -1));
        drag(from, from + c.pull);
        ASSERT_TRUE(settle());
        const OrvixVisionLib::VRect now = box();
        EXPECT_NEAR(now.width, now.height, 1e-9);
        EXPECT_NE(now.width, was.width);
        const QPoint opposite_now = window_point(as_qpoint(now.inq_point_from_unit_coords(1.0 - c.u, 1.0 - c.v)));
        EXPECT_LE((opposite_now - opposite_on_screen).manhattanLength(), 1)
            << opposite_now.x() << "," << opposite_now.y() << " was " << opposite_on_screen.x() << ","
            << opposite_on_screen.y();
        EXPECT_EQ(face->inq_face_draw()->rect, now);
    }
    grab_stage("face_box_resized");
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// The help stands at the foot of the control column, clear of both canvases: a joint at
// the picture's lower-left corner, where a wrist may have to be clicked, is placed by a
// click there with the help shown; the help is read whole (its text not cut short, inside
// the column and the window, the sections still above it), its pages turned, and its close
// button closes it, giving the column's height back to the sections.
TEST_F(MarkupStagesInWindow, HelpPanelStandsClearOfThePicture)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(drawn_portrait(500, 375), "help_beside_picture", false));
    QQuickItem* panel = item("help_panel");
    ASSERT_TRUE(panel->isVisible());
    const auto scene_rect = [](const QQuickItem* it) { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); };
    const QRectF shown = scene_rect(panel);
    for (const char* canvas : {"left_canvas", "right_canvas"}) {
        const QQuickItem* c = item(canvas);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->isVisible() && c->width() > 0 && scene_rect(c).intersects(shown)) << canvas;
    }
    QQuickItem* column = item("sections_view");
    ASSERT_NE(column, nullptr);
    const QRectF sections = scene_rect(column);
    EXPECT_LE(sections.bottom(), shown.top());
    EXPECT_GE(shown.left(), sections.left());
    EXPECT_LE(shown.right(), sections.right());
    EXPECT_LE(shown.bottom(), window->height());
    // The markup section's stages stay in view above it.
    QQuickItem* markup = item("markup_section");
    ASSERT_NE(markup, nullptr);
    EXPECT_TRUE(sections.contains(scene_rect(markup).topLeft() + QPointF(1, 1)));
    // Read whole.
    QQuickItem* text = item("help_panel_text");
    EXPECT_FALSE(text->property("truncated").toBool());
    EXPECT_TRUE(shown.contains(scene_rect(text)));
    EXPECT_GT(text->property("lineCount").toInt(), 1);

    // The joint at the picture's lower-left corner, where the help stood over the picture.
    const int joint = skeleton->inq_current_joint();
    const QPoint at = window_point(QPointF(12, photo.image.height() - 12));
    const QQuickItem* right = item("right_canvas");
    ASSERT_TRUE(scene_rect(right).contains(at));
    EXPECT_FALSE(shown_over("help_panel", at));
    ASSERT_FALSE(covered(at));
    QTest::mouseMove(window, at + QPoint(-8, -8));
    click_at(at);
    EXPECT_NE(skeleton->inq_current_joint(), joint);
    const VPoint2D placed =
        main->inq_session()->inq_project()->inq_body_model(0)->inq_skeleton().inq_vertex_position(static_cast<unsigned>(joint));
    ASSERT_TRUE(placed.valid);
    EXPECT_NEAR(placed.x, image_point(at).x(), 0.01);
    EXPECT_NEAR(placed.y, image_point(at).y(), 0.01);
    EXPECT_TRUE(panel->isVisible());
    grab_stage("help_beside_picture");

    // Its pages turn with its arrows; a click on its text places nothing.
    const int next_joint = skeleton->inq_current_joint();
    click_item(item("help_panel_next"));
    EXPECT_EQ(panel->property("pageIndex").toInt(), 1);
    click_at(scene_rect(text).center().toPoint());
    EXPECT_EQ(skeleton->inq_current_joint(), next_joint);
    EXPECT_FALSE(scene_rect(panel).intersects(scene_rect(item("right_canvas"))));
    // Its close button closes it; the sections take the column's foot again.
    click_item(item("help_panel_close"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000));
    EXPECT_EQ(skeleton->inq_current_joint(), next_joint) << "the click closed the help and placed nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene_rect(column).bottom() > shown.top() + 1; }, 30000));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// A portrait whose arms and hips are clicked the wrong way round (the person's right
// joints on the picture's right, as a view from behind has them): after the last joint
// the window asks about the shoulders and about the hips. "No" to the shoulders puts the
// arms back, one undo step; "yes" to the hips (seen from behind) keeps them. In the body
// outline stage the curve-set figure, a woman's, lights the set on the picture and a
// click on its torso shows the torso; the stages gone through are ticked.
TEST_F(MarkupStagesInWindow, SwappedSidesAreAskedAboutAndTheOutlineStageShowsItsFigure)
{
    ASSERT_NO_FATAL_FAILURE(reach_skeleton_stage(drawn_portrait(500, 375), "swapped_sides"));
    QQuickItem* markup = item("markup_section");
    ASSERT_NE(markup, nullptr);
    const auto visited = [markup] {
        QList<bool> marks;
        for (const QVariant& v : markup->property("visited").toList())
            marks.append(v.toBool());
        return marks;
    };
    EXPECT_EQ(visited(), (QList<bool> {true, true, false, false, false}));

    // The questions shown in the window, to be answered there.
    if (TorvaneTestAnswers::active()) {
        TorvaneTestAnswers::set_answer(QStringLiteral("shoulders_flipped"), QStringLiteral("wait"));
        TorvaneTestAnswers::set_answer(QStringLiteral("hips_flipped"), QStringLiteral("wait"));
    }
    const double w = photo.image.width(), h = photo.image.height();
    // Each arm's joints where the other arm is; the hips likewise; knees and ankles skipped.
    const std::map<int, QPointF> swapped = {{6, photo.left_shoulder},  {7, {w / 2 + 130, h - 4}}, {8, {w / 2 + 95, h - 2}},
                                            {3, photo.right_shoulder}, {4, {w / 2 - 130, h - 4}}, {5, {w / 2 - 95, h - 2}},
                                            {16, {w / 2, h - 30}},     {13, {w / 2 + 40, h - 2}}, {10, {w / 2 - 40, h - 2}}};
    for (int turn = 0; skeleton->inq_placing() && turn < 20; ++turn) {
        const int joint = skeleton->inq_current_joint();
        if (swapped.count(joint) == 0) {
            QTest::keyClick(window, Qt::Key_S);
            continue;
        }
        const QPoint target = window_point(swapped.at(joint));
        QTest::mouseMove(window, target - QPoint(8, 8));
        click_at(target);
    }
    ASSERT_FALSE(skeleton->inq_placing());
    const BodySculpting::BodyModel* person = main->inq_session()->inq_project()->inq_body_model(0);
    const auto at = [person](const char* joint) {
        return as_qpoint(person->inq_skeleton().inq_vertex_position(OrvixVisionLib::VString(joint)));
    };
    EXPECT_LT(std::abs(at("right_shoulder").x() - photo.left_shoulder.x()), 1.0);

    QQuickItem* question = item("question_box");
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([question] { return question->isVisible(); }, 30000));
    EXPECT_TRUE(question->property("text").toString().contains(QLatin1String("shoulders")))
        << question->property("text").toString().toStdString();
    grab_stage("swapped_sides_question");
    QUndoStack* stack = main->inq_undo_stack();
    const QUndoCommand* last_step = stack->command(stack->index() - 1);
    click_item(button_with_text(question, QStringLiteral("No")));
    // The hips' question follows.
    ASSERT_TRUE(QTest::qWaitFor([question] { return question->isVisible(); }, 30000));
    EXPECT_TRUE(question->property("text").toString().contains(QLatin1String("hips")))
        << question->property("text").toString().toStdString();
    click_item(button_with_text(question, QStringLiteral("Yes")));
    ASSERT_TRUE(QTest::qWaitFor([question] { return !question->isVisible(); }, 30000));
    // One undo step more (the stack keeps a limited number): the arms swapped back.
    ASSERT_EQ(stack->index(), stack->count());
    ASSERT_EQ(stack->command(stack->index() - 2), last_step);
    const auto* swap = dynamic_cast<const CommandSkeletonSwapSides*>(stack->command(stack->index() - 1));
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(swap->inq_limbs(), CommandSkeletonSwapSides::Limbs::arms);
    EXPECT_LT(QLineF(at("right_shoulder"), photo.right_shoulder).length(), 1.0);
    EXPECT_LT(QLineF(at("left_shoulder"), photo.left_shoulder).length(), 1.0);
    EXPECT_LT(QLineF(at("right_elbow"), QPointF(w / 2 - 130, h - 4)).length(), 1.0);
    EXPECT_LT(QLineF(at("left_wrist"), QPointF(w / 2 + 95, h - 2)).length(), 1.0);
    EXPECT_LT(QLineF(at("right_hip"), QPointF(w / 2 + 40, h - 2)).length(), 1.0) << "the hips stay as clicked";
    stack->undo();
    EXPECT_LT(QLineF(at("right_shoulder"), photo.left_shoulder).length(), 1.0);
    stack->redo();
    EXPECT_LT(QLineF(at("right_shoulder"), photo.right_shoulder).length(), 1.0);
    ASSERT_TRUE(settle());
    grab_stage("swapped_sides_swapped_back");

    // The body outline stage and its figure.
    click_item(item("markup_next_button"));
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    auto* curves = qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode());
    ASSERT_NE(curves, nullptr);
    ASSERT_TRUE(settle());
    QQuickItem* figure = item("curve_set_widget");
    ASSERT_NE(figure, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([figure] { return figure->isVisible(); }, 30000));
    EXPECT_TRUE(figure->property("female").toBool());
    EXPECT_EQ(figure->property("currentSet").toInt(), curves->inq_curve_set());
    EXPECT_EQ(visited(), (QList<bool> {true, true, true, false, false}));
    // The markup section has settled, the figure beside its stages.
    ASSERT_TRUE(QTest::qWaitFor([markup] { return !markup->property("resizing").toBool(); }, 30000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    QQuickItem* torso = find_window_item(window, QStringLiteral("curve_set_part_2"), figure);
    ASSERT_NE(torso, nullptr);
    click_item(torso);
    EXPECT_EQ(curves->inq_curve_set(), 2) << qml_warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(figure->property("currentSet").toInt(), 2);
    ASSERT_TRUE(settle());
    grab_stage("swapped_sides_outline_figure");
    // A man's figure when the program says so; editing done marks every stage visited.
    emit hub->setCurveWidgetFemale(false);
    EXPECT_FALSE(figure->property("female").toBool());
    emit hub->setAlreadyEditedFlag(true);
    EXPECT_EQ(visited(), (QList<bool> {true, true, true, true, true}));
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
