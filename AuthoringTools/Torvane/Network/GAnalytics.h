#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class GAnalyticsPoster;

// What the program-wide analytics client is made with.
class GAnalyticsConfig
{
public:
    GAnalyticsConfig() = default;
    GAnalyticsConfig(const QString& tracking_id_in, bool secure_in, bool debug_in)
        : tracking_id(tracking_id_in), secure(secure_in), debug(debug_in)
    {
    }

    void add_custom_dimension(const QString& value) { custom_dimensions.append(value); }

    const QString& inq_tracking_id() const { return tracking_id; }
    bool is_secure() const { return secure; }
    bool is_debug() const { return debug; }
    const QStringList& inq_custom_dimensions() const { return custom_dimensions; }

private:
    QString tracking_id;
    bool secure = true;
    bool debug = false;
    QStringList custom_dimensions;
};

// The program's usage-analytics client, speaking the measurement protocol (version 1).
// Events, screen views, exceptions and timings become hits (form fields in a fixed order)
// kept in a memory queue of at most `queue_limit` hits, the oldest dropped first. Hits are
// queued only while the user has opted in ("AnalyticsEnabled"); a send tick (every 30 s)
// posts the queue one hit at a time, form-encoded, to "/collect" ("/debug/collect" when
// debugging) under the "analytics" address of the web-services settings. Without the
// opt-in a tick drops the queue; without an address nothing is posted and no socket is
// opened. Hits older than four hours when their turn comes are dropped unsent. A post not
// answered within the network timeout fails like a refused one. The queue never outlives
// the program. The client id ("GAnalytics-cid") is made by the first hit after the user
// opted in, and kept.
// Hits may be queued from any thread; the posting runs on the thread that initialised the
// client (the GUI thread).
class GAnalytics : public QObject
{
    Q_OBJECT
    // A write of a new value emits the change signal; a write of the same value does nothing.
    Q_PROPERTY(LogLevel logLevel READ inq_log_level WRITE set_log_level NOTIFY logLevelChanged)
    Q_PROPERTY(QString viewportSize READ inq_viewport_size WRITE set_viewport_size NOTIFY viewportSizeChanged)
    Q_PROPERTY(QString language READ inq_language WRITE set_language NOTIFY languageChanged)
    Q_PROPERTY(QString trackingID READ inq_tracking_id WRITE set_tracking_id NOTIFY trackingIDChanged)
    Q_PROPERTY(int sendInterval READ inq_send_interval WRITE set_send_interval NOTIFY sendIntervalChanged)
    Q_PROPERTY(bool isSending READ is_sending NOTIFY isSendingChanged)

public:
    enum LogLevel
    {
        Debug = 0,
        Info = 1,
        Error = 2,
    };
    Q_ENUM(LogLevel)

    enum class HitKind
    {
        event,
        screen_view,
        exception,
        timing,
        session_start,
        session_end,
    };

    struct Hit
    {
        HitKind kind = HitKind::event;
        QString category;  // event and timing category
        QString action;    // event action, timing variable, screen name, exception text
        QString label;
        QVariant value;    // event value (invalid when none), timing milliseconds
        QVariantMap custom_values;
        QString stamp;     // "yyyy,MM,dd-hh:mm::ss:zzz"
        QUrlQuery query;   // the hit's fields in order, without "qt"
        QDateTime queued_at;
        std::uint64_t serial = 0;
    };

    static constexpr int queue_limit = 1000;
    // Hits older than this when their turn comes are dropped unsent.
    static constexpr qint64 longest_age_ms = 14400000;
    // A post's answer is a short acknowledgement; a longer one fails the post.
    static constexpr qint64 longest_answer = 64 * 1024;

    // The program-wide client; it exists from the first call on, and posts nothing until
    // `initialise` has given it its configuration.
    static GAnalytics* instance();
    // Configures the program-wide client once (later calls change nothing) and queues the
    // custom dimensions' event. Called on the GUI thread.
    static void initialise(const GAnalyticsConfig& config);

