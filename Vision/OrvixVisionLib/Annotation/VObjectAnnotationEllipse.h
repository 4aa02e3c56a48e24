#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

namespace OrvixVisionLib {

// An ellipse around the object; its full axis lengths (width and height)
// are called "ra" and "rb" in documents and sub-annotations. Sub-annotations
// "center_x", "center_y", "ra", "rb" and "angle".
class VObjectAnnotationEllipse : public VObjectAnnotationBase
{
public:
    VObjectAnnotationEllipse();
    VObjectAnnotationEllipse(const VObjectAnnotationEllipse& other);

    // Each sets the flag; the centre's valid flag is taken over.
    void set_ellipse(const VEllipse& ellipse_in);
    void set(const VPoint2D& centre, double ra, double rb, double angle);

    void scale(double factor) override;
    // The centre's x becomes (width - 1) - x; with a the normalised angle,
    // the angle becomes pi - a when a > 0, else -pi - a.
    void flip_x(unsigned image_width) override;
    void translate(VPoint2D offset) override;
    void transform(VTransform2DSim transform) override;
    VRect inq_bounding_rect() const override;

    VXmlNode write_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Centre x, centre y, ra, rb and angle, "%3.3f" each, comma-separated.
    VString inq_text() const override;
    double inq_sub_annotation(const VString& sub_name) const override;
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    VEllipse ellipse;

protected:
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
