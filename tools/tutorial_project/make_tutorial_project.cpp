// Makes a tutorial's sample project: opens a photograph in the program's session, as Open
// does, and saves it as a project with the photograph inside, as Save does; with a third
// name, also the home page's picture of the tutorial (300 x 180, from the photograph's top).
// The settings and user data it touches are those of a temporary folder.
//   make_tutorial_project PHOTOGRAPH PROJECT.kzb [THUMBNAIL.png]
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_tutorial_project PHOTOGRAPH PROJECT.kzb [THUMBNAIL.png]\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
    QCoreApplication::setApplicationName(QStringLiteral("Torvane"));

    TorvaneMain main_object(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
    TorvaneSession* session = main_object.inq_session();
    const QString photograph = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString project = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    if (!session->open(QUrl::fromLocalFile(photograph).toString())) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    while (session->inq_opening())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!session->save_project(QUrl::fromLocalFile(project).toString())) {
        std::fprintf(stderr, "cannot save %s\n", argv[2]);
        return 1;
    }
    if (argc == 4) {
        const QImage image(photograph);
        const int band = std::min(image.height(), image.width() * 3 / 5);
        const QImage thumbnail = image.copy(0, std::min(image.height() - band, image.height() / 12), image.width(), band)
                                     .scaled(300, 180, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                     .copy(0, 0, 300, 180);
        if (!thumbnail.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
