/*
 * Posts the kept A/B choices as one multipart form and remembers a success so that it is not
 * repeated. The upload method checks its conditions, builds the form and returns without waiting;
 * process_request_finished runs when the reply ends, judges the result and emits upload_attempted.
 * Choices, opt-in and uploaded mark are all read from the borrowed settings object, which has to
 * stay alive while a reply can still finish.
 */
#include "AuthoringTools/Torvane/Network/JRXUploader.h"

#include "AuthoringTools/Torvane/Network/HttpPostRequest.h"
#include "AuthoringTools/Torvane/Network/JRXConfiguration.h"
#include "AuthoringTools/Torvane/Network/TorvaneReplyLimits.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace {

// This key stands outside the ABTests group, so settings_json does not send it along with the
// choices.
const QString uploaded_key = QStringLiteral("JRXsUploaded");
const QString group = QStringLiteral("ABTests");
// The service's answer is passed on, not read: a page's worth is kept.
constexpr qint64 longest_answer = 64 * 1024;

} // namespace

JRXUploader::JRXUploader(JRXConfiguration* configuration_in, QSettings* settings_in)
    : QObject(nullptr), configuration(configuration_in), settings(settings_in)
{
}

JRXUploader::~JRXUploader()
{
    // The network manager is made without a parent, so it is released here; it is null if no
    // request was ever posted.
    delete network;
}

QUrl JRXUploader::inq_url()
{
    QString base = TorvaneWebAddresses::inq_address(TorvaneWebAddresses::remote_configuration);
    if (base.isEmpty())
        return QUrl();
    // A base ending in /api// thus becomes /api/jrx.php, without doubled slashes.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/jrx.php"), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

QByteArray JRXUploader::settings_json(QSettings& settings)
{
    QJsonObject object;
    settings.beginGroup(group);
    for (const QString& key : settings.childKeys())
        object.insert(key, settings.value(key).toString());
    // The settings object is shared: with the group left open, later lookups would be prefixed
    // with ABTests.
    settings.endGroup();
    // QJsonObject keeps its keys in ascending order.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool JRXUploader::upload()
{
    if (!configuration || !settings)
        return false;
    // Syncing first picks up changes another process has stored, before the mark and the opt-in
    // are read.
    settings->sync();
    if (settings->value(uploaded_key, false).toBool())
        return false;
    // The choices describe how this user works: they leave only with the opt-in.
    if (!settings->value(QStringLiteral("AnalyticsEnabled"), false).toBool())
        return false;
    const QUrl url = inq_url();
    if (url.isEmpty())
        return false;
    const JRXClientInfo info = configuration->inq_client_info();
    if (!network)
        network = new QNetworkAccessManager;
    auto* request = new HttpPostRequest(this);
    request->add_text_part(QStringLiteral("apiVersion"), QString::number(configuration->inq_api_version()));
    request->add_text_part(QStringLiteral("applicationHandle"), configuration->inq_application_handle());
    request->add_text_part(QStringLiteral("productCodePrefix"), info.product_code);
    request->add_text_part(QStringLiteral("languageCode"), info.language_code);
    request->add_text_part(QStringLiteral("productVersion"), info.configuration_version);
    request->add_text_part(QStringLiteral("full"), QStringLiteral("1"));
    request->add_data_part(QStringLiteral("settings"), settings_json(*settings));
    QNetworkReply* reply = request->post(network, url);
    // The limits are in place before the event loop delivers any progress of this reply.
    TorvaneReplyLimits::limit(reply, longest_answer);
    connect(reply, &QNetworkReply::finished, this, &JRXUploader::process_request_finished);
    return true;
}

void JRXUploader::process_request_finished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // The reply is the sender of the signal being handled, so its deletion waits for the event
    // loop; the request and its form go with it.
    reply->deleteLater();
    const QString content = QString::fromUtf8(reply->read(longest_answer));
    // A reply that ended without an HTTP status, such as one that timed out, gives 0 here and
    // counts as failed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        emit upload_attempted(false, content);
        return;
    }
    if (settings)
        settings->setValue(uploaded_key, true);
    emit upload_attempted(true, content);
}
