#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The program's vocabulary of usage analytics: start-up makes one (no parent), which
// configures the program-wide client (GAnalytics), and hands it to the main object and to
// QML as "analytics". Everything it reports goes to that client, which keeps nothing
// without the user's opt-in and sends nothing without a configured address.
class TorvaneAnalytics : public QObject
{
    Q_OBJECT

public:
    // Configures the program-wide client with the tracking id "UA-" followed by the
    // analytics property setting of the web-services settings.
    TorvaneAnalytics();
    ~TorvaneAnalytics() override;

    // The caller's event as it stands.
    Q_INVOKABLE void send_event(const QString& category, const QString& action, const QString& label = QString(),
                                const QVariant& value = QVariant(), const QVariantMap& custom_values = QVariantMap());
    // An event of the category "General".
    Q_INVOKABLE void send_general_event(const QString& action, const QString& label = QString(),
                                        const QVariant& value = QVariant(),
                                        const QVariantMap& custom_values = QVariantMap());
    // "Slider" / current mode / slider name, once for a run of one slider's moves: only when
    // the name differs from the last slider; it then becomes the last slider and the last
    // tool is forgotten.
    Q_INVOKABLE void slider_used(const QString& slider_name);
    // "Tools" / current mode / tool name, the same way round with the last tool.
    Q_INVOKABLE void tool_used(const QString& tool_name);
    // "MovingHelp" / help id / index ":" item id.
    Q_INVOKABLE void moving_help_shown(const QString& help_id, const QString& item_id, int index);

    // The home page's video panel: events of the category "Videos" labelled with the
    // tutorial's id, the actions "Start" (a video set to play), "End" (played to its end)
    // and "Skip" (left before its end) with the played share as a whole percentage,
    // truncated toward zero and kept within 0 ... 100 (none when the share is not a number).
    Q_INVOKABLE void video_started(const QString& tutorial_id);
    Q_INVOKABLE void video_ended(const QString& tutorial_id);
    Q_INVOKABLE void video_skipped(const QString& tutorial_id, double fraction);
    // Event "Settings" / "RenderingMethod" labelled with the method, no value.
    Q_INVOKABLE void rendering_method_used(const QString& rendering_method);

    // Screen view "Mode_" + identifier; the identifier becomes the current mode.
    void mode_entered(const OrvixVisionLib::VString& mode_name);
    // Timing of the category "LoadTimings": the name as variable, the seconds as whole
    // milliseconds (truncated; a negative or non-finite duration as 0, at most a day).
    void send_load_timing(const OrvixVisionLib::VString& name, double seconds);
    // Begins and ends the analytics session of a document.
    void start_session();
    void end_session();

    const OrvixVisionLib::VString& inq_current_mode() const { return current_mode; }

    // The settings key (in the web-services group) of the analytics property number, and
    // the placeholder used when none is set.
    static const char* property_key() { return "analytics_property"; }
    static QString default_property() { return QStringLiteral("00000000-0"); }

private:
    OrvixVisionLib::VString current_mode;
    OrvixVisionLib::VString last_slider;
    OrvixVisionLib::VString last_tool;
};
