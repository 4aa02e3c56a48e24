#include "AuthoringTools/Torvane/Network/GAnalytics.h"

#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include <QSettings>

GAnalytics::GAnalytics() : QObject(nullptr) {}

GAnalytics* GAnalytics::instance()
{
    static GAnalytics client;
    return &client;
}

void GAnalytics::enqueue(HitKind kind, const QString& category, const QString& action, const QString& label,
                         const QVariant& value, const QVariantMap& custom_values)
{
    Hit hit{kind, category, action, label, value, custom_values,
            QDateTime::currentDateTime().toString(stamp_format())};
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(hit));
    while (queue.size() > std::size_t(queue_limit))
        queue.pop_front();
}

void GAnalytics::sendEvent(const QString& category, const QString& action, const QString& label, const QVariant& value,
                           const QVariantMap& custom_values)
{
    enqueue(HitKind::event, category, action, label, value, custom_values);
}

void GAnalytics::sendScreenView(const QString& screen_name, const QVariantMap& custom_values)
{
    enqueue(HitKind::screen_view, QString(), screen_name, QString(), QVariant(), custom_values);
}

void GAnalytics::sendTiming(const QString& category, const QString& variable, qint64 milliseconds, const QString& label)
{
    enqueue(HitKind::timing, category, variable, label, milliseconds, QVariantMap());
}

void GAnalytics::startSession()
{
    enqueue(HitKind::session_start, QString(), QString(), QString(), QVariant(), QVariantMap());
}

void GAnalytics::endSession()
{
    enqueue(HitKind::session_end, QString(), QString(), QString(), QVariant(), QVariantMap());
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
