/*
 * Builds the step list and takes ownership by making itself the parent of each step.
 */
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"

#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"

TorvaneTutorialSteps::TorvaneTutorialSteps(QObject* parent_in) : QObject(parent_in) {}

TorvaneTutorialSteps::TorvaneTutorialSteps(const QList<TorvaneTutorialStep*>& steps_in, bool add_home_page_step,
                                           QObject* parent_in)
    : QObject(parent_in), steps(steps_in)
{
    // The home page step is added before the loop so that it gets this parent too; having no
    // actions, it counts as completed from the start.
    if (add_home_page_step)
        steps.append(new TorvaneTutorialStep(
            tr("Click the <0>home button</0> on the <1>toolbar</1> to return to the home page."),
            {QStringLiteral("ButtonHome"), QStringLiteral("Toolbar")}, {}, false));
    for (TorvaneTutorialStep* step : steps)
        step->setParent(this);
}
