/*
 * Paints the start picture with the program version and runs the slow start from the event loop:
 * the first paintEvent arms a timer whose slot, initialise, does the rest in one blocking pass. By
 * then main must hold a session and a signal hub. Later steps lean on earlier ones: the property
 * table and the connections use the root object that loading the interface produced, and the
 * completion signal goes out last.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneSplashScreen.h"

#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

const char* const splash_picture = ":/Resources/Images/Logo/splash.png";

} // namespace

TorvaneSplashScreen::TorvaneSplashScreen(QQmlApplicationEngine* engine_in, TorvaneMain* main_in,
                                         const QUrl& interface_url_in)
    : QSplashScreen(QPixmap()), engine(engine_in), main(main_in), interface_url(interface_url_in)
{
    QPalette background = palette();
    background.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(QStringLiteral("#2d2d2d"))));
    setAutoFillBackground(true);
    setPalette(background);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // The base was built with an empty picture, so the window takes its size from this call.
    setPixmap(QPixmap(QString::fromLatin1(splash_picture)));

    auto* version = new QLabel(QStringLiteral("v") + TorvaneProductInfo::inq_application_version(), this);
    version->setStyleSheet(QStringLiteral("QLabel { color : white; font: 10pt; }"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(version, 0, Qt::AlignHCenter);

    connect(&timer, &QTimer::timeout, this, &TorvaneSplashScreen::initialise);
    // A repeating zero-length timer would run initialise again on each turn of the event loop.
    timer.setSingleShot(true);
    // Closing deletes the object, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    showMessage(tr("Initializing") + QStringLiteral("..."), Qt::AlignLeft | Qt::AlignBottom, Qt::white);
}

TorvaneSplashScreen::~TorvaneSplashScreen() = default;

void TorvaneSplashScreen::paintEvent(QPaintEvent* event)
{
    QSplashScreen::paintEvent(event);
    // The slow start runs once, when the splash screen is already on screen.
    if (!timer_started) {
        timer_started = true;
        // A direct call to initialise would block before this paint reaches the screen; the timer
        // fires after control is back in the event loop.
        timer.start(0);
    }
}

void TorvaneSplashScreen::initialise()
{
    // Without the pose network there is no estimator to warm up.
    if (const std::shared_ptr<BodySculpting::BodyModelEstimator> estimator = main->inq_session()->inq_shared_estimator())
        estimator->initialise();
    if (TorvaneVideoDownloadManager* videos = main->inq_video_download_manager())
        videos->start_downloads();

    qDebug() << "Loading QML";
    // A local or qrc address is loaded before the call returns, which is why an empty root list
    // right afterwards means failure; interface_url must be of that kind.
    engine->load(interface_url);
    if (engine->rootObjects().isEmpty()) {
        // No window is left once the splash screen closes; the exit code, not the last
        // window's close, ends the program.
        QApplication::setQuitOnLastWindowClosed(false);
        // The splash screen stays above other windows and could cover the message box.
        close();
        const QString text = tr("Application installation error - could not load qml.");
        TorvaneTestAnswers::show_message_box(TorvaneTestAnswers::BoxKind::Critical,
                                             QCoreApplication::applicationName(), text);
        QCoreApplication::exit(qml_load_failure_exit_code);
        return;
    }

    QObject* root = engine->rootObjects().first();
    create_application_properties(root->findChild<QObject*>(QStringLiteral("properties")));

    qDebug() << "Initializing QML connections";
    main->connect_qml(root);
    for (TorvaneCanvas* canvas : {main->inq_left_canvas(), main->inq_right_canvas()})
        if (canvas != nullptr)
            canvas->sync_size_from_qml();

    // The deletion that close brings is deferred to the event loop, so main can still be read for
    // the signal below.
    close();
    emit main->inq_signals()->initialisationCompleted();
}
