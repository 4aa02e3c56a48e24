/*
 * Changes a region's kind, either on the same object or by exchanging it for a converted one. The
 * first redo lets the region manager decide and keeps whichever object then stands in the list.
 * Comparing that object with the original tells later runs what to do: set the kind again on the
 * same object, or swap the two through swap_in().
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintRetype.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"

#include <QObject>

using OrvixVisionLib::VString;

CommandConstraintRetype::CommandConstraintRetype(ConstrainedWarpingInterface* owner_in, RegionPtr region_in,
                                                 const VString& kind_in)
    : CommandConstraintBase(owner_in), before(std::move(region_in)), kind(kind_in)
{
    // Read now, because a change made on the object itself overwrites the kind and undo needs the
    // old one.
    if (before)
        before_kind = before->inq_transformation_type();
    setText(QObject::tr("change kind of protected area"));
}

void CommandConstraintRetype::swap_in(const RegionPtr& from, const RegionPtr& to)
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    const int index = regions != nullptr ? index_of(*regions, from) : -1;
    if (index < 0)
        return;
    // The new object takes over the index, so the change notice below is already about the
    // replacement. The face region link is moved as well, or it would still refer to the object
    // taken out.
    regions->replace_constraint(index, to);
    regions->replace_face_region(from, to);
    regions->clear_weight_caches();
    regions->constraint_changed(index);
}

void CommandConstraintRetype::redo()
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    if (regions == nullptr || !before) {
        finished();
        return;
    }
    if (!after) {
        // The first time: the engine changes the kind, converting when it must.
        const int index = index_of(*regions, before);
        if (index < 0) {
            finished();
            return;
        }
        regions->set_constraint_transformation_type(index, kind);
        // This may be the original object or a new one. Holding it lets a later redo bring back
        // the same object instead of converting again, so steps that name it still find it.
        after = regions->inq_constraint(index);
        regions->replace_face_region(before, after);
    } else if (after != before) {
        swap_in(before, after);
    } else {
        // The kind was changed on the object itself, so there is nothing to swap and it is set
        // again.
        const int index = index_of(*regions, before);
        if (index >= 0)
            regions->set_constraint_transformation_type(index, kind);
    }
    done = true;
    finished();
}

void CommandConstraintRetype::undo()
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    if (regions != nullptr && after) {
        if (after != before) {
            swap_in(after, before);
        } else {
            const int index = index_of(*regions, before);
            if (index >= 0)
                regions->set_constraint_transformation_type(index, before_kind);
        }
    }
    // From here inq_current_region() gives the original region again.
    done = false;
    finished();
}
