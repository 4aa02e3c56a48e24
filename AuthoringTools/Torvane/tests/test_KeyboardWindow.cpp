// The window worked from the keyboard, on a real photograph (the football player of the
// opencv-doc package) in the picture section: keys keep their modifiers on the way to the
// mode (Ctrl+C is not the curves key C), Tab reaches every slider of the open section and
// the tool bar's buttons, each with a name a screen reader can say, the arrow keys move a
// slider by one step and one undo step a key, and Ctrl+Z and Ctrl+Y work wherever the
// keyboard is.
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <memory>
#include <string>

namespace {

class KeyboardWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        std::string reason;
        const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (photo.isEmpty())
            GTEST_SKIP() << "no real photograph: " << reason;
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(session->open(QUrl::fromLocalFile(photo).toString()));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_PICTURE"), true));
        picture = qobject_cast<TorvaneModeEditPicture*>(main->inq_mode_by_name(QStringLiteral("EDIT_PICTURE")));
        ASSERT_NE(picture, nullptr);
        stack = main->inq_undo_stack();
        stack->clear();
        ASSERT_NO_FATAL_FAILURE(wait_for_settled_right_canvas(window, *main));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        // The pointer rests on the tool bar, away from the canvases: the keyboard is with
        // the interface.
        QTest::mouseMove(window, QPoint(window->width() - 20, 4));
        give_keyboard_to_workspace();
    }
    void TearDown() override
    {
        if (window != nullptr) {
            EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join('\n').toStdString();
        }
        engine.reset();
    }

    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    void give_keyboard_to_workspace()
    {
        QQuickItem* workspace = window->contentItem();
        for (QQuickItem* at = find_item(QStringLiteral("right_canvas")); at != nullptr; at = at->parentItem())
            if (at->property("canvasVisibility").isValid())
                workspace = at;
        workspace->forceActiveFocus();
        ASSERT_TRUE(QTest::qWaitFor([workspace] { return workspace->hasActiveFocus(); }, 30000));
    }

    // What a screen reader says for the item.
    static QString accessible_name(QQuickItem* item)
    {
        return QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString();
    }

    // Tab pressed until the keyboard comes back where it started (or 400 times), the
    // items it stopped at in order; `out_of_view` gets those of the control column that
    // were not wholly in its view while they had the keyboard.
    QList<QQuickItem*> tab_round(QStringList* out_of_view = nullptr)
    {
        QList<QQuickItem*> visited;
        QQuickItem* first = window->activeFocusItem();
        const QQuickItem* view = find_item(QStringLiteral("sections_view"));
        for (int i = 0; i < 400; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem* now = window->activeFocusItem();
            if (now == nullptr || now == first)
                break;
            visited.append(now);
            bool in_column = false;
            for (const QQuickItem* p = now; p != nullptr; p = p->parentItem())
                in_column = in_column || p == view;
            if (out_of_view != nullptr && in_column && view != nullptr) {
                const QRectF r = now->mapRectToItem(view, QRectF(0, 0, now->width(), now->height()));
                if (r.top() < -0.5 || r.bottom() > view->height() + 0.5)
                    out_of_view->append(now->objectName());
            }
        }
        return visited;
    }

    // Tab pressed until the keyboard is on the item.
    void tab_to(QQuickItem* item)
    {
        QQuickItem* reached = nullptr;
        for (int i = 0; i < 400 && reached != item; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            reached = window->activeFocusItem();
        }
        ASSERT_EQ(reached, item);
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditPicture* picture = nullptr;
    QUndoStack* stack = nullptr;
};

} // namespace

// The curves key C turns the body outline on and off, with the keyboard with the
// interface and with the pointer over the picture; Ctrl+C, Alt+C and Meta+C are not C.
TEST_F(KeyboardWindow, KeysKeepTheirModifiersOnTheWayToTheMode)
{
    const QQuickItem* canvas = find_item(QStringLiteral("right_canvas"));
    ASSERT_NE(canvas, nullptr);
    const QPoint over_picture = canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2)).toPoint();
    for (const bool pointer_over_picture : {false, true}) {
        SCOPED_TRACE(pointer_over_picture ? "pointer over the picture" : "keyboard with the interface");
        if (pointer_over_picture) {
            QTest::mouseMove(window, over_picture);
            ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->hasActiveFocus(); }, 30000));
        }
        const bool curves = picture->inq_show_curves();
        for (const Qt::KeyboardModifier chord : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
            QTest::keyClick(window, Qt::Key_C, chord);
            EXPECT_EQ(picture->inq_show_curves(), curves) << "modifier " << int(chord);
        }
        QTest::keyClick(window, Qt::Key_C);
        EXPECT_EQ(picture->inq_show_curves(), !curves);
        QTest::keyClick(window, Qt::Key_C, Qt::ShiftModifier);
        EXPECT_EQ(picture->inq_show_curves(), curves) << "Shift+C is still C";
    }
    EXPECT_EQ(stack->count(), 0);
}

