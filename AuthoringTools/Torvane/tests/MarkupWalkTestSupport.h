#pragma once

// The markup walked by hand through the real main window, the way a user walks it, with no
// body model files: a photograph is opened, the face is clicked, the gender chosen, the
// joints placed by clicks, a curve handle dragged and the overlaps answered, up to the
// finish dialog; then on into the shape section. What the user clicks and answers is the
// figure's data (MarkupFigure): the drawn figure below, or a real photograph's. Each stage
// is grabbed for a look by eye (TORVANE_TEST_PICTURES). Runs on any Qt platform.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveHandle.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawOcclusionPolygon.h"
#include "AuthoringTools/Torvane/Modes/CommandCurveMoveHandle.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupOcclusionChoice.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/MarkupProjectTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using OrvixVisionLib::VPoint2D;

// The drawn photograph: a standing figure on a plain wall, its face centred here.
constexpr int photo_width = 480;
constexpr int photo_height = 640;
const QPointF face_centre(240, 105);
// A point of the dress, and its colour.
const QPointF dress_point(240, 330);
const QColor dress_colour(150, 40, 70);
// The colour of the figure's skin.
const QColor skin_colour(226, 178, 146);
// Where the figure's joints are, by joint: the person's right arm (on the left of the
// picture), the left arm, the belly button, the right leg and the left leg.
const std::map<int, QPointF> figure_joints = {
    {6, {175, 173}},  {7, {142, 273}},  {8, {111, 368}},  {3, {305, 173}},  {4, {338, 273}},
    {5, {369, 368}},  {16, {240, 300}}, {13, {214, 405}}, {14, {214, 505}}, {15, {214, 598}},
    {10, {266, 405}}, {11, {266, 505}}, {12, {266, 598}}};

