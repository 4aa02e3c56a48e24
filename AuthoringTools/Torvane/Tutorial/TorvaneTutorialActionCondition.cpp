#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"

#include <optional>

namespace {

bool is_number(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool: case QMetaType::Char:
    case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// A value as a number when it is one or a text that reads as one (a QML text field's
// value compared with a numeric bound); none otherwise.
std::optional<double> number_of(const QVariant& v)
{
    if (is_number(v))
        return v.toDouble();
    if (v.userType() == QMetaType::QString) {
        bool ok = false;
        const double number = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// The order of a property value and a bound, as QVariant converts between kinds: numbers
// (booleans among them) as numbers, a number's text against a numeric bound as that
// number, texts as texts. Anything else (a missing property, a text that is no number
// against a numeric bound) has no order and satisfies no bound.
std::optional<int> order(const QVariant& value, const QVariant& bound)
{
    if (!value.isValid() || !bound.isValid())
        return std::nullopt;
    if (value.userType() == QMetaType::QString && bound.userType() == QMetaType::QString) {
        const int c = QString::compare(value.toString(), bound.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (!is_number(value) && !is_number(bound))
        return std::nullopt;
    const std::optional<double> a = number_of(value);
    const std::optional<double> b = number_of(bound);
    if (!a || !b)
        return std::nullopt;
    if (*a < *b)
        return -1;
    if (*a > *b)
        return 1;
    if (*a == *b)
        return 0;
    return std::nullopt; // NaN
}

bool in_range(const QVariant& v, const QVariant& a, const QVariant& b)
{
    const std::optional<int> low = order(v, a);
    const std::optional<int> high = order(v, b);
    return low && high && *low >= 0 && *high <= 0;
}

} // namespace

TorvaneTutorialActionCondition::TorvaneTutorialActionCondition(const QString& component_path_in,
                                                               const QString& property_name_in,
                                                               const QString& condition_type_in,
                                                               const QVariantList& condition_arguments_in,
                                                               QObject* parent_in)
    : QObject(parent_in), component_path(component_path_in), property_name(property_name_in),
      condition_type(condition_type_in), condition_arguments(condition_arguments_in)
{
    const auto need = [&](int count) {
        if (condition_arguments.size() < count)
            throw TorvaneTutorialException(QStringLiteral("Condition type %1 needs %2 argument(s), %3 given")
                                               .arg(condition_type)
                                               .arg(count)
                                               .arg(condition_arguments.size()));
    };
    if (condition_type == QLatin1String("lessThan")) {
        need(1);
        const QVariant t(condition_arguments.at(0).toDouble());
        predicate = [t](const QVariant& v) { return order(v, t) == -1; };
    } else if (condition_type == QLatin1String("greaterThan")) {
        need(1);
        const QVariant t(condition_arguments.at(0).toDouble());
        predicate = [t](const QVariant& v) { return order(v, t) == 1; };
    } else if (condition_type == QLatin1String("inRange")) {
        need(2);
        const QVariant a = condition_arguments.at(0);
        const QVariant b = condition_arguments.at(1);
        predicate = [a, b](const QVariant& v) { return in_range(v, a, b); };
    } else if (condition_type == QLatin1String("outRange")) {
        need(2);
        const QVariant a = condition_arguments.at(0);
        const QVariant b = condition_arguments.at(1);
        predicate = [a, b](const QVariant& v) { return !in_range(v, a, b); };
    } else if (condition_type == QLatin1String("isTrue")) {
        // QVariant's equality: the number 1 and the text "true" equal true as well.
        predicate = [](const QVariant& v) { return v == QVariant(true); };
    } else if (condition_type == QLatin1String("isFalse")) {
        predicate = [](const QVariant& v) { return v == QVariant(false); };
    } else {
        throw TorvaneTutorialException(QStringLiteral("Unknown condition type: %1").arg(condition_type));
    }
}
