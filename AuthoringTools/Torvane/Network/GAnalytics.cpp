/*
 * Builds usage hits, queues them in memory and posts them over HTTP one at a time. A send method
 * checks consent, starts a query with the common fields, appends its own and hands the hit to
 * enqueue, which stamps and numbers it under the mutex. On the configuring thread, the poster's
 * timer calls tick, and post_head sends the front hit, calling itself again after a success until
 * the queue is empty. The mutex guards the queue and the texts that senders share with the posting
 * side; serial numbers tie an answer to its hit, because the queue may change during a post.
 * Configuration has to come before posting, since it creates the poster.
 */
#include "AuthoringTools/Torvane/Network/GAnalytics.h"

#include "AuthoringTools/Torvane/Network/TorvaneReplyLimits.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

namespace {

const QString consent_key = QStringLiteral("AnalyticsEnabled");
const QString client_id_key = QStringLiteral("GAnalytics-cid");
// A UUID's text with its braces.
constexpr int longest_client_id = 38;

// Read from the settings at every call rather than cached, so a changed choice takes effect at the
// next hit or tick. A missing entry counts as no consent.
bool consent_given()
{
    return QSettings().value(consent_key, false).toBool();
}

// The stored client id. Without one, a new one is made and stored when `may_create` (the
// user has agreed to usage analytics), else none: nothing about a user who never agrees is
// written.
QString load_client_id(bool may_create)
{
    QSettings settings;
    // The id goes into every hit's body: only an id this program made (a UUID's text) is
    // taken; anything else stored there is replaced like a missing one.
    const QString stored = TorvaneSettingValue::inq_text(settings, client_id_key, QString(), longest_client_id);
    // Text that is not a UUID parses to a null one, so it fails here and falls through to the
    // replacement below.
    if (!stored.isEmpty() && !QUuid::fromString(stored).isNull())
        return stored;
    if (!may_create)
        return QString();
    // The text is 32 hex digits, 4 hyphens and 2 braces, 38 characters, which is just what
    // longest_client_id admits when it is read back.
    const QString id = QUuid::createUuid().toString();
    settings.setValue(client_id_key, id);
    return id;
}

QString screen_resolution_text()
{
    // Without a GUI application there is no screen to ask. The empty text makes make_hit_query
    // leave out "sr".
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QString();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QString();
    return QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
}

// A value as it goes into the form: "+" would read as a blank at the other end, so it is
// written percent-encoded; Qt's query encodes "&", "=" and "%" itself.
QString form_value(const QString& value)
{
    QString text = value;
    // The percent sign has to be replaced first: "5%+1" becomes "5%25+1" and then "5%25%2B1". In
    // the other order the "%" of the new "%2B" would itself be escaped, giving "%252B".
    text.replace(QLatin1Char('%'), QLatin1String("%25"));
    text.replace(QLatin1Char('+'), QLatin1String("%2B"));
    return text;
}

void add_item(QUrlQuery& query, const QString& key, const QString& value)
{
    query.addQueryItem(form_value(key), form_value(value));
}

} // namespace

// The timer and the network access of a client, living on the thread that configured it.
class GAnalyticsPoster : public QObject
{
public:
    explicit GAnalyticsPoster(GAnalytics* client_in) : client(client_in)
    {
        timer.setSingleShot(false);
        // The poster is the context object, so the tick runs on the poster's thread and the
        // connection ends with the poster. The client pointer is not owned.
        connect(&timer, &QTimer::timeout, this, [this] { client->tick(); });
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] { shut_down(); });
    }
    ~GAnalyticsPoster() override { shut_down(); }

    // Runs at aboutToQuit and again from the destructor; the second run is harmless because
    // network is null by then and deleting null does nothing.
    void shut_down()
    {
        timer.stop();
        // Cleared before the network access is deleted: serials start at 1, so a finished signal
        // raised by the deletion no longer matches and the handler neither removes a hit nor
        // restarts the timer.
        in_flight = 0;
        stopped = true;
        // Ends a post in flight; the queue goes with the program.
        delete network;
        network = nullptr;
    }

    GAnalytics* client;
    QTimer timer;
    QNetworkAccessManager* network = nullptr;
    // The serial of the hit being posted, or 0 when none is.
    std::uint64_t in_flight = 0;
    bool stopped = false;
};