inline QImage drawn_figure()
{
    QImage image(photo_width, photo_height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient wall(0, 0, 0, photo_height);
    wall.setColorAt(0.0, QColor(182, 196, 210));
    wall.setColorAt(1.0, QColor(120, 132, 150));
    p.fillRect(image.rect(), wall);
    const QColor skin = skin_colour;
    const QColor dress = dress_colour;
    p.setPen(Qt::NoPen);
    // Legs, then the dress over the hips, the arms, the neck and the head.
    p.setBrush(skin);
    p.drawRoundedRect(QRectF(196, 400, 36, 210), 14, 14);
    p.drawRoundedRect(QRectF(248, 400, 36, 210), 14, 14);
    QPainterPath body;
    body.moveTo(196, 160);
    body.lineTo(284, 160);
    body.lineTo(300, 250);
    body.lineTo(290, 300);
    body.lineTo(320, 440);
    body.lineTo(160, 440);
    body.lineTo(190, 300);
    body.lineTo(180, 250);
    body.closeSubpath();
    p.setBrush(dress);
    p.drawPath(body);
    p.setBrush(skin);
    p.save();
    p.translate(190, 168);
    p.rotate(18);
    p.drawRoundedRect(QRectF(-26, 0, 26, 230), 12, 12);
    p.restore();
    p.save();
    p.translate(290, 168);
    p.rotate(-18);
    p.drawRoundedRect(QRectF(0, 0, 26, 230), 12, 12);
    p.restore();
    p.drawRect(QRectF(228, 130, 24, 34));
    p.drawEllipse(face_centre, 32, 42);
    p.setBrush(QColor(60, 40, 30));
    p.drawEllipse(QPointF(228, 98), 4, 3);
    p.drawEllipse(QPointF(252, 98), 4, 3);
    return image;
}

// Where the drawn body's edge crosses the line on which a curve's knot moves when its
// handle is dragged (the knot's place at distance 0 to 2.5 units from the bone): the last
// point of the body part's own colour (the dress for the torso, skin for the limbs)
// going outwards; nothing where the part does not show at the bone (a thigh under the
// dress).
inline std::optional<VPoint2D> figure_edge_across(const BodySculpting::BodyCurve& curve, int knot)
{
    static const QImage figure = drawn_figure();
    const bool torso = curve.inq_bone() != nullptr && curve.inq_bone()->inq_name() == OrvixVisionLib::VString("spine");
    const QColor part = torso ? dress_colour : skin_colour;
    const auto shows_part = [&](const VPoint2D& p) {
        const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
        if (!p.valid || x < 0 || y < 0 || x >= figure.width() || y >= figure.height())
            return false;
        const QRgb c = figure.pixel(x, y);
        return std::max({std::abs(qRed(c) - part.red()), std::abs(qGreen(c) - part.green()),
                         std::abs(qBlue(c) - part.blue())}) < 45;
    };
    const VPoint2D unit = curve.inq_unit_offset_at(knot);
    const double length = std::hypot(unit.x, unit.y);
    if (!(length > 1.0) || !shows_part(curve.inq_point_at(VPoint2D(knot, 0.0))))
        return std::nullopt;
    const double step = 0.25 / length;
    double v = 0.0;
    while (v + step < 2.5 && shows_part(curve.inq_point_at(VPoint2D(knot, v + step))))
        v += step;
    return curve.inq_point_at(VPoint2D(knot, v));
}

// A photograph marked up by hand, as data: where the user clicks and what the user answers
// at each stage of MarkupWindowFixture::walk_markup_to_finish.
struct MarkupFigure
{
    // The photograph; the file it is opened from (PNG for a ".png" name, else JPEG of
    // quality 95); the first part of the names of the stages' grabs.
    QImage photograph;
    QString file_name;
    std::string grab_prefix;
    // Where the face is clicked, and whether the face finder finds a face there (else the
    // window asks, the user says Yes and the face box lands at the click).
    QPointF face;
    bool face_found = false;
    const char* gender_button = "ButtonFemale";
    // A point of the photograph and its colour, which the markup stages show washed out.
    QPointF colour_point;
    QColor colour;
    // Where each joint asked for is clicked, by joint index, in image pixels; a point
    // outside the photograph (a portrait's hips and legs below its frame) is reached by
    // zooming out with the navigator.
    std::map<int, QPointF> joints;
    // How often 'h' is pressed while the joint is asked for, before its click: once hides
    // the bone ending at the joint, a second time shows it again.
    std::map<int, int> bone_toggles;
    // A wrong click while the joint is asked for, taken back with the right button.
    std::optional<std::pair<int, QPointF>> taken_back;
    // The body parts the curve stage walks.
    int curve_sets = 5;
    // Where the body's edge crosses the line on which a curve's knot moves: every handle
    // where it is known is dragged onto it; none when null.
    std::function<std::optional<VPoint2D>(const BodySculpting::BodyCurve&, int)> edge_across;
    // How far from the pointer a dragged handle may end (image pixels): a handle dragged
    // further than its knot reaches stops where the curve stage holds it.
    double handle_tolerance = 1.5;
    // Which of the two overlapping parts is clicked in front at each question, in turn.
    std::vector<int> overlap_fronts = {0, 1};
};

// The drawn figure's markup: the face is no face to the face finder; the right wrist is
// first clicked wrongly and taken back, the left lower arm hidden and shown again; every
// handle is dragged onto the drawn edge; the overlaps are answered alternately.
inline MarkupFigure drawn_figure_markup()
{
    MarkupFigure figure;
    figure.photograph = drawn_figure();
    figure.file_name = QStringLiteral("figure.jpg");
    figure.grab_prefix = "e2e";
    figure.face = face_centre;
    figure.colour_point = dress_point;
    figure.colour = dress_colour;
    figure.joints = figure_joints;
    figure.bone_toggles = {{5, 2}};
    figure.taken_back = std::make_pair(8, QPointF(180, 470));
    figure.edge_across = figure_edge_across;
    return figure;
}

// What one kind of markup step changes, for comparing the markup before a step with the
// markup after undoing it: the stages also change the people on their own between the
// steps (the curve stage lays out the curves, the overlap stage applies the depth order),
// which an undo of an earlier step leaves as they are.
enum class StepKind { people, skeleton, curves, overlaps };

struct MarkupState
{
    std::string faces;
    std::vector<double> joints;  // x, y and validity of every joint, then the belly button
    std::vector<bool> bones;
    std::vector<double> knots;   // the curves' knot points
    CommandMarkupOcclusionChoice::ProjectOrder order;

    static MarkupState of(const BodySculpting::BodyModelProject& project)
    {
        MarkupState m;
        m.faces = std::to_string(project.inq_no_body_models());
        for (int i = 0; i < project.inq_no_body_models(); ++i) {
            const BodySculpting::BodyModel* person = project.inq_body_model(static_cast<unsigned>(i));
            ZByteBuffer bytes;
            {
                ZWMemory out(&bytes);
                person->inq_face()->write_stream(out);
            }
            m.faces.append(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.size));
            std::vector<VPoint2D> points;
            for (const BodySculpting::SkeletonVertex* v : person->inq_skeleton().inq_vertices())
                points.push_back(v->inq_position());
            points.push_back(person->inq_belly_button());
            for (const VPoint2D& p : points)
                m.joints.insert(m.joints.end(), {p.x, p.y, p.valid ? 1.0 : 0.0});
            for (const BodySculpting::SkeletonEdge* e : person->inq_skeleton().inq_edges())
                m.bones.push_back(e->is_valid());
            for (const VPoint2D& k : knot_points(*person))
                m.knots.insert(m.knots.end(), {k.x, k.y});
        }
        m.order = CommandMarkupOcclusionChoice::inq_project_order(project);
        return m;
    }

    // The same people, their joints and curves up to the tolerances.
    bool near(const MarkupState& o, double joint_tolerance, double knot_tolerance) const
    {
        const auto close = [](const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
            if (a.size() != b.size())
                return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!(std::abs(a[i] - b[i]) <= tolerance))
                    return false;
            return true;
        };
        return faces == o.faces && bones == o.bones && order == o.order && close(joints, o.joints, joint_tolerance) &&
               close(knots, o.knots, knot_tolerance);
    }

    // Whether the part a step of that kind changes is the same in both.
    bool same_for(StepKind kind, const MarkupState& o) const
    {
        switch (kind) {
        case StepKind::people: return faces == o.faces;
        case StepKind::skeleton: return joints == o.joints && bones == o.bones;
        case StepKind::curves: return knots == o.knots;
        case StepKind::overlaps: return order == o.order;
        }
        return false;
    }
};

