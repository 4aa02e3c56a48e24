#include <QApplication>
#include <QTimer>

#include <clocale>

#include "Utility/KeyValue/ZRegisterClasses.h"

int main(int argc, char *argv[])
{
    QApplication::setOrganizationName(QStringLiteral("Korvalin"));
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    QApplication::setApplicationVersion(QStringLiteral("3.5.1.0"));
    QApplication app(argc, argv);
    // Qt takes LC_ALL from the environment; numbers in files are always written in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    // The libraries' object classes, before any file is read.
    register_utility_classes();

    // The application shell is not built yet: start the event loop and leave it at once.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
