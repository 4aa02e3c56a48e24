#pragma once

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

#include <QUndoCommand>

#include <memory>
#include <vector>

class TorvaneMain;
class TorvaneModeMarkupAdjustCurve;

namespace BodySculpting {
class BodyCurve;
class BodyCurveSet;
class BodyModel;
} // namespace BodySculpting

// One person's markup that the curve markup changes: the skeleton and every curve set
// with its positioner, as deep copies.
struct CurveMarkupSnapshot
{
    BodySculpting::Skeleton skeleton;
    std::vector<std::unique_ptr<BodySculpting::BodyCurveSet>> sets;

    CurveMarkupSnapshot() = default;
    explicit CurveMarkupSnapshot(const BodySculpting::BodyModel& model);
    CurveMarkupSnapshot(CurveMarkupSnapshot&&) noexcept;
    CurveMarkupSnapshot& operator=(CurveMarkupSnapshot&&) noexcept;
    ~CurveMarkupSnapshot();
    // The model takes copies of the sets and the skeleton; the curves hang on its bones.
    void restore(BodySculpting::BodyModel& model) const;
};

// The common road of the curve markup's undo steps: one drag of a handle of the curve
// stage. The press of a drag marks its first command as the start of a new step; every
// later move of the same drag pushes a command that merges into it, so a whole drag is
// one undo step. The first redo changes the person through `apply`; the person's markup
// before and after is kept, so undo and every later redo put it back exactly. Redo and
// undo record the change (the document is marked modified and the progress flags set),
// reset the edits when the editing modes have been used, and have the curve stage show
// the set again (switching back to the stage when another mode is current).
class CommandCurve : public QUndoCommand
{
public:
    ~CommandCurve() override;

    void redo() override;
    void undo() override;
    // A command of the same kind, person, set and handle that does not start a drag.
    bool mergeWith(const QUndoCommand* other) override;

    int inq_person() const { return person; }
    int inq_curve_set() const { return curve_set; }
    bool inq_starts_drag() const { return starts_drag; }
    const OrvixVisionLib::VPoint2D& inq_point() const { return point; }
    // False when the first redo changed nothing (the command is then obsolete).
    bool inq_applied() const { return applied; }

protected:
    CommandCurve(TorvaneModeMarkupAdjustCurve* mode_in, int person_in, int curve_set_in,
                 const OrvixVisionLib::VPoint2D& point_in, bool starts_drag_in, const QString& text);

    // Changes the person's markup; false when nothing changed.
    virtual bool apply(BodySculpting::BodyModel& model) = 0;
    // Whether the other command moves the same handle.
    virtual bool same_handle(const CommandCurve& other) const = 0;
    // Records the kinds of change (note_markup_change) after each redo and undo.
    virtual void note_change() = 0;

    TorvaneMain* main = nullptr;
    TorvaneModeMarkupAdjustCurve* mode = nullptr;

private:
    BodySculpting::BodyModel* inq_model() const;
    void finish();

    int person = 0;
    int curve_set = 0;
    OrvixVisionLib::VPoint2D point;
    bool starts_drag = true;
    bool applied = false;
    std::unique_ptr<CurveMarkupSnapshot> before;
    std::unique_ptr<CurveMarkupSnapshot> after;
};
