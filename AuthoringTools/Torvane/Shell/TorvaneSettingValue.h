#pragma once

#include <QtGlobal>

#include <optional>

class QSettings;
class QString;
class QVariant;

// Checked reading of single values from the program's settings. The settings file is
// written by the user, or by an older or newer version of the program, as much as by the
// program: every value is outside input, checked for type and range where it is read.
//
// A number is an integer (any integer type, a floating-point value with no fraction, or
// a text of an optional sign and decimal digits, spaces around it allowed); anything
// else (other texts, truth values, lists) is not a number. Integer texts beyond 64 bits
// saturate, so that a huge value stays huge instead of becoming "not a number".
//
// A text is a single string (a number is taken as its decimal text); it is refused when
// longer than its limit or when it holds a control character (a line break, a tab, a
// zero, U+007F to U+009F).
class TorvaneSettingValue
{
public:
    // What a number outside its range becomes.
    enum class OutOfRange { use_default, clamp };

    // The integer a stored value holds; none when it is not a number.
    static std::optional<qint64> to_integer(const QVariant& value);
    // The integer of a key; none when the key is absent or its value is not a number.
    static std::optional<qint64> inq_integer(const QSettings& settings, const QString& key);
    // The integer of a key within [minimum, maximum]: the default when absent or not a
    // number; outside the range the default or the nearer end, as `out_of_range` says.
    static int inq_int(const QSettings& settings, const QString& key, int default_value, int minimum, int maximum,
                       OutOfRange out_of_range);
    // The text of a key: the default when absent, not a single string, longer than
    // `max_length` or holding a control character.
    static QString inq_text(const QSettings& settings, const QString& key, const QString& default_value,
                            int max_length);
    // The same for a value already taken from the settings.
    static QString to_text(const QVariant& value, const QString& default_value, int max_length);
    // True when the text is at most `max_length` long and holds no control character.
    static bool is_plain_text(const QString& text, int max_length);

    // The longest interval a QTimer takes, in milliseconds.
    static constexpr int longest_timer_interval_ms = 2147483647;
    // A period in seconds as a timer interval in milliseconds, clamped to
    // [0, longest_timer_interval_ms]; no product overflows.
    static int timer_interval_ms(qint64 seconds);
};
