/*
 * Holds one image point with an occluded flag, moves it along when the image is scaled, flipped or
 * shifted, and saves it as a "data" child in XML. The geometry methods change only the point and
 * leave the flag alone. Comparing and assigning go through the base class type and cast down, so
 * both depend on the other object being a point.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"

#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {
const char* const class_name = "VObjectAnnotationPoint";
}

VObjectAnnotationPoint::VObjectAnnotationPoint() : VObjectAnnotationBase(ANNOTATION_POINT) {}

VObjectAnnotationPoint::VObjectAnnotationPoint(const VObjectAnnotationPoint& other) = default;

void VObjectAnnotationPoint::scale(double factor)
{
    point = VPoint2D(point.x * factor, point.y * factor);
}

void VObjectAnnotationPoint::flip_x(unsigned image_width)
{
    // Pixel columns run from 0 to width - 1, so with width 640 x = 0 becomes 639 and x = 100
    // becomes 539. Converting to double before subtracting keeps a width of 0 from wrapping around
    // as unsigned.
    point = VPoint2D((static_cast<double>(image_width) - 1.0) - point.x, point.y);
}

void VObjectAnnotationPoint::translate(VPoint2D offset)
{
    point = VPoint2D(point.x + offset.x, point.y + offset.y);
}

void VObjectAnnotationPoint::transform(VTransform2DSim transform)
{
    point = transform.apply(point);
}

VRect VObjectAnnotationPoint::inq_bounding_rect() const
{
    if (!point.valid)
        return VRect();
    return VRect(point, 1.0, 1.0, 0.0);
}

VXmlNode VObjectAnnotationPoint::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    data.add_property("x", point.x);
    data.add_property("y", point.y);
    data.add_property("occluded", occluded);
    node.add_child(data);
    return node;
}

bool VObjectAnnotationPoint::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode data = find_data(node, class_name);
    if (data.is_null())
        return false;
    // A missing coordinate keeps the one held; a value that is not a finite
    // number refuses the whole point.
    double x = point.x, y = point.y;
    // Both coordinates are read into locals first, so a bad y does not leave a new x beside the
    // old y.
    if (!read_finite(data, "x", x, class_name) || !read_finite(data, "y", y, class_name))
        return false;
    // Starts from false, not from the flag held, unlike the coordinates above.
    bool occluded_read = false;
    data.inq_prop_val("occluded", occluded_read);
    point = VPoint2D(x, y);
    occluded = occluded_read;
    return true;
}

VString VObjectAnnotationPoint::inq_text() const
{
    // Three decimals, so (2, 10.5) gives "2.000,10.500"; the occluded flag is left out.
    return VString::format("%3.3f,%3.3f", point.x, point.y);
}

double VObjectAnnotationPoint::inq_sub_annotation(const VString& sub_name) const
{
    if (sub_name == "x")
        return point.x;
    if (sub_name == "y")
        return point.y;
    if (sub_name == "occluded")
        return occluded ? 1.0 : 0.0;
    return invalid_sub_annotation(class_name);
}

bool VObjectAnnotationPoint::is_equal(const VObjectAnnotationBase& other) const
{
    // Must come before the cast, which does no check of its own at run time.
    if (!is_equal_header(other))
        return false;
    const auto& p = static_cast<const VObjectAnnotationPoint&>(other);
    // Exact comparison with no tolerance; a NaN coordinate makes even a point and its copy
    // unequal.
    return p.point.x == point.x && p.point.y == point.y && p.occluded == occluded;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationPoint::clone() const
{
    return std::make_unique<VObjectAnnotationPoint>(*this);
}

void VObjectAnnotationPoint::assign_value(const VObjectAnnotationBase& other)
{
    const auto& p = static_cast<const VObjectAnnotationPoint&>(other);
    // Copies the whole VPoint2D, its valid flag included.
    point = p.point;
    occluded = p.occluded;
}

} // namespace OrvixVisionLib
