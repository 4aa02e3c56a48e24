#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialException.h"

#include <optional>

namespace {

// The order of a property value and a bound: numbers compare as numbers, texts as texts;
// anything else (a missing property, mixed kinds) has no order and satisfies no bound.
std::optional<int> order(const QVariant& value, const QVariant& bound)
{
    const auto is_number = [](const QVariant& v) {
        switch (v.userType()) {
        case QMetaType::Double: case QMetaType::Float: case QMetaType::Int: case QMetaType::UInt:
        case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
        case QMetaType::Short: case QMetaType::UShort:
            return true;
        default:
            return false;
        }
    };
    if (is_number(value) && is_number(bound)) {
        const double a = value.toDouble();
        const double b = bound.toDouble();
        if (a < b)
            return -1;
        if (a > b)
            return 1;
        if (a == b)
            return 0;
        return std::nullopt; // NaN
    }
    if (value.userType() == QMetaType::QString && bound.userType() == QMetaType::QString) {
        const int c = QString::compare(value.toString(), bound.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return std::nullopt;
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
        predicate = [](const QVariant& v) { return v.userType() == QMetaType::Bool && v.toBool(); };
    } else if (condition_type == QLatin1String("isFalse")) {
        predicate = [](const QVariant& v) { return v.userType() == QMetaType::Bool && !v.toBool(); };
    } else {
        throw TorvaneTutorialException(QStringLiteral("Unknown condition type: %1").arg(condition_type));
    }
}