// What the walk recorded: the markup just before each of the user's undo steps, and the
// kind of the step (what undoing the step gives back).
struct MarkupWalk
{
    std::vector<std::pair<StepKind, MarkupState>> before_step;
};

class MarkupWindowFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("data"))));
        data_home_env.emplace("XDG_DATA_HOME", folder.filePath(QStringLiteral("home")).toUtf8());
        // No model file of any kind: every step is done by hand.
        data_folder_env.emplace("TORVANE_DATA_DIR", folder.filePath(QStringLiteral("data")).toUtf8());
        TorvaneTestAnswers::clear_answers();
        ASSERT_NO_FATAL_FAILURE(start_program());
    }

    // The program started as a user starts it, with a file on its command line or none,
    // its window loaded and shown.
    void start_program(const QString& command_line_file = QString())
    {
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(command_line_file),
                                             false, false);
        hub = main->inq_signals();
        messages.emplace(hub, &TorvaneSignals::showMessageDialog);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = load_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        emit hub->initialisationCompleted();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        engine.reset();
        main.reset();
        QSettings().remove(QStringLiteral("RecentFiles"));
        TorvaneTestAnswers::clear_answers();
        data_folder_env.reset();
        data_home_env.reset();
    }

    QQuickItem* item(const char* name) const { return window->findChild<QQuickItem*>(QLatin1String(name)); }

    QString mode_name() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }
    bool wait_for_mode(const char* name, int ms = 60000)
    {
        return QTest::qWaitFor([&] { return mode_name() == QLatin1String(name); }, ms);
    }

    // The window point that shows an image point on the right canvas.
    QPoint window_point(const QPointF& image_point) const
    {
        const QPointF widget = main->inq_main_mode()->inq_draw_canvas()->inq_transform().map(image_point);
        return main->inq_right_canvas()->mapToScene(widget).toPoint();
    }
    QPointF image_point(const QPoint& window_pos) const
    {
        const QPointF local = main->inq_right_canvas()->mapFromScene(QPointF(window_pos));
        return main->inq_main_mode()->inq_draw_canvas()->inq_transform().inverted().map(local);
    }

    // Until the window is at rest (the shared wait: no view moving, nothing left to redraw,
    // two grabs agree); false, with the test failed, when it never comes to rest.
    bool settle() { return wait_for_window_at_rest(window, main.get()); }

    // A window point of the right canvas where a click picks the region `own`: well inside
    // it and outside `other`, or, where the smaller `own` lies over `other`, anywhere well
    // inside it; false when the canvas shows none.
    bool point_picking(const OrvixVisionLib::VContour& own, const OrvixVisionLib::VContour& other, QPoint& at) const
    {
        const QQuickItem* canvas = main->inq_right_canvas();
        bool found = false;
        for (int y = 8; y < canvas->height() - 8; y += 6)
            for (int x = 8; x < canvas->width() - 8; x += 6) {
                const QPoint w = canvas->mapToScene(QPointF(x, y)).toPoint();
                const QPointF p = image_point(w);
                const VPoint2D v(p.x(), p.y());
                if (!own.inq_is_inside(v) || own.inq_dist_to_point(v, false) > -3.0)
                    continue;
                if (!other.inq_is_inside(v)) {
                    at = w;
                    return true;
                }
                if (!found && own.inq_area() <= other.inq_area()) {
                    at = w;
                    found = true;
                }
            }
        return found;
    }

    // A press, moves in steps and a release, in window pixels.
    void drag(const QPoint& from, const QPoint& to)
    {
        QTest::mouseMove(window, from);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(window, from + (to - from) * i / 4);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    }

    void click_at(const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, button, Qt::NoModifier, at);
    }
    // Opens an editing section by a click on its header, as a user does: the control
    // column scrolled to the header first; returns once the section's mode is current.
    void click_section_header(const char* handle, const char* mode)
    {
        QQuickItem* section = nullptr;
        ASSERT_NO_FATAL_FAILURE(scroll_to_section(handle, section));
        click_at(section->mapToScene(QPointF(60, 17)).toPoint());
        ASSERT_TRUE(wait_for_mode(mode)) << mode;
    }
    // The control column scrolled to an editing section's header, once it is at rest.
    void scroll_to_section(const char* handle, QQuickItem*& section)
    {
        section = find_window_item(window, QStringLiteral("section_") + QLatin1String(handle));
        ASSERT_NE(section, nullptr) << handle;
        ASSERT_TRUE(scroll_control_column_to(window, section));
    }
    void click_item(QQuickItem* it)
    {
        ASSERT_NE(it, nullptr);
        ASSERT_TRUE(it->isVisible());
        click_window_item(window, it);
    }
    // A visible button of the item's subtree by its text.
    QQuickItem* button_with_text(QQuickItem* under, const QString& text) const
    {
        for (QQuickItem* it : under->findChildren<QQuickItem*>())
            if (it->isVisible() && it->property("text").toString() == text &&
                it->metaObject()->indexOfSignal("clicked()") >= 0)
                return it;
        return nullptr;
    }

    // Whether the item of that name shows over the window point.
    bool shown_over(const char* name, const QPoint& at) const
    {
        const QQuickItem* over = item(name);
        return over != nullptr && over->isVisible() &&
               over->mapRectToScene(QRectF(0, 0, over->width(), over->height())).contains(at);
    }
    // Whether the help or the buttons or the step banner over the canvas cover the point.
    bool covered(const QPoint& at) const
    {
        return shown_over("help_panel", at) || shown_over("next_prev_buttons", at) || shown_over("markup_guide", at);
    }

    QString help_shown() const
    {
        QQuickItem* panel = item("help_panel");
        return panel && panel->isVisible() ? panel->property("panelName").toString() : QString();
    }
    // The step banner over the picture.
    QString guide_text() const
    {
        QQuickItem* guide = item("markup_guide");
        return guide && guide->isVisible() ? guide->property("text").toString() : QString();
    }
    int markup_stage() const { return item("markup_section")->property("stage").toInt(); }

    // On a platform with windows a message is a box over the window: looked at, then
    // closed by its button. Elsewhere it went to the error output.
    void close_message_box(const char* picture)
    {
        QQuickItem* box = item("message_box");
        if (!box->isVisible())
            return;
        grab_stage(picture);
        click_item(button_with_text(box, QStringLiteral("OK")));
        EXPECT_FALSE(box->isVisible());
    }

    // The face stage's click on a face: the face finder looks for the face there on a
    // worker thread. Where it finds none the window asks whether to mark a face there
    // anyway, answered Yes (the question grabbed as `picture`), and the face box lands at
    // the click. Returns whether the question was asked; the person is in either way.
    bool mark_face_at(const QPoint& at, const char* picture)
    {
        const auto* face = qobject_cast<const TorvaneModeMarkupFace*>(main->inq_main_mode());
        EXPECT_NE(face, nullptr);
        const BodySculpting::BodyModelProject* project = main->inq_session()->inq_project();
        const int people = project->inq_no_body_models();
        // Where questions are answered without a window, this one shows in the window.
        TorvaneTestAnswers::set_answer(QStringLiteral("missed_face"), QStringLiteral("wait"));
        click_at(at);
        QQuickItem* question = item("question_box");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return face && !face->inq_finding_face() &&
                       (question->isVisible() || project->inq_no_body_models() > people);
            },
            60000));
        if (!question->isVisible())
            return false;
        EXPECT_TRUE(question->property("text").toString().contains(QLatin1String("No face was found")))
            << question->property("text").toString().toStdString();
        grab_stage(picture);
        click_item(button_with_text(question, QStringLiteral("Yes")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !question->isVisible(); }, 30000));
        EXPECT_EQ(project->inq_no_body_models(), people + 1);
        return true;
    }

    // How far the colour the window shows at an image point of the right canvas is from
    // the given one (largest channel difference).
    int shown_colour_distance(const QPointF& image_point, const QColor& colour)
    {
        const QRgb shown = grab_window_picture(window).pixel(window_point(image_point));
        return std::max({std::abs(qRed(shown) - colour.red()), std::abs(qGreen(shown) - colour.green()),
                         std::abs(qBlue(shown) - colour.blue())});
    }

    // The window as shown, kept for a look by eye.
    void grab_stage(const char* name)
    {
        wait_for_window_at_rest(window, main.get());
        save_test_picture(grab_window_picture(window), name);
    }

    // Opens the figure's photograph and marks it up by hand through the window, stage
    // after stage, up to the finish dialog; the markup before each of the user's undo
    // steps goes into `walk`.
    void walk_markup_to_finish(MarkupWalk& walk, const MarkupFigure& figure = drawn_figure_markup());
    // Finish pressed in the finish dialog: into the shape section, the first markup's
    // congratulation looked at and closed.
    void finish_markup_into_shape(const std::string& grab_prefix = "e2e");
    // Saved to that file through the window, closed and opened again.
    void save_and_reopen(const QString& project_file);

    TestApplicationMember application;
    ReportCapture quiet;
    QTemporaryDir folder;
    std::optional<UtilityTestSupport::ScopedEnv> data_home_env;
    std::optional<UtilityTestSupport::ScopedEnv> data_folder_env;
    std::unique_ptr<TorvaneMain> main;
    TorvaneSignals* hub = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    std::optional<QSignalSpy> messages;
};

