#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include <QSettings>

namespace TorvaneWebAddresses {

QString group_name()
{
    return QStringLiteral("WebAddresses");
}

QString inq_address(const char* service)
{
    QSettings settings;
    settings.beginGroup(group_name());
    return settings.value(QLatin1String(service)).toString().trimmed();
}

bool is_configured(const char* service)
{
    return !inq_address(service).isEmpty();
}

} // namespace TorvaneWebAddresses
