/*
 * Keeps one double as an annotation and moves it to and from the "data" element. Reading goes
 * through read_finite with the held value as its target, and class_name tells that helper who is
 * asking. Text output rounds to three decimals, while the element is given the double itself.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"

#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {
const char* const class_name = "VObjectAnnotationContinuous";
}

VObjectAnnotationContinuous::VObjectAnnotationContinuous() : VObjectAnnotationBase(ANNOTATION_CONTINUOUS) {}

VObjectAnnotationContinuous::VObjectAnnotationContinuous(const VObjectAnnotationContinuous& other) = default;

VXmlNode VObjectAnnotationContinuous::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    data.add_property("value", value);
    node.add_child(data);
    return node;
}

bool VObjectAnnotationContinuous::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode data = find_data(node, class_name);
    if (data.is_null())
        return false;
    // "value" wins when both attributes are there. If it is present but refused, the result is
    // that refusal and "continuous" is not tried.
    if (data.has_property("value"))
        return read_finite(data, "value", value, class_name);
    return read_finite(data, "continuous", value, class_name);
}

VString VObjectAnnotationContinuous::inq_text() const
{
    return VString::format("%3.3f", value);
}

double VObjectAnnotationContinuous::inq_sub_annotation(const VString&) const
{
    return value;
}

bool VObjectAnnotationContinuous::is_equal(const VObjectAnnotationBase& other) const
{
    // An exact comparison without tolerance, made only once the headers match.
    return is_equal_header(other) && static_cast<const VObjectAnnotationContinuous&>(other).value == value;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationContinuous::clone() const
{
    return std::make_unique<VObjectAnnotationContinuous>(*this);
}

void VObjectAnnotationContinuous::assign_value(const VObjectAnnotationBase& other)
{
    // The caller must pass a continuous annotation, as the cast does not check.
    value = static_cast<const VObjectAnnotationContinuous&>(other).value;
}

} // namespace OrvixVisionLib
