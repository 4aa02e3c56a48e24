#include "AuthoringTools/Torvane/Network/UpdateChecker.h"

#include "AuthoringTools/Torvane/Network/TorvaneReplyLimits.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<int> check_interval_days{7};

const QString time_format = QStringLiteral("yyyyMMdd hh:mm:ss");
const QString time_key = QStringLiteral("LastUpdateCheckTime");
const QString result_key = QStringLiteral("LastUpdateResult");
// The longest version text: eight numbers of nine digits and their dots.
constexpr int longest_version_text = 8 * 9 + 7;

// The answer is two short lines; anything longer is not the service's.
constexpr qint64 longest_answer = 4096;

// The service's address joined with the path: http or https with a host, else empty.
QUrl service_url(const QString& address, const QString& path)
{
    QString base = address.trimmed();
    if (base.isEmpty())
        return QUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

} // namespace

UpdateChecker* UpdateChecker::instance()
{
    static QPointer<UpdateChecker> checker;
    if (!checker) {
        checker = new UpdateChecker(QCoreApplication::instance(),
                                    TorvaneWebAddresses::inq_address(TorvaneWebAddresses::updates),
                                    QStringLiteral("/updates/check/"), TorvaneProductInfo::inq_product_name(false),
                                    QCoreApplication::applicationName(), TorvaneProductInfo::inq_short_version(),
                                    TorvaneProductInfo::inq_product_version_code());
        set_check_interval_days(1);
    }
    return checker;
}

UpdateChecker::UpdateChecker(QObject* parent, const QString& address, const QString& path,
                             const QString& product_name_in, const QString& application_name_in,
                             const QString& version_in, const QString& product_code_in)
    : QObject(parent), url(service_url(address, path)), product_name(product_name_in),
      application_name(application_name_in), version(version_in), product_code(product_code_in)
{
    if (url.isEmpty())
        return;
    load_state();
    QMetaObject::invokeMethod(this, &UpdateChecker::check_for_updates, Qt::QueuedConnection);
}

UpdateChecker::~UpdateChecker() = default;

QDateTime UpdateChecker::now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

void UpdateChecker::set_check_interval_days(int days)
{
    check_interval_days = days;
}

int UpdateChecker::inq_check_interval_days()
{
    return check_interval_days;
}

QString UpdateChecker::inq_update_version() const
{
    return update_available ? offered_version : no_updates_text();
}

int UpdateChecker::compare_versions(const QString& a_in, const QString& b_in)
{
    QString a = a_in;
    QString b = b_in;
    while (true) {
        const int a_dot = a.indexOf(QLatin1Char('.'));
        const int b_dot = b.indexOf(QLatin1Char('.'));
        // A part that is no number counts as 0.
        const int a_number = a.left(a_dot).toInt(nullptr, 10);
        const int b_number = b.left(b_dot).toInt(nullptr, 10);
        if (a_number < b_number)
            return -1;
        if (a_number > b_number)
            return 1;
        if (a_dot < 0 || b_dot < 0)
            return 0;
        a = a.mid(a_dot + 1);
        b = b.mid(b_dot + 1);
    }
}

bool UpdateChecker::is_check_due(const QDateTime& last_check, const QDateTime& now, int days)
{
    // Days count as midnights passed, so a check late yesterday allows one today. A check
    // dated after now (a clock that was wrong, a settings file edited by hand) counts as
    // none: it would hold every check back until that date.
    return !last_check.isValid() || last_check > now || last_check.daysTo(now) >= days;
}

bool UpdateChecker::is_version_text(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 8)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 9)
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

void UpdateChecker::load_state()
{
    QSettings settings;
    last_check_time = QDateTime::fromString(
        TorvaneSettingValue::inq_text(settings, time_key, QString(), int(time_format.size())), time_format);
    offered_version = TorvaneSettingValue::inq_text(settings, result_key, QString(), longest_version_text);
    // Only a version text is an offer; anything else stored there loads as none.
    if (!is_version_text(offered_version))
        offered_version.clear();
    update_available = !offered_version.isEmpty() && compare_versions(offered_version, version) > 0;
}

void UpdateChecker::save_state()
{
    QSettings settings;
    settings.setValue(time_key, last_check_time.toString(time_format));
    settings.setValue(result_key, offered_version);
}

void UpdateChecker::announce_result()
{
    if (update_available)
        emit update_check_complete(true, offered_version);
    else
        emit update_check_complete(false, no_updates_text());
    emit updateVersionChanged();
}

void UpdateChecker::check_for_updates()
{
    if (url.isEmpty())
        return;
    if (!offered_version.isEmpty() && compare_versions(offered_version, version) > 0) {
        update_available = true;
        emit update_check_complete(true, offered_version);
        emit updateVersionChanged();
    }
    if (!is_check_due(last_check_time, now(), check_interval_days))
        return;
    QTimer::singleShot(200, this, &UpdateChecker::begin_http_request);
}

QByteArray UpdateChecker::form_boundary()
{
    return QByteArrayLiteral("------------------------------z82gs3db298298bznzu8w2h89f2398f434b34g");
}

QByteArray UpdateChecker::form_body(const QByteArray& value)
{
    const QByteArray boundary = form_boundary();
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\n" + value + "\r\n--" + boundary +
           "--\r\n";
}

void UpdateChecker::begin_http_request()
{
    if (url.isEmpty())
        return;
    if (!network) {
        network = new QNetworkAccessManager(this);
        connect(network, &QNetworkAccessManager::finished, this, &UpdateChecker::request_complete);
    }
    const QByteArray body = form_body(product_code.toUtf8());
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + form_boundary());
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("User-Agent", (product_name + QLatin1Char(' ') + version).toLatin1());
    // The answer is a page of text: no redirect is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Cut off as soon as the answer outgrows two short lines or the service keeps it waiting.
    TorvaneReplyLimits::limit(network->post(request, body), longest_answer);
}

void UpdateChecker::request_complete(QNetworkReply* reply)
{
    if (!reply || !reply->isFinished())
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    const QByteArray answer = reply->read(longest_answer + 1);
    if (answer.size() > longest_answer)
        return;
    const QList<QByteArray> lines = answer.split('\n');
    const QString first = QString::fromUtf8(lines.value(0).trimmed());
    const QString second = QString::fromUtf8(lines.value(1).trimmed());
    // The service echoes the product code; then comes a version or "no updates".
    if (first.isEmpty() || first != product_code)
        return;
    if (second.isEmpty() || (second != no_updates_text() && !is_version_text(second)))
        return;
    update_available = false;
    last_check_time = now();
    offered_version.clear();
    // Only a version above the running one is an update; an older or equal one offered by
    // the service is remembered as no update.
    if (second != no_updates_text() && compare_versions(second, version) > 0) {
        update_available = true;
        offered_version = second;
    }
    emit update_check_complete(update_available, update_available ? offered_version : no_updates_text());
    emit updateVersionChanged();
    save_state();
}
