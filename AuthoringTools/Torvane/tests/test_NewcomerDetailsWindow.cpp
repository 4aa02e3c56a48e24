// The small things a newcomer meets in the real window on a real photograph (the football
// player of the opencv-doc package, enlarged so that the test person stands inside it),
// driven with the mouse, the wheel and the keys: what the questions say and which answer
// Return gives, where the wheel zooms, the names an export and File > Open take, the menus
// after Escape, the tool bar on the home page, the protection brush's keys, the About
// box, the hover highlights, recovered work and the plug-in's title.
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/NewcomerWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QVariant>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using OrvixVisionLib::VPoint2D;

namespace {

class NewcomerDetailsWindow : public NewcomerWindowFixture
{
protected:
    void TearDown() override
    {
        NewcomerWindowFixture::TearDown();
        TorvaneTestAnswers::clear_answers();
    }

    // The photograph opened through the window, as File > Open opens it.
    void open_photograph_in_window()
    {
        ASSERT_TRUE(photograph.save(path(QStringLiteral("messi.png"))));
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, url(QStringLiteral("messi.png")))));
        ASSERT_TRUE(wait_for_window_work(session));
        ASSERT_TRUE(session->inq_file_is_open());
    }
    // The photograph with the test person marked up on it, in the body shape section at rest.
    void open_marked_up_in_body_shape()
    {
        ASSERT_TRUE(open_person_on(*session, photograph, path(QStringLiteral("messi.png"))));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        close_message_boxes();
        settle();
    }
    QQuickItem* shown_question()
    {
        QQuickItem* question = item("question_box");
        if (question == nullptr || !QTest::qWaitFor([question] { return question->isVisible(); }, 30000))
            return nullptr;
        return question;
    }
    // The work autosaved, and the program ended as by a crash (the autosave file left
    // unlocked); the next start's window is open with its offer shown.
    void leave_autosave_and_start_again()
    {
        session->autosave_now();
        const QString own = session->inq_autosave_path(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(own) && !session->inq_saving(); }, 60000));
        engine.reset();
        main = make_main();
        session = main->inq_session();
        ASSERT_TRUE(session->autosave_file_exists());
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr);
    }

    // Questions, message boxes, platform file dialogs, menus and the pointer's hover show in
    // a window only on an X server: the offscreen platform answers and writes them instead.
    static bool on_x_server() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

};

// Polls (at each turn of the event loop, no fixed wait) for a top-level widget of type T
// that is shown and hands it to `act`, which returns true when it is done with the
// widgets; used while a platform dialog runs its own loop.
template <typename T>
void when_shown(std::function<bool(T*)> act)
{
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<T*>(w); found != nullptr && found->isVisible() && act(found))
                return;
        when_shown<T>(act);
    });
}

} // namespace

// The question before a newcomer opens a photograph of their own keeps its text and says
// under it what each answer does; No leaves the home page as it was.
TEST_F(NewcomerDetailsWindow, TheTutorialsQuestionSaysWhatYesDoes)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_NE(main->inq_tutorial_manager(), nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "ask_open_file_from_home"));
    QQuickItem* question = shown_question();
    ASSERT_NE(question, nullptr) << "no question: the first tutorials count as done";
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Are you sure?"));
    EXPECT_TRUE(question->property("text").toString().startsWith(QStringLiteral("We would <i>really</i> encourage")));
    // Its emphasis is drawn as such.
    const QQuickItem* question_text = find_window_item(window, QStringLiteral("dialog_text"), question);
    ASSERT_NE(question_text, nullptr);
    EXPECT_EQ(question_text->property("textFormat").toInt(), int(Qt::AutoText));
    QQuickItem* note = item("question_note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("Yes opens your own photograph")))
        << note->property("text").toString().toStdString();
    save_test_picture(grab_window_picture(window), "newcomer_tutorials_question");
    click_item(item("question_no"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !question->isVisible(); }, 5000));
    EXPECT_FALSE(session->inq_file_is_open());
}

