/*
 * Stores an ellipse as an annotation and adapts it when the picture is scaled, mirrored, shifted
 * or transformed. Both setters also mark the annotation as set, whereas the geometry methods
 * change only the ellipse. The XML element, the text and the sub-annotations expose the same five
 * numbers, with the full axis lengths under the names "ra" and "rb". Reading gathers the five in
 * locals first, so the ellipse changes as a whole or not at all.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationEllipse.h"

#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {
const char* const class_name = "VObjectAnnotationEllipse";
constexpr double pi = 3.141592653589793;
} // namespace

VObjectAnnotationEllipse::VObjectAnnotationEllipse() : VObjectAnnotationBase(ANNOTATION_ELLIPSE) {}

VObjectAnnotationEllipse::VObjectAnnotationEllipse(const VObjectAnnotationEllipse& other) = default;

void VObjectAnnotationEllipse::set_ellipse(const VEllipse& ellipse_in)
{
    ellipse = ellipse_in;
    annotation_set_flag = true;
}

void VObjectAnnotationEllipse::set(const VPoint2D& centre, double ra, double rb, double angle)
{
    ellipse = VEllipse(centre, ra, rb, angle);
    annotation_set_flag = true;
}

void VObjectAnnotationEllipse::scale(double factor)
{
    // The centre is rebuilt from its coordinates alone, so a valid flag held before is not carried
    // over. The angle needs no change, since equal scaling in x and y keeps directions.
    ellipse.centre = VPoint2D(ellipse.centre.x * factor, ellipse.centre.y * factor);
    ellipse.width *= factor;
    ellipse.height *= factor;
}

void VObjectAnnotationEllipse::flip_x(unsigned image_width)
{
    // Mirrors about the middle of the pixel columns: with a width of 100, x = 10 becomes 89, and a
    // second flip brings back 10.
    ellipse.centre = VPoint2D((static_cast<double>(image_width) - 1.0) - ellipse.centre.x, ellipse.centre.y);
    const double a = normalise_angle(ellipse.angle);
    // Mirroring turns a direction a into pi - a. The two branches differ by a full turn and keep
    // the result between -pi and pi: 0.5 becomes about 2.642, -0.5 becomes about -2.642, and 0
    // becomes -pi.
    ellipse.angle = a > 0 ? pi - a : -pi - a;
}

void VObjectAnnotationEllipse::translate(VPoint2D offset)
{
    ellipse.centre = VPoint2D(ellipse.centre.x + offset.x, ellipse.centre.y + offset.y);
}

void VObjectAnnotationEllipse::transform(VTransform2DSim transform)
{
    ellipse = transform * ellipse;
}

VRect VObjectAnnotationEllipse::inq_bounding_rect() const
{
    return ellipse.inq_bounding_rect();
}

VXmlNode VObjectAnnotationEllipse::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    // The centre is "x" and "y" here but "center_x" and "center_y" as sub-annotations.
    // read_config_from_xml looks for these same five attribute names.
    data.add_property("x", ellipse.centre.x);
    data.add_property("y", ellipse.centre.y);
    data.add_property("ra", ellipse.width);
    data.add_property("rb", ellipse.height);
    data.add_property("angle", ellipse.angle);
    node.add_child(data);
    return node;
}

bool VObjectAnnotationEllipse::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode data = find_data(node, class_name);
    if (data.is_null())
        return false;
    // A missing value keeps the one held; one that is not a finite number
    // refuses the whole ellipse.
    double x = ellipse.centre.x, y = ellipse.centre.y, ra = ellipse.width, rb = ellipse.height, a = ellipse.angle;
    // The checks stop at the first refused value; the locals already filled are then dropped.
    if (!read_finite(data, "x", x, class_name) || !read_finite(data, "y", y, class_name) ||
        !read_finite(data, "ra", ra, class_name) || !read_finite(data, "rb", rb, class_name) ||
        !read_finite(data, "angle", a, class_name))
        return false;
    ellipse = VEllipse(VPoint2D(x, y), ra, rb, a);
    return true;
}

VString VObjectAnnotationEllipse::inq_text() const
{
    return VString::format("%3.3f, %3.3f, %3.3f, %3.3f, %3.3f", ellipse.centre.x, ellipse.centre.y, ellipse.width,
                           ellipse.height, ellipse.angle);
}

double VObjectAnnotationEllipse::inq_sub_annotation(const VString& sub_name) const
{
    if (sub_name == "center_x")
        return ellipse.centre.x;
    if (sub_name == "center_y")
        return ellipse.centre.y;
    if (sub_name == "ra")
        return ellipse.width;
    if (sub_name == "rb")
        return ellipse.height;
    if (sub_name == "angle")
        return ellipse.angle;
    // Names other than the five above end here, including the document names "x" and "y".
    return invalid_sub_annotation(class_name);
}

bool VObjectAnnotationEllipse::is_equal(const VObjectAnnotationBase& other) const
{
    return is_equal_header(other) && static_cast<const VObjectAnnotationEllipse&>(other).ellipse == ellipse;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationEllipse::clone() const
{
    return std::make_unique<VObjectAnnotationEllipse>(*this);
}

void VObjectAnnotationEllipse::assign_value(const VObjectAnnotationBase& other)
{
    // Copies the ellipse only, without touching the set flag; other must be an ellipse annotation.
    ellipse = static_cast<const VObjectAnnotationEllipse&>(other).ellipse;
}

} // namespace OrvixVisionLib
