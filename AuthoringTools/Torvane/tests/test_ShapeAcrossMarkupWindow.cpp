// The body shape section across a markup correction, in the real window on a real
// photograph (the football player of the opencv-doc package, fetched once into a cache
// folder outside the checkout): slider values set in the section, a wrist dragged in the
// skeleton stage, and back in the section the values stand and reshape the corrected body;
// Body shape opened on a photograph nobody is marked up on says so and starts the markup.
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using BodySculpting::apply_shape_sliders;

namespace {

using OrvixVisionLib::VPoint2D;

class ShapeAcrossMarkupWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        std::string reason;
        photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
    }
    // The photograph with the test person marked up on it.
    void open_marked_up()
    {
        ASSERT_TRUE(open_person_on(*session, photograph, path(QStringLiteral("messi.png"))));
        main->init_modes_for_project();
    }
    void TearDown() override { engine.reset(); }

    bool in_mode(const char* name) const
    {
        return main->inq_main_mode() != nullptr && main->inq_main_mode()->inq_name() == QLatin1String(name);
    }
    void open_shape()
    {
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !shape->has_pending_rewarp(); }, 10000));
    }
    // A message box over the window (on a platform with windows: the section's greeting)
    // closed by a click on its OK button; elsewhere the message went to the error output.
    void close_message_box()
    {
        QQuickItem* box = find_window_item(window, QStringLiteral("message_box"));
        if (box == nullptr || !box->isVisible())
            return;
        QQuickItem* ok = nullptr;
        for (QQuickItem* it : box->findChildren<QQuickItem*>())
            if (it->isVisible() && it->property("text").toString() == QLatin1String("OK"))
                ok = it;
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([box] { return !box->isVisible(); }, 30000));
    }
    const BodySculpting::BodyModel& original() const { return *session->inq_project()->inq_body_model(0); }
    const BodySculpting::BodyModel& target() const { return *session->inq_project()->inq_target_body_model(0); }

    QImage photograph;
    TorvaneModeEditShape* shape = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

// Sliders set, a wrist dragged 8 pixels in the skeleton stage, back to the body shape
// section: the values are those set, and the picture shows them on the corrected body.
TEST_F(ShapeAcrossMarkupWindow, AWristDraggedInTheSkeletonStageKeepsTheSliders)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up());
    open_shape();
    ASSERT_NO_FATAL_FAILURE(close_message_box());
    const QImage unwarped = right_canvas_picture(window);
    const std::vector<std::pair<QString, double>> set = {
        {QStringLiteral("arms"), 1.0}, {QStringLiteral("legs"), -0.95}, {QStringLiteral("waist"), -0.3}};
    for (const auto& [name, value] : set)
        shape->move_slider(name, value);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shape->has_pending_rewarp(); }, 10000));
    ASSERT_NE(vector_of(target()), vector_of(original()));
    const QImage reshaped = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "shape_set_before_markup");

    // The skeleton stage: the right wrist dragged by the pointer.
    ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_SKELETON"), true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return in_mode("MARKUP_SKELETON"); }, 10000));
    wait_for_settled_right_canvas(window, *main);
    ASSERT_NO_FATAL_FAILURE(close_message_box());
    const VPoint2D wrist = original().inq_skeleton().inq_vertex_position(5);
    drag_on_right_canvas(window, *main, wrist, wrist + VPoint2D(8, 0));
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    const VPoint2D moved = original().inq_skeleton().inq_vertex_position(5);
    ASSERT_GT(moved.inq_dist(wrist), 5.0) << "the wrist follows the pointer";

    // Back to the section the way its button goes back.
    main->returnToEdit(QStringLiteral("EDIT_SHAPE"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return in_mode("EDIT_SHAPE"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shape->has_pending_rewarp(); }, 10000));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    for (const auto& [name, value] : set)
        EXPECT_EQ(shape->inq_slider_value(name), value) << name.toStdString();
    // The target is the corrected body reshaped by those values, both held as the project
    // file keeps them (in single precision).
    EXPECT_LT(original().inq_skeleton().inq_vertex_position(5).inq_dist(moved), 1e-4);
    BodySculpting::BodyModel expected(original());
    apply_shape_sliders(original(), expected, shape->inq_slider_values());
    BodySculpting::round_to_stored_form(expected);
    EXPECT_EQ(vector_of(target()), vector_of(expected));
    EXPECT_NE(vector_of(target()), vector_of(original()));
    // The picture is reshaped about as much as before (the wrist's small move aside).
    const QImage after = right_canvas_picture(window);
    save_test_picture(grab_window_picture(window), "shape_kept_after_markup");
    const double before_markup = changed_fraction(unwarped, reshaped, reshaped.rect());
    ASSERT_GT(before_markup, 0.002);
    EXPECT_GT(changed_fraction(unwarped, after, after.rect()), 0.5 * before_markup);
}

// A fresh photograph, Body shape or Shape tools clicked before any markup: no sliders or
// tools that change nothing, but the word that the person must be marked up first, and the
// markup's first stage open.
TEST_F(ShapeAcrossMarkupWindow, BodyShapeBeforeAnyMarkupLeadsToTheMarkup)
{
    const QString file = path(QStringLiteral("fresh.png"));
    ASSERT_TRUE(photograph.save(file));
    const std::pair<const char*, const char*> sections[] = {{"section_shape", "Body shape"},
                                                            {"section_shape_tools", "Shape tools"}};
    for (const auto& [name, title] : sections) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(file).toString())));
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_TRUE(QTest::qWaitFor([this] { return in_mode("MARKUP_FACE"); }, 10000));
        ASSERT_EQ(session->inq_project()->inq_no_body_models(), 0);
        ASSERT_TRUE(wait_for_control_column_at_rest(window));

        QSignalSpy messages(main->inq_signals(), &TorvaneSignals::showMessageDialog);
        QQuickItem* header = find_window_item(window, QLatin1String(name));
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(scroll_control_column_to(window, header));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          header->mapToScene(QPointF(header->width() / 3, 17)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() > 0; }, 30000));
        EXPECT_EQ(messages[0][0].toString(), QLatin1String(title));
        if (std::string(name) == "section_shape")
            EXPECT_EQ(messages[0][1].toString(), TorvaneMain::body_shape_needs_markup_text());
        EXPECT_TRUE(messages[0][1].toString().contains(QLatin1String("nobody is marked up yet")))
            << messages[0][1].toString().toStdString();
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        save_test_picture(grab_window_picture(window), (std::string("before_markup_") + name).c_str());
        EXPECT_TRUE(in_mode("MARKUP_FACE"));
        const QQuickItem* markup = find_window_item(window, QStringLiteral("markup_section"));
        ASSERT_NE(markup, nullptr);
        EXPECT_TRUE(markup->property("open").toBool());
        EXPECT_FALSE(header->property("open").toBool());
        ASSERT_NO_FATAL_FAILURE(close_message_box());
    }
}