// Work left by a crash is offered under the photograph's name and its time; taken, it opens
// in the section it was left in (even when the last autosave before it was written while
// the markup's skeleton stage was looked at, and nothing changed after), and its save is
// proposed as the photograph's project beside the photograph (not "Recovered work.kzb").
TEST_F(NewcomerDetailsWindow, RecoveredWorkIsNamedAfterItsPhotograph)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_NO_FATAL_FAILURE(open_photograph_in_window());
    session->inq_project()->replace_body_models(*fitted_model());
    session->inq_project()->reset_target_body_models(true);
    session->set_current_person(0);
    main->init_modes_for_project();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    ASSERT_NE(shape, nullptr);
    shape->move_slider(QStringLiteral("waist"), -0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 10000));
    ASSERT_TRUE(session->inq_modified());
    // The skeleton stage looked at while the timer's autosave is written, then the section
    // again, nothing changed.
    main->gotoSkeletonMode();
    ASSERT_TRUE(wait_for_mode("MARKUP_SKELETON"));
    ASSERT_TRUE(session->autosave_in_background());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->inq_autosave_job()->is_running(); }, 60000));
    main->gotoRightMode(QStringLiteral("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    ASSERT_NO_FATAL_FAILURE(leave_autosave_and_start_again());

    QQuickItem* question = shown_question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Recover your work"));
    const QString offer = question->property("text").toString();
    EXPECT_EQ(offer, QStringLiteral("Work on messi.png, autosaved on %1, was not saved. Do you want to open it?")
                         .arg(session->inq_autosave_offer_date()));
    // The photograph's name is shown as it stands, never read as tags.
    const QQuickItem* offer_text = find_window_item(window, QStringLiteral("dialog_text"), question);
    ASSERT_NE(offer_text, nullptr);
    EXPECT_EQ(offer_text->property("textFormat").toInt(), int(Qt::PlainText));
    save_test_picture(grab_window_picture(window), "newcomer_recovery_offer");
    click_item(item("question_yes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->inq_file_is_open(); }, 60000));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE")) << mode_name().toStdString();
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    EXPECT_EQ(session->inq_project_url(), QUrl::fromLocalFile(path(QStringLiteral("messi.kzb"))));
    EXPECT_TRUE(window->title().endsWith(QStringLiteral(" *"))) << window->title().toStdString();
}

// "Discard the autosaved work?" has No, the answer that keeps the work, as its default:
// Return keeps the file, to be offered again.
TEST_F(NewcomerDetailsWindow, ReturnAtTheDiscardQuestionKeepsTheWork)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    ASSERT_NE(shape, nullptr);
    shape->move_slider(QStringLiteral("legs"), 0.4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shape->has_pending_rewarp(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(leave_autosave_and_start_again());
    const QString folder = TorvaneSession::inq_autosave_folder(true);
    ASSERT_EQ(QDir(folder).entryList({QStringLiteral("*.kzb")}, QDir::Files).size(), 1);

    QQuickItem* question = shown_question();
    ASSERT_NE(question, nullptr);
    click_item(item("question_no"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return question->isVisible() && question->property("title").toString() == QStringLiteral("Discard the autosaved work?"); },
        10000));
    QQuickItem* no = item("question_no");
    QQuickItem* yes = item("question_yes");
    ASSERT_TRUE(no != nullptr && yes != nullptr);
    EXPECT_TRUE(no->hasActiveFocus());
    EXPECT_TRUE(no->property("accent").toBool());
    EXPECT_FALSE(yes->property("accent").toBool());
    save_test_picture(grab_window_picture(window), "newcomer_discard_question");
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question->isVisible(); }, 10000));
    // Kept aside under its date, to be offered again.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("declined-*.kzb")}, QDir::Files).size(), 1);
}

