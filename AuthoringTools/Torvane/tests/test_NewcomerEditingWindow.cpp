// What a newcomer meets while editing, in the real window on a real photograph (the football
// player of the opencv-doc package, enlarged so that the test person stands inside it),
// driven with the mouse and the keys: Return held shows the photograph as it came wherever
// the keyboard is, and a click on a slider's handle changes nothing.
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/NewcomerWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>
#include <QVariantMap>

#include <string>
#include <utility>

namespace {

class NewcomerEditingWindow : public NewcomerWindowFixture
{
protected:
    // The photograph with the test person marked up on it, in the body shape section at
    // rest, its legs made thinner so that the edited picture differs from the photograph.
    void open_reshaped_in_body_shape()
    {
        ASSERT_TRUE(open_person_on(*session, photograph, path(QStringLiteral("messi.png"))));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        close_message_boxes();
        settle();
        unedited = right_canvas_picture(window);
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
        shape->move_slider(QStringLiteral("legs"), -0.6);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 10000));
        settle();
        edited = right_canvas_picture(window);
        ASSERT_GT(changed_fraction(unedited, edited, edited.rect()), 0.002);
    }
    // Return pressed, repeated by the keyboard as a held key repeats, looked at while held
    // (grabbed as `picture`), and let go.
    void hold_return(const char* picture)
    {
        settle();
        const QImage shown_before = right_canvas_picture(window);
        QTest::keyPress(window, Qt::Key_Return);
        for (int repeat = 0; repeat < 6; ++repeat) {
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QCoreApplication::sendEvent(window, &up);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QCoreApplication::sendEvent(window, &down);
            QCoreApplication::processEvents();
        }
        const QQuickItem* badge = item("unenhanced_badge");
        ASSERT_NE(badge, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return badge->isVisible(); }, 5000)) << "Return held shows the photograph";
        // The legs as they came: the picture changes where they were made thinner.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage shown = right_canvas_picture(window);
                return changed_fraction(shown_before, shown, shown.rect()) > 0.002;
            },
            10000))
            << "the canvas shows the photograph as it came";
        save_test_picture(grab_window_picture(window), picture);
        EXPECT_EQ(mode_name(), QStringLiteral("EDIT_SHAPE"));
        // The canvas's title says which picture it shows.
        const QQuickItem* title = item("right_canvas_title");
        EXPECT_EQ(title->property("text").toString(), QStringLiteral("before"));
        QTest::keyRelease(window, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !badge->isVisible(); }, 5000));
        EXPECT_EQ(title->property("text").toString(), QStringLiteral("after"));
        settle();
        // Let go, the edited picture is back in the section it was held in.
        EXPECT_EQ(mode_name(), QStringLiteral("EDIT_SHAPE"));
        EXPECT_NE(item("right_canvas_title")->property("text").toString(), QStringLiteral("MARKUP"));
        const QImage after = right_canvas_picture(window);
        EXPECT_LT(changed_fraction(shown_before, after, after.rect()), 0.0005) << "the edited picture is back";
    }
    QPoint centre_of(const QQuickItem* it) const
    {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }

    TorvaneModeEditShape* shape = nullptr;
    QImage unedited;
    QImage edited;
};

} // namespace