GAnalytics::GAnalytics(Program) : QObject(nullptr)
{
    // Turns a locale name such as "en_US" into "en-us" for the "ul" field.
    language = QLocale::system().name().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

GAnalytics::GAnalytics(const GAnalyticsConfig& config) : GAnalytics(Program{})
{
    configure(config);
}

// Defined here, where GAnalyticsPoster is a complete type, as its unique_ptr needs. The poster is
// the last member declared and so is destroyed first, while the mutex and queue still exist.
GAnalytics::~GAnalytics() = default;

GAnalytics* GAnalytics::instance()
{
    // Made once and kept to the end of the program: callers on any thread may still
    // queue hits while the program ends.
    static GAnalytics* const client = new GAnalytics(Program{});
    return client;
}

void GAnalytics::initialise(const GAnalyticsConfig& config)
{
    GAnalytics* client = instance();
    // An existing poster marks the client as configured.
    if (client->poster)
        return;
    client->configure(config);
    // Has to follow configure, or the event would carry an empty tracking id, application name and
    // version. Without consent at this moment the event is not queued, and it is not made up for
    // later.
    client->sendCustomDimensions(config.inq_custom_dimensions());
}

void GAnalytics::configure(const GAnalyticsConfig& config)
{
    {
        // The lock covers only the client id and is released before set_tracking_id below, which
        // takes the same non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        client_id = load_client_id(consent_given());
    }
    screen_resolution = screen_resolution_text();
    // Name and version are copied once, so the application has to set them before configuring;
    // later changes reach neither the hits nor the User-Agent.
    application_name = QCoreApplication::applicationName();
    application_version = QCoreApplication::applicationVersion();
    if (application_version.isEmpty())
        qWarning("GAnalytics -- QCoreApplication::applicationVersion should not be empty");
    debug = config.is_debug();
    user_agent = QStringLiteral("%1/%2 (%3; %4) GAnalytics/1.0 (Qt/%5)")
                     .arg(application_name, application_version, os_description(), QLocale::system().name(),
                          QString::fromLatin1(qVersion()));
    set_tracking_id(config.inq_tracking_id());
    // Created on the calling thread, which thereby becomes the posting thread, and only after the
    // fields that a post reads are set. The timer needs that thread to run an event loop.
    poster = std::make_unique<GAnalyticsPoster>(this);
    poster->timer.start(send_interval_ms);
    if (debug)
        qDebug().noquote() << "[Analytics]" << QStringLiteral("Enabled: %1").arg(consent_given() ? 1 : 0);
}

QString GAnalytics::os_description()
{
    return QStringLiteral("Linux; ") + QSysInfo::prettyProductName();
}

QDateTime GAnalytics::now() const
{
    std::function<QDateTime()> clock_copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The clock is copied under the lock and called outside it, so an injected clock may
        // itself call methods that take the mutex.
        clock_copy = clock;
    }
    return clock_copy ? clock_copy() : QDateTime::currentDateTime();
}

void GAnalytics::set_clock(std::function<QDateTime()> clock_in)
{
    std::lock_guard<std::mutex> lock(mutex);
    clock = std::move(clock_in);
}

QString GAnalytics::inq_tracking_id() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return tracking_id;
}

void GAnalytics::set_tracking_id(const QString& id)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tracking_id == id)
            return;
        tracking_id = id;
    }
    // Emitted after the lock is released, because a directly connected slot may read the property
    // back and would deadlock on the mutex. The language and viewport setters follow the same
    // pattern.
    emit trackingIDChanged();
}

QString GAnalytics::inq_language() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return language;
}

void GAnalytics::set_language(const QString& language_in)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (language == language_in)
            return;
        language = language_in;
    }
    emit languageChanged();
}

QString GAnalytics::inq_viewport_size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return viewport_size;
}

void GAnalytics::set_viewport_size(const QString& size)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (viewport_size == size)
            return;
        viewport_size = size;
    }
    emit viewportSizeChanged();
}

void GAnalytics::set_send_interval(int milliseconds)
{
    // Zero and negative values become 1, since a zero interval would make the timer fire on every
    // pass of the event loop.
    const int interval = std::max(1, milliseconds);
    if (interval == send_interval_ms)
        return;
    send_interval_ms = interval;
    // Before configuration only the number is kept, and configure starts the timer with it. While
    // a post has the timer stopped, setInterval leaves it stopped and post_head later restarts it
    // with the new value.
    if (poster)
        poster->timer.setInterval(send_interval_ms);
    emit sendIntervalChanged();
}

