#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"

#include <QSettings>

namespace TorvaneWebAddresses {

QString group_name()
{
    return TorvaneAppConfig::web_settings_group();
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