// The section says "Hold Return to see the photograph as it came": so it is, wherever the
// keyboard is: just after Finish of the finished markup's question, also after Return was
// held from the Finish on (the question's hidden button kept the keyboard and took every
// Return), after a click on the picture with the pointer then off it, and on a slider
// clicked. Let go, the section's edited picture is back, never the markup's view.
TEST_F(NewcomerEditingWindow, ReturnHeldShowsThePhotographWhereverTheKeyboardIs)
{
    ASSERT_NO_FATAL_FAILURE(open_reshaped_in_body_shape());
    QQuickItem* column = item("sections_view");
    ASSERT_NE(column, nullptr);
    // Somewhere on the control column that takes no click: under the last section.
    const QPoint column_spot = column->mapToScene(QPointF(column->width() / 2, column->height() - 12)).toPoint();

    {
        SCOPED_TRACE("after Finish");
        // The finished markup's question, as the markup's stages end in it, answered Finish
        // by a click; the pointer stays where the button was.
        ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_VIEW"), true));
        emit main->inq_signals()->gotoQMLMarkupStage(5);
        main->inq_signals()->ask_to_finish_markup();
        QQuickItem* question = item("finish_markup_dialog");
        ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000));
        settle();
        QQuickItem* finish = item("finish_markup_finish");
        const QPoint at = centre_of(finish);
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
        close_message_boxes();
        settle();
        ASSERT_NO_FATAL_FAILURE(hold_return("newcomer_return_after_finish"));
        EXPECT_FALSE(question->isVisible());
    }
    {
        SCOPED_TRACE("held from Finish on");
        // Finish clicked and Return pressed at once, held while the section is prepared.
        ASSERT_TRUE(main->set_mode(QStringLiteral("MARKUP_VIEW"), true));
        emit main->inq_signals()->gotoQMLMarkupStage(5);
        main->inq_signals()->ask_to_finish_markup();
        QQuickItem* question = item("finish_markup_dialog");
        ASSERT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, 10000));
        settle();
        const QPoint at = centre_of(item("finish_markup_finish"));
        QTest::mouseMove(window, at);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::keyPress(window, Qt::Key_Return);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        // The key repeats until the section is there.
        const bool reached = QTest::qWaitFor(
            [&] {
                QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
                QCoreApplication::sendEvent(window, &up);
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
                QCoreApplication::sendEvent(window, &down);
                return mode_name() == QLatin1String("EDIT_SHAPE");
            },
            30000);
        QTest::keyRelease(window, Qt::Key_Return);
        ASSERT_TRUE(reached);
        close_message_boxes();
        settle();
        save_test_picture(grab_window_picture(window), "newcomer_return_held_from_finish");
        EXPECT_EQ(mode_name(), QStringLiteral("EDIT_SHAPE"));
        EXPECT_NE(item("right_canvas_title")->property("text").toString(), QStringLiteral("MARKUP"));
        ASSERT_NO_FATAL_FAILURE(hold_return("newcomer_return_after_held_finish"));
    }
    {
        SCOPED_TRACE("after a click on the picture");
        const TorvaneCanvas* canvas = main->inq_right_canvas();
        const QPoint on_picture = canvas->mapToScene(QPointF(12, canvas->height() - 12)).toPoint();
        QTest::mouseMove(window, on_picture);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, on_picture);
        QTest::mouseMove(window, column_spot);
        settle();
        ASSERT_NO_FATAL_FAILURE(hold_return("newcomer_return_pointer_off_picture"));
    }
    {
        SCOPED_TRACE("on a slider");
        QQuickItem* slider = item("shape_slider_arms");
        ASSERT_NE(slider, nullptr);
        ASSERT_TRUE(scroll_control_column_to(window, slider));
        const QQuickItem* handle = qvariant_cast<QQuickItem*>(slider->property("handle"));
        ASSERT_NE(handle, nullptr);
        const QPoint at = centre_of(handle);
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        settle();
        ASSERT_TRUE(slider->hasActiveFocus());
        ASSERT_NO_FATAL_FAILURE(hold_return("newcomer_return_on_slider"));
    }
}

