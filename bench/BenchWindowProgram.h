#pragma once

// What the window benchmarks set up before they start the program: settings, the autosave
// file and the data folder in `folder` (out of the user's home), offscreen unless
// QT_QPA_PLATFORM says otherwise, the program's names, the data folder built beside the
// benchmark, no messages, and no autosave while a benchmark runs. `name` is the program's
// name and must outlive the application (a string literal).

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

inline void drop_bench_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

inline std::unique_ptr<QApplication> start_window_bench_application(const QTemporaryDir& folder, const char* name)
{
    qputenv("XDG_CONFIG_HOME", QDir(folder.filePath("config")).absolutePath().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(folder.filePath("data")).absolutePath().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[2] = {nullptr, nullptr};
    argv[0] = const_cast<char*>(name);
    auto app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
    QCoreApplication::setApplicationName(QStringLiteral("Torvane"));
    if (qEnvironmentVariableIsEmpty("TORVANE_DATA_DIR")) {
        const QString data = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Data");
        if (QDir(data).exists())
            qputenv("TORVANE_DATA_DIR", QDir(data).absolutePath().toUtf8());
    }
    qInstallMessageHandler(drop_bench_messages);
    QSettings().setValue(QStringLiteral("AutosaveThreshold"), 1000000);
    return app;
}