inline void MarkupWindowFixture::walk_markup_to_finish(MarkupWalk& walk, const MarkupFigure& figure)
{
    const QString photo = folder.filePath(figure.file_name);
    if (figure.file_name.endsWith(QLatin1String(".png")))
        ASSERT_TRUE(figure.photograph.save(photo, "PNG"));
    else
        ASSERT_TRUE(figure.photograph.save(photo, "JPEG", 95));
    const auto grab = [&](const char* stage) { grab_stage((figure.grab_prefix + stage).c_str()); };
    TorvaneSession* session = main->inq_session();
    QUndoStack* stack = main->inq_undo_stack();

    // Stage 1: the photograph opens in the face stage, the help says what to do.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(photo).toString())));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(session->inq_file_is_open());
    BodySculpting::BodyModelProject* project = session->inq_project();
    ASSERT_EQ(mode_name(), QStringLiteral("MARKUP_FACE"));
    EXPECT_EQ(markup_stage(), 1);
    EXPECT_EQ(help_shown(), QStringLiteral("markup_face"));
    EXPECT_EQ(project->inq_no_body_models(), 0);
    grab("_1_face");
    // The markup just before each of the user's undo steps, and the kind of the step: what
    // undoing the step gives back.
    auto& before_step = walk.before_step;
    MarkupState before_action = MarkupState::of(*project);
    const QUndoCommand* last_step = nullptr;
    // Called before an action of the user that is one undo step, and after it.
    const auto step_begins = [&] { before_action = MarkupState::of(*project); };
    const auto step_done = [&](StepKind kind) {
        ASSERT_EQ(stack->index(), std::min(static_cast<int>(before_step.size()) + 1, stack->undoLimit()));
        ASSERT_EQ(stack->index(), stack->count());
        ASSERT_NE(stack->command(stack->index() - 1), last_step) << "one new undo step";
        last_step = stack->command(stack->index() - 1);
        before_step.emplace_back(kind, before_action);
    };

    // The face box lands at the click, or over the face the finder finds there; the gender
    // stage follows.
    const QPoint face_at = window_point(figure.face);
    step_begins();
    // A face that is no face to the face finder (the drawn one): the window asks, the user
    // says Yes.
    EXPECT_EQ(mark_face_at(face_at, (figure.grab_prefix + "_1_no_face_found").c_str()), !figure.face_found);
    ASSERT_EQ(project->inq_no_body_models(), 1);
    ASSERT_NO_FATAL_FAILURE(step_done(StepKind::people));
    const OrvixVisionLib::VRect box = project->inq_body_model(0)->inq_face()->inq_face_rect();
    const QPointF clicked = image_point(face_at);
    if (figure.face_found) {
        EXPECT_TRUE(box.inq_contains_point(VPoint2D(clicked.x(), clicked.y())));
    } else {
        EXPECT_NEAR(box.centre.x, clicked.x(), 1e-6);
        EXPECT_NEAR(box.centre.y, clicked.y(), 1e-6);
    }
    EXPECT_NEAR(clicked.x(), figure.face.x(), 2.0);
    EXPECT_NEAR(clicked.y(), figure.face.y(), 2.0);
    // The face finder is installed: no message about its absence.
    EXPECT_EQ(messages->count(), 0);
    EXPECT_EQ(markup_stage(), 2);
    EXPECT_EQ(help_shown(), QStringLiteral("markup_gender"));
    ASSERT_TRUE(wait_for_gender_panel_in_place(window));
    grab("_2_gender");

    // Woman: the fitting finds no model file, says so once, and the skeleton stage follows.
    step_begins();
    click_item(item(figure.gender_button));
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    ASSERT_NO_FATAL_FAILURE(step_done(StepKind::people));
    EXPECT_EQ(project->inq_body_model(0)->inq_face()->is_female(), std::string(figure.gender_button) == "ButtonFemale");
    EXPECT_EQ(messages->count(), 1);
    EXPECT_EQ(markup_stage(), 3);
    EXPECT_FALSE(item("finish_markup_dialog")->isVisible());
    close_message_box((figure.grab_prefix + "_3_fitting_message").c_str());
    EXPECT_GT(shown_colour_distance(figure.colour_point, figure.colour), 40);

    // Stage 3 without the positioner's model: the joints are asked for one by one and
    // placed by clicks; a wrong click is taken back with the right button; 'h' marks the
    // bone to the joint asked for hidden, and a second 'h' visible again. A joint outside
    // the photograph is clicked after zooming out with the navigator.
    auto* skeleton = qobject_cast<TorvaneModeMarkupSkeleton*>(main->inq_main_mode());
    ASSERT_NE(skeleton, nullptr);
    ASSERT_TRUE(skeleton->inq_placing());
    EXPECT_EQ(help_shown(), QStringLiteral("markup_skeleton"));
    EXPECT_FALSE(item("markup_next_button")->isVisible());
    std::map<int, QPointF> placed;
    bool took_back = false;
    std::set<int> toggled;
    bool zoomed_out = false, grabbed_zoomed_out = false;
    const auto on_canvas = [this](const QPoint& at) {
        const QQuickItem* canvas = main->inq_right_canvas();
        return canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height())).adjusted(8, 8, -8, -8).contains(at);
    };
    for (int turn = 0; skeleton->inq_placing() && turn < 30; ++turn) {
        ASSERT_TRUE(settle());
        const int joint = skeleton->inq_current_joint();
        ASSERT_EQ(figure.joints.count(joint), 1u) << joint;
        if (turn == 1) {
            grab("_3_placing");
            // While joints are still being placed the banner asks for clicks.
            EXPECT_EQ(help_shown(), QStringLiteral("markup_skeleton"));
            EXPECT_TRUE(guide_text().contains(QLatin1String("Click each joint"))) << guide_text().toStdString();
            EXPECT_FALSE(guide_text().contains(QLatin1String("drag"))) << guide_text().toStdString();
        }
        if (figure.taken_back && joint == figure.taken_back->first && !took_back) {
            const QPointF wrong = figure.taken_back->second;
            step_begins();
            click_at(window_point(wrong));
            ASSERT_NO_FATAL_FAILURE(step_done(StepKind::skeleton));
            EXPECT_NE(skeleton->inq_current_joint(), joint);
            step_begins();
            click_at(window_point(wrong), Qt::RightButton);
            ASSERT_NO_FATAL_FAILURE(step_done(StepKind::skeleton));
            EXPECT_EQ(skeleton->inq_current_joint(), joint);
            took_back = true;
        }
        const auto toggles = figure.bone_toggles.find(joint);
        if (toggles != figure.bone_toggles.end() && toggled.insert(joint).second) {
            const std::string before_hiding = people_bytes(*project);
            for (int press = 1; press <= toggles->second; ++press) {
                step_begins();
                QTest::keyClick(window, Qt::Key_H);
                ASSERT_NO_FATAL_FAILURE(step_done(StepKind::skeleton));
                if (press % 2 == 1)
                    EXPECT_NE(people_bytes(*project), before_hiding);
                else
                    EXPECT_EQ(people_bytes(*project), before_hiding);
            }
            EXPECT_EQ(skeleton->inq_current_joint(), joint);
        }
        for (int zoom = 0; zoom < 4 && !on_canvas(window_point(figure.joints.at(joint))); ++zoom) {
            click_item(find_window_item(window, QStringLiteral("navigator_zoom_out")));
            ASSERT_TRUE(settle());
            zoomed_out = true;
        }
        if (zoomed_out && !grabbed_zoomed_out) {
            QTest::mouseMove(window, window_point(figure.joints.at(joint)));
            grab("_3_zoomed_out");
            grabbed_zoomed_out = true;
        }
        const QPoint at = window_point(figure.joints.at(joint));
        ASSERT_TRUE(on_canvas(at)) << joint;
        // The help, shown, stands clear of every joint.
        EXPECT_TRUE(item("help_panel")->isVisible()) << joint;
        EXPECT_FALSE(shown_over("help_panel", at)) << joint;
        ASSERT_FALSE(covered(at)) << joint;
        placed[joint] = image_point(at);
        step_begins();
        click_at(at);
        ASSERT_NO_FATAL_FAILURE(step_done(StepKind::skeleton));
    }
    EXPECT_EQ(took_back, figure.taken_back.has_value());
    EXPECT_EQ(toggled.size(), figure.bone_toggles.size());
    ASSERT_FALSE(skeleton->inq_placing());
    ASSERT_EQ(placed.size(), figure.joints.size());
    const BodySculpting::BodyModel* person = project->inq_body_model(0);
    for (const auto& [joint, at] : placed) {
        SCOPED_TRACE(joint);
        const VPoint2D p = joint == 16 ? person->inq_belly_button()
                                       : person->inq_skeleton().inq_vertex_position(static_cast<unsigned>(joint));
        ASSERT_TRUE(p.valid);
        EXPECT_NEAR(p.x, at.x(), 0.01);
        EXPECT_NEAR(p.y, at.y(), 0.01);
    }
    // A bone 'h' was pressed for an odd number of times is hidden.
    for (const auto& [joint, presses] : figure.bone_toggles)
        EXPECT_EQ(person->inq_skeleton().inq_edge(static_cast<unsigned>(TorvaneModeMarkupSkeleton::inq_limb_bone(joint)))->is_valid(),
                  presses % 2 == 0)
            << joint;
    ASSERT_TRUE(settle());
    QQuickItem* next = item("markup_next_button");
    EXPECT_TRUE(next->isVisible());
    // Every joint placed: the help and the step banner turn from placing to checking.
    EXPECT_EQ(help_shown(), QStringLiteral("markup_skeleton_check"));
    EXPECT_EQ(item("help_panel")->property("pageIndex").toInt(), 0);
    EXPECT_TRUE(guide_text().contains(QLatin1String("drag any that are off"))) << guide_text().toStdString();
    grab("_3_skeleton");
    // The checking help covers none of the joints to be checked.
    EXPECT_TRUE(item("help_panel")->isVisible());
    for (const auto& [joint, at] : placed)
        EXPECT_FALSE(shown_over("help_panel", window_point(at))) << joint;

    // Stage 4: the body curves, laid out from the skeleton; a handle dragged off the
    // curve moves the curve there, one undo step; Next walks the body parts and, after
    // the last, goes on to the overlaps.
    click_item(next);
    ASSERT_TRUE(wait_for_mode("MARKUP_ADJUST_CURVE"));
    auto* curves = qobject_cast<TorvaneModeMarkupAdjustCurve*>(main->inq_main_mode());
    ASSERT_NE(curves, nullptr);
    EXPECT_EQ(markup_stage(), 4);
    EXPECT_EQ(help_shown(), QStringLiteral("markup_curves"));
    ASSERT_TRUE(settle());
    ASSERT_FALSE(curves->inq_handle_draws().empty());
    const TorvaneDrawCurveHandle* handle = curves->inq_handle_draws()[curves->inq_handle_draws().size() / 2];
    const QPointF handle_at(handle->position.x, handle->position.y);
    const std::string before_drag = people_bytes(*project);
    step_begins();
    drag(window_point(handle_at), window_point(handle_at) + QPoint(14, 6));
    ASSERT_NO_FATAL_FAILURE(step_done(StepKind::curves));
    EXPECT_EQ(stack->command(stack->index() - 1)->id(), CommandCurveMoveHandle::command_id);
    EXPECT_NE(people_bytes(*project), before_drag);
    grab("_4_curves");
    const int sets = curves->inq_no_curve_sets();
    EXPECT_EQ(sets, figure.curve_sets);
    for (int press = 0; press < sets && mode_name() == QLatin1String("MARKUP_ADJUST_CURVE"); ++press) {
        ASSERT_TRUE(settle());
        // Every handle where the body shows its edge dragged onto it, one undo step each;
        // the help closed first, as it stands over the canvas, and handles under the
        // buttons over the canvas left.
        if (item("help_panel")->isVisible())
            click_item(item("help_panel_close"));
        std::vector<std::pair<int, int>> handles;
        if (figure.edge_across)
            for (const TorvaneDrawCurveHandle* h : curves->inq_handle_draws())
                handles.emplace_back(h->curve, h->knot);
        for (const auto& [curve_index, knot] : handles) {
            const BodySculpting::BodyCurve* curve =
                project->inq_body_model(0)->inq_curve(static_cast<unsigned>(curves->inq_curve_set()))->inq_curve(static_cast<unsigned>(curve_index));
            const std::optional<VPoint2D> edge = figure.edge_across(*curve, knot);
            if (!edge)
                continue;
            const auto at = std::find_if(curves->inq_handle_draws().begin(), curves->inq_handle_draws().end(),
                                         [&, c = curve_index, k = knot](const TorvaneDrawCurveHandle* h) {
                                             return h->curve == c && h->knot == k;
                                         });
            ASSERT_NE(at, curves->inq_handle_draws().end());
            const QPoint from = window_point(QPointF((*at)->position.x, (*at)->position.y));
            const QPoint to = window_point(QPointF(edge->x, edge->y));
            if ((to - from).manhattanLength() < 2 || covered(from) || covered(to))
                continue;
            // Handles the fitting already put on the figure's edge (within 1.5 pixels) stay;
            // and as fitted curves can bring handles of neighbouring curves together, a
            // handle under another one (not the one a press picks) is left too.
            if (std::hypot(edge->x - (*at)->position.x, edge->y - (*at)->position.y) < 1.5 ||
                main->inq_main_mode()->inq_draw_canvas()->pick_draw(image_point(from)) != *at)
                continue;
            // Every drag is an undo step of its own, also a second drag of the same handle.
            step_begins();
            drag(from, to);
            ASSERT_NO_FATAL_FAILURE(step_done(StepKind::curves));
            curve = project->inq_body_model(0)->inq_curve(static_cast<unsigned>(curves->inq_curve_set()))
                        ->inq_curve(static_cast<unsigned>(curve_index));
            const QPointF pointer = image_point(to);
            const VPoint2D placed = curve->inq_spline_position(knot);
            EXPECT_LT(std::hypot(placed.x - pointer.x(), placed.y - pointer.y()), figure.handle_tolerance)
                << "set " << curves->inq_curve_set() << " curve " << curve_index << " knot " << knot;
        }
        grab(("_4_placed_" + std::to_string(curves->inq_curve_set())).c_str());
        ASSERT_TRUE(next->isVisible()) << press;
        click_item(next);
    }
    EXPECT_NE(mode_name(), QStringLiteral("MARKUP_ADJUST_CURVE"));

    // Stage 5: where the stage asks which of two overlapping parts is in front, the part
    // is clicked; then the markup is finished.
    QQuickItem* finish = item("finish_markup_dialog");
    for (int asked = 0; asked < 20 && mode_name() == QLatin1String("MARKUP_OCCLUSIONS_SINGLE"); ++asked) {
        ASSERT_TRUE(settle());
        auto* overlaps = qobject_cast<TorvaneModeMarkupOcclusionSingle*>(main->inq_main_mode());
        if (overlaps == nullptr || overlaps->inq_asked() < 0)
            break;
        EXPECT_EQ(markup_stage(), 5);
        EXPECT_EQ(help_shown(), QStringLiteral("markup_overlaps"));
        if (asked == 0)
            grab("_5_overlaps");
        // The figure's answer in turn (the drawn figure's alternately the first and the
        // second part), where the view lets it be clicked.
        const int front = figure.overlap_fronts[static_cast<std::size_t>(asked) % figure.overlap_fronts.size()];
        const OrvixVisionLib::VContour& first = overlaps->inq_region_draw(front)->inq_contour();
        const OrvixVisionLib::VContour& second = overlaps->inq_region_draw(1 - front)->inq_contour();
        QPoint at;
        ASSERT_TRUE(point_picking(first, second, at) || point_picking(second, first, at));
        step_begins();
        click_at(at);
        ASSERT_NO_FATAL_FAILURE(step_done(StepKind::overlaps));
        EXPECT_EQ(stack->command(stack->index() - 1)->id(), CommandMarkupOcclusionChoice::command_id);
    }
    ASSERT_TRUE(wait_for_mode("MARKUP_VIEW"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible(); }, 30000));
    // The finished markup's own help: the overlaps are behind the user.
    EXPECT_EQ(help_shown(), QStringLiteral("markup_finish"));
    EXPECT_FALSE(next->isVisible());
    // The stages are done: no step banner tells of the last one.
    EXPECT_TRUE(guide_text().isEmpty()) << guide_text().toStdString();
    // The question asks for a look at the body's outline: the whole body is in view.
    const TorvaneCanvasViewManager* views = main->inq_view_manager();
    ASSERT_TRUE(QTest::qWaitFor([views] { return !views->is_animating(); }, 30000));
    const OrvixVisionLib::VRect body = views->inq_body_rect();
    EXPECT_GE(body.inq_intersection_area(views->inq_visible_rect()), 0.98 * body.width * body.height)
        << "the body's box " << body.width << " x " << body.height << " is not all in view";
    // The question's box stands beside the body it asks about, not over it.
    const QQuickItem* question_box = find_window_item(window, QStringLiteral("dialog_box"), finish);
    ASSERT_NE(question_box, nullptr);
    const QRectF box_rect = question_box->mapRectToScene(QRectF(0, 0, question_box->width(), question_box->height()));
    const OrvixVisionLib::VPoint2D top_left = body.inq_top_left();
    const OrvixVisionLib::VPoint2D bottom_right = body.inq_bottom_right();
    const QRectF body_rect = QRectF(QPointF(window_point(QPointF(top_left.x, top_left.y))),
                                    QPointF(window_point(QPointF(bottom_right.x, bottom_right.y)))).normalized();
    EXPECT_FALSE(box_rect.intersects(body_rect))
        << "the question at " << box_rect.x() << "," << box_rect.y() << " " << box_rect.width() << " x "
        << box_rect.height() << ", the body at " << body_rect.x() << "," << body_rect.y() << " " << body_rect.width()
        << " x " << body_rect.height();
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(box_rect));
    grab("_5_finish");
}