void GAnalytics::set_log_level(LogLevel level)
{
    if (level == log_level)
        return;
    log_level = level;
    emit logLevelChanged();
}

void GAnalytics::log(LogLevel level, const QString& text) const
{
    // Shows messages at or above the set level: with the default Error (2), an Info message (1) is
    // held back, while Debug (0) lets all three levels through.
    if (log_level <= level)
        qDebug().noquote() << "[Analytics]" << text;
}

QString GAnalytics::inq_client_id() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return client_id;
}

QUrlQuery GAnalytics::make_hit_query(const char* type)
{
    // The first hit after the user agreed makes the client id.
    const bool consent = consent_given();
    QUrlQuery query;
    std::lock_guard<std::mutex> lock(mutex);
    // Making the id under the lock keeps two threads that send their first hits together from
    // creating two different ids.
    if (client_id.isEmpty() && consent)
        client_id = load_client_id(true);
    add_item(query, QStringLiteral("v"), QStringLiteral("1"));
    add_item(query, QStringLiteral("tid"), tracking_id);
    add_item(query, QStringLiteral("cid"), client_id);
    add_item(query, QStringLiteral("t"), QLatin1String(type));
    add_item(query, QStringLiteral("ul"), language);
    if (!viewport_size.isEmpty())
        add_item(query, QStringLiteral("vp"), viewport_size);
    if (!screen_resolution.isEmpty())
        add_item(query, QStringLiteral("sr"), screen_resolution);
    return query;
}

// An invalid value still adds its key, with empty text.
void GAnalytics::append_custom_values(QUrlQuery& query, const QVariantMap& custom_values)
{
    // QVariantMap keeps its keys in QString order ("cd10" before "cd2").
    for (auto it = custom_values.constBegin(); it != custom_values.constEnd(); ++it)
        add_item(query, it.key(), it.value().toString());
}

void GAnalytics::enqueue(Hit hit)
{
    // Asked again although the send methods have checked, as consent may be withdrawn while the
    // hit is being built.
    if (!consent_given())
        return;
    // now() takes the mutex itself, so it has to be called before the lock below.
    hit.queued_at = now();
    hit.stamp = hit.queued_at.toString(stamp_format());
    if (debug)
        qDebug().noquote() << "[Analytics]" << QStringLiteral("Enqueued: %1").arg(hit.query.toString(QUrl::EncodeUnicode));
    std::lock_guard<std::mutex> lock(mutex);
    // Numbered under the same lock as the insertion, so serials rise from front to back even with
    // several sending threads.
    hit.serial = next_serial++;
    queue.push_back(std::move(hit));
    // With 1000 hits waiting, one more pushes out the oldest, which may be the very hit being
    // posted; post_head therefore compares serials before removing anything.
    while (queue.size() > std::size_t(queue_limit))
        queue.pop_front();
}

// Keeps the caller's raw values beside the query for readers of inq_queue. Posting uses only the
// query, the queue time and the serial, so a field set here alone is not sent.
GAnalytics::Hit GAnalytics::make_hit(HitKind kind, const QString& category, const QString& action,
                                     const QString& label, const QVariant& value, const QVariantMap& custom_values)
{
    Hit hit;
    hit.kind = kind;
    hit.category = category;
    hit.action = action;
    hit.label = label;
    hit.value = value;
    hit.custom_values = custom_values;
    return hit;
}

void GAnalytics::sendEvent(const QString& category, const QString& action, const QString& label, const QVariant& value,
                           const QVariantMap& custom_values)
{
    // Without the user's agreement no hit is queued (enqueue): none is made either.
    if (!consent_given())
        return;
    Hit hit = make_hit(HitKind::event, category, action, label, value, custom_values);
    hit.query = make_hit_query("event");
    add_item(hit.query, QStringLiteral("an"), application_name);
    add_item(hit.query, QStringLiteral("av"), application_version);
    if (!category.isEmpty())
        add_item(hit.query, QStringLiteral("ec"), category);
    if (!action.isEmpty())
        add_item(hit.query, QStringLiteral("ea"), action);
    if (!label.isEmpty())
        add_item(hit.query, QStringLiteral("el"), label);
    // Tests validity, not zero: a value of 0 is sent as "ev=0", and only an absent value leaves
    // the field out.
    if (value.isValid())
        add_item(hit.query, QStringLiteral("ev"), value.toString());
    append_custom_values(hit.query, custom_values);
    enqueue(std::move(hit));
}