// From the workspace Tab goes round every slider of the open picture section and the
// tool bar's Home button; Home, Undo and Redo have names and tool tips though they show
// only an icon; every slider and button Tab reaches has a name and is scrolled into the
// control column's view. (Undo and Redo, disabled with nothing to undo, are reached once
// there is: see below.)
TEST_F(KeyboardWindow, TabReachesEverySliderAndButtonWithItsName)
{
    QStringList out_of_view;
    const QList<QQuickItem*> visited = tab_round(&out_of_view);
    // The control column scrolls each control the keyboard reaches into view.
    EXPECT_TRUE(out_of_view.isEmpty()) << out_of_view.join(' ').toStdString();
    QSet<QString> names;
    for (QQuickItem* item : visited) {
        names.insert(item->objectName());
        const bool control = item->inherits("QQuickSlider") || item->inherits("QQuickAbstractButton") ||
                             item->property("toolTipText").isValid();
        if (control) {
            EXPECT_FALSE(accessible_name(item).isEmpty())
                << "no name: " << item->objectName().toStdString() << " " << item->metaObject()->className();
        }
    }
    const QVariantList table = picture->inq_slider_table();
    ASSERT_FALSE(table.isEmpty());
    for (const QVariant& entry : table) {
        const QString name = QStringLiteral("picture_slider_") + entry.toMap().value(QStringLiteral("name")).toString();
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " not reached";
    }
    // No slider of a closed section is on the way.
    for (QQuickItem* item : visited)
        EXPECT_FALSE(item->objectName().startsWith(QLatin1String("shape_slider_")) ||
                     item->objectName().startsWith(QLatin1String("face_slider_")))
            << item->objectName().toStdString();
    for (const char* button : {"ButtonHome", "ButtonUndo", "ButtonRedo"}) {
        SCOPED_TRACE(button);
        QQuickItem* item = find_item(QString::fromLatin1(button));
        ASSERT_NE(item, nullptr);
        if (item->isEnabled()) {
            EXPECT_TRUE(visited.contains(item)) << "not reached by Tab";
        }
        EXPECT_FALSE(item->property("toolTipText").toString().isEmpty());
        EXPECT_EQ(accessible_name(item), item->property("toolTipText").toString());
    }
    // Shift+Tab goes back the same way.
    ASSERT_GE(visited.size(), 3);
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Backtab);
    EXPECT_EQ(window->activeFocusItem(), visited.at(1));
}

// Home and End put a slider reached with Tab at its ends, each key one undo step as an
// arrow's is; Ctrl+Z takes the last back.
TEST_F(KeyboardWindow, HomeAndEndPutASliderAtItsEndsInOneUndoStepEach)
{
    QQuickItem* slider = find_item(QStringLiteral("picture_slider_contrast"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NO_FATAL_FAILURE(tab_to(slider));
    const double from = slider->property("from").toDouble();
    const double to = slider->property("to").toDouble();
    ASSERT_LT(from, to);
    const auto position = [this] { return picture->inq_slider_position(QStringLiteral("contrast")); };

    QTest::keyClick(window, Qt::Key_End);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->count() == 1; }, 30000)) << stack->count();
    EXPECT_NEAR(position(), to, 1e-9);
    EXPECT_NEAR(slider->property("value").toDouble(), to, 1e-9);
    QTest::keyClick(window, Qt::Key_Home);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->count() == 2; }, 30000)) << stack->count();
    EXPECT_NEAR(position(), from, 1e-9);
    EXPECT_NEAR(slider->property("value").toDouble(), from, 1e-9);
    EXPECT_EQ(window->activeFocusItem(), slider) << "Home and End leave the keyboard on the slider";
    // At its end already: nothing more to do, no step.
    QTest::keyClick(window, Qt::Key_Home);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->index() == 1; }, 30000));
    EXPECT_EQ(stack->count(), 2);
    EXPECT_NEAR(position(), to, 1e-9);
    EXPECT_NEAR(slider->property("value").toDouble(), to, 1e-9);
}

// A slider reached with Tab moves one step (one percent) a key press, each press one
// undo step; Ctrl+Z and Ctrl+Y undo and redo them with the keyboard on the slider and on
// the workspace (over the picture: HelpAndKeysWindow); Space on the Undo button, reached
// with Tab, undoes.
TEST_F(KeyboardWindow, ArrowKeysStepASliderAndEveryKeyIsOneUndoStep)
{
    QQuickItem* slider = find_item(QStringLiteral("picture_slider_contrast"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NO_FATAL_FAILURE(tab_to(slider));
    const double start = picture->inq_slider_position(QStringLiteral("contrast"));
    const double step = slider->property("stepSize").toDouble();
    EXPECT_DOUBLE_EQ(step, 0.01);

    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->count() == 3; }, 30000));
    EXPECT_NEAR(picture->inq_slider_position(QStringLiteral("contrast")), start + 3 * step, 1e-9);
    QTest::keyClick(window, Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->count() == 4; }, 30000));
    EXPECT_NEAR(picture->inq_slider_position(QStringLiteral("contrast")), start + 2 * step, 1e-9);
    EXPECT_EQ(window->activeFocusItem(), slider) << "the arrows leave the keyboard on the slider";

    // Undo and redo with the keyboard on the slider.
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->index() == 3; }, 30000));
    EXPECT_NEAR(picture->inq_slider_position(QStringLiteral("contrast")), start + 3 * step, 1e-9);
    EXPECT_NEAR(slider->property("value").toDouble(), start + 3 * step, 1e-9);
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->index() == 4; }, 30000));

    // With the workspace.
    give_keyboard_to_workspace();
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->index() == 3; }, 30000));
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->index() == 4; }, 30000));

    // Space on the Undo button, reached with Tab now that there is something to undo.
    QQuickItem* undo = find_item(QStringLiteral("ButtonUndo"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    give_keyboard_to_workspace();
    for (int i = 0; i < 400 && window->activeFocusItem() != undo; ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), undo);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stack->index() == 3; }, 30000));
    EXPECT_NEAR(picture->inq_slider_position(QStringLiteral("contrast")), start + 3 * step, 1e-9);
    save_test_picture(grab_window_picture(window), "keyboard_slider_steps");
}
