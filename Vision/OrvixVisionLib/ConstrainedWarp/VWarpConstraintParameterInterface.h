#pragma once

namespace OrvixVisionLib {

class VWarpConstraintManagerInterfaceBase;

// Translates between the values the user interface shows (control values,
// normally 0 ... 1) and the values the regions store: each region's
// strength and stickiness, and the image-border region's strength and
// stickiness (shown as the border strength and the constraint section's
// control value). Every mapping is virtual so that the application can
// replace the base mappings:
//   map_control_value   exp(30 (c - 1))     unmap 1 + ln(v) / 30
//   map_strength        c                   unmap v
//   map_stickiness      exp(15 (c - 1))     unmap 1 + ln(v) / 15
//   map_border_strength 1.0                 unmap 1.0
// Changes reach the regions of the owner's current manager, and the owner
// tells the weight cache and the user interface. Without a border region
// the border operations read and write the border region's class-wide
// defaults. Held by the owner through std::shared_ptr.
class VWarpConstraintParameterInterface
{
public:
    explicit VWarpConstraintParameterInterface(VWarpConstraintManagerInterfaceBase* owner_in);
    virtual ~VWarpConstraintParameterInterface();

    virtual void set_border_strength(double c);
    virtual double inq_border_strength() const;
    virtual double map_border_strength(double c) const;
    virtual double unmap_border_strength(double v) const;
    virtual double map_control_value(double c) const;
    virtual double unmap_control_value(double v) const;
    virtual double map_strength(double c) const;
    virtual double unmap_strength(double v) const;
    virtual double map_stickiness(double c) const;
    virtual double unmap_stickiness(double v) const;

    // The border region's stickiness through the control-value mapping.
    void set_control_value(double c);
    double inq_control_value() const;
    // Indices out of range change nothing; the queries then unmap 0.0.
    void set_constraint_strength(int index, double c);
    double inq_constraint_strength(int index) const;
    void set_constraint_stickiness(int index, double c);
    double inq_constraint_stickiness(int index) const;
    // Every region but the border region, then one constraints_updated.
    void set_all_constraint_strengths(double c);
    void set_all_constraint_stickinesses(double c);
    // Means over the regions other than the border region; without any,
    // the unmapped class-wide default.
    double inq_mean_constraint_strength() const;
    double inq_mean_constraint_stickiness() const;

protected:
    VWarpConstraintManagerInterfaceBase* owner;
};

} // namespace OrvixVisionLib
