#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TorvaneTutorialAction;

// One numbered step of a tutorial: its text (translated, "%CTRLCMD%" replaced), the
// interface components the text refers to, the actions it waits for and whether it waits
// for the previous step. Owns its actions.
class TorvaneTutorialStep : public QObject
{
    Q_OBJECT

public:
    TorvaneTutorialStep(const QString& text_in, const QStringList& component_paths_in,
                        const QList<TorvaneTutorialAction*>& actions_in, bool sequenced_in,
                        QObject* parent_in = nullptr);

    Q_INVOKABLE QString inq_text() const { return text; }
    Q_INVOKABLE QStringList inq_component_paths() const { return component_paths; }
    // The text as rich text: "<N>" (N one digit or '+') opens a link to component path N,
    // "</N>" closes it. The argument does not change the result.
    Q_INVOKABLE QString inq_processed_text(const QStringList& filtered_component_paths) const;
    Q_INVOKABLE int inq_action_count() const { return actions.size(); }
    Q_INVOKABLE TorvaneTutorialAction* inq_action(int index) const { return actions.value(index); }
    Q_INVOKABLE bool is_sequenced() const { return sequenced; }

    // The step text with its placeholders replaced (the translation is done by the caller).
    static QString replace_placeholders(const QString& text);

private:
    QString text;
    QStringList component_paths;
    QList<TorvaneTutorialAction*> actions;
    bool sequenced;
};