// A click on a slider's handle, a little off its centre as a hand clicks, without moving:
// the slider takes the keyboard, its value and the picture stay; a drag still moves it.
TEST_F(NewcomerEditingWindow, AClickOnASliderHandleChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(open_reshaped_in_body_shape());
    QUndoStack* stack = main->inq_undo_stack();
    for (const char* name : {"arms", "legs"}) {
        QQuickItem* slider = item((std::string("shape_slider_") + name).c_str());
        ASSERT_NE(slider, nullptr) << name;
        ASSERT_TRUE(scroll_control_column_to(window, slider));
        for (const int off : {-5, -3, 3, 5}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(off));
            const double value = shape->inq_slider_value(QString::fromLatin1(name));
            const int steps = stack->index();
            const QQuickItem* handle = qvariant_cast<QQuickItem*>(slider->property("handle"));
            ASSERT_NE(handle, nullptr);
            const QPoint at = centre_of(handle) + QPoint(off, 0);
            QTest::mouseMove(window, at);
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
            settle();
            EXPECT_TRUE(slider->hasActiveFocus());
            EXPECT_EQ(shape->inq_slider_value(QString::fromLatin1(name)), value);
            EXPECT_NEAR(slider->property("value").toDouble(), value, 1e-9) << "the handle stays";
            EXPECT_EQ(stack->index(), steps) << "no undo step";
            // The next click is a click of its own, not the second of a double click
            // (which puts the slider back to its origin).
            slider->setProperty("lastPress", 0.0);
        }
    }
    save_test_picture(grab_window_picture(window), "newcomer_slider_handle_clicked");
    const QImage shown = right_canvas_picture(window);
    EXPECT_LT(changed_fraction(edited, shown, shown.rect()), 0.0005);

    // A drag moves the slider.
    QQuickItem* slider = item("shape_slider_arms");
    ASSERT_TRUE(scroll_control_column_to(window, slider));
    settle();
    const QPoint from = centre_of(qvariant_cast<QQuickItem*>(slider->property("handle")));
    QTest::mouseMove(window, from);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, from + QPoint(10 * step, 0));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    settle();
    EXPECT_GT(shape->inq_slider_value(QStringLiteral("arms")), 0.05);
}

// On the home page with no photograph open, the File commands that need one and Edit's
// Undo and Redo are greyed as the tool bar's buttons are, not only refused; Open stays lit.
TEST_F(NewcomerEditingWindow, MenuCommandsThatCannotBeUsedAreGreyedOnTheHomePage)
{
    ASSERT_TRUE(item("home_page")->isVisible());
    auto* bar = qvariant_cast<QObject*>(window->property("menuBar"));
    ASSERT_NE(bar, nullptr);
    const QVariantMap menus = bar->property("component_map").toMap();
    const auto menu_item = [&](const char* menu, const char* name) {
        auto* m = qvariant_cast<QObject*>(menus.value(QLatin1String(menu)));
        return m ? qvariant_cast<QQuickItem*>(m->property("component_map").toMap().value(QLatin1String(name))) : nullptr;
    };
    const auto greyed = [](QQuickItem* it) {
        const auto* content = qvariant_cast<QQuickItem*>(it->property("contentItem"));
        return content != nullptr && content->opacity() < 0.75;
    };
    for (const auto& [menu, name] : {std::pair{"MenuFile", "MenuItemFileSave"}, std::pair{"MenuFile", "MenuItemFileSaveAs"},
                                     std::pair{"MenuFile", "MenuFileExportImage"}, std::pair{"MenuFile", "MenuFilePrint"},
                                     std::pair{"MenuFile", "MenuFileClose"}, std::pair{"MenuEdit", "MenuItemEditUndo"},
                                     std::pair{"MenuEdit", "MenuItemEditRedo"}}) {
        SCOPED_TRACE(name);
        QQuickItem* it = menu_item(menu, name);
        ASSERT_NE(it, nullptr);
        EXPECT_FALSE(it->isEnabled());
        EXPECT_TRUE(greyed(it));
    }
    QQuickItem* open = menu_item("MenuFile", "MenuItemFileOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(greyed(open));
    // A look at the File menu as the user opens it.
    QQuickItem* title = item("menu_title_File");
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre_of(title));
    settle();
    save_test_picture(grab_window_picture(window), "newcomer_home_file_menu");
    QTest::keyClick(window, Qt::Key_Escape);
}
