#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

#include <QVariant>

namespace {

const char* const key_rendering_method = "RenderingMethod";
const char* const key_autosave_threshold = "AutosaveThreshold";
const char* const key_developer_mode = "DeveloperMode";

bool is_rendering_method(const QString& method)
{
    return method == QLatin1String("default") || method == QLatin1String("gpu") || method == QLatin1String("cpu");
}

} // namespace

TorvaneSettings::TorvaneSettings() = default;

TorvaneSettings::~TorvaneSettings() = default;

bool TorvaneSettings::inq_developer_mode()
{
    return settings.value(QLatin1String(key_developer_mode), QVariant(false)).toBool();
}

int TorvaneSettings::inq_autosave_threshold()
{
    return settings.value(QLatin1String(key_autosave_threshold), QVariant(300)).toInt();
}

QString TorvaneSettings::inq_rendering_method()
{
    const QString method = settings.value(QLatin1String(key_rendering_method), QStringLiteral("default")).toString();
    return is_rendering_method(method) ? method : QStringLiteral("default");
}

void TorvaneSettings::set_rendering_method(const QString& rendering_method)
{
    const QString method = rendering_method == QLatin1String("gpu") || rendering_method == QLatin1String("cpu")
                               ? rendering_method
                               : QStringLiteral("default");
    settings.setValue(QLatin1String(key_rendering_method), method);
    emit rendering_method_changed();
}

QString TorvaneSettings::mode_initialisation_key(const QString& mode_name)
{
    return QStringLiteral("%1%2").arg(QStringLiteral("ModeInitialisationTime"), mode_name);
}

int TorvaneSettings::inq_mode_initialisation_time(const TorvaneModeBase* mode, int default_value)
{
    if (mode == nullptr)
        return default_value;
    return settings.value(mode_initialisation_key(mode->inq_name()), QVariant(default_value)).toInt();
}

void TorvaneSettings::set_mode_initialisation_time(const TorvaneModeBase* mode, int time)
{
    if (mode == nullptr)
        return;
    settings.setValue(mode_initialisation_key(mode->inq_name()), time);
}