inline void MarkupWindowFixture::finish_markup_into_shape(const std::string& grab_prefix)
{
    QQuickItem* finish = item("finish_markup_dialog");
    ASSERT_TRUE(finish->isVisible());
    click_item(item("finish_markup_finish"));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    // The first markup's congratulation.
    close_message_box((grab_prefix + "_7_markup_finished").c_str());
    EXPECT_FALSE(finish->isVisible());
    EXPECT_EQ(help_shown(), QString());
    EXPECT_FALSE(item("next_prev_buttons")->isVisible());
    grab_stage((grab_prefix + "_7_shape").c_str());
}

inline void MarkupWindowFixture::save_and_reopen(const QString& project_file)
{
    TorvaneSession* session = main->inq_session();
    QVariant saved;
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "save_to", Q_RETURN_ARG(QVariant, saved),
                                          Q_ARG(QVariant, QUrl::fromLocalFile(project_file).toString())));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(saved.toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "close_document"));
    ASSERT_FALSE(session->inq_file_is_open());
    ASSERT_TRUE(
        QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(project_file).toString())));
    ASSERT_TRUE(wait_for_window_work(main->inq_session()));
    ASSERT_TRUE(session->inq_file_is_open());
    ASSERT_NE(session->inq_project(), nullptr);
}
