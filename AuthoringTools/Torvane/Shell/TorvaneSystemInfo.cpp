/*
 * Puts together a text report on the program and its computer, and passes on the configured web
 * addresses as strings. inq_system_info appends its lines in a fixed order, and copy_to_clipboard
 * asks it for a fresh report. The object has no state, so its methods need no order of calls.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"

#include "AuthoringTools/Torvane/Shell/HostSystemInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"
#include "Utility/ImageFiles/ZRawImageLoader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

TorvaneSystemInfo::TorvaneSystemInfo() = default;

TorvaneSystemInfo::~TorvaneSystemInfo() = default;

QString TorvaneSystemInfo::inq_system_info() const
{
    QString text;
    // The pointer size gives the word width of this build: 8 bytes make 64-bit.
    text += QStringLiteral("Application: %1 (%2-bit)\n")
                .arg(TorvaneProductInfo::inq_product_name(false))
                .arg(static_cast<int>(sizeof(void*) * 8));
    text += QStringLiteral("Version: %1\n").arg(TorvaneProductInfo::inq_application_version());
    // No line feed yet, as the RAW version may still join this line.
    text += QStringLiteral("Product code: ") + TorvaneProductInfo::inq_product_code() +
            QStringLiteral("-v%1").arg(TorvaneProductInfo::inq_short_version());
    ZRawImageLoader raw_loader;
    // trimmed keeps a line feed at the end of the version from breaking the line in two.
    if (const char* raw_version = raw_loader.inq_version())
        text += QStringLiteral(" / ") + QStringLiteral("ZRaw-v%1").arg(QString::fromUtf8(raw_version).trimmed());
    text += QLatin1Char('\n');
    text += QStringLiteral("Platform: ") + QStringLiteral("Linux") + QLatin1Char('\n');
    text += HostSystemInfo().inq_system_info_text();
    // Qt's version at build time, then that of the library loaded now; the two can differ.
    text += QStringLiteral("Qt: ") + QLatin1String(QT_VERSION_STR) + QLatin1Char('/') + QLatin1String(qVersion()) +
            QLatin1Char('\n');
    return text;
}

QString TorvaneSystemInfo::inq_updates_url() const
{
    return TorvaneAppConfig::inq_updates_url().toString();
}

QString TorvaneSystemInfo::inq_support_url() const
{
    return TorvaneAppConfig::inq_support_url().toString();
}

QString TorvaneSystemInfo::inq_forum_url() const
{
    return TorvaneAppConfig::inq_forum_url().toString();
}

bool TorvaneSystemInfo::inq_web_addresses_configured() const
{
    return TorvaneAppConfig::is_web_configured();
}

void TorvaneSystemInfo::copy_to_clipboard() const
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(inq_system_info(), QClipboard::Clipboard);
}
