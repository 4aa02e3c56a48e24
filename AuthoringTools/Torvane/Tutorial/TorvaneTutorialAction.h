#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TorvaneTutorialActionCondition;

// One thing a tutorial step waits for: a component emitting a signal (named, derived from a
// property whose change it reports, or from keys typed on it) while all conditions hold.
// Owns its conditions. Indexes given to the queries must be valid.
class TorvaneTutorialAction : public QObject
{
    Q_OBJECT

public:
    TorvaneTutorialAction(const QString& id_in, const QString& component_path_in, const QString& signal_name_in,
                          const QString& signal_property_name_in, const QStringList& key_strings_in,
                          const QList<TorvaneTutorialActionCondition*>& conditions_in, QObject* parent_in = nullptr);

    Q_INVOKABLE QString inq_id() const { return id; }
    Q_INVOKABLE QString inq_component_path() const { return component_path; }
    Q_INVOKABLE QString inq_signal_name() const { return signal_name; }
    Q_INVOKABLE QString inq_signal_property_name() const { return signal_property_name; }
    Q_INVOKABLE QStringList inq_key_strings() const { return key_strings; }
    Q_INVOKABLE int inq_key_string_count() const { return key_strings.size(); }
    Q_INVOKABLE QString inq_key_string(int index) const { return key_strings.value(index); }
    // The key after the last '+' of the key string.
    Q_INVOKABLE QString inq_key_name(int index) const { return key_names.value(index); }
    // The parts before the key name, in order.
    Q_INVOKABLE QStringList inq_key_modifiers(int index) const { return key_modifiers.value(index); }
    Q_INVOKABLE int inq_condition_count() const { return conditions.size(); }
    Q_INVOKABLE TorvaneTutorialActionCondition* inq_condition(int index) const { return conditions.value(index); }

private:
    QString id;
    QString component_path;
    QString signal_name;
    QString signal_property_name;
    QStringList key_strings;
    QStringList key_names;
    QList<QStringList> key_modifiers;
    QList<TorvaneTutorialActionCondition*> conditions;
};
