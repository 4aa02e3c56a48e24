#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

namespace {

const char* const key_rendering_method = "RenderingMethod";
// The longest of the rendering methods' names.
constexpr int longest_rendering_method = 7;
const char* const key_autosave_threshold = "AutosaveThreshold";
const char* const key_developer_mode = "DeveloperMode";

bool is_rendering_method(const QString& method)
{
    return method == QLatin1String("default") || method == QLatin1String("gpu") || method == QLatin1String("cpu");
}

// A change not yet in the file, as the writer keeps it: an invalid value when the key is
// being removed.
std::optional<QVariant> pending_value(const QString& key)
{
    return TorvaneSettingsWriter::instance().inq_value(key);
}

// A change goes to the writer, which writes the file on its own thread.
void store_value(const QString& key, const QVariant& value)
{
    TorvaneSettingsWriter::instance().set_value(key, value);
}

// The writer's writes that the program's settings objects have read; they share one copy
// of the file per process.
std::atomic<quint64> writes_read{0};

// The store, read again from the file when the writer has written since it last was (the
// changes the writer has not written yet are answered from memory by the callers).
QSettings& read_store(QSettings& settings)
{
    const quint64 writes = TorvaneSettingsWriter::instance().inq_writes_ended();
    if (writes_read.exchange(writes) != writes)
        settings.sync();
    return settings;
}

// A key's integer as TorvaneSettingValue reads it, a change not yet written first.
std::optional<qint64> integer_of(QSettings& settings, const QString& key)
{
    if (const std::optional<QVariant> pending = pending_value(key))
        return pending->isValid() ? TorvaneSettingValue::to_integer(*pending) : std::nullopt;
    return TorvaneSettingValue::inq_integer(read_store(settings), key);
}

// That integer clamped to [minimum, maximum]; the default when there is none.
int int_of(QSettings& settings, const QString& key, int default_value, int minimum, int maximum)
{
    const std::optional<qint64> value = integer_of(settings, key);
    if (!value)
        return default_value;
    return int(std::clamp<qint64>(*value, minimum, maximum));
}

} // namespace

TorvaneSettings::TorvaneSettings() = default;

TorvaneSettings::~TorvaneSettings() = default;

bool TorvaneSettings::inq_developer_mode()
{
    return read_store(settings).value(QLatin1String(key_developer_mode), QVariant(false)).toBool();
}

int TorvaneSettings::inq_autosave_threshold()
{
    const QString key = QLatin1String(key_autosave_threshold);
    if (!read_store(settings).contains(key))
        return 300;
    return TorvaneSettingValue::inq_int(read_store(settings), key, 0, 0, std::numeric_limits<int>::max(),
                                        TorvaneSettingValue::OutOfRange::clamp);
}

QString TorvaneSettings::inq_rendering_method()
{
    const QString key = QLatin1String(key_rendering_method);
    // Only this object's own words are kept in memory.
    if (const std::optional<QVariant> pending = pending_value(key))
        return pending->isValid() && is_rendering_method(pending->toString()) ? pending->toString()
                                                                               : QStringLiteral("default");
    const QString method =
        TorvaneSettingValue::inq_text(read_store(settings), key, QStringLiteral("default"), longest_rendering_method);
    return is_rendering_method(method) ? method : QStringLiteral("default");
}

void TorvaneSettings::set_rendering_method(const QString& rendering_method)
{
    const QString method = rendering_method == QLatin1String("gpu") || rendering_method == QLatin1String("cpu")
                               ? rendering_method
                               : QStringLiteral("default");
    store_value(QLatin1String(key_rendering_method), method);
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
    const std::optional<qint64> time = integer_of(settings, mode_initialisation_key(mode->inq_name()));
    if (!time || *time <= 0)
        return default_value;
    return int(std::min<qint64>(*time, longest_mode_initialisation_time_ms));
}

void TorvaneSettings::set_mode_initialisation_time(const TorvaneModeBase* mode, int time)
{
    if (mode == nullptr)
        return;
    store_value(mode_initialisation_key(mode->inq_name()), std::clamp(time, 0, longest_mode_initialisation_time_ms));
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
    QVector<QRect> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr)
        screens.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.append(screen->availableGeometry());
    }
    return fit_window_geometry(inq_stored_window_geometry(default_width, default_height, minimum_width, minimum_height),
                               screens, minimum_width, minimum_height);
}

