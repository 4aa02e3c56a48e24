/*
 * Turns the notifications of a region's composite patch into Qt signals and holds the values that
 * the region list shows. Two signals keep the costs apart: valuesChanged() concerns the list,
 * changed() the drawn views. Listening starts in the constructor and ends in the destructor.
 */
#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"

using OrvixVisionLib::ConstraintBrushPatch;
using OrvixVisionLib::ConstraintCompositePatch;
using OrvixVisionLib::ConstraintLinePatch;
using OrvixVisionLib::ConstraintPatchBase;

DrawConstraintRegion::DrawConstraintRegion(RegionPtr region_in, QObject* parent)
    : QObject(parent), region(std::move(region_in))
{
    // A null region, or one without a patch, is accepted and simply never listened to.
    if (ConstraintCompositePatch* patch = region ? region->inq_patch() : nullptr) {
        patch->add_composite_listener(this);
        patch->add_listener(this);
    }
}

DrawConstraintRegion::~DrawConstraintRegion()
{
    // The patch is asked for again, so the region must keep the same composite for as long as this
    // object listens.
    if (ConstraintCompositePatch* patch = region ? region->inq_patch() : nullptr) {
        patch->remove_composite_listener(this);
        patch->remove_listener(this);
    }
}

QString DrawConstraintRegion::inq_kind() const
{
    return region ? QString::fromUtf8(region->inq_transformation_type().c_str()) : QString();
}

void DrawConstraintRegion::set_values(const QString& title_in, double strength_in, double stickiness_in, bool face_in)
{
    // Setting equal values emits nothing; the numbers are compared exactly.
    if (title_in == title && strength_in == strength && stickiness_in == stickiness && face_in == face)
        return;
    title = title_in;
    strength = strength_in;
    stickiness = stickiness_in;
    face = face_in;
    emit valuesChanged();
}

void DrawConstraintRegion::set_selected(bool on)
{
    if (on == selected)
        return;
    selected = on;
    // Selection shows in both places, so both signals go out, after the new state is stored.
    emit valuesChanged();
    emit changed();
}

// This handler and those below ignore their arguments: changed() does not tell which member is
// concerned.
void DrawConstraintRegion::line_patch_added(ConstraintCompositePatch*, ConstraintLinePatch*)
{
    emit changed();
}

void DrawConstraintRegion::line_patch_removed(ConstraintCompositePatch*, ConstraintLinePatch*)
{
    emit changed();
}

void DrawConstraintRegion::brush_patch_added(ConstraintCompositePatch*, ConstraintBrushPatch*)
{
    emit changed();
}

void DrawConstraintRegion::brush_patch_removed(ConstraintCompositePatch*, ConstraintBrushPatch*)
{
    emit changed();
}

void DrawConstraintRegion::member_selection_changed(ConstraintCompositePatch*, ConstraintPatchBase*)
{
    emit changed();
}

void DrawConstraintRegion::patch_changed(ConstraintPatchBase*)
{
    emit changed();
}
