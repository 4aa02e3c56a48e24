/*
 * Holds a free text as an annotation and stores it in the "content" attribute of a "data" child.
 * The same text serves as the display form, the compared value and the assigned value; it has no
 * numeric parts.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationString.h"

#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationString::VObjectAnnotationString() : VObjectAnnotationBase(ANNOTATION_STRING) {}

VObjectAnnotationString::VObjectAnnotationString(const VObjectAnnotationString& other) = default;

VXmlNode VObjectAnnotationString::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    data.add_property("content", content);
    node.add_child(data);
    return node;
}

bool VObjectAnnotationString::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode data = find_data(node, "VObjectAnnotationString");
    if (data.is_null())
        return false;
    // The result of this read is not passed on: true means only that the data element was found.
    data.inq_prop_val("content", content);
    return true;
}

VString VObjectAnnotationString::inq_text() const
{
    return content;
}

double VObjectAnnotationString::inq_sub_annotation(const VString&) const
{
    return 0.0;
}

bool VObjectAnnotationString::is_equal(const VObjectAnnotationBase& other) const
{
    // The header check runs first, and && skips the cast when it fails.
    return is_equal_header(other) && static_cast<const VObjectAnnotationString&>(other).content == content;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationString::clone() const
{
    return std::make_unique<VObjectAnnotationString>(*this);
}

void VObjectAnnotationString::assign_value(const VObjectAnnotationBase& other)
{
    // The cast is unchecked, so other must be a VObjectAnnotationString.
    content = static_cast<const VObjectAnnotationString&>(other).content;
}

} // namespace OrvixVisionLib
