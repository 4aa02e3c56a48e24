/*
 * Supplies the fixed name and version texts and joins some of them into product codes. The full,
 * short and configuration versions are separate literals, none derived from another, so a version
 * change means editing each. The joined codes call the single getters and follow such edits by
 * themselves.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"

#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"

#include <QCoreApplication>

QString TorvaneProductInfo::inq_product_name(bool translated)
{
    return translated ? QCoreApplication::translate("QObject", "Torvane") : QStringLiteral("Torvane");
}

QString TorvaneProductInfo::inq_product_prefix()
{
    return QStringLiteral("TV");
}

QString TorvaneProductInfo::inq_variant_code()
{
    return QStringLiteral("L");
}

QString TorvaneProductInfo::inq_application_version()
{
    return QStringLiteral("3.5.1.0");
}

QString TorvaneProductInfo::inq_short_version()
{
    return QStringLiteral("3.5.1");
}

QString TorvaneProductInfo::inq_configuration_version()
{
    return QStringLiteral("3.5");
}

QString TorvaneProductInfo::inq_product_code()
{
    QString code = inq_product_prefix();
    code += QLatin1Char('-');
    code += inq_variant_code();
    code += QLatin1Char('-');
    code += TorvaneAppConfig::inq_language_code();
    return code;
}

QString TorvaneProductInfo::inq_product_version_code()
{
    // The field width 0 means no padding, so the blank fill character does not appear.
    return inq_product_code() + QStringLiteral("-%1").arg(inq_short_version(), 0, QLatin1Char(' '));
}
