#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"

#include <QUndoCommand>

#include <cstdint>
#include <vector>

class TorvaneMain;

namespace BodySculpting {
class BodyModelProject;
}

// The user's answer to one overlap of the overlap markup stage: which of the two parts
// lies in front. Redo decides it, lets the program decide what follows from it up to the
// next overlap to ask and, after the last one, stores the depth order in the project and
// applies it to the curves. Undo puts the walk and the project's depth order (the list
// and every person's share of it) back exactly as they were, and returns to the stage
// when another mode is current. Both mark the markup changed.
class CommandMarkupOcclusionChoice : public QUndoCommand
{
public:
    static constexpr int command_id = 65;

    // The project's depth order: the list and every original and target person's list.
    struct ProjectOrder
    {
        std::vector<int> list;
        std::vector<std::vector<int32_t>> originals;
        std::vector<std::vector<int32_t>> targets;
        bool operator==(const ProjectOrder& other) const
        {
            return list == other.list && originals == other.originals && targets == other.targets;
        }
    };
    static ProjectOrder inq_project_order(const BodySculpting::BodyModelProject& project);
    // Puts the order back and applies it to the curves.
    static void restore_project_order(BodySculpting::BodyModelProject& project, const ProjectOrder& order);

    CommandMarkupOcclusionChoice(TorvaneModeMarkupOcclusionSingle* mode_in, int index_in, bool first_in_front_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    int inq_index() const { return index; }
    bool inq_first_in_front() const { return first_in_front; }
    // The walk after the first redo (not valid before it).
    const TorvaneModeMarkupOcclusionSingle::WalkState& inq_walk_after() const { return walk_after; }

private:
    // The document is modified, the overlap change flag set and, when the editing modes
    // have been used, the edits made on the old markup are dropped.
    void note_change();

    TorvaneModeMarkupOcclusionSingle* mode = nullptr;
    TorvaneMain* main = nullptr;
    int index = -1;
    bool first_in_front = true;
    bool done = false;
    TorvaneModeMarkupOcclusionSingle::WalkState walk_before;
    TorvaneModeMarkupOcclusionSingle::WalkState walk_after;
    ProjectOrder order_before;
    ProjectOrder order_after;
};
