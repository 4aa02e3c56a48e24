#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"

#include <QVariant>

#include <algorithm>
#include <limits>
#include <optional>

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
    const QString key = QLatin1String(key_autosave_threshold);
    if (!settings.contains(key))
        return 300;
    return TorvaneSettingValue::inq_int(settings, key, 0, 0, std::numeric_limits<int>::max(),
                                        TorvaneSettingValue::OutOfRange::clamp);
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
    const std::optional<qint64> time = TorvaneSettingValue::inq_integer(settings, mode_initialisation_key(mode->inq_name()));
    if (!time || *time <= 0)
        return default_value;
    return int(std::min<qint64>(*time, longest_mode_initialisation_time_ms));
}

void TorvaneSettings::set_mode_initialisation_time(const TorvaneModeBase* mode, int time)
{
    if (mode == nullptr)
        return;
    settings.setValue(mode_initialisation_key(mode->inq_name()),
                      std::clamp(time, 0, longest_mode_initialisation_time_ms));
}

namespace {

const QString key_window_x = QStringLiteral("MainWindow/x");
const QString key_window_y = QStringLiteral("MainWindow/y");
const QString key_window_width = QStringLiteral("MainWindow/width");
const QString key_window_height = QStringLiteral("MainWindow/height");

} // namespace

QVariantMap TorvaneSettings::inq_window_geometry(int default_width, int default_height, int minimum_width,
                                                 int minimum_height)
{
    using Value = TorvaneSettingValue;
    const int side = longest_window_side;
    const int min_width = std::clamp(minimum_width, 1, side);
    const int min_height = std::clamp(minimum_height, 1, side);
    QVariantMap geometry;
    geometry.insert(QStringLiteral("width"),
                    Value::inq_int(settings, key_window_width, std::clamp(default_width, min_width, side), min_width,
                                   side, Value::OutOfRange::clamp));
    geometry.insert(QStringLiteral("height"),
                    Value::inq_int(settings, key_window_height, std::clamp(default_height, min_height, side),
                                   min_height, side, Value::OutOfRange::clamp));
    const std::optional<qint64> x = Value::inq_integer(settings, key_window_x);
    const std::optional<qint64> y = Value::inq_integer(settings, key_window_y);
    if (x && y && *x >= -side && *x <= side && *y >= -side && *y <= side) {
        geometry.insert(QStringLiteral("x"), int(*x));
        geometry.insert(QStringLiteral("y"), int(*y));
    }
    return geometry;
}

void TorvaneSettings::set_window_geometry(int x, int y, int width, int height)
{
    const int side = longest_window_side;
    settings.setValue(key_window_x, std::clamp(x, -side, side));
    settings.setValue(key_window_y, std::clamp(y, -side, side));
    settings.setValue(key_window_width, std::clamp(width, 1, side));
    settings.setValue(key_window_height, std::clamp(height, 1, side));
}