// A wheel turn over the picture zooms about the point under the pointer: that point stays
// under it.
TEST_F(NewcomerDetailsWindow, TheWheelKeepsThePointUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    TorvaneCanvas* right = main->inq_right_canvas();
    const QPointF local(right->width() * 0.25, right->height() * 0.3);
    const QPointF at = right->mapToScene(local);
    const auto image_under = [&] {
        return right->inq_canvas()->inq_transform().inverted().map(local);
    };
    const QPointF before = image_under();
    const double zoom = right->inq_canvas()->inq_transform().m11();
    for (int notch = 0; notch < 5; ++notch) {
        QWheelEvent wheel(at, QPointF(window->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
    }
    settle();
    ASSERT_GT(right->inq_canvas()->inq_transform().m11(), zoom * 1.05) << "the wheel zooms in";
    const QPointF after = image_under();
    // Within a window pixel.
    EXPECT_LT(QLineF(before, after).length() * right->inq_canvas()->inq_transform().m11(), 1.0)
        << before.x() << "," << before.y() << " -> " << after.x() << "," << after.y();
    save_test_picture(grab_window_picture(window), "newcomer_wheel_zoom");
}

// With the JPEG type chosen in the export dialog, a name typed with ".png" is a PNG file of
// that name, not "x.png.jpg".
TEST_F(NewcomerDetailsWindow, AnExportNamedPngIsAPngWhateverTheTypeChosen)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    UtilityTestSupport::ScopedEnv answers{"TORVANE_TEST_ANSWERS", QByteArray("1")};
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("export_dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("selectedNameFilter", QStringLiteral("JPEG (*.jpg *.jpeg *.jpe)"));
    TorvaneTestAnswers::set_answer(QStringLiteral("save_file"), path(QStringLiteral("x.png")));
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.png.jpg"))));
    QFile written(path(QStringLiteral("x.png")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(QImage(path(QStringLiteral("x.png"))).size(), photograph.size());
}

// Exporting over the photograph being edited is refused at once, over the platform's save
// dialog, which stays open for another name; it never asks whether to replace it first.
TEST_F(NewcomerDetailsWindow, ExportingOverThePhotographIsRefusedInTheDialog)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_NO_FATAL_FAILURE(open_photograph_in_window());
    ASSERT_FALSE(TorvaneTestAnswers::active());
    const QString photo = path(QStringLiteral("messi.png"));
    const QByteArray bytes = [&] {
        QFile f(photo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QStringList boxes;
    bool dialog_open_after_box = false;
    when_shown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->selectFile(photo);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        when_shown<QMessageBox>([&, dialog](QMessageBox* box) {
            boxes.append(box->text());
            dialog_open_after_box = dialog->isVisible();
            save_test_picture(dialog->grab().toImage(), "newcomer_export_refused_dialog");
            box->done(QMessageBox::Yes);
            dialog->reject();
            return true;
        });
        return true;
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "export_picture"));
    ASSERT_TRUE(wait_for_window_work(session));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("that is the photograph you are editing")))
        << boxes.first().toStdString();
    EXPECT_TRUE(dialog_open_after_box);
    QFile after(photo);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

// File > Open starts with a filter that shows projects as well as photographs.
TEST_F(NewcomerDetailsWindow, FileOpenShowsProjectsAtFirst)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_FALSE(TorvaneTestAnswers::active());
    QString filter;
    when_shown<QFileDialog>([&](QFileDialog* dialog) {
        filter = dialog->selectedNameFilter();
        save_test_picture(dialog->grab().toImage(), "newcomer_open_dialog");
        dialog->reject();
        return true;
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "ask_open_file"));
    // The dialog opens once its folder has been looked at.
    ASSERT_TRUE(QTest::qWaitFor([&filter] { return !filter.isEmpty(); }, 30000)) << "no dialog opened";
    for (const char* kind : {"*.kzb", "*.jpg", "*.png", "*.tif", "*.nef"})
        EXPECT_TRUE(filter.contains(QLatin1String(kind))) << kind << " in " << filter.toStdString();
}

// A menu closed with Escape leaves its title unlit, and the keyboard back with the picture.
TEST_F(NewcomerDetailsWindow, AMenuClosedWithEscapeLeavesItsTitleUnlit)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QQuickItem* file_title = item("menu_title_File");
    ASSERT_NE(file_title, nullptr);
    QQuickItem* background = file_title->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    click_item(file_title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return background->isVisible(); }, 5000)) << "lit while open";
    QObject* menu = file_title->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("visible").toBool(); }, 5000));
    // Escape as the window system delivers it to the open menu (QTest would stop at the
    // shortcut override the menu accepts).
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000));
    // The keyboard is not left with the menu bar: the window's keys work again.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const QQuickItem* it = window->activeFocusItem(); it != nullptr; it = it->parentItem())
            if (QByteArray(it->metaObject()->className()).contains("MenuBar"))
                return false;
        return true;
    }, 5000));
    // The pointer went on to the picture.
    QTest::mouseMove(window, main->inq_right_canvas()->mapToScene(QPointF(200, 200)).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !background->isVisible(); }, 5000)) << "still lit after Escape";
    save_test_picture(grab_window_picture(window), "newcomer_menu_after_escape");
}

