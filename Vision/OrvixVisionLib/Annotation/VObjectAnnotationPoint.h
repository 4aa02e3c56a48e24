#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

namespace OrvixVisionLib {

// A point with an occluded flag. Sub-annotations "x", "y" and "occluded"
// (1 or 0). The default point is (0, 0), valid, not occluded.
class VObjectAnnotationPoint : public VObjectAnnotationBase
{
public:
    VObjectAnnotationPoint();
    VObjectAnnotationPoint(const VObjectAnnotationPoint& other);

    void scale(double factor) override;
    // x becomes (width - 1) - x.
    void flip_x(unsigned image_width) override;
    void translate(VPoint2D offset) override;
    // An invalid point stays as it is.
    void transform(VTransform2DSim transform) override;
    // 1 x 1 about a valid point; empty for an invalid one.
    VRect inq_bounding_rect() const override;

    VXmlNode write_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // "%3.3f,%3.3f".
    VString inq_text() const override;
    double inq_sub_annotation(const VString& sub_name) const override;
    // x, y and occluded; the valid flags are not compared.
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    VPoint2D point{0.0, 0.0};
    bool occluded = false;

protected:
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
