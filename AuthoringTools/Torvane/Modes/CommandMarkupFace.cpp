/*
 * Runs a change to the project's people once and from then on swaps stored copies in and out. The
 * first redo captures the people, calls the subclass's apply() and captures them again; undo and
 * later redos restore one of the two copies. Each successful pass goes through finish() and then
 * the subclass's hook, so hooks see the people already in place.
 */
#include "AuthoringTools/Torvane/Modes/CommandMarkupFace.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

struct CommandMarkupFace::People
{
    std::unique_ptr<BodySculpting::BodyModels> models;
    int current_person = 0;
};

CommandMarkupFace::CommandMarkupFace(TorvaneMain* main_in, TorvaneMarkupChange kind_in, const QString& text)
    : QUndoCommand(text), main(main_in), kind(kind_in)
{
}

// Defined here, where People is complete, because destroying the unique_ptr members needs the full
// type.
CommandMarkupFace::~CommandMarkupFace() = default;

TorvaneModeMarkupFace* CommandMarkupFace::inq_face_mode() const
{
    return main ? qobject_cast<TorvaneModeMarkupFace*>(main->inq_mode(TorvaneModeId::markup_face))
                : nullptr;
}

// Null means that there is no main window, session or project, and callers take it as nothing to
// do.
std::unique_ptr<CommandMarkupFace::People> CommandMarkupFace::capture() const
{
    TorvaneSession* session = main ? main->inq_session() : nullptr;
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (!project)
        return nullptr;
    auto people = std::make_unique<People>();
    people->models = std::make_unique<BodySculpting::BodyModels>(project);
    *people->models = *project->inq_body_models();
    people->current_person = session->inq_current_person();
    return people;
}

// Needs a live session and project, which it does not check. The current person is set after the
// models, since it refers to one of them.
void CommandMarkupFace::restore(const People& people)
{
    TorvaneSession* session = main->inq_session();
    session->inq_project()->set_body_models(*people.models);
    session->set_current_person(people.current_person);
}

void CommandMarkupFace::finish()
{
    TorvaneSession* session = main ? main->inq_session() : nullptr;
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (!project)
        return;
    // Edited copies of the people follow the markup: the edits start again from it.
    if (project->inq_no_target_body_models() > 0)
        session->reset_edits();
    note_markup_change(main, kind);
}

void CommandMarkupFace::redo()
{
    // An empty first copy marks the first run. If the capture fails it stays empty, so a later
    // redo tries again.
    if (!before) {
        before = capture();
        if (!before)
            return;
        applied = apply();
        if (!applied) {
            // QUndoStack drops a command that is obsolete after redo(), so a change without effect
            // leaves no step behind.
            setObsolete(true);
            return;
        }
        after = capture();
    } else if (after) {
        restore(*after);
    } else {
        return;
    }
    finish();
    after_redo();
}

void CommandMarkupFace::undo()
{
    // Without both copies the change was never completed, and there is nothing to go back to.
    if (!before || !after)
        return;
    restore(*before);
    finish();
    after_undo();
}
