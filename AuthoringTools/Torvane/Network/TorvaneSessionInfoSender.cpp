/*
 * Fetches a small JSON configuration once and from then on posts statistics to the endpoint it
 * named. The constructor starts the request, and its finished slot fills in endpoint and enabled,
 * the two members that send_data depends on. Until that slot has accepted an answer, enabled stays
 * false and data is dropped. Opt-in, service address and origin text are read again at each check,
 * so withdrawing one of them stops the upload without a restart.
 */
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoSender.h"

#include "AuthoringTools/Torvane/Network/HttpPostRequest.h"
#include "AuthoringTools/Torvane/Network/TorvaneReplyLimits.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

namespace {

// Statistics go over http or https only, whatever a configuration names.
QUrl web_url(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QUrl();
    return url;
}

QUrl configuration_url()
{
    QString base = TorvaneWebAddresses::inq_address(TorvaneWebAddresses::session_statistics);
    // Trailing slashes go so that the joined path has a single one. An unset address leaves a bare
    // path without a host, which web_url turns into an invalid URL; inq_sending_allowed relies on
    // that.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return web_url(base + QLatin1String("/config/sessiondatasender/"));
}

// The endpoint arrives in a fetched document: it must lie on the configured service's own
// scheme and host.
bool is_service_url(const QUrl& url)
{
    // Scheme and host are compared without regard to case; port and path may differ from the
    // configured address.
    const QUrl service = configuration_url();
    return url.isValid() && service.isValid() && url.scheme().compare(service.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(service.host(), Qt::CaseInsensitive) == 0;
}

constexpr qint64 longest_configuration = 64 * 1024;

} // namespace

TorvaneSessionInfoSender::TorvaneSessionInfoSender(TorvaneMain* main_in)
    : QObject(nullptr), network(new QNetworkAccessManager(this)), main(main_in)
{
    request_configuration();
}

TorvaneSessionInfoSender::~TorvaneSessionInfoSender() = default;

QByteArray TorvaneSessionInfoSender::inq_origin_text()
{
    const QString text = TorvaneWebAddresses::inq_text(TorvaneWebAddresses::session_statistics_origin);
    if (text.size() != origin_length)
        return QByteArray();
    // Within 0x20 to 0x7e each character becomes exactly one Latin-1 byte, so the result has
    // origin_length bytes and nothing is replaced on conversion.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return QByteArray();
    return text.toLatin1();
}

bool TorvaneSessionInfoSender::inq_sending_allowed()
{
    return QSettings().value(QStringLiteral("AnalyticsEnabled"), false).toBool() && configuration_url().isValid() &&
           !inq_origin_text().isEmpty();
}

bool TorvaneSessionInfoSender::is_enabled() const
{
    return enabled && inq_sending_allowed();
}

void TorvaneSessionInfoSender::request_configuration()
{
    // The constructor is the one caller, so an opt-in given later in the run does not fetch the
    // configuration, and enabled stays false until a new sender is made.
    if (!inq_sending_allowed())
        return;
    QNetworkReply* reply = network->get(QNetworkRequest(configuration_url()));
    TorvaneReplyLimits::limit(reply, longest_configuration);
    connect(reply, &QNetworkReply::finished, this, &TorvaneSessionInfoSender::process_configuration_request_finished);
}

void TorvaneSessionInfoSender::process_configuration_request_finished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // Released before the checks so that every return below is covered, and deferred because the
    // reply is still emitting the signal being handled.
    reply->deleteLater();
    // The document is a few members; anything longer is not the service's.
    const QByteArray body = reply->read(longest_configuration + 1);
    // The read asks for one byte more than allowed, which tells a full answer from an oversized
    // one: 65536 bytes pass, 65537 are refused.
    if (body.size() > longest_configuration)
        return;
    const QJsonObject configuration = QJsonDocument::fromJson(body).object();
    if (configuration.isEmpty())
        return;
    const QJsonValue endpoint_value = configuration.value(QStringLiteral("endpoint"));
    // Tested before either member is set, so a refused endpoint also leaves the upload off.
    if (!endpoint_value.isString() || !is_service_url(web_url(endpoint_value.toString())))
        return;
    endpoint = endpoint_value.toString();
    // A value that is not a JSON bool, such as the string "true", counts as off.
    enabled = configuration.value(QStringLiteral("enabled")).toBool(false);
}

void TorvaneSessionInfoSender::send_data(const QByteArray& data)
{
    if (!is_enabled())
        return;
    const QByteArray origin = inq_origin_text();
    auto* request = new HttpPostRequest(this);
    request->add_data_part(QStringLiteral("data"), data);
    // The origin text goes into the hash but is not a part of the post itself; the order, data
    // first, matters to whoever recomputes it.
    const QByteArray hash = QCryptographicHash::hash(data + origin, QCryptographicHash::Md5).toHex();
    request->add_text_part(QStringLiteral("hash"), QString::fromLatin1(hash));
    request->add_text_part(QStringLiteral("version"), QCoreApplication::applicationVersion());
    QNetworkReply* reply = request->post(network, web_url(endpoint));
    // The answer is not read; the post ends on time and a long answer is not kept.
    TorvaneReplyLimits::limit(reply, longest_configuration);
    connect(reply, &QNetworkReply::finished, this, &TorvaneSessionInfoSender::process_send_data_request_finished);
}

void TorvaneSessionInfoSender::process_send_data_request_finished()
{
    // Nothing is read from the answer; the reply and its request go.
    if (auto* reply = qobject_cast<QNetworkReply*>(sender()))
        reply->deleteLater();
}
