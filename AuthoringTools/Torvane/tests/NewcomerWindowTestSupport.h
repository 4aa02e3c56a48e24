#pragma once

// The main window on a real photograph nobody on the project made (the football player of
// the opencv-doc package, enlarged so that the test person stands inside it), for the tests
// of what a newcomer meets: the window open on the home page, and the waits and clicks
// those tests share.
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include <memory>
#include <string>

class NewcomerWindowFixture : public SessionFixture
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
    // The projects a test saved leave the recent list with it: the next test starts as a
    // newcomer does, with none (their files and thumbnails went with the test's folder).
    void TearDown() override
    {
        engine.reset();
        QSettings().remove(QStringLiteral("RecentFiles"));
    }

    // Until no view moves any more and the canvases have drawn it.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                for (TorvaneCanvas* canvas : {main->inq_left_canvas(), main->inq_right_canvas()})
                    if (canvas->inq_canvas()->is_view_animating())
                        return false;
                return !main->inq_view_manager()->is_animating();
            },
            10000));
        grab_window_picture(window);
    }
    QString mode_name() const { return main->inq_main_mode() ? main->inq_main_mode()->inq_name() : QString(); }
    bool wait_for_mode(const char* name)
    {
        return QTest::qWaitFor([&] { return mode_name() == QLatin1String(name); }, 10000);
    }
    QQuickItem* item(const char* name) const { return find_window_item(window, QLatin1String(name)); }
    void click_item_at(QQuickItem* it, const QPointF& local)
    {
        ASSERT_NE(it, nullptr);
        ASSERT_TRUE(wait_for_laid_out(window));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, it->mapToScene(local).toPoint());
    }
    // A click in the middle of the item.
    void click_item(QQuickItem* it)
    {
        ASSERT_NE(it, nullptr);
        click_item_at(it, QPointF(it->width() / 2, it->height() / 2));
    }
    // Message boxes over the window closed by their OK buttons (a platform without
    // windows sends the messages to the error output instead).
    void close_message_boxes()
    {
        QQuickItem* box = item("message_box");
        for (int i = 0; i < 4 && box != nullptr && box->isVisible(); ++i) {
            QQuickItem* ok = nullptr;
            for (QQuickItem* it : box->findChildren<QQuickItem*>())
                if (it->isVisible() && it->property("text").toString() == QLatin1String("OK"))
                    ok = it;
            ASSERT_NE(ok, nullptr);
            click_item(ok);
            QTest::qWaitFor([box] { return !box->isVisible(); }, 2000);
        }
    }

    QImage photograph;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};