// On the home page the tool bar's Undo and Redo are disabled (the document behind it is
// not shown), and come back with the document.
TEST_F(NewcomerDetailsWindow, UndoAndRedoRestOnTheHomePage)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    shape->move_slider(QStringLiteral("waist"), -0.2);
    QQuickItem* undo = item("ButtonUndo");
    QQuickItem* home = item("ButtonHome");
    ASSERT_TRUE(undo != nullptr && home != nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 10000));
    click_item(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("home_page")->isVisible(); }, 10000));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(item("ButtonRedo")->isEnabled());
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(shape->inq_slider_value(QStringLiteral("waist")), -0.2) << "undone behind the home page";
    save_test_picture(grab_window_picture(window), "newcomer_home_page_undo");
    click_item(home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 10000));
}

// '[' and ']' make the protection brush smaller and larger: the setting, the size slider
// and the radius it paints with.
TEST_F(NewcomerDetailsWindow, BracketKeysResizeTheProtectionBrush)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    main->gotoRightMode(QStringLiteral("EDIT_CONSTRAINTS"));
    ASSERT_TRUE(wait_for_mode("EDIT_CONSTRAINTS"));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    close_message_boxes();
    auto* constraints = qobject_cast<TorvaneModeEditConstraints*>(main->inq_main_mode());
    ASSERT_NE(constraints, nullptr);
    ConstrainedWarpingInterface* cwi = constraints->inq_constrained_warping_interface();
    ConstrainedWarpingInterfaceConfig* config = cwi->inq_config();
    cwi->set_current_tool(QStringLiteral("brush"));
    const double size = config->inq_brush_size();
    const double radius = cwi->inq_brush_radius();
    QQuickItem* slider = nullptr;
    for (QQuickItem* it : item("constraints_brush_group")->findChildren<QQuickItem*>())
        if (it->objectName() == QLatin1String("SliderSize"))
            slider = it;
    ASSERT_NE(slider, nullptr);
    // The pointer over the left picture, where the brush paints: the canvas has the keys.
    TorvaneCanvas* left = main->inq_left_canvas();
    window->requestActivate();
    QTest::mouseMove(window, left->mapToScene(QPointF(left->width() / 2, left->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("left_canvas")->hasActiveFocus(); }, 5000));
    QTest::keyClick(window, Qt::Key_BracketRight);
    EXPECT_NEAR(config->inq_brush_size(), size + 0.2, 1e-9);
    EXPECT_GT(cwi->inq_brush_radius(), radius * 1.2);
    EXPECT_NEAR(slider->property("value").toDouble(), config->inq_brush_size(), 1e-9);
    QTest::keyClick(window, Qt::Key_BracketLeft);
    QTest::keyClick(window, Qt::Key_BracketLeft);
    EXPECT_NEAR(config->inq_brush_size(), size - 0.2, 1e-9);
    EXPECT_LT(cwi->inq_brush_radius(), radius);
    EXPECT_NEAR(slider->property("value").toDouble(), config->inq_brush_size(), 1e-9);

    // Size 50 (the middle) paints with a twentieth of the shorter side, about half the face
    // of the player; its ring shows on the left picture.
    slider->setProperty("value", 0.0);
    config->set_brush_size(0.0);
    const double shorter = std::min(photograph.width(), photograph.height());
    EXPECT_NEAR(cwi->inq_brush_radius(), std::sqrt(0.01 * 0.2) * shorter, 1e-6);
    QTest::mouseMove(window, left->mapToScene(QPointF(left->width() / 2 + 5, left->height() / 2)).toPoint());
    save_test_picture(grab_window_picture(window), "newcomer_protection_brush_50");
}

