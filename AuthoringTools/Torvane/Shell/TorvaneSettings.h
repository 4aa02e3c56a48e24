#pragma once

#include <QObject>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QVariantMap>
#include <QVector>

class TorvaneModeBase;

// The typed front to the program's persistent user settings. It keeps no copies: every
// query reads the store, and every change goes to the settings writer
// (TorvaneSettingsWriter), which writes the file on a thread of its own; until the file
// holds a change, the queries answer it from the writer. The store is the one of the
// organisation "Korvalin" and the application "Torvane" (QSettings made without
// arguments), which start-up names before anything touches settings; QML reaches this
// object as qz_settings.
class TorvaneSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString renderingMethod READ inq_rendering_method WRITE set_rendering_method NOTIFY
                   rendering_method_changed)

public:
    TorvaneSettings();
    ~TorvaneSettings() override;

    // "DeveloperMode", false when absent.
    Q_INVOKABLE bool inq_developer_mode();
    // "AutosaveThreshold" in seconds, 300 when absent; a value that is no number reads as
    // 0; a negative one is clamped to 0 and one beyond 2147483647 to 2147483647. 0 means
    // no minimum age for the autosave file and the default period for the timer.
    Q_INVOKABLE int inq_autosave_threshold();
    // "RenderingMethod": "default", "gpu" or "cpu"; anything else (also "GPU") reads as "default".
    Q_INVOKABLE QString inq_rendering_method();
    // Stores "gpu", "cpu" or, for any other word, "default"; always emits rendering_method_changed.
    Q_INVOKABLE void set_rendering_method(const QString& rendering_method);
    // "ModeInitialisationTime" directly followed by the mode's identifier, in milliseconds:
    // the default when absent, not a number, zero or negative; one beyond
    // longest_mode_initialisation_time_ms is clamped to it.
    Q_INVOKABLE int inq_mode_initialisation_time(const TorvaneModeBase* mode, int default_value);
    Q_INVOKABLE void set_mode_initialisation_time(const TorvaneModeBase* mode, int time);

    // The main window's last geometry ("MainWindow/x", "y", "width", "height"), checked
    // where it is read: a side absent or no number is its default and is clamped to
    // [its minimum, longest_window_side]; a position absent, no number or outside
    // [-longest_window_side, longest_window_side] leaves "x" and "y" out of the answer,
    // so that the window system places the window.
    QVariantMap inq_stored_window_geometry(int default_width, int default_height, int minimum_width,
                                           int minimum_height);
    // The stored geometry fitted to one of the screens' available areas (fit_window_geometry).
    Q_INVOKABLE QVariantMap inq_window_geometry(int default_width, int default_height, int minimum_width,
                                                int minimum_height);
    // The screen a window is fitted to, from the screens' available areas (the primary
    // screen's first): the one holding most of the window, else (on none of them) the
    // primary one. An invalid rectangle when there are none.
    static QRect inq_window_screen(const QRect& window, const QVector<QRect>& screens);
    // A geometry as inq_stored_window_geometry gives it, fitted into one screen's available
    // area (inq_window_screen; the primary screen's when the geometry has no position;
    // nothing changes without screens): each side at most the area's, though never below
    // its minimum, and a position moved just far enough for the window to lie within the
    // area. Fitted to a single screen, a window never lands in a corner of the screens'
    // union that no screen shows.
    static QVariantMap fit_window_geometry(QVariantMap geometry, const QVector<QRect>& screens, int minimum_width,
                                           int minimum_height);
    // Stores the geometry, clamped as it is read.
    Q_INVOKABLE void set_window_geometry(int x, int y, int width, int height);
    static constexpr int longest_window_side = 16384;

    // "filedialogFolder", the folder the file dialogs open in; not written again when the
    // same folder is named.
    void set_file_dialog_folder(const QString& folder);

    // The longest start-up time a mode is expected to take: one hour.
    static constexpr int longest_mode_initialisation_time_ms = 3600000;

    // The per-mode key for a mode identifier.
    static QString mode_initialisation_key(const QString& mode_name);

signals:
    void rendering_method_changed();

private:
    QSettings settings;
};