    // A client of its own (tests): configured and posting from the calling thread.
    explicit GAnalytics(const GAnalyticsConfig& config);
    ~GAnalytics() override;

    // One event "CustomDimSetter" / "dummy" / "dummy" / 0 carrying "cd1", "cd2", … and "ni" = 1.
    void sendCustomDimensions(const QStringList& values);

    // A copy of the hits waiting in the queue, oldest first.
    std::vector<Hit> inq_queue() const;
    void clear_queue();
    // True when the user has opted in and an analytics address is configured.
    bool inq_sending_allowed() const;
    // The address hits are posted to; empty without a usable http or https address.
    QUrl inq_endpoint() const;

    // The client id; empty until the user has agreed to usage analytics once.
    QString inq_client_id() const;
    QString inq_tracking_id() const;
    void set_tracking_id(const QString& id);
    QString inq_language() const;
    void set_language(const QString& language);
    QString inq_viewport_size() const;
    void set_viewport_size(const QString& size);
    int inq_send_interval() const { return send_interval_ms; }
    // At least 1 ms; the timer keeps running with the new interval.
    void set_send_interval(int milliseconds);
    LogLevel inq_log_level() const { return log_level; }
    void set_log_level(LogLevel level);
    bool is_sending() const { return sending; }
    // The User-Agent of every post.
    QString inq_user_agent() const { return user_agent; }
    // How many send ticks have run (tests wait on it).
    int inq_tick_count() const { return tick_count; }
    // The local time now (tests inject a clock); the system clock by default.
    void set_clock(std::function<QDateTime()> clock_in);

    static QString stamp_format() { return QStringLiteral("yyyy,MM,dd-hh:mm::ss:zzz"); }
    // The operating system as the User-Agent names it: "Linux; " and the distribution's name.
    static QString os_description();

public slots:
    void sendScreenView(const QString& screen_name, const QVariantMap& custom_values = QVariantMap());
    void sendEvent(const QString& category, const QString& action, const QString& label = QString(),
                   const QVariant& value = QVariant(), const QVariantMap& custom_values = QVariantMap());
    void sendException(const QString& description, bool fatal = true, const QVariantMap& custom_values = QVariantMap());
    void sendTiming(const QString& category, const QString& variable, qint64 milliseconds,
                    const QString& label = QString(), const QVariantMap& custom_values = QVariantMap());
    void startSession();
    void endSession();

signals:
    void logLevelChanged();
    void viewportSizeChanged();
    void languageChanged();
    void trackingIDChanged();
    void sendIntervalChanged();
    void isSendingChanged(bool isSending);

private:
    friend class GAnalyticsPoster;
    struct Program
    {
    };
    explicit GAnalytics(Program);

    void configure(const GAnalyticsConfig& config);
    QUrlQuery make_hit_query(const char* type);
    static void append_custom_values(QUrlQuery& query, const QVariantMap& custom_values);
    static Hit make_hit(HitKind kind, const QString& category, const QString& action, const QString& label,
                        const QVariant& value, const QVariantMap& custom_values);
    void enqueue(Hit hit);
    QDateTime now() const;
    void log(LogLevel level, const QString& text) const;

    // The posting side, on the configuring thread.
    void tick();
    void post_head();
    void set_sending(bool value);

    mutable std::mutex mutex;
    std::deque<Hit> queue;
    std::uint64_t next_serial = 1;
    QString tracking_id;
    QString language;
    QString viewport_size;
    std::function<QDateTime()> clock;

    QString client_id;
    QString application_name;
    QString application_version;
    QString screen_resolution;
    QString user_agent;
    bool debug = false;
    LogLevel log_level = Error;
    int send_interval_ms = 30000;
    bool sending = false;
    int tick_count = 0;
    std::unique_ptr<GAnalyticsPoster> poster;
};
