#pragma once

// The real main window opened on one person over the squares photograph, in the warp tools
// mode: the set-up the tools section's window tests share.

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QImage>
#include <QPoint>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ToolsWindowFixture : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    // Opens the window and the person (over the squares, or the photograph given, saved
    // under that name) and starts the tools mode; a failure ends the test (callers check
    // HasFatalFailure()).
    void open_tools_window(const QImage& photograph = squares_photograph(),
                           const QString& file_name = QStringLiteral("squares.png"))
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(open_person(photograph, path(file_name)));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
        tools = qobject_cast<TorvaneModeEditTools*>(main->inq_main_mode());
        ASSERT_NE(tools, nullptr);
    }
    // The photograph saved at the path and opened with its person: the test person unless
    // a fixture lays another on it.
    virtual bool open_person(const QImage& photograph, const QString& file_path)
    {
        return open_person_on(*session, photograph, file_path);
    }
    // The same, then the whole photograph in view and the window settled.
    void open_tools_window_on_picture(const QImage& photograph = squares_photograph(),
                                      const QString& file_name = QStringLiteral("squares.png"))
    {
        open_tools_window(photograph, file_name);
        if (HasFatalFailure())
            return;
        main->inq_view_manager()->show_picture();
        settle();
    }
    // The same on the football player of the opencv-doc package (enlarged so that the test
    // person stands inside it), saved as messi.png; the test skipped, saying why, without it.
    void open_tools_window_on_football_photograph()
    {
        std::string reason;
        const QImage photograph = enlarged_football_photograph(reason);
        if (photograph.isNull())
            GTEST_SKIP() << reason;
        open_tools_window_on_picture(photograph, QStringLiteral("messi.png"));
    }
    // The keys a test types go to the active window (an X server without a window manager
    // activates a window only when asked).
    void activate_window()
    {
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // The window's point over the middle of the picture, where a user's pointer rests.
    QPoint over_picture() const
    {
        const QQuickItem* canvas = find_window_item(window, QStringLiteral("right_canvas"));
        return canvas != nullptr ? canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2)).toPoint()
                                 : QPoint();
    }
    // Until the window has followed what the program did (the shared wait: nothing left
    // to redraw and two grabs agree); a window that never comes to rest fails the test.
    void settle() { wait_for_window_at_rest(window, main.get()); }
    // The warp mesh's brush offsets: every vertex within `radius` of `centre` pushed by
    // `push`, the others still; then the main mode draws its picture again.
    void push_mesh_around(const OrvixVisionLib::VPoint2D& centre, double radius, const OrvixVisionLib::VPoint2D& push)
    {
        BodySculpting::ImageMeshes* meshes = main->inq_image_manipulator()->inq_image_warper()->inq_image_meshes();
        const OrvixVisionLib::VPoint2DVec& base = meshes->inq_base_vertices();
        OrvixVisionLib::VPoint2DVec offsets(base.size());
        for (int i = 0; i < base.size(); ++i)
            if (base[i].inq_dist(centre) < radius)
                offsets[i] = push;
        meshes->set_brush_offsets(offsets, true);
        main->inq_main_mode()->update_display_image();
        main->inq_main_mode()->inq_canvas()->refresh(QRect());
        settle();
    }
    // A message box over the window closed by its OK button; nothing when none shows.
    void close_message_box()
    {
        QQuickItem* box = find_window_item(window, QStringLiteral("message_box"));
        ASSERT_NE(box, nullptr);
        if (!box->isVisible())
            return;
        QQuickItem* ok = nullptr;
        for (QQuickItem* it : box->findChildren<QQuickItem*>())
            if (it->isVisible() && it->property("text").toString() == QLatin1String("OK"))
                ok = it;
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        settle();
        EXPECT_FALSE(box->isVisible());
    }
    // The window's export of the edited picture to the file, waited for; the picture read
    // back (null when none was written).
    QImage exported(const QString& name)
    {
        QVariant ok;
        EXPECT_TRUE(QMetaObject::invokeMethod(window, "export_to", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, url(name))));
        EXPECT_TRUE(ok.toBool());
        EXPECT_TRUE(wait_for_window_work(session));
        return QImage(path(name)).convertToFormat(QImage::Format_RGB888);
    }
    void TearDown() override { engine.reset(); }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditTools* tools = nullptr;
};
