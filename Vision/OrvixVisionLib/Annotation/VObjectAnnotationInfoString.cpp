/*
 * Describes a text annotation that the user types in. It has no settings of its own, so its XML is
 * the base element alone and reading it cannot fail. In the table it takes one column, and
 * create_annotation gives the new text object this description's name.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoString.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationInfoString::VObjectAnnotationInfoString() : VObjectAnnotationInfoBase(ANNOTATION_STRING) {}

VObjectAnnotationInfoString::VObjectAnnotationInfoString(const VString& name_in) : VObjectAnnotationInfoBase(ANNOTATION_STRING, name_in) {}

VObjectAnnotationInfoString::VObjectAnnotationInfoString(const VObjectAnnotationInfoString& other) = default;

VString VObjectAnnotationInfoString::inq_prompt() const
{
    return VString("Enter new value for ") + name + ".\n";
}

std::vector<VString> VObjectAnnotationInfoString::inq_sub_annotation_names() const
{
    // No names are offered because a text has no numeric parts: VObjectAnnotationString answers 0
    // to whatever name it is asked for.
    return {};
}

VXmlNode VObjectAnnotationInfoString::write_to_xml() const
{
    return make_element();
}

bool VObjectAnnotationInfoString::read_config_from_xml(const VXmlNode&)
{
    return true;
}

VString VObjectAnnotationInfoString::inq_table_header() const
{
    return VString(", ") + name + "_contents ";
}

VString VObjectAnnotationInfoString::inq_table_empty_entry() const
{
    // One comma, matching the single column that inq_table_header opens.
    return ", ";
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoString::create_annotation() const
{
    auto annotation = std::make_unique<VObjectAnnotationString>();
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoString::clone() const
{
    return std::make_unique<VObjectAnnotationInfoString>(*this);
}

} // namespace OrvixVisionLib
