#pragma once

#include <QList>
#include <QObject>

class TorvaneTutorialStep;

// The ordered steps of a tutorial, each owned; optionally closed by a step that sends the
// user back to the home page.
class TorvaneTutorialSteps : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneTutorialSteps(QObject* parent_in = nullptr);
    TorvaneTutorialSteps(const QList<TorvaneTutorialStep*>& steps_in, bool add_home_page_step,
                         QObject* parent_in = nullptr);

    Q_INVOKABLE int inq_step_count() const { return steps.size(); }
    Q_INVOKABLE TorvaneTutorialStep* inq_step(int index) const { return steps.value(index); }
    // The step's position, or -1 when it is not one of these steps.
    Q_INVOKABLE int inq_step_index(TorvaneTutorialStep* step) const { return steps.indexOf(step); }

private:
    QList<TorvaneTutorialStep*> steps;
};
