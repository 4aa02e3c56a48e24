#pragma once

// The one QApplication of a benchmark program that paints or hands maps to the program's
// widgets, made on first use, offscreen unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "torvane_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
