#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"

#include "AuthoringTools/Torvane/Network/GAnalytics.h"

#include <algorithm>
#include <cmath>

TorvaneAnalytics::TorvaneAnalytics() : QObject(nullptr)
{
    // The client exists from here on.
    GAnalytics::instance();
}

TorvaneAnalytics::~TorvaneAnalytics() = default;

void TorvaneAnalytics::rendering_method_used(const QString& method)
{
    GAnalytics::instance()->sendEvent(QStringLiteral("Settings"), QStringLiteral("RenderingMethod"), method);
}

void TorvaneAnalytics::send_load_timing(const OrvixVisionLib::VString& name, double seconds)
{
    // A non-finite or negative duration counts as none; a day is the longest kept.
    constexpr double longest = 86400.0 * 1000.0;
    const double milliseconds = std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds * 1000.0, longest) : 0.0;
    GAnalytics::instance()->sendTiming(QStringLiteral("LoadTimings"), name.to_qstring(), qint64(milliseconds));
}

void TorvaneAnalytics::send_mode_screen_view(const OrvixVisionLib::VString& mode_name)
{
    GAnalytics::instance()->sendScreenView(QStringLiteral("Mode_") + mode_name.to_qstring());
    current_mode = mode_name;
}

void TorvaneAnalytics::tool_used(const QString& tool)
{
    GAnalytics::instance()->sendEvent(QStringLiteral("Tools"), QStringLiteral("ToolUsed"), tool);
}

void TorvaneAnalytics::start_session()
{
    GAnalytics::instance()->startSession();
}

void TorvaneAnalytics::video_started(const QString& tutorial_id)
{
    GAnalytics::instance()->sendEvent(QStringLiteral("Videos"), QStringLiteral("Start"), tutorial_id);
}

void TorvaneAnalytics::video_ended(const QString& tutorial_id)
{
    GAnalytics::instance()->sendEvent(QStringLiteral("Videos"), QStringLiteral("End"), tutorial_id);
}

void TorvaneAnalytics::video_skipped(const QString& tutorial_id, double fraction)
{
    // The player's position over its duration; a position reported past the end (or a
    // negative one) is held to the video's length.
    QVariant percent;
    if (std::isfinite(fraction))
        percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    GAnalytics::instance()->sendEvent(QStringLiteral("Videos"), QStringLiteral("Skip"), tutorial_id, percent);
}
