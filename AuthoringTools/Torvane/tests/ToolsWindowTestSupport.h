#pragma once

// The real main window opened on one person over the squares photograph, in the warp tools
// mode: the set-up the tools section's window tests share.

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class ToolsWindowFixture : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    // Opens the window and the person and starts the tools mode; a failure ends the test
    // (callers check HasFatalFailure()).
    void open_tools_window()
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(open_person_on(*session, squares_photograph(), path("squares.png")));
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_TOOLS"), true));
        tools = qobject_cast<TorvaneModeEditTools*>(main->inq_main_mode());
        ASSERT_NE(tools, nullptr);
    }
    // The same, then the whole photograph in view and the window settled.
    void open_tools_window_on_picture()
    {
        open_tools_window();
        if (HasFatalFailure())
            return;
        main->inq_view_manager()->show_picture();
        settle();
    }
    // A few rounds of the event loop, for the window to follow what the program did.
    void settle()
    {
        for (int i = 0; i < 6; ++i)
            QTest::qWait(50);
    }
    void TearDown() override { engine.reset(); }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditTools* tools = nullptr;
};
