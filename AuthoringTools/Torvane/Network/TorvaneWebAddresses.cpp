/*
 * Looks the service addresses up in the settings anew on each call, keeping no copy.
 */
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"

#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"

#include <QSettings>

namespace TorvaneWebAddresses {

QString group_name()
{
    return TorvaneAppConfig::web_settings_group();
}

QString inq_text(const char* key)
{
    // Opened by the application's organization and program names, which must be set before.
    QSettings settings;
    settings.beginGroup(group_name());
    return TorvaneSettingValue::inq_text(settings, QLatin1String(key), QString(), longest_text);
}

QString inq_address(const char* service)
{
    // Trimmed after the length check; blanks alone become empty, so is_configured says false.
    return inq_text(service).trimmed();
}

bool is_configured(const char* service)
{
    return !inq_address(service).isEmpty();
}

} // namespace TorvaneWebAddresses
