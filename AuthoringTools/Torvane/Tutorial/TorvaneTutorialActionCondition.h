#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

// One condition a tutorial action waits for: a named property of a named interface
// component, a condition type and its arguments. The condition decides on a value the
// help panel reads from the component. Made by the tutorial file reader, never changed.
class TorvaneTutorialActionCondition : public QObject
{
    Q_OBJECT

public:
    // Throws TorvaneTutorialException for an unknown type ("Unknown condition type: <type>",
    // letter case counts) and for fewer arguments than the type reads.
    TorvaneTutorialActionCondition(const QString& component_path_in, const QString& property_name_in,
                                   const QString& condition_type_in, const QVariantList& condition_arguments_in,
                                   QObject* parent_in = nullptr);

    Q_INVOKABLE QString inq_component_path() const { return component_path; }
    Q_INVOKABLE QString inq_property_name() const { return property_name; }
    Q_INVOKABLE QString inq_condition_type() const { return condition_type; }
    Q_INVOKABLE QVariantList inq_condition_arguments() const { return condition_arguments; }
    Q_INVOKABLE bool is_satisfied(const QVariant& value) const { return predicate(value); }

private:
    QString component_path;
    QString property_name;
    QString condition_type;
    QVariantList condition_arguments;
    std::function<bool(const QVariant&)> predicate;
};
