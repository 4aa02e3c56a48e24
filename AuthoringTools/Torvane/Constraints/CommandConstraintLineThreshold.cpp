/*
 * Switches the automatic line regions between two saved line states. Redo and undo share
 * restore(), which hands the whole state to the region manager and then brings the interface up to
 * date.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintLineThreshold.h"

#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"

#include <QObject>

CommandConstraintLineThreshold::CommandConstraintLineThreshold(ConstrainedWarpingInterface* owner_in,
                                                               BodySculpting::ImageWarpLineState before_in,
                                                               BodySculpting::ImageWarpLineState after_in)
    : CommandConstraintBase(owner_in), before(std::move(before_in)), after(std::move(after_in))
{
    setText(QObject::tr("automatic straight lines"));
}

CommandConstraintLineThreshold::~CommandConstraintLineThreshold() = default;

void CommandConstraintLineThreshold::redo()
{
    restore(after);
}

void CommandConstraintLineThreshold::undo()
{
    restore(before);
}

void CommandConstraintLineThreshold::restore(const BodySculpting::ImageWarpLineState& state) const
{
    // The state goes in first, so that the interface calls below see the restored regions.
    if (BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions())
        regions->set_line_state(state);
    if (owner != nullptr) {
        // The selection is dropped because the restored list may hold other regions at other
        // positions.
        owner->clear_selection();
        owner->line_regions_changed();
    }
    finished();
}
