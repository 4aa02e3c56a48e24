/*
 * Translates the program's usage events into calls on the one GAnalytics client, supplying the
 * fixed category and action names. The constructor configures that client, so it comes before the
 * reporting calls. The mode stored by mode_entered is what slider_used and tool_used send as their
 * action. Those two skip repeats by remembering the last name, and each clears the other's memory
 * when it reports.
 */
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"

#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VString;

TorvaneAnalytics::TorvaneAnalytics() : QObject(nullptr)
{
    // Trimming makes a setting of nothing but spaces count as unset, so the default property takes
    // its place.
    QString property = TorvaneWebAddresses::inq_text(property_key()).trimmed();
    if (property.isEmpty())
        property = default_property();
    GAnalyticsConfig config(QStringLiteral("UA-") + property, true, false);
    GAnalytics::initialise(config);
}

TorvaneAnalytics::~TorvaneAnalytics() = default;

void TorvaneAnalytics::send_event(const QString& category, const QString& action, const QString& label,
                                  const QVariant& value, const QVariantMap& custom_values)
{
    GAnalytics::instance()->sendEvent(category, action, label, value, custom_values);
}

void TorvaneAnalytics::send_general_event(const QString& action, const QString& label, const QVariant& value,
                                          const QVariantMap& custom_values)
{
    GAnalytics::instance()->sendEvent(QStringLiteral("General"), action, label, value, custom_values);
}

void TorvaneAnalytics::slider_used(const QString& slider_name)
{
    const VString name(slider_name);
    // Moves of sliders A, A, B give two events, one for each run.
    if (name == last_slider)
        return;
    GAnalytics::instance()->sendEvent(QStringLiteral("Slider"), current_mode.to_qstring(), slider_name);
    last_slider = name;
    // Clearing the tool lets it report again after a slider: tool T, slider S, tool T gives three
    // events.
    last_tool = VString();
}

void TorvaneAnalytics::tool_used(const QString& tool_name)
{
    const VString name(tool_name);
    // Only the name is compared, so a change of mode alone does not make the same tool report
    // again.
    if (name == last_tool)
        return;
    GAnalytics::instance()->sendEvent(QStringLiteral("Tools"), current_mode.to_qstring(), tool_name);
    last_tool = name;
    last_slider = VString();
}

void TorvaneAnalytics::moving_help_shown(const QString& help_id, const QString& item_id, int index)
{
    // Index 2 with the item id brush is sent as the label 2:brush.
    GAnalytics::instance()->sendEvent(QStringLiteral("MovingHelp"), help_id,
                                      QString::number(index) + QLatin1Char(':') + item_id);
}

void TorvaneAnalytics::rendering_method_used(const QString& rendering_method)
{
    GAnalytics::instance()->sendEvent(QStringLiteral("Settings"), QStringLiteral("RenderingMethod"), rendering_method);
}

void TorvaneAnalytics::send_load_timing(const VString& name, double seconds)
{
    // A non-finite or negative duration counts as none; a day is the longest kept.
    constexpr double longest = 86400.0 * 1000.0;
    // 1.2345 seconds gives 1234.5 and is sent as 1234. A huge finite value may become infinite
    // when multiplied, but min brings it back to the limit before the integer cast.
    const double milliseconds = std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds * 1000.0, longest) : 0.0;
    GAnalytics::instance()->sendTiming(QStringLiteral("LoadTimings"), name.to_qstring(), qint64(milliseconds));
}

void TorvaneAnalytics::mode_entered(const VString& mode_name)
{
    GAnalytics::instance()->sendScreenView(QStringLiteral("Mode_") + mode_name.to_qstring());
    // Slider and tool events sent from here on carry this mode; those before the first call carry
    // an empty-constructed one.
    current_mode = mode_name;
}

void TorvaneAnalytics::start_session()
{
    GAnalytics::instance()->startSession();
}

void TorvaneAnalytics::end_session()
{
    GAnalytics::instance()->endSession();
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
    // Clamping would let a NaN through to the integer cast, so a non-finite share leaves the value
    // unset. A share of 0.756 is sent as 75, and 1.3 as 100.
    if (std::isfinite(fraction))
        percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    GAnalytics::instance()->sendEvent(QStringLiteral("Videos"), QStringLiteral("Skip"), tutorial_id, percent);
}