// The About box lays its report out in two columns, labels and values, with memory and disk
// space in megabytes or gigabytes rather than bytes.
TEST_F(NewcomerDetailsWindow, TheAboutBoxIsATableInReadableUnits)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    QQuickItem* about = item("about_box");
    ASSERT_NE(about, nullptr);
    TorvaneSystemInfo info;
    const QString report = info.inq_system_info();
    ASSERT_TRUE(report.contains(QStringLiteral(" Bytes")));
    ASSERT_TRUE(QMetaObject::invokeMethod(about, "show", Q_ARG(QVariant, report)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return about->isVisible(); }, 5000));
    QQuickItem* table = item("about_report");
    ASSERT_NE(table, nullptr);
    QList<const QQuickItem*> labels;
    QStringList values;
    for (QQuickItem* row : table->childItems()) {
        const QList<QQuickItem*> cells = row->childItems();
        if (cells.size() != 2)
            continue;
        labels.append(cells[0]);
        values.append(cells[1]->property("text").toString());
        // Every value starts at the same column.
        EXPECT_DOUBLE_EQ(cells[1]->mapToScene(QPointF(0, 0)).x(), labels.first()->mapToScene(QPointF(0, 0)).x() +
                                                                      labels.first()->width() + 12);
    }
    ASSERT_GE(values.size(), 10);
    const QString all = values.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral(" Bytes"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral(" KB"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral(" GB")) || all.contains(QStringLiteral(" MB"))) << all.toStdString();
    save_test_picture(grab_window_picture(window), "newcomer_about_box");
}

// The pointer over a slider lights its handle, over a section header lightens it, over a
// tool button lights the button.
TEST_F(NewcomerDetailsWindow, SlidersHeadersAndToolButtonsLightUnderThePointer)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    QQuickItem* slider = item("shape_slider_waist");
    if (slider == nullptr)
        for (QQuickItem* it : item("sections_view")->findChildren<QQuickItem*>())
            if (it->objectName().contains(QLatin1String("_slider_")) && it->isVisible()) {
                slider = it;
                break;
            }
    ASSERT_NE(slider, nullptr);
    QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    ASSERT_FALSE(handle->property("lit").toBool());
    QTest::mouseMove(window, slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return handle->property("lit").toBool(); }, 5000));
    save_test_picture(grab_window_picture(window), "newcomer_hover_slider");

    QQuickItem* header = nullptr;
    for (QQuickItem* it : item("sections_view")->findChildren<QQuickItem*>())
        if (it->objectName() == QLatin1String("section_header") && it->isVisible() && it->width() > 0) {
            header = it;
            break;
        }
    ASSERT_NE(header, nullptr);
    const QColor rest = header->property("color").value<QColor>();
    QTest::mouseMove(window, header->mapToScene(QPointF(header->width() / 2, 10)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->property("color").value<QColor>() != rest; }, 5000));
    EXPECT_GE(header->property("color").value<QColor>().lightness() - rest.lightness(), 20);
    save_test_picture(grab_window_picture(window), "newcomer_hover_header");
}

// Started by the plug-in with a photograph, the window's title names it.
TEST_F(NewcomerDetailsWindow, ThePluginsTitleNamesThePhotograph)
{
    ASSERT_TRUE(photograph.save(path(QStringLiteral("handed over.png"))));
    engine.reset();
    main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr,
                                         OrvixVisionLib::VString(path(QStringLiteral("handed over.png"))), true, false);
    session = main->inq_session();
    engine = std::make_unique<QQmlApplicationEngine>();
    window = open_main_window(*engine, main.get(), qml_warnings);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->inq_file_is_open(); }, 60000));
    ASSERT_TRUE(wait_for_window_work(session));
    EXPECT_TRUE(window->title().startsWith(QStringLiteral("Torvane - handed over.png"))) << window->title().toStdString();
}

// A slider the user has clicked takes the arrow keys: each moves it one step; the
// picture's keys still reach the mode ('C' shows the body curves).
TEST_F(NewcomerDetailsWindow, ArrowKeysMoveTheSliderClicked)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    QQuickItem* slider = item("shape_slider_waist");
    ASSERT_NE(slider, nullptr);
    QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    // A click on the handle itself, which leaves the value where it is.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint());
    const double start = shape->inq_slider_value(QStringLiteral("waist"));
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(shape->inq_slider_value(QStringLiteral("waist")) - (start + 0.02)) < 1e-6; }, 10000))
        << shape->inq_slider_value(QStringLiteral("waist")) - start;
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(shape->inq_slider_value(QStringLiteral("waist")) - (start + 0.01)) < 1e-6; }, 10000));
    const bool curves = shape->inq_show_curves();
    QTest::keyClick(window, Qt::Key_C);
    EXPECT_NE(shape->inq_show_curves(), curves) << "the mode's key after the slider";
}

