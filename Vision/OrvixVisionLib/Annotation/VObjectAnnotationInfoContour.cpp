/*
 * Describes an outline annotation with no settings of its own, so its XML is just the element from
 * make_element, and reading accepts whatever node it is given. It offers x and y as
 * sub-annotations but adds nothing to the table. create_annotation makes an empty-handed object
 * that gets only the name, while clone copies the description itself.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContour.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContour.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationInfoContour::VObjectAnnotationInfoContour() : VObjectAnnotationInfoBase(ANNOTATION_CONTOUR) {}

VObjectAnnotationInfoContour::VObjectAnnotationInfoContour(const VString& name_in) : VObjectAnnotationInfoBase(ANNOTATION_CONTOUR, name_in) {}

VObjectAnnotationInfoContour::VObjectAnnotationInfoContour(const VObjectAnnotationInfoContour& other) = default;

VString VObjectAnnotationInfoContour::inq_prompt() const
{
    return VString("Double click to add points, right click to remove points, press 'c' to close\n");
}

std::vector<VString> VObjectAnnotationInfoContour::inq_sub_annotation_names() const
{
    return qualified({"::x", "::y"});
}

VXmlNode VObjectAnnotationInfoContour::write_to_xml() const
{
    return make_element();
}

bool VObjectAnnotationInfoContour::read_config_from_xml(const VXmlNode&)
{
    return true;
}

VString VObjectAnnotationInfoContour::inq_table_header() const
{
    // Header and empty entry are both blank and must change together, or rows without a contour
    // would stop lining up with the header.
    return VString();
}

VString VObjectAnnotationInfoContour::inq_table_empty_entry() const
{
    return VString();
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoContour::create_annotation() const
{
    auto annotation = std::make_unique<VObjectAnnotationContour>();
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoContour::clone() const
{
    return std::make_unique<VObjectAnnotationInfoContour>(*this);
}

} // namespace OrvixVisionLib
