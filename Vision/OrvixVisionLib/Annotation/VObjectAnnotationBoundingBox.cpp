/*
 * Implements the annotation kind whose value is one rectangle with centre, width, height and
 * angle. The set functions store a rectangle and raise the set flag, whereas the geometry
 * operations and the XML reader change the rectangle alone. Comparing and assigning cast the other
 * annotation to this class, relying on the base class to have checked the kind first.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"

#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>

namespace OrvixVisionLib {

namespace {
const char* const class_name = "VObjectAnnotationBoundingBox";
}

VObjectAnnotationBoundingBox::VObjectAnnotationBoundingBox() : VObjectAnnotationBase(ANNOTATION_BOUNDING_BOX) {}

VObjectAnnotationBoundingBox::VObjectAnnotationBoundingBox(const VObjectAnnotationBoundingBox& other) = default;

// Gives a square box that counts as set from the start, unlike the default constructor, which
// leaves the flag false.
VObjectAnnotationBoundingBox::VObjectAnnotationBoundingBox(const VString& name_in, double centre_x,
                                                           double centre_y, double size, double angle)
    : VObjectAnnotationBase(ANNOTATION_BOUNDING_BOX)
{
    name = name_in;
    set(centre_x, centre_y, size, angle);
}

void VObjectAnnotationBoundingBox::set_rect(const VRect& rect_in)
{
    rect = rect_in;
    annotation_set_flag = true;
}

void VObjectAnnotationBoundingBox::set(double centre_x, double centre_y, double size, double angle)
{
    // The one size serves as both width and height: set(10, 20, 8, 0) gives an 8 by 8 box centred
    // on (10, 20).
    rect.set(VPoint2D(centre_x, centre_y), size, size, angle);
    annotation_set_flag = true;
}

void VObjectAnnotationBoundingBox::scale(double factor)
{
    // The centre scales about the picture's origin along with the sides, and the angle is
    // unaffected by a uniform factor. A factor of 0.5 takes centre (100, 40) and width 30 to (50,
    // 20) and 15. A negative factor would make the sides negative, so they are held at 0.
    rect.centre = VPoint2D(rect.centre.x * factor, rect.centre.y * factor);
    rect.width = std::max(factor * rect.width, 0.0);
    rect.height = std::max(factor * rect.height, 0.0);
}

void VObjectAnnotationBoundingBox::flip_x(unsigned image_width)
{
    rect.flip_x(static_cast<double>(image_width));
}

void VObjectAnnotationBoundingBox::translate(VPoint2D offset)
{
    rect.centre = VPoint2D(rect.centre.x + offset.x, rect.centre.y + offset.y);
}

void VObjectAnnotationBoundingBox::transform(VTransform2DSim transform)
{
    rect = transform * rect;
}

VRect VObjectAnnotationBoundingBox::inq_bounding_rect() const
{
    // This is the box itself with its angle, not an upright rectangle drawn around it.
    return rect;
}

VXmlNode VObjectAnnotationBoundingBox::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    // The five attribute names are the ones read_config_from_xml looks up; renaming one only here
    // would leave that value at its default on reading.
    data.add_property("center_x", rect.centre.x);
    data.add_property("center_y", rect.centre.y);
    data.add_property("width", rect.width);
    data.add_property("height", rect.height);
    data.add_property("angle", rect.angle);
    node.add_child(data);
    return node;
}

bool VObjectAnnotationBoundingBox::read_config_from_xml(const VXmlNode& node)
{
    // find_data has already reported a missing child, so the failure is only passed on.
    const VXmlNode data = find_data(node, class_name);
    if (data.is_null())
        return false;
    // A missing value keeps the one held; one that is not a finite number
    // refuses the whole box.
    double x = rect.centre.x, y = rect.centre.y, w = rect.width, h = rect.height, a = rect.angle;
    // The chain stops at the first bad value, so just that one is reported, and the rectangle is
    // written only after all five have passed. The set flag is not touched here.
    if (!read_finite(data, "center_x", x, class_name) || !read_finite(data, "center_y", y, class_name) ||
        !read_finite(data, "width", w, class_name) || !read_finite(data, "height", h, class_name) ||
        !read_finite(data, "angle", a, class_name))
        return false;
    rect.set(VPoint2D(x, y), w, h, a);
    return true;
}

VString VObjectAnnotationBoundingBox::inq_text() const
{
    // Rounded to three decimals for display: 1.23456 appears as 1.235.
    return VString::format("%3.3f, %3.3f, %3.3f, %3.3f, %3.3f", rect.centre.x, rect.centre.y, rect.width,
                           rect.height, rect.angle);
}

double VObjectAnnotationBoundingBox::inq_sub_annotation(const VString& sub_name) const
{
    if (sub_name == "center_x")
        return rect.centre.x;
    if (sub_name == "center_y")
        return rect.centre.y;
    if (sub_name == "width")
        return rect.width;
    if (sub_name == "height")
        return rect.height;
    if (sub_name == "angle")
        return rect.angle;
    // The shorter side over the longer, so it does not matter which of them is the width: 30 by 40
    // and 40 by 30 both give 0.75.
    if (sub_name == "min_dim_max_dim_ratio")
        return std::min(rect.width, rect.height) / std::max(rect.width, rect.height);
    return invalid_sub_annotation(class_name);
}

bool VObjectAnnotationBoundingBox::is_equal(const VObjectAnnotationBase& other) const
{
    // The header comparison must stay on the left, since it keeps the cast from being reached for
    // another kind.
    return is_equal_header(other) && static_cast<const VObjectAnnotationBoundingBox&>(other).rect == rect;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationBoundingBox::clone() const
{
    // The copy constructor carries over name and set flag together with the rectangle.
    return std::make_unique<VObjectAnnotationBoundingBox>(*this);
}

void VObjectAnnotationBoundingBox::assign_value(const VObjectAnnotationBase& other)
{
    // Reached through assign, which has compared the kinds and already copied name and flag, so
    // only the rectangle remains.
    rect = static_cast<const VObjectAnnotationBoundingBox&>(other).rect;
}

} // namespace OrvixVisionLib
