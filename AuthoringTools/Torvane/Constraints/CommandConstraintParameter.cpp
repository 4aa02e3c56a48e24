/*
 * Sets one stored value, a region's strength or stickiness or the border strength, to its old or
 * new number. Redo and undo both run apply(), which finds its target afresh each time and tells
 * the region manager when a region was altered. Steps from one gesture fold together through
 * mergeWith(), so a slider drag undoes in one go.
 */
#include "AuthoringTools/Torvane/Constraints/CommandConstraintParameter.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"

#include <QObject>

CommandConstraintParameter::CommandConstraintParameter(ConstrainedWarpingInterface* owner_in, RegionPtr region_in,
                                                       Parameter parameter_in, double before_in, double after_in)
    : CommandConstraintBase(owner_in), region(std::move(region_in)), parameter(parameter_in), before(before_in),
      after(after_in)
{
    setText(parameter == Parameter::stickiness ? QObject::tr("stickiness of protected area")
                                                : QObject::tr("strength of protected area"));
}

void CommandConstraintParameter::apply(double value) const
{
    BodySculpting::ImageWarpConstraintManagerInterface* regions = inq_regions();
    if (regions == nullptr)
        return;
    // Handled before the region lookup, since a border step carries no region.
    if (parameter == Parameter::border_strength) {
        // The border region when there is one, else the strength new border regions take.
        const int index = regions->inq_warp_constraint_manager()->inq_borders_index();
        // A negative index means that there is no border region now. The choice is made at each
        // run, so a step may write the setting once and a region the next time, if one was created
        // in between.
        if (index < 0) {
            regions->inq_settings().set_border_strength(value);
            // Kept with this photograph's warp, so that the project saves it.
            if (auto* parameters = dynamic_cast<BodySculpting::WarpParameterInterface*>(regions->inq_parameter_interface()))
                parameters->set_chosen_border_strength(value);
            return;
        }
        regions->inq_constraint(index)->set_strength(value);
        regions->constraint_parameters_changed(index, true);
        return;
    }
    // A region that is out of the list at this moment is left unchanged.
    const int index = index_of(*regions, region);
    if (index < 0)
        return;
    if (parameter == Parameter::strength)
        region->set_strength(value);
    else
        region->set_stickiness(value);
    regions->constraint_parameters_changed(index, true);
}

void CommandConstraintParameter::redo()
{
    apply(after);
    finished();
}

void CommandConstraintParameter::undo()
{
    apply(before);
    finished();
}

bool CommandConstraintParameter::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const CommandConstraintParameter*>(other);
    // The owner, region, parameter and gesture must all agree. Two border steps both hold a null
    // region and so pass that test.
    if (next == nullptr || next->owner != owner || next->region != region || next->parameter != parameter ||
        next->gesture != gesture)
        return false;
    // Only the end value moves on; before stays that of the first step. A change from 0.2 to 0.3
    // followed by one from 0.3 to 0.5 becomes 0.2 to 0.5.
    after = next->after;
    return true;
}
