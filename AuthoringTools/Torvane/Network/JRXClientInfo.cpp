/*
 * Turns the client's identifying values into ordered name and value pairs, all text, so the flag
 * becomes 1 or 0.
 */
#include "AuthoringTools/Torvane/Network/JRXClientInfo.h"

QList<QPair<QString, QString>> JRXClientInfo::inq_request_fields() const
{
    return {
        {QStringLiteral("productCodePrefix"), product_code},
        {QStringLiteral("languageCode"), language_code},
        {QStringLiteral("productVersion"), configuration_version},
        {QStringLiteral("full"), full ? QStringLiteral("1") : QStringLiteral("0")},
    };
}
