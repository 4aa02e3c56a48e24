/*
 * Puts a held region into the warper's list on redo and takes it out on undo. Both go through the
 * base class helpers and end with finished(), so the interface is told even when the list did not
 * change.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintAdd.h"

#include <QObject>

CommandConstraintAdd::CommandConstraintAdd(ConstrainedWarpingInterface* owner_in, RegionPtr region_in, int index_in)
    : CommandConstraintBase(owner_in), region(std::move(region_in)), index(index_in)
{
    setText(QObject::tr("add protected area"));
}

void CommandConstraintAdd::redo()
{
    insert_region(region, index);
    finished();
}

void CommandConstraintAdd::undo()
{
    remove_region(region);
    finished();
}
