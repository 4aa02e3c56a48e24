/*
 * Takes ownership of the conditions and splits the key strings once, so the index queries read
 * ready lists. Strings, names and modifiers share one index.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"

TorvaneTutorialAction::TorvaneTutorialAction(const QString& id_in, const QString& component_path_in,
                                             const QString& signal_name_in, const QString& signal_property_name_in,
                                             const QStringList& key_strings_in,
                                             const QList<TorvaneTutorialActionCondition*>& conditions_in,
                                             QObject* parent_in)
    : QObject(parent_in), id(id_in), component_path(component_path_in), signal_name(signal_name_in),
      signal_property_name(signal_property_name_in), key_strings(key_strings_in), conditions(conditions_in)
{
    // Reparenting takes a condition out of the reader's Holder, which would otherwise delete it.
    for (TorvaneTutorialActionCondition* condition : conditions)
        condition->setParent(this);
    for (const QString& key_string : key_strings) {
        // "Ctrl+Shift+S" gives the name "S" and the modifiers "Ctrl" and "Shift"; a lone "S" has
        // an empty modifier list.
        QStringList parts = key_string.split(QLatin1Char('+'), Qt::KeepEmptyParts);
        key_names.append(parts.takeLast());
        key_modifiers.append(parts);
    }
}
