/*
 * Turns slider positions into constraint strengths that suit the size of the photograph, and
 * passes constraint settings on to the warper's constraint interface. The mappings rest on two
 * shared statistics, the curve spacing and the border distance, so update_statistics has to run
 * before a mapping means anything; set_border_strength and update_parameter_defaults see to that
 * themselves. The constraint interface is asked of the warper at each use and may be null, in
 * which case setters leave the constraints alone and getters return a fallback. Most changes to
 * the constraints end with a call to the owner, when there is one.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Factors that make a slider position look alike on photographs of any
// size: the region strength per pixel of curve spacing, and the border
// strength's floor per pixel of curve spacing.
constexpr double strength_per_spacing = 0.08902742378482183;
// The value makes slider position 0.5 give a border strength equal to the spacing when the body is
// far from the edge: (e^2 - 0.95) x 0.1553 = 1. The region factor does the same with (e^2.5 -
// 0.95) x 0.0890 = 1.
constexpr double border_strength_per_spacing = 0.15530226552399076;
// Border distance when no body curve comes within a pixel of the image edge.
constexpr double far_from_border = 1e10;

// The comparison is false for NaN, and the second test turns away infinity.
bool usable_spacing(double a)
{
    return a > 0.0 && std::isfinite(a);
}

} // namespace

// Both pointers may be null and are not owned, so they must outlive this object. The exponent is
// read back and passed on unchanged because the setter takes exponent and scale together.
WarpParameterInterface::WarpParameterInterface(BodyModelProject* project_in, ImageWarper* warper_in)
    : VWarpConstraintParameterInterface(warper_in ? warper_in->inq_constraint_manager_interface() : nullptr),
      project(project_in), warper(warper_in)
{
    // The weight scale starts at 1.0 and the manager is told so.
    if (ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface())
        constraints->set_mls_weight_parameter(constraints->inq_mls_weight_parameter(), 1.0);
}

WarpParameterInterface::~WarpParameterInterface() = default;

// ---- mappings -----------------------------------------------------------------------------

void WarpParameterInterface::set_border_strength(double c)
{
    // Both statistics start at 0, so the first call computes them. Once computed, the distance is
    // normally above 0 even without a nearby edge, where it is 1e10.
    if (curve_spacing == 0.0 || border_distance == 0.0)
        update_statistics();
    // Without body curves every strength would map to 0, which the region
    // metrics divide by: the border keeps what it has.
    if (!usable_spacing(curve_spacing))
        return;
    VWarpConstraintParameterInterface::set_border_strength(c);
}

double WarpParameterInterface::inq_border_factor() const
{
    // With spacing 10 and a distance of 0.5 this is 80 x exp(-0.5 / 30) + 1.55 = 80.2; with a
    // distance of 1e10 the first term vanishes and 1.55 remains.
    return 80.0 * std::exp(-border_distance / (3.0 * curve_spacing)) + border_strength_per_spacing * curve_spacing;
}

double WarpParameterInterface::map_border_strength(double c) const
{
    // The strength falls as the slider rises: the bracket is 53.65 at 0, 6.44 at 0.5 and 0.05 at
    // 1. Subtracting 0.95 rather than 1 keeps the result above 0 at the end of the range.
    return inq_border_factor() * (std::exp(4.0 * (1.0 - c)) - 0.95);
}

double WarpParameterInterface::unmap_border_strength(double v) const
{
    // Exact inverse of map_border_strength for the same statistics: v = 0.05 K gives log(1) = 0
    // and so position 1. After the statistics change, the same strength reads as another position.
    return 1.0 - std::log(v / inq_border_factor() + 0.95) * 0.25;
}

double WarpParameterInterface::map_strength(double c) const
{
    // The same shape as the border mapping but steeper and without the distance term. A spacing of
    // 10 gives a strength of 10 at 0.5 and about 0.045 at 1.
    return (std::exp(5.0 * (1.0 - c)) - 0.95) * strength_per_spacing * curve_spacing;
}

double WarpParameterInterface::unmap_strength(double v) const
{
    // Inverse of map_strength; the spacing must be above 0, since it is divided by.
    return 1.0 - std::log(v / (strength_per_spacing * curve_spacing) + 0.95) * 0.2;
}

// ---- statistics and defaults ----------------------------------------------------------------

void WarpParameterInterface::update_statistics()
{
    const BodyModels* models = project ? project->inq_body_models() : nullptr;
    const VContourVec contours = models ? models->inq_warp_contours(models) : VContourVec();

    // The mean of the contours' average point spacings; none gives 0.
    curve_spacing = contours.size() > 0 ? contours.inq_average_spacing() : 0.0;
    // An unusable mean is stored as 0, the one value that stands for "no curves" in the later
    // tests.
    if (!std::isfinite(curve_spacing))
        curve_spacing = 0.0;

    // The nearest image edge met by a one-pixel probe from any segment's
    // midpoint along the segment's normal (dy, -dx) / |d|.
    border_distance = far_from_border;
    const BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    // Without an image the distance keeps its far value, so the border factor falls to its floor.
    if (!image)
        return;
    const VRect frame = image->inq_image_size();
    for (int k = 0; k < contours.size(); ++k) {
        const VLineSegment2DVec segments = contours[k].inq_line_segments();
        for (int s = 0; s < segments.size(); ++s) {
            const VPoint2D& d = segments[s].inq_direction();
            const double length = std::hypot(d.x, d.y);
            // A segment of no length has no normal, and dividing by its length would spoil the
            // probe.
            if (length == 0.0)
                continue;
            const VPoint2D m = segments[s].inq_mid_point();
            // The probe is one pixel long and goes to one side only: a direction of (0, 5) probes
            // from m to m + (1, 0). A distance found here is therefore at most about 1.
            const VLineSegment2D probe(m, m + VPoint2D(d.y, -d.x) / length);
            const VPoint2DVec crossings = frame.inq_segment_crossings(probe);
            for (int i = 0; i < crossings.size(); ++i)
                if (crossings[i].valid)
                    border_distance = std::min(border_distance, m.inq_dist(crossings[i]));
        }
    }
}

void WarpParameterInterface::update_parameter_defaults()
{
    update_statistics();
    // Without body curves the mappings give 0 for every slider position; the
    // defaults stay as they are rather than become strengths of 0.
    ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface();
    // The statistics above are refreshed even when there is no constraint interface to receive
    // defaults.
    if (!constraints)
        return;
    if (usable_spacing(curve_spacing)) {
        VWarpConstraintSettings& settings = constraints->inq_settings();
        settings.set_region_strength(map_strength(0.5));
        settings.set_region_stickiness(map_stickiness(0.5));
        // A chosen strength wins over the mapping here, and in the branch below it is the one
        // default that can be set without a usable spacing.
        settings.set_border_strength(chosen_border_strength.value_or(map_border_strength(0.5)));
        settings.set_border_stickiness(map_stickiness(0.5));
    } else if (chosen_border_strength) {
        constraints->inq_settings().set_border_strength(*chosen_border_strength);
    }
    // Has to follow the settings, because this is the step that hands the new defaults to regions
    // still holding the old ones.
    constraints->update_default_parameters();
}

bool WarpParameterInterface::set_chosen_border_strength(double strength)
{
    // The value is just stored here; it reaches the settings at the next
    // update_parameter_defaults.
    if (!std::isfinite(strength) || strength <= 0.0)
        return false;
    chosen_border_strength = strength;
    return true;
}

// ---- constraint settings --------------------------------------------------------------------

bool WarpParameterInterface::inq_fix_borders()
{
    ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface();
    return constraints && constraints->has_borders_constraint();
}

void WarpParameterInterface::set_fix_borders(bool on)
{
    ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface();
    // Asking for the present state returns early, so the constraint is not added twice and the
    // warp is not marked dirty for nothing. Past this test the warper is not null, since the
    // interface came from it.
    if (!constraints || on == inq_fix_borders())
        return;
    if (on)
        constraints->add_borders_constraint(warper->inq_image_meshes()->inq_base_vertices());
    else
        constraints->remove_borders_constraint();
    // The warp is marked before the owner is told, so an owner that reacts at once already finds
    // the constraints dirty.
    warper->set_constraints_dirty();
    if (owner)
        owner->constraints_updated();
}

double WarpParameterInterface::inq_mls_max_weight()
{
    ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface();
    return constraints ? constraints->inq_mls_max_weight() : 0.0;
}

void WarpParameterInterface::set_mls_max_weight(double weight)
{
    ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface();
    if (!constraints)
        return;
    constraints->set_mls_max_weight(weight);
    if (owner)
        owner->constraints_updated();
}

double WarpParameterInterface::inq_mls_weight_parameter()
{
    ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface();
    return constraints ? constraints->inq_mls_weight_parameter() : 0.0;
}

void WarpParameterInterface::set_mls_weight_parameter(double exponent)
{
    ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface();
    if (!constraints)
        return;
    // The setter takes both values, so the manager's present scale is handed back to it unchanged.
    constraints->set_mls_weight_parameter(exponent, constraints->inq_warp_constraint_manager()->inq_weight_scale());
    if (owner)
        owner->constraints_updated();
}

void WarpParameterInterface::set_weight_scale(double scale)
{
    if (!VWarpConstraintManager::is_valid_weight_scale(scale)) {
        report_diagnostic("WarpParameterInterface::set_weight_scale -- scale %g refused\n", scale);
        return;
    }
    // Remembered here as well, so that inq_weight_scale has an answer while there is no constraint
    // interface.
    weight_scale = scale;
    if (ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface())
        constraints->set_mls_weight_parameter(constraints->inq_mls_weight_parameter(), scale);
    if (warper)
        warper->clear_warp_preprocessing();
}

double WarpParameterInterface::inq_weight_scale() const
{
    // The manager's own value comes first, as it is the one in force and may differ from the copy
    // kept here.
    if (ImageWarpConstraintManagerInterface* constraints = inq_constraint_manager_interface())
        return constraints->inq_warp_constraint_manager()->inq_weight_scale();
    return weight_scale;
}

ImageWarpConstraintManagerInterface* WarpParameterInterface::inq_constraint_manager_interface() const
{
    // Looked up on each call instead of being kept, so a replacement made by the warper is seen at
    // once.
    return warper ? warper->inq_constraint_manager_interface() : nullptr;
}

void WarpParameterInterface::set_owner(ImageWarpConstraintManagerInterface* constraint_interface)
{
    owner = constraint_interface;
}

} // namespace BodySculpting
