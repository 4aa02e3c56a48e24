/*
 * Works out where unfinished markup has to go on and takes the program there. A person counts as
 * finished once it has curves, and the first person without any decides the stage.
 * go_on_with_markup picks that same person, so the stage and the current person match.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupStage.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <vector>

int unfinished_markup_stage(const BodySculpting::BodyModelProject* project, const QString& mode)
{
    if (project == nullptr)
        return 0;
    for (int i = 0; i < project->inq_no_body_models(); ++i) {
        const BodySculpting::BodyModel* person = project->inq_body_model(static_cast<unsigned>(i));
        if (person->inq_no_curves() > 0)
            continue;
        // The mode the work was left in is asked before the joints, because it answers even when
        // no joint has been placed yet.
        if (mode == inq_mode_name(TorvaneModeId::markup_skeleton))
            return 3;
        if (mode == inq_mode_name(TorvaneModeId::markup_face))
            return 2;
        // A new person has its forehead and chin only (joints 0 and 1).
        const std::vector<BodySculpting::SkeletonVertex*> joints = person->inq_skeleton().inq_vertices();
        for (std::size_t j = 2; j < joints.size(); ++j)
            if (joints[j]->inq_position().valid)
                return 3;
        return 2;
    }
    return 0;
}

bool is_markup_finished(const BodySculpting::BodyModelProject* project)
{
    // The empty mode name matches neither stage; the joints then choose between 2 and 3, and only
    // the difference from 0 matters here. A project without people is not finished, although its
    // stage is 0.
    return project != nullptr && project->inq_no_body_models() > 0 && unfinished_markup_stage(project, QString()) == 0;
}

void go_on_with_markup(TorvaneMain& main, TorvaneSession& session, int stage)
{
    // The session must have a project here, as it is used without a test.
    const BodySculpting::BodyModelProject* project = session.inq_project();
    for (int i = 0; i < project->inq_no_body_models(); ++i)
        if (project->inq_body_model(static_cast<unsigned>(i))->inq_no_curves() == 0) {
            // The person is chosen before the stage is entered, so that the stage starts on the
            // one left unfinished.
            session.set_current_person(i);
            break;
        }
    main.gotoCPPMarkupStage(stage);
    if (TorvaneSignals* hub = main.inq_signals()) {
        emit hub->gotoQMLMarkupStage(stage);
        if (stage == 2)
            hub->set_help_panel(OrvixVisionLib::VString("markup_gender"));
    }
}
