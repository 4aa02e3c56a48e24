#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

namespace OrvixVisionLib {

// An outline of points, open or closed. It has no sub-annotations.
class VObjectAnnotationContour : public VObjectAnnotationBase
{
public:
    VObjectAnnotationContour();
    VObjectAnnotationContour(const VObjectAnnotationContour& other);

    VContour inq_contour() const { return contour; }

    void scale(double factor) override;
    // Every point's x becomes (width - 1) - x, and the point valid.
    void flip_x(unsigned image_width) override;
    void translate(VPoint2D offset) override;
    // The valid points mapped; the closed flag is kept.
    void transform(VTransform2DSim transform) override;
    // Axis-aligned around the valid points.
    VRect inq_bounding_rect() const override;

    // "data" holds the contour's own "Contour" element.
    VXmlNode write_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // "%d," of the closed flag, "%3.3f;%3.3f;" per point, then ",".
    VString inq_text() const override;
    // No sub-annotation: reported, -1.
    double inq_sub_annotation(const VString& sub_name) const override;
    // The same points (x and y); the closed flag is not compared.
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    VContour contour;

protected:
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
