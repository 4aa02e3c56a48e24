// What a user sets in the window comes back as it was: the background protection's picture
// border strength after saving and reopening; undo steps one per slider drag, and undo
// and redo back to the saved state leave nothing to save; on a real photograph (the football player of
// the opencv-doc package, fetched once into a cache folder outside the checkout).
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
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
#include <QTest>
#include <QUndoStack>

#include <memory>
#include <string>
#include <utility>

namespace {

class SavedStateOnPhotograph : public SessionFixture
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
        ASSERT_TRUE(open_person_on(*session, photograph, path(QStringLiteral("messi.png"))));
        main->init_modes_for_project();
    }
    void TearDown() override { engine.reset(); }

    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }
    // The section scrolled so that the item shows, then clicked at that fraction of its width.
    void click_at(const QString& name, double fraction)
    {
        QQuickItem* item = find_item(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QQuickItem* flick = item;
        while (flick != nullptr && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        ASSERT_NE(flick, nullptr);
        flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
        ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() * fraction, item->height() / 2)).toPoint());
    }
    QString border_text() const
    {
        const QQuickItem* text = find_item(QStringLiteral("constraints_border_strength_value"));
        return text ? text->property("text").toString() : QString();
    }
    void open_constraints()
    {
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_CONSTRAINTS"), true));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
    }

    void open_shape()
    {
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
    }
    // Drags the slider's handle from where it is by the fraction of the slider's width, in
    // four moves.
    void drag_slider(const char* object_name, double fraction)
    {
        QQuickItem* slider = find_item(QLatin1String(object_name));
        ASSERT_NE(slider, nullptr) << object_name;
        ASSERT_TRUE(slider->isVisible());
        const QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
        ASSERT_NE(handle, nullptr) << object_name;
        const QPointF middle = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, (middle + QPointF(fraction * slider->width() * step / 4, 0)).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier,
                            (middle + QPointF(fraction * slider->width(), 0)).toPoint());
    }

    QImage photograph;
    TorvaneModeEditShape* shape = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

// The picture border strength set with the slider, the border held or not, is what the
// section shows after saving, closing and reopening the project.
TEST_F(SavedStateOnPhotograph, BorderStrengthComesBackAfterReopening)
{
    for (const auto& [held, percent] : {std::pair(false, 29), std::pair(true, 62)}) {
        SCOPED_TRACE(held ? "border held" : "border not held");
        const QString shown = QStringLiteral("%1 %").arg(percent);
        open_constraints();
        const QQuickItem* box = find_item(QStringLiteral("constraints_fix_borders"));
        ASSERT_NE(box, nullptr);
        if (box->property("checked").toBool() != held)
            click_at(QStringLiteral("constraints_fix_borders"), 0.5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->property("checked").toBool() == held; }, 30000));
        const QQuickItem* slider = find_item(QStringLiteral("constraints_border_strength"));
        ASSERT_NE(slider, nullptr);
        // A click on the groove at that fraction of its travel (the handle's half width at
        // each end).
        const double handle = slider->property("handle").value<QQuickItem*>()
                                  ? slider->property("handle").value<QQuickItem*>()->width()
                                  : 0.0;
        const double travel = slider->width() - handle;
        click_at(QStringLiteral("constraints_border_strength"), (handle / 2 + percent / 100.0 * travel) / slider->width());
        EXPECT_TRUE(QTest::qWaitFor([&] { return border_text() == shown; }, 30000))
            << border_text().toStdString();
        const QString file = path(QStringLiteral("border%1.kzb").arg(held));
        ASSERT_TRUE(session->save_project(QUrl::fromLocalFile(file).toString()));
        session->close();
        ASSERT_TRUE(session->open(QUrl::fromLocalFile(file).toString()));
        open_constraints();
        EXPECT_TRUE(QTest::qWaitFor([&] { return border_text() == shown; }, 30000))
            << border_text().toStdString();
        EXPECT_EQ(find_item(QStringLiteral("constraints_fix_borders"))->property("checked").toBool(), held);
        save_test_picture(grab_window_picture(window), held ? "border_strength_held_reopened"
                                                            : "border_strength_reopened");
    }
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Two separate drags of the same body slider are two undo steps: the first undo takes back
// only the second drag. The moves within one drag stay one step.
TEST_F(SavedStateOnPhotograph, SeparateDragsOfASliderAreSeparateSteps)
{
    open_shape();
    QUndoStack* steps = main->inq_undo_stack();
    const int before = steps->count();
    drag_slider("shape_slider_waist", 0.2);
    const double first = shape->inq_slider_value(QStringLiteral("waist"));
    EXPECT_GT(first, 0.1);
    EXPECT_EQ(steps->count(), before + 1);
    drag_slider("shape_slider_waist", 0.15);
    const double second = shape->inq_slider_value(QStringLiteral("waist"));
    EXPECT_GT(second, first);
    EXPECT_EQ(steps->count(), before + 2);
    main->undo();
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), first);
    main->undo();
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), 0.0);
    main->redo();
    main->redo();
    EXPECT_EQ(shape->inq_slider_value(QStringLiteral("waist")), second);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Undo and redo back to the state last saved leave nothing to save: the document is
// unmodified and the title loses its mark; away from it, both come back.
TEST_F(SavedStateOnPhotograph, UndoRedoBackToTheSavedStateIsUnmodified)
{
    open_shape();
    drag_slider("shape_slider_waist", 0.2);
    ASSERT_TRUE(session->inq_modified());
    ASSERT_TRUE(session->save_project(url("saved.kzb")));
    ASSERT_FALSE(session->inq_modified());
    const QString saved_title = window->title();
    EXPECT_FALSE(saved_title.endsWith(QLatin1String(" *"))) << saved_title.toStdString();

    // Undo leaves the saved state, redo comes back to it.
    main->undo();
    EXPECT_TRUE(session->inq_modified());
    EXPECT_TRUE(window->title().endsWith(QLatin1String(" *"))) << window->title().toStdString();
    main->redo();
    EXPECT_FALSE(session->inq_modified());
    EXPECT_EQ(window->title().toStdString(), saved_title.toStdString());

    // A later drag taken back by undo returns to it too.
    drag_slider("shape_slider_hips", 0.2);
    EXPECT_TRUE(session->inq_modified());
    main->undo();
    EXPECT_FALSE(session->inq_modified());
    EXPECT_EQ(window->title().toStdString(), saved_title.toStdString());
    save_test_picture(grab_window_picture(window), "undo_back_to_saved");
}

} // namespace
