#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>
#include <QString>

// The program's front to usage analytics: start-up makes one (no parent) and hands it to
// the main object and to QML. Everything it reports goes to the program-wide client
// (GAnalytics), which sends nothing without the user's opt-in and a configured address.
class TorvaneAnalytics : public QObject
{
    Q_OBJECT

public:
    TorvaneAnalytics();
    ~TorvaneAnalytics() override;

    // Event "Settings" / "RenderingMethod" labelled with the method, no value.
    void rendering_method_used(const QString& method);
    // Timing of the category "LoadTimings": the name as variable, seconds as milliseconds.
    void send_load_timing(const OrvixVisionLib::VString& name, double seconds);
    // Screen view "Mode_" + name; the name becomes the current mode.
    void send_mode_screen_view(const OrvixVisionLib::VString& mode_name);
    // Event "Tools" / "ToolUsed" labelled with the tool's name.
    void tool_used(const QString& tool);
    // Begins the analytics session of an opened document.
    void start_session();

    // The home page's video panel: events of the category "Videos" labelled with the
    // tutorial's id, the actions "Start" (a video set to play), "End" (played to its end)
    // and "Skip" (left before its end) with the played share as a whole percentage,
    // truncated toward zero and kept within 0 ... 100 (none when the share is not a number).
    Q_INVOKABLE void video_started(const QString& tutorial_id);
    Q_INVOKABLE void video_ended(const QString& tutorial_id);
    Q_INVOKABLE void video_skipped(const QString& tutorial_id, double fraction);

    const OrvixVisionLib::VString& inq_current_mode() const { return current_mode; }

private:
    OrvixVisionLib::VString current_mode;
};
