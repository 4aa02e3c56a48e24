#pragma once

// The real main window opened on one person over the squares photograph, in the warp tools
// mode: the set-up the tools section's window tests share.

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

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
    void TearDown() override { engine.reset(); }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditTools* tools = nullptr;
};
