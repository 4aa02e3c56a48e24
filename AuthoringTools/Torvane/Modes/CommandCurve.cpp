/*
 * Undoes and redoes curve markup by swapping whole snapshots of a person's skeleton and curve
 * sets. The first redo takes the before snapshot, runs the subclass's apply and takes the after
 * snapshot; undo and later redos only restore one of the two. Each successful pass ends in finish,
 * which notes the change and shows the set again. Merging keeps the first command's before and
 * takes the last one's after.
 */
#include "AuthoringTools/Torvane/Modes/CommandCurve.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

CurveMarkupSnapshot::CurveMarkupSnapshot(const BodySculpting::BodyModel& model) : skeleton(model.inq_skeleton())
{
    // The copies hang on the snapshot's own skeleton, so that they never point at bones
    // the model may replace.
    for (const BodySculpting::BodyCurveSet* set : model.inq_curve_sets()) {
        sets.push_back(std::make_unique<BodySculpting::BodyCurveSet>(*set));
        for (BodySculpting::BodyCurve* curve : sets.back()->inq_curves())
            curve->attach_to_skeleton(skeleton);
    }
}

// The moves and the destructor are defaulted here because the unique_ptrs need the full
// BodyCurveSet type, which the header only declares.
CurveMarkupSnapshot::CurveMarkupSnapshot(CurveMarkupSnapshot&&) noexcept = default;
CurveMarkupSnapshot& CurveMarkupSnapshot::operator=(CurveMarkupSnapshot&&) noexcept = default;
CurveMarkupSnapshot::~CurveMarkupSnapshot() = default;

void CurveMarkupSnapshot::restore(BodySculpting::BodyModel& model) const
{
    std::vector<std::unique_ptr<BodySculpting::BodyCurveSet>> copies;
    // The model gets copies, so the snapshot stays whole and can be restored again by a later undo
    // or redo.
    for (const auto& set : sets)
        copies.push_back(std::make_unique<BodySculpting::BodyCurveSet>(*set, &model));
    model.set_curve_sets(std::move(copies));
    // Also hangs every curve on the restored skeleton's bones.
    model.set_skeleton(skeleton);
}

// The mode is dereferenced at once and must not be null. It and main are kept as raw pointers, so
// both must outlive the command.
CommandCurve::CommandCurve(TorvaneModeMarkupAdjustCurve* mode_in, int person_in, int curve_set_in,
                           const OrvixVisionLib::VPoint2D& point_in, bool starts_drag_in, const QString& text)
    : QUndoCommand(text), main(mode_in->inq_main()), mode(mode_in), person(person_in), curve_set(curve_set_in),
      point(point_in), starts_drag(starts_drag_in)
{
}

CommandCurve::~CommandCurve() = default;

BodySculpting::BodyModel* CommandCurve::inq_model() const
{
    // The model is looked up by index on each call, so no pointer to it is held between undo and
    // redo. With two models, person 0 and 1 pass and 2 gives null.
    TorvaneSession* session = main ? main->inq_session() : nullptr;
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (!project || person < 0 || person >= project->inq_no_body_models())
        return nullptr;
    return project->inq_body_model(static_cast<unsigned>(person));
}

void CommandCurve::redo()
{
    BodySculpting::BodyModel* model = inq_model();
    if (!model)
        return;
    if (!before) {
        before = std::make_unique<CurveMarkupSnapshot>(*model);
        applied = apply(*model);
        // The after snapshot stays empty here, which makes any later undo or redo of this command
        // return early.
        if (!applied) {
            setObsolete(true);
            return;
        }
        after = std::make_unique<CurveMarkupSnapshot>(*model);
    } else if (after) {
        after->restore(*model);
    } else {
        return;
    }
    finish();
}

void CommandCurve::undo()
{
    BodySculpting::BodyModel* model = inq_model();
    if (!model || !before || !after)
        return;
    before->restore(*model);
    finish();
}

bool CommandCurve::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const CommandCurve*>(other);
    // A later command that starts a drag is refused, so a second drag of the same handle becomes
    // its own step.
    if (!next || next->id() != id() || next->starts_drag || next->person != person ||
        next->curve_set != curve_set || !same_handle(*next) || !next->after || !after)
        return false;
    // The step keeps its start and takes the later move's end (the later command is
    // discarded by the stack once merged).
    after = std::make_unique<CurveMarkupSnapshot>(std::move(*next->after));
    point = next->point;
    return true;
}

void CommandCurve::finish()
{
    // Both callers have already found a model, which takes a main object and a session, so neither
    // is null here.
    TorvaneSession* session = main->inq_session();
    note_change();
    // Edits made on the old markup start again from the new one.
    if (session->inq_progress() && session->inq_progress()->inq_been_in_editing_mode())
        session->reset_edits_after_markup();
    mode->show_changed_set(person, curve_set);
}
