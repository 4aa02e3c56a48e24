#include "AuthoringTools/Torvane/Network/GAnalytics.h"

#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include <QSettings>

GAnalytics::GAnalytics() : QObject(nullptr) {}

GAnalytics* GAnalytics::instance()
{
    static GAnalytics client;
    return &client;
}

void GAnalytics::enqueue(Hit hit)
{
    hit.stamp = QDateTime::currentDateTime().toString(stamp_format());
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(hit));
    while (queue.size() > std::size_t(queue_limit))
        queue.pop_front();
}

void GAnalytics::sendEvent(const QString& category, const QString& action, const QString& label, const QVariant& value,
                           const QVariantMap& custom_values)
{
    Hit hit;
    hit.kind = HitKind::event;
    hit.category = category;
    hit.action = action;
    hit.label = label;
    hit.value = value;
    hit.custom_values = custom_values;
    enqueue(std::move(hit));
}

void GAnalytics::sendScreenView(const QString& screen_name, const QVariantMap& custom_values)
{
    Hit hit;
    hit.kind = HitKind::screen_view;
    hit.action = screen_name;
    hit.custom_values = custom_values;
    enqueue(std::move(hit));
}

void GAnalytics::sendTiming(const QString& category, const QString& variable, qint64 milliseconds, const QString& label)
{
    Hit hit;
    hit.kind = HitKind::timing;
    hit.category = category;
    hit.action = variable;
    hit.label = label;
    hit.value = milliseconds;
    enqueue(std::move(hit));
}

void GAnalytics::startSession()
{
    Hit hit;
    hit.kind = HitKind::session_start;
    enqueue(std::move(hit));
}

void GAnalytics::endSession()
{
    Hit hit;
    hit.kind = HitKind::session_end;
    enqueue(std::move(hit));
}

std::vector<GAnalytics::Hit> GAnalytics::inq_queue() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<Hit>(queue.begin(), queue.end());
}

void GAnalytics::clear_queue()
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.clear();
}

bool GAnalytics::inq_sending_allowed() const
{
    QSettings settings;
    return settings.value(QStringLiteral("AnalyticsEnabled"), false).toBool() &&
           TorvaneWebAddresses::is_configured(TorvaneWebAddresses::analytics);
}
