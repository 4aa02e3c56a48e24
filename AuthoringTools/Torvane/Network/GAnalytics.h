#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <deque>
#include <mutex>
#include <vector>

// The program-wide usage-analytics client. Events, screen views and timings are queued
// in memory, each stamped with the local time; nothing leaves the computer unless the
// user has opted in ("AnalyticsEnabled") and an analytics address is configured (group
// "WebAddresses", key "analytics"). The queue keeps the newest `queue_limit` hits.
// Safe to call from any thread.
class GAnalytics : public QObject
{
    Q_OBJECT

public:
    enum class HitKind
    {
        event,
        screen_view,
        timing,
        session_start,
        session_end,
    };

    struct Hit
    {
        HitKind kind = HitKind::event;
        QString category;  // event and timing category
        QString action;    // event action, timing variable, screen name
        QString label;
        QVariant value;    // event value (invalid when none), timing milliseconds
        QVariantMap custom_values;
        QString stamp;     // "yyyy,MM,dd-hh:mm::ss:zzz"
    };

    static constexpr int queue_limit = 1000;

    static GAnalytics* instance();

    void sendEvent(const QString& category, const QString& action, const QString& label = QString(),
                   const QVariant& value = QVariant(), const QVariantMap& custom_values = QVariantMap());
    void sendScreenView(const QString& screen_name, const QVariantMap& custom_values = QVariantMap());
    void sendTiming(const QString& category, const QString& variable, qint64 milliseconds,
                    const QString& label = QString());
    void startSession();
    void endSession();

    // A copy of the hits waiting in the queue, oldest first.
    std::vector<Hit> inq_queue() const;
    void clear_queue();
    // True when the user has opted in and an address is configured.
    bool inq_sending_allowed() const;

    static QString stamp_format() { return QStringLiteral("yyyy,MM,dd-hh:mm::ss:zzz"); }

private:
    GAnalytics();
    void enqueue(HitKind kind, const QString& category, const QString& action, const QString& label,
                 const QVariant& value, const QVariantMap& custom_values);

    mutable std::mutex mutex;
    std::deque<Hit> queue;
};
