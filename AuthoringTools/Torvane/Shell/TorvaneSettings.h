#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

class TorvaneModeBase;

// The typed front to the program's persistent user settings. It keeps no copies: every
// query reads the store and every change writes it at once. The store is the one of the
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
    // "AutosaveThreshold" in seconds, 300 when absent; a text that is no number reads as 0.
    Q_INVOKABLE int inq_autosave_threshold();
    // "RenderingMethod": "default", "gpu" or "cpu"; anything else (also "GPU") reads as "default".
    Q_INVOKABLE QString inq_rendering_method();
    // Stores "gpu", "cpu" or, for any other word, "default"; always emits rendering_method_changed.
    Q_INVOKABLE void set_rendering_method(const QString& rendering_method);
    // "ModeInitialisationTime" directly followed by the mode's identifier, in milliseconds.
    Q_INVOKABLE int inq_mode_initialisation_time(const TorvaneModeBase* mode, int default_value);
    Q_INVOKABLE void set_mode_initialisation_time(const TorvaneModeBase* mode, int time);

    // The per-mode key for a mode identifier.
    static QString mode_initialisation_key(const QString& mode_name);

signals:
    void rendering_method_changed();

private:
    QSettings settings;
};