// While a message box covers the window, the picture behind its shade is the picture as it
// was, darkened, not drawn anew at another zoom.
TEST_F(NewcomerDetailsWindow, ThePictureBehindADialogKeepsItsZoom)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    wait_for_settled_right_canvas(window, *main);
    const QImage before = right_canvas_picture(window).convertToFormat(QImage::Format_RGB32);
    const double zoom = main->inq_right_canvas()->inq_canvas()->inq_transform().m11();
    emit main->inq_signals()->showMessageDialog(QStringLiteral("A title"), QStringLiteral("A message."));
    QQuickItem* box = item("message_box");
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 5000));
    settle();
    const QImage after = right_canvas_picture(window).convertToFormat(QImage::Format_RGB32);
    save_test_picture(grab_window_picture(window), "newcomer_picture_behind_dialog");
    EXPECT_DOUBLE_EQ(main->inq_right_canvas()->inq_canvas()->inq_transform().m11(), zoom);
    ASSERT_EQ(after.size(), before.size());
    // The left fifth of the canvas, clear of the box: after = k x before for one shade k.
    double sum_ab = 0.0, sum_bb = 0.0;
    const int columns = before.width() / 5;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < columns; ++x) {
            const double a = qGray(after.pixel(x, y)), b = qGray(before.pixel(x, y));
            sum_ab += a * b;
            sum_bb += b * b;
        }
    ASSERT_GT(sum_bb, 0.0);
    const double k = sum_ab / sum_bb;
    double residual = 0.0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < columns; ++x) {
            const double d = qGray(after.pixel(x, y)) - k * qGray(before.pixel(x, y));
            residual += d * d;
        }
    residual = std::sqrt(residual / (double(columns) * before.height()));
    EXPECT_LT(residual, 4.0) << "shade " << k;
    close_message_boxes();
}

// A message that names a file shows the name as it stands, even where it looks like a tag.
TEST_F(NewcomerDetailsWindow, AMessageShowsAFileNameAsItStands)
{
    if (!on_x_server())
        GTEST_SKIP() << "the window shows this on an X server only";
    const QString text = QStringLiteral("The project <b>x</b>.kzb cannot be opened.");
    emit main->inq_signals()->showMessageDialog(QStringLiteral("Cannot open"), text);
    QQuickItem* box = item("message_box");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 5000));
    const QQuickItem* shown = find_window_item(window, QStringLiteral("dialog_text"), box);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->property("text").toString(), text);
    EXPECT_EQ(shown->property("textFormat").toInt(), int(Qt::PlainText));
    close_message_boxes();
}

// 'C' shows the body outline in its own colours, opaque over a dark edge, not blended
// half into the photograph.
TEST_F(NewcomerDetailsWindow, TheOutlineShownWithCStandsOut)
{
    ASSERT_NO_FATAL_FAILURE(open_marked_up_in_body_shape());
    wait_for_settled_right_canvas(window, *main);
    const QImage plain = right_canvas_picture(window).convertToFormat(QImage::Format_RGB32);
    main->passKeyStrokeFromQML(Qt::Key_C, true);
    main->passKeyStrokeFromQML(Qt::Key_C, false);
    wait_for_settled_right_canvas(window, *main);
    const QImage outlined = right_canvas_picture(window).convertToFormat(QImage::Format_RGB32);
    save_test_picture(grab_window_picture(window), "newcomer_outline_c");
    ASSERT_EQ(plain.size(), outlined.size());
    // Changed pixels in the outline's colours: between the back blue and the front yellow.
    int changed = 0, in_colour = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) == outlined.pixel(x, y))
                continue;
            ++changed;
            const QColor c(outlined.pixel(x, y));
            for (double f = 0.0; f <= 1.0; f += 0.1) {
                const QColor mix(int(70 + 185 * f), int(130 + 70 * f), int(255 - 215 * f));
                if (std::abs(c.red() - mix.red()) + std::abs(c.green() - mix.green()) + std::abs(c.blue() - mix.blue()) <
                    40) {
                    ++in_colour;
                    break;
                }
            }
        }
    ASSERT_GT(changed, 500);
    EXPECT_GT(in_colour, changed / 5) << in_colour << " of " << changed;
}

