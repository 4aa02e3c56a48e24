/*
 * Turns loosely typed setting values into integers, texts and timer intervals. Integers pass from
 * inq_int through inq_integer to to_integer, which picks a conversion by stored type and hands
 * strings to parse_integer_text; texts pass from inq_text through to_text to is_plain_text. An
 * empty optional means there is no usable number, and inq_int replaces it by the default. No state
 * is kept between calls, so their order does not matter.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 int64_max = std::numeric_limits<qint64>::max();
constexpr qint64 int64_min = std::numeric_limits<qint64>::min();

// An optional sign and decimal digits, saturating beyond 64 bits.
std::optional<qint64> parse_integer_text(const QString& text_in)
{
    const QString text = text_in.trimmed();
    int at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    // A blank text or a lone sign has no digits and is no number, rather than zero.
    if (at == text.size())
        return std::nullopt;
    qint64 value = 0;
    bool saturated = false;
    for (; at < text.size(); ++at) {
        const ushort c = text[at].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = int(c - '0');
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a digit 7 still fits, but for 8 the limit drops to 922337203685477579 and the value
        // saturates.
        if (!saturated && value > (int64_max - digit) / 10)
            saturated = true;
        // A saturated text is still read to its end, so a letter after twenty digits makes it no
        // number.
        if (!saturated)
            value = value * 10 + digit;
    }
    // The text "-9223372036854775808" also takes this path and comes out exact.
    if (saturated)
        return negative ? int64_min : int64_max;
    return negative ? -value : value;
}

} // namespace

std::optional<qint64> TorvaneSettingValue::to_integer(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong u = value.toULongLong();
        return u > qulonglong(int64_max) ? int64_max : qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d)
            return std::nullopt;
        // The cut lies a little below 2^63, about 9.223e18, because casting a double outside the
        // 64-bit range is undefined; 9.21e18 already becomes the maximum.
        if (d >= 9.2e18)
            return int64_max;
        if (d <= -9.2e18)
            return int64_min;
        return qint64(d);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return parse_integer_text(value.toString());
    default:
        return std::nullopt;
    }
}

std::optional<qint64> TorvaneSettingValue::inq_integer(const QSettings& settings, const QString& key)
{
    if (!settings.contains(key))
        return std::nullopt;
    return to_integer(settings.value(key));
}

// The default is returned as given, even outside the range. The range is checked in 64 bits before
// narrowing, so 4294967297 cannot wrap to 1.
int TorvaneSettingValue::inq_int(const QSettings& settings, const QString& key, int default_value, int minimum,
                                 int maximum, OutOfRange out_of_range)
{
    const std::optional<qint64> value = inq_integer(settings, key);
    if (!value)
        return default_value;
    if (*value >= minimum && *value <= maximum)
        return int(*value);
    if (out_of_range == OutOfRange::use_default)
        return default_value;
    return *value < minimum ? minimum : maximum;
}

bool TorvaneSettingValue::is_plain_text(const QString& text, int max_length)
{
    if (text.size() > max_length)
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString TorvaneSettingValue::inq_text(const QSettings& settings, const QString& key, const QString& default_value,
                                      int max_length)
{
    if (!settings.contains(key))
        return default_value;
    return to_text(settings.value(key), default_value, max_length);
}

QString TorvaneSettingValue::to_text(const QVariant& value, const QString& default_value, int max_length)
{
    switch (static_cast<QMetaType::Type>(value.type())) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        break;
    default:
        return default_value;
    }
    const QString text = value.toString();
    return is_plain_text(text, max_length) ? text : default_value;
}

int TorvaneSettingValue::timer_interval_ms(qint64 seconds)
{
    if (seconds <= 0)
        return 0;
    // Returns before the multiplication, which could overflow for huge inputs. The limit is
    // 2147484 seconds; 2147483 still gives 2147483000 ms.
    if (seconds >= longest_timer_interval_ms / 1000 + 1)
        return longest_timer_interval_ms;
    const qint64 ms = seconds * 1000;
    return ms > longest_timer_interval_ms ? longest_timer_interval_ms : int(ms);
}
