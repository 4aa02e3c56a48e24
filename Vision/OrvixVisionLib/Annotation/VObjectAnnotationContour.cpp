/*
 * Wraps a contour as an annotation: geometry changes are handed to the contour's own operations,
 * except transform, which maps the outline point by point. Reading works on a copy that replaces
 * the held contour only after its points have passed a finiteness check. Comparison and text
 * output walk the points in stored order, so that order is part of the value.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContour.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {
const char* const class_name = "VObjectAnnotationContour";
}

VObjectAnnotationContour::VObjectAnnotationContour() : VObjectAnnotationBase(ANNOTATION_CONTOUR) {}

VObjectAnnotationContour::VObjectAnnotationContour(const VObjectAnnotationContour& other) = default;

void VObjectAnnotationContour::scale(double factor)
{
    contour = contour * factor;
}

void VObjectAnnotationContour::flip_x(unsigned image_width)
{
    // The full width is passed on; any minus one for the last pixel column is left to the
    // contour's own flip_x.
    contour.flip_x(static_cast<double>(image_width));
}

void VObjectAnnotationContour::translate(VPoint2D offset)
{
    contour = contour + offset;
}

void VObjectAnnotationContour::transform(VTransform2DSim transform)
{
    // The result is built apart because the loop still reads the old contour. Starting it with the
    // old closed flag keeps an outline closed, and appending in order keeps the point order.
    VContour mapped(contour.is_closed());
    for (int i = 0; i < contour.size(); ++i)
        mapped.append_point(transform.apply(contour.inq_points()[i]));
    contour = mapped;
}

VRect VObjectAnnotationContour::inq_bounding_rect() const
{
    return VRect(contour);
}

VXmlNode VObjectAnnotationContour::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    VXmlDoc doc;
    data.add_child(contour.write_to_xml(doc));
    node.add_child(data);
    return node;
}

bool VObjectAnnotationContour::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode data = find_data(node, class_name);
    if (data.is_null())
        return false;
    // Reading into a copy means a refused element leaves the held contour as it was.
    VContour read = contour;
    read.read_from_xml(data.inq_first_child());
    const VPoint2DVec& points = read.inq_points();
    // One NaN or infinite coordinate refuses the whole outline, not just that point.
    for (int i = 0; i < points.size(); ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            report_diagnostic("VObjectAnnotationContour::read_config_from_xml -- a point is not finite\n");
            return false;
        }
    contour = read;
    return true;
}

VString VObjectAnnotationContour::inq_text() const
{
    // A closed contour with the single point (1, 2) gives "1,1.000;2.000;,", and an open one
    // without points gives "0,,".
    VString text = VString::format("%d,", contour.is_closed() ? 1 : 0);
    const VPoint2DVec& points = contour.inq_points();
    for (int i = 0; i < points.size(); ++i)
        text += VString::format("%3.3f;%3.3f;", points[i].x, points[i].y);
    return text + VString(",");
}

double VObjectAnnotationContour::inq_sub_annotation(const VString&) const
{
    return invalid_sub_annotation(class_name);
}

bool VObjectAnnotationContour::is_equal(const VObjectAnnotationBase& other) const
{
    if (!is_equal_header(other))
        return false;
    const VPoint2DVec& a = contour.inq_points();
    const VPoint2DVec& b = static_cast<const VObjectAnnotationContour&>(other).contour.inq_points();
    if (a.size() != b.size())
        return false;
    // Points are compared pairwise and exactly, so the same outline started from another point
    // counts as different, and a NaN coordinate equals nothing.
    for (int i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationContour::clone() const
{
    return std::make_unique<VObjectAnnotationContour>(*this);
}

void VObjectAnnotationContour::assign_value(const VObjectAnnotationBase& other)
{
    contour = static_cast<const VObjectAnnotationContour&>(other).contour;
}

} // namespace OrvixVisionLib