void GAnalytics::sendScreenView(const QString& screen_name, const QVariantMap& custom_values)
{
    // Depends on the log level alone, so the line can appear without consent and without a hit
    // being queued.
    log(Info, QStringLiteral("ScreenView: %1").arg(screen_name));
    if (!consent_given())
        return;
    Hit hit = make_hit(HitKind::screen_view, QString(), screen_name, QString(), QVariant(), custom_values);
    hit.query = make_hit_query("screenview");
    if (!screen_name.isEmpty())
        add_item(hit.query, QStringLiteral("cd"), screen_name);
    add_item(hit.query, QStringLiteral("an"), application_name);
    add_item(hit.query, QStringLiteral("av"), application_version);
    append_custom_values(hit.query, custom_values);
    enqueue(std::move(hit));
}

void GAnalytics::sendException(const QString& description, bool fatal, const QVariantMap& custom_values)
{
    if (!consent_given())
        return;
    Hit hit = make_hit(HitKind::exception, QString(), description, QString(), QVariant(fatal), custom_values);
    hit.query = make_hit_query("exception");
    add_item(hit.query, QStringLiteral("exd"), description);
    add_item(hit.query, QStringLiteral("exf"), fatal ? QStringLiteral("1") : QStringLiteral("0"));
    append_custom_values(hit.query, custom_values);
    enqueue(std::move(hit));
}

void GAnalytics::sendTiming(const QString& category, const QString& variable, qint64 milliseconds,
                            const QString& label, const QVariantMap& custom_values)
{
    if (!consent_given())
        return;
    Hit hit = make_hit(HitKind::timing, category, variable, label, milliseconds, custom_values);
    hit.query = make_hit_query("timing");
    add_item(hit.query, QStringLiteral("utc"), category);
    add_item(hit.query, QStringLiteral("utv"), variable);
    add_item(hit.query, QStringLiteral("utt"), QString::number(milliseconds));
    if (!label.isEmpty())
        add_item(hit.query, QStringLiteral("utl"), label);
    append_custom_values(hit.query, custom_values);
    enqueue(std::move(hit));
}

void GAnalytics::startSession()
{
    if (!consent_given())
        return;
    Hit hit = make_hit(HitKind::session_start, QString(), QString(), QString(), QVariant(), QVariantMap());
    hit.query = make_hit_query("event");
    // A session start or end travels as an event whose "sc" field carries the change.
    add_item(hit.query, QStringLiteral("sc"), QStringLiteral("start"));
    enqueue(std::move(hit));
}

void GAnalytics::endSession()
{
    if (!consent_given())
        return;
    Hit hit = make_hit(HitKind::session_end, QString(), QString(), QString(), QVariant(), QVariantMap());
    hit.query = make_hit_query("event");
    add_item(hit.query, QStringLiteral("sc"), QStringLiteral("end"));
    enqueue(std::move(hit));
}

void GAnalytics::sendCustomDimensions(const QStringList& values)
{
    QVariantMap custom_values;
    // Numbering starts at 1: the values "a" and "b" become cd1=a and cd2=b. An empty list still
    // queues the event, with "ni" alone.
    for (int i = 0; i < values.size(); ++i)
        custom_values.insert(QStringLiteral("cd%1").arg(i + 1), values[i]);
    custom_values.insert(QStringLiteral("ni"), 1);
    sendEvent(QStringLiteral("CustomDimSetter"), QStringLiteral("dummy"), QStringLiteral("dummy"), 0, custom_values);
}

std::vector<GAnalytics::Hit> GAnalytics::inq_queue() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<Hit>(queue.begin(), queue.end());
}

// Does not cancel a post under way; its answer handler finds its serial gone from the front and
// removes nothing.
void GAnalytics::clear_queue()
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.clear();
}

