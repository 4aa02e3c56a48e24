/*
 * Guards the shared constraint settings: each setter tests its value first and assigns only when
 * the test passes, so a refused value leaves the earlier one in force.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// Answers false in every case so that a setter can report and return in one statement. The text in
// what is appended to "set_" in the report, so it must be the setter's name without that prefix.
bool refuse(const char* what, double value)
{
    report_diagnostic("VWarpConstraintSettings::set_%s -- %g refused, not changed\n", what, value);
    return false;
}

} // namespace

bool VWarpConstraintSettings::set_region_strength(double s)
{
    if (!VConstrainedWarpRegionBase::is_valid_strength(s))
        return refuse("region_strength", s);
    region_strength = s;
    return true;
}

bool VWarpConstraintSettings::set_region_stickiness(double s)
{
    if (!VConstrainedWarpRegionBase::is_valid_stickiness(s))
        return refuse("region_stickiness", s);
    region_stickiness = s;
    return true;
}

bool VWarpConstraintSettings::set_border_strength(double s)
{
    if (!VConstrainedWarpRegionBase::is_valid_strength(s))
        return refuse("border_strength", s);
    border_strength = s;
    return true;
}

bool VWarpConstraintSettings::set_border_stickiness(double s)
{
    if (!VConstrainedWarpRegionBase::is_valid_stickiness(s))
        return refuse("border_stickiness", s);
    border_stickiness = s;
    return true;
}

bool VWarpConstraintSettings::set_outline_spacing(double spacing)
{
    // Infinity would pass the comparison alone, so isfinite is needed as well; zero and negative
    // lengths fail the comparison.
    if (!(std::isfinite(spacing) && spacing > 0.0))
        return refuse("outline_spacing", spacing);
    outline_spacing = spacing;
    return true;
}

} // namespace OrvixVisionLib