QRect TorvaneSettings::inq_window_screen(const QRect& window, const QVector<QRect>& screens)
{
    QRect best;
    qint64 best_area = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(window);
        const qint64 area = common.isValid() ? qint64(common.width()) * common.height() : 0;
        if (area > best_area) {
            best = screen;
            best_area = area;
        }
    }
    // A window on no screen at all (its centre on none either) goes to the primary one.
    if (best_area > 0)
        return best;
    return screens.isEmpty() ? QRect() : screens.first();
}

QVariantMap TorvaneSettings::fit_window_geometry(QVariantMap geometry, const QVector<QRect>& screens, int minimum_width,
                                                 int minimum_height)
{
    const bool placed = geometry.contains(QStringLiteral("x"));
    const QRect stored(placed ? geometry.value(QStringLiteral("x")).toInt() : 0,
                       placed ? geometry.value(QStringLiteral("y")).toInt() : 0,
                       geometry.value(QStringLiteral("width")).toInt(), geometry.value(QStringLiteral("height")).toInt());
    const QRect available = placed ? inq_window_screen(stored, screens) : screens.value(0);
    if (!available.isValid())
        return geometry;
    // Never smaller than the window can be drawn, even on a smaller screen.
    const int width = std::max(std::min(geometry.value(QStringLiteral("width")).toInt(), available.width()),
                               std::max(minimum_width, 1));
    const int height = std::max(std::min(geometry.value(QStringLiteral("height")).toInt(), available.height()),
                                std::max(minimum_height, 1));
    geometry.insert(QStringLiteral("width"), width);
    geometry.insert(QStringLiteral("height"), height);
    if (placed) {
        // Moved just far enough to lie on the screen, its top left corner first.
        const int x = stored.x();
        const int y = stored.y();
        geometry.insert(QStringLiteral("x"),
                        std::max(std::min(x, available.x() + available.width() - width), available.x()));
        geometry.insert(QStringLiteral("y"),
                        std::max(std::min(y, available.y() + available.height() - height), available.y()));
    }
    return geometry;
}

QVariantMap TorvaneSettings::inq_stored_window_geometry(int default_width, int default_height, int minimum_width,
                                                        int minimum_height)
{
    const int side = longest_window_side;
    const int min_width = std::clamp(minimum_width, 1, side);
    const int min_height = std::clamp(minimum_height, 1, side);
    QVariantMap geometry;
    geometry.insert(QStringLiteral("width"),
                    int_of(settings, key_window_width, std::clamp(default_width, min_width, side), min_width, side));
    geometry.insert(QStringLiteral("height"),
                    int_of(settings, key_window_height, std::clamp(default_height, min_height, side), min_height, side));
    const std::optional<qint64> x = integer_of(settings, key_window_x);
    const std::optional<qint64> y = integer_of(settings, key_window_y);
    if (x && y && *x >= -side && *x <= side && *y >= -side && *y <= side) {
        geometry.insert(QStringLiteral("x"), int(*x));
        geometry.insert(QStringLiteral("y"), int(*y));
    }
    return geometry;
}

void TorvaneSettings::set_file_dialog_folder(const QString& folder)
{
    // Every opening names its folder, mostly the one stored already: a change makes the
    // whole settings file be written again, so the same folder is not written again.
    const QString key = QStringLiteral("filedialogFolder");
    const std::optional<QVariant> pending = pending_value(key);
    const QVariant stored = pending ? *pending : read_store(settings).value(key);
    if (stored.isValid() && stored.toString() == folder)
        return;
    store_value(key, folder);
}

void TorvaneSettings::set_window_geometry(int x, int y, int width, int height)
{
    const int side = longest_window_side;
    store_value(key_window_x, std::clamp(x, -side, side));
    store_value(key_window_y, std::clamp(y, -side, side));
    store_value(key_window_width, std::clamp(width, 1, side));
    store_value(key_window_height, std::clamp(height, 1, side));
}
