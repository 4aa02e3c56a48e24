/*
 * Builds the product's web addresses and a few values that depend on language or system. Each
 * address passes through the same chain: the configured host, possibly replaced by a translation,
 * then the localised base, then a relative path. An empty host makes every later step return
 * empty. Nothing is cached, so a changed setting takes effect on the next call.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"

#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"
#include "Utility/ImageFiles/ZRawImageLoader.h"

#include <QCoreApplication>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

#include <sys/utsname.h>

#include <cstdint>

namespace {

// Marker byte of the operating-system code: the low bit tells a 64-bit program.
constexpr uint32_t os_marker_32_bit = 0x40;
constexpr uint32_t os_marker_64_bit = 0x41;

// Takes the text before the first dot of the kernel release, so "6.1.0" gives 6. The result is 0
// when uname fails or that text is not a number.
uint32_t kernel_major_version()
{
    utsname names{};
    if (uname(&names) != 0)
        return 0;
    return QString::fromLatin1(names.release).section(QLatin1Char('.'), 0, 0).toUInt();
}

} // namespace

QString TorvaneAppConfig::web_settings_group()
{
    return QStringLiteral("WebAddresses");
}

QString TorvaneAppConfig::product_host_key()
{
    return QStringLiteral("ProductHost");
}

QString TorvaneAppConfig::inq_language_code()
{
    return QCoreApplication::translate("TorvaneAppConfig", "en");
}

double TorvaneAppConfig::inq_text_scale()
{
    const QString code = inq_language_code();
    if (code == QLatin1String("ja") || code == QLatin1String("ko") || code == QLatin1String("zh"))
        return 0.7;
    if (code == QLatin1String("de") || code == QLatin1String("it"))
        return 1.25;
    return 1.0;
}

QString TorvaneAppConfig::inq_web_host()
{
    QSettings settings;
    const QString host = TorvaneSettingValue::inq_text(settings, web_settings_group() + QLatin1Char('/') + product_host_key(),
                                                       QString(), TorvaneWebAddresses::longest_text)
                             .trimmed();
    if (host.isEmpty())
        return QString();
    // The host itself is the source text of the lookup, so without a matching translation it comes
    // back unchanged.
    return QCoreApplication::translate("QObject", host.toUtf8().constData());
}

QString TorvaneAppConfig::inq_base_url_string()
{
    const QString host = inq_web_host();
    if (host.isEmpty())
        return QString();
    return LanguageManager::localized_base_url_string(host, true);
}

// The base already ends with a slash, so the relative path must not begin with one.
QUrl TorvaneAppConfig::inq_url(const QString& relative_path)
{
    const QString base = inq_base_url_string();
    if (base.isEmpty())
        return QUrl();
    return QUrl(base + relative_path, QUrl::TolerantMode);
}

QUrl TorvaneAppConfig::inq_base_url()
{
    return inq_url(QString());
}

QUrl TorvaneAppConfig::inq_support_url()
{
    return inq_url(QStringLiteral("support/"));
}

QUrl TorvaneAppConfig::inq_forum_url()
{
    return inq_url(QStringLiteral("forum/"));
}

QUrl TorvaneAppConfig::inq_updates_url()
{
    QUrl url = inq_url(QStringLiteral("updates/"));
    // Leaves before the query is built, so without a host the RAW helper is not started.
    if (url.isEmpty())
        return url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("p"), TorvaneProductInfo::inq_product_version_code());
    query.addQueryItem(QStringLiteral("o"), inq_os_code());
    ZRawImageLoader loader;
    // The item is left out altogether when the helper gives no version.
    if (const char* raw_version = loader.inq_version())
        query.addQueryItem(QStringLiteral("r"), QString::fromUtf8(raw_version).trimmed());
    url.setQuery(query);
    return url;
}

QString TorvaneAppConfig::inq_os_code()
{
    const uint32_t marker = sizeof(void*) == 8 ? os_marker_64_bit : os_marker_32_bit;
    // Masked to one byte so that a large version cannot spill into the marker's bits.
    const uint32_t version = kernel_major_version() & 0xFFu;
    // Lets a reader of the code detect altered digits. For a 64-bit program on kernel 6: 65 * 31 +
    // 6 * 7 = 2057, whose low byte 0x09 XOR 0xA5 is 0xAC; the whole number is 0x4106AC, written
    // "2jc8c" in base 36.
    const uint32_t check = ((marker * 31u + version * 7u) ^ 0xA5u) & 0xFFu;
    const uint32_t code = (marker << 16) | (version << 8) | check;
    return QStringLiteral("%1").arg(code, 0, 36);
}
