#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace OrvixVisionLib {

// A rotated box around the object. Sub-annotations "center_x",
// "center_y", "width", "height", "angle" and "min_dim_max_dim_ratio". The
// default box is all zero about a valid centre (0, 0).
class VObjectAnnotationBoundingBox : public VObjectAnnotationBase
{
public:
    VObjectAnnotationBoundingBox();
    VObjectAnnotationBoundingBox(const VObjectAnnotationBoundingBox& other);
    // A set square box of side size (clamped at 0) about (centre_x, centre_y).
    VObjectAnnotationBoundingBox(const VString& name_in, double centre_x, double centre_y, double size,
                                 double angle);

    // Each sets the flag.
    void set_rect(const VRect& rect_in);
    void set(double centre_x, double centre_y, double size, double angle);

    void scale(double factor) override;
    // The centre's x becomes width - x (not width - 1 - x); a turned box's
    // angle is negated.
    void flip_x(unsigned image_width) override;
    void translate(VPoint2D offset) override;
    void transform(VTransform2DSim transform) override;
    VRect inq_bounding_rect() const override;

    VXmlNode write_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Centre x, centre y, width, height and angle, "%3.3f" each, comma-separated.
    VString inq_text() const override;
    double inq_sub_annotation(const VString& sub_name) const override;
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    VRect rect{VPoint2D(0.0, 0.0), 0.0, 0.0, 0.0};

protected:
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