QUrl GAnalytics::inq_endpoint() const
{
    QString base = TorvaneWebAddresses::inq_address(TorvaneWebAddresses::analytics);
    if (base.isEmpty())
        return QUrl();
    // Trailing slashes are cut so that the path is joined with exactly one. Whatever fails the
    // checks below yields an empty URL, which post_head takes as nothing to post to.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + (debug ? QLatin1String("/debug/collect") : QLatin1String("/collect")), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

bool GAnalytics::inq_sending_allowed() const
{
    return consent_given() && !inq_endpoint().isEmpty();
}

void GAnalytics::set_sending(bool value)
{
    if (sending == value)
        return;
    sending = value;
    emit isSendingChanged(value);
}

void GAnalytics::tick()
{
    // Counted before the check, so ticks that post nothing count too.
    ++tick_count;
    if (!poster || poster->stopped || poster->in_flight)
        return;
    post_head();
}

// Sends the front hit, or restarts the timer when there is nothing to do. Consent and address are
// looked up afresh for each hit, so a change also takes effect in the middle of a run.
void GAnalytics::post_head()
{
    // Withdrawn consent: what is waiting is dropped and nothing more goes out.
    if (!consent_given())
        clear_queue();
    const QUrl endpoint = inq_endpoint();
    Hit head;
    int waiting = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting = int(queue.size());
        // Works on a copy because the lock is not held during the post. The hit stays in the queue
        // until it is accepted or found too old, so a failure loses nothing.
        if (waiting > 0)
            head = queue.front();
    }
    if (waiting == 0 || endpoint.isEmpty()) {
        // The timer may have been stopped by an earlier hit of the same run, so it has to be
        // started again here. Without an address the hits stay queued.
        poster->timer.start(send_interval_ms);
        set_sending(false);
        return;
    }
    // Stopped for the length of the run. Each way on from here either calls post_head again or
    // restarts the timer; a new exit has to do the same or sending stalls.
    poster->timer.stop();
    set_sending(true);
    const qint64 age = head.queued_at.msecsTo(now());
    // The limit is 14400000 ms, four hours; a hit of exactly that age is still sent.
    if (age > longest_age_ms) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!queue.empty() && queue.front().serial == head.serial)
                queue.pop_front();
        }
        // Goes through the event loop instead of calling directly, so a long row of expired hits
        // does not nest hundreds of calls deep.
        QMetaObject::invokeMethod(poster.get(), [this] { post_head(); }, Qt::QueuedConnection);
        return;
    }
    QUrlQuery query = head.query;
    // The wait is added to the copy, so a retry states its new age: 45000 after 45 seconds. A
    // clock set back would give a negative age, which is sent as 0.
    query.addQueryItem(QStringLiteral("qt"), QString::number(std::max<qint64>(age, 0)));
    const QByteArray body = query.toString(QUrl::EncodeUnicode).toUtf8();
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, user_agent);
    // The count includes this hit, so only a value above 1 means that another will follow on the
    // connection.
    request.setRawHeader("Connection", waiting > 1 ? "keep-alive" : "close");
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // Made at the first post, on the posting thread where it has to be used, and then kept for
    // later ones.
    if (!poster->network)
        poster->network = new QNetworkAccessManager;
    if (debug)
        qDebug().noquote() << "[Analytics]" << QString::fromUtf8(body);
    QNetworkReply* reply = poster->network->post(request, body);
    // A server that does not answer in time fails the post like a refusal: the hit waits
    // for the next tick and later hits are not held up behind it for ever.
    TorvaneReplyLimits::limit(reply, longest_answer);
    poster->in_flight = head.serial;
    const std::uint64_t serial = head.serial;
    connect(reply, &QNetworkReply::finished, poster.get(), [this, reply, serial] {
        // Deleted later because the reply is still emitting the signal being handled. This comes
        // before the check below so that an outdated reply is released too.
        reply->deleteLater();
        if (!poster || poster->in_flight != serial)
            return;
        poster->in_flight = 0;
        // Without an HTTP answer the attribute is missing and reads as 0, which leads to the error
        // branch.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status <= 299) {
            log(Debug, QStringLiteral("Message sent"));
            if (debug)
                qDebug().noquote() << "[Analytics]" << QString::fromUtf8(reply->read(longest_answer));
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The hit may have left the queue meanwhile (dropped by the limit or cleared).
                if (!queue.empty() && queue.front().serial == serial)
                    queue.pop_front();
            }
            // Goes straight on to the next hit, so three waiting hits leave in one run rather than
            // over three intervals. in_flight is already 0 here.
            post_head();
            return;
        }
        log(Error, QStringLiteral("Error posting message: ") + reply->errorString());
        // The hit stays at the front and is tried again after one interval, until it is accepted,
        // grows too old or is pushed out by the queue limit.
        poster->timer.start(send_interval_ms);
        set_sending(false);
    });
}
