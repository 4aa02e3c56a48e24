/*
 * Maps shown control values to stored region values on the way in and back again on the way out. A
 * setter maps its argument, asks the owner for the current manager, writes to the region or to the
 * shared settings, and after a region write tells the owner so that dependent results are dropped.
 * Queries take the same route and unmap what they read. The manager is asked for on each call and
 * not kept, so a replaced manager is picked up by the next call.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintParameterInterface.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerInterfaceBase.h"

#include <cmath>

namespace OrvixVisionLib {

// The owner is kept as a plain pointer and used without a null test, so it must be alive whenever
// a setter or query runs.
VWarpConstraintParameterInterface::VWarpConstraintParameterInterface(VWarpConstraintManagerInterfaceBase* owner_in)
    : owner(owner_in)
{
}

VWarpConstraintParameterInterface::~VWarpConstraintParameterInterface() = default;

double VWarpConstraintParameterInterface::map_border_strength(double) const
{
    return 1.0;
}

double VWarpConstraintParameterInterface::unmap_border_strength(double) const
{
    return 1.0;
}

// The result is above 0 for ordinary input, which keeps the logarithm in unmap_control_value
// defined. A control value of 1 gives 1, and 0.5 gives exp(-15), about 3.06e-7.
double VWarpConstraintParameterInterface::map_control_value(double c) const
{
    return std::exp(30.0 * (c - 1.0));
}

// Needs v above 0 for a finite answer. A stored 0.001 shows as 1 - 6.908 / 30, about 0.77.
double VWarpConstraintParameterInterface::unmap_control_value(double v) const
{
    return 1.0 + std::log(v) / 30.0;
}

double VWarpConstraintParameterInterface::map_strength(double c) const
{
    return c;
}

double VWarpConstraintParameterInterface::unmap_strength(double v) const
{
    return v;
}

// Half the exponent of map_control_value, so the same stored number shows differently on the two
// scales: 0.5 maps to exp(-7.5), about 5.5e-4, here.
double VWarpConstraintParameterInterface::map_stickiness(double c) const
{
    return std::exp(15.0 * (c - 1.0));
}

// A stored 0.001 shows as 1 - 6.908 / 15, about 0.54. A stored 0 gives minus infinity.
double VWarpConstraintParameterInterface::unmap_stickiness(double v) const
{
    return 1.0 + std::log(v) / 15.0;
}

void VWarpConstraintParameterInterface::set_border_strength(double c)
{
    const double v = map_strength(c);
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    // An existing border region takes the value itself and the owner is notified. Without one the
    // value goes to the settings that a later border region starts from, and nothing is notified
    // because no region changed.
    if (const auto border = manager->inq_borders_constraint()) {
        border->set_strength(v);
        owner->constraint_parameters_changed(manager->inq_borders_index(), true);
    } else {
        // The settings refuse a strength of 0 or less, in which case the earlier default stays.
        manager->inq_settings().set_border_strength(v);
    }
}

double VWarpConstraintParameterInterface::inq_border_strength() const
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    const auto border = manager->inq_borders_constraint();
    return unmap_strength(border ? border->inq_strength() : manager->inq_settings().inq_border_strength());
}

void VWarpConstraintParameterInterface::set_control_value(double c)
{
    const double v = map_control_value(c);
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    // The control value is stored as the border's stickiness, with the same choice between region
    // and settings as in set_border_strength.
    if (const auto border = manager->inq_borders_constraint()) {
        border->set_stickiness(v);
        owner->constraint_parameters_changed(manager->inq_borders_index(), true);
    } else {
        manager->inq_settings().set_border_stickiness(v);
    }
}

double VWarpConstraintParameterInterface::inq_control_value() const
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    const auto border = manager->inq_borders_constraint();
    return unmap_control_value(border ? border->inq_stickiness() : manager->inq_settings().inq_border_stickiness());
}

void VWarpConstraintParameterInterface::set_constraint_strength(int index, double c)
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    // The region pointer is dereferenced directly below, so the range has to be checked first.
    if (index < 0 || index >= manager->inq_constraint_count())
        return;
    manager->inq_constraint(index)->set_strength(map_strength(c));
    // Must follow the write: with true the owner also sends constraints_updated, and listeners
    // should then find the new value.
    owner->constraint_parameters_changed(index, true);
}

double VWarpConstraintParameterInterface::inq_constraint_strength(int index) const
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    if (index < 0 || index >= manager->inq_constraint_count())
        return unmap_strength(0.0);
    return unmap_strength(manager->inq_constraint(index)->inq_strength());
}

void VWarpConstraintParameterInterface::set_constraint_stickiness(int index, double c)
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    if (index < 0 || index >= manager->inq_constraint_count())
        return;
    manager->inq_constraint(index)->set_stickiness(map_stickiness(c));
    owner->constraint_parameters_changed(index, true);
}

double VWarpConstraintParameterInterface::inq_constraint_stickiness(int index) const
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    if (index < 0 || index >= manager->inq_constraint_count())
        return unmap_stickiness(0.0);
    return unmap_stickiness(manager->inq_constraint(index)->inq_stickiness());
}

void VWarpConstraintParameterInterface::set_all_constraint_strengths(double c)
{
    const double v = map_strength(c);
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    const int border = manager->inq_borders_index();
    for (int i = 0; i < manager->inq_constraint_count(); ++i) {
        // The border region has its own controls and keeps its strength.
        if (i == border)
            continue;
        manager->inq_constraint(i)->set_strength(v);
        // Passing false tells the weight cache about this region but holds back the notification.
        // The single constraints_updated after the loop then replaces one per region, so five
        // changed regions cause one update.
        owner->constraint_parameters_changed(i, false);
    }
    owner->constraints_updated();
}

void VWarpConstraintParameterInterface::set_all_constraint_stickinesses(double c)
{
    const double v = map_stickiness(c);
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    const int border = manager->inq_borders_index();
    for (int i = 0; i < manager->inq_constraint_count(); ++i) {
        if (i == border)
            continue;
        manager->inq_constraint(i)->set_stickiness(v);
        owner->constraint_parameters_changed(i, false);
    }
    owner->constraints_updated();
}

double VWarpConstraintParameterInterface::inq_mean_constraint_strength() const
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    double sum = 0.0;
    int count = 0;
    for (const auto& region : manager->inq_constraints())
        if (region->inq_transformation_type() != "Borders") {
            // Values are unmapped before averaging, so the mean is taken on the shown scale even
            // when an override makes the mapping non-linear.
            sum += unmap_strength(region->inq_strength());
            ++count;
        }
    // With no region counted the settings' default is shown, which also avoids dividing by zero.
    return count > 0 ? sum / count : unmap_strength(manager->inq_settings().inq_region_strength());
}

double VWarpConstraintParameterInterface::inq_mean_constraint_stickiness() const
{
    const std::shared_ptr<VWarpConstraintManager> manager = owner->inq_warp_constraint_manager();
    double sum = 0.0;
    int count = 0;
    for (const auto& region : manager->inq_constraints())
        if (region->inq_transformation_type() != "Borders") {
            // Unmapping first matters here because the mapping is exponential. Stored values 1 and
            // exp(-15) show as 1 and 0 and average to 0.5, whereas unmapping their stored mean of
            // about 0.5 would give about 0.95.
            sum += unmap_stickiness(region->inq_stickiness());
            ++count;
        }
    return count > 0 ? sum / count : unmap_stickiness(manager->inq_settings().inq_region_stickiness());
}

} // namespace OrvixVisionLib
