#pragma once

#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintParameterInterface.h"

#include <optional>

namespace BodySculpting {

class BodyModelProject;
class ImageWarpConstraintManagerInterface;
class ImageWarper;

// The application's mapping between slider values and constraint strength:
// strengths scale with the mean spacing A of the body-curve points and,
// for the image border, with how far the body lies from the image edges
// (B), so that a slider position means the same visual effect on small and
// large photographs. Also carries the constraint settings the constraints
// mode shows (weight exponent, maximum weight, fix borders) and installs the
// default strengths and stickinesses of new regions.
class WarpParameterInterface : public OrvixVisionLib::VWarpConstraintParameterInterface
{
public:
    WarpParameterInterface(BodyModelProject* project, ImageWarper* warper);
    ~WarpParameterInterface() override;

    // Computes the statistics first while A or B is 0; without body curves
    // (A still 0) nothing changes.
    void set_border_strength(double c) override;
    double map_border_strength(double c) const override;
    double unmap_border_strength(double v) const override;
    double map_strength(double c) const override;
    double unmap_strength(double v) const override;

    // A: the mean over the original models' warp contours of their average
    // point spacing (0 without contours). B: the distance from a contour
    // segment's midpoint to the image edge along the segment's normal, the
    // smallest found within one pixel, else 1e10.
    void update_statistics();
    bool has_statistics() const { return curve_spacing != 0.0 && border_distance != 0.0; }
    double inq_curve_spacing() const { return curve_spacing; }
    double inq_border_distance() const { return border_distance; }
    // The statistics, then the project's defaults of new regions and of the
    // Borders region from the mappings at 0.5 (kept as they are while A is 0:
    // no zero strengths), then the current regions that still hold defaults
    // take them. A border strength the user chose for this warp's photograph
    // stands in for the Borders default from the mapping.
    void update_parameter_defaults();

    // The picture border's strength the user set while no border was held: the
    // strength a border held later starts from, kept with the project. Not set:
    // the mapping's default. `set_chosen_border_strength` refuses a value that
    // is not finite and positive (false, nothing changes).
    bool set_chosen_border_strength(double strength);
    const std::optional<double>& inq_chosen_border_strength() const { return chosen_border_strength; }

    bool inq_fix_borders();
    void set_fix_borders(bool on);
    double inq_mls_max_weight();
    void set_mls_max_weight(double weight);
    double inq_mls_weight_parameter();
    // The exponent; the manager keeps its distance scale.
    void set_mls_weight_parameter(double exponent);
    // The manager's distance scale (a scale that is not finite and above 0
    // is reported and changes nothing); the warp drops its preprocessing.
    void set_weight_scale(double scale);
    // The current manager's distance scale (the last one set without a
    // constraint interface).
    double inq_weight_scale() const;
    ImageWarpConstraintManagerInterface* inq_constraint_manager_interface() const;
    // The warper hands over a replacement constraint interface.
    void set_owner(ImageWarpConstraintManagerInterface* constraint_interface);

private:
    // K = 80 exp(-B / (3 A)) + 0.15530226552399076 A: the border strength's
    // scale, larger when the body comes close to the image edge.
    double inq_border_factor() const;

    BodyModelProject* project;
    ImageWarper* warper;
    double weight_scale = 1.0;
    double curve_spacing = 0.0;
    double border_distance = 0.0;
    std::optional<double> chosen_border_strength;
};

} // namespace BodySculpting
