/*
 * Takes a region out of the list and remembers where it stood, so that undo can insert the same
 * object there. The step's own pointer keeps the region alive in the meantime.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintRemove.h"

#include <QObject>

CommandConstraintRemove::CommandConstraintRemove(ConstrainedWarpingInterface* owner_in, RegionPtr region_in)
    : CommandConstraintBase(owner_in), region(std::move(region_in))
{
    setText(QObject::tr("remove protected area"));
}

void CommandConstraintRemove::redo()
{
    const int was = remove_region(region);
    // A failed removal must not overwrite a position recorded earlier.
    if (was >= 0)
        index = was;
    finished();
}

void CommandConstraintRemove::undo()
{
    if (index >= 0)
        insert_region(region, index);
    finished();
}
