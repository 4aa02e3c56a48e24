#pragma once

namespace OrvixVisionLib {

// The settings one project's constraint regions share: the strength and
// stickiness that new regions and a new image-border region start from, and
// the length region outlines are cut into. Every manager of one project
// (the constraint interface's main and spare one) holds the same object;
// a region takes the values when it enters a manager. Two projects, or a
// project and a render, never share one, so neither changes the other's
// regions.
//
// Every setter refuses a value outside its range (reported; the value stays
// and the answer is false): strengths and the spacing finite and above 0,
// stickinesses finite and not negative.
class VWarpConstraintSettings
{
public:
    static constexpr double initial_region_strength = 10.0;
    static constexpr double initial_region_stickiness = 0.001;
    static constexpr double initial_border_strength = 1.0;
    static constexpr double initial_border_stickiness = 0.001;
    static constexpr double initial_outline_spacing = 200.0;

    double inq_region_strength() const { return region_strength; }
    bool set_region_strength(double s);
    double inq_region_stickiness() const { return region_stickiness; }
    bool set_region_stickiness(double s);
    double inq_border_strength() const { return border_strength; }
    bool set_border_strength(double s);
    double inq_border_stickiness() const { return border_stickiness; }
    bool set_border_stickiness(double s);
    // Outlines built afterwards are cut into pieces at most this long.
    double inq_outline_spacing() const { return outline_spacing; }
    bool set_outline_spacing(double spacing);

private:
    double region_strength = initial_region_strength;
    double region_stickiness = initial_region_stickiness;
    double border_strength = initial_border_strength;
    double border_stickiness = initial_border_stickiness;
    double outline_spacing = initial_outline_spacing;
};

} // namespace OrvixVisionLib
