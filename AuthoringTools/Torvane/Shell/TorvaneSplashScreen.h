#pragma once

#include <QSplashScreen>
#include <QTimer>
#include <QUrl>

class QQmlApplicationEngine;
class TorvaneMain;

// The window shown while the program starts, and the place where the slow part of
// start-up runs: its first paint starts a zero-length timer whose slot initialise warms up
// the shared body-model estimator, loads the main QML file, builds the application
// property table, lets the main object connect itself to the QML tree, closes the splash
// screen (which deletes itself) and emits initialisationCompleted on the signal hub,
// whereupon QML shows the main window. A main QML file that does not load ends the event
// loop with exit code 1 after the "could not load qml" message.
class TorvaneSplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    // The program's user interface.
    static constexpr const char* main_qml = "qrc:/Qml/Main/main.qml";

    // Neither the engine nor the main object is owned. The interface is loaded from
    // interface_url.
    TorvaneSplashScreen(QQmlApplicationEngine* engine_in, TorvaneMain* main_in,
                        const QUrl& interface_url_in = QUrl(QString::fromLatin1(main_qml)));
    ~TorvaneSplashScreen() override;

    // The exit code of a start whose main QML did not load.
    static constexpr int qml_load_failure_exit_code = 1;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void initialise();

private:
    QQmlApplicationEngine* engine = nullptr;
    TorvaneMain* main = nullptr;
    QUrl interface_url;
    QTimer timer;
    bool timer_started = false;
};
