/*
 * Describes a point annotation: its prompt, its three sub-annotations and its table columns. With
 * no settings of its own, it writes only the base element and reads nothing back.
 * create_annotation hands the name to a new point, which otherwise keeps its defaults.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoPoint.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationInfoPoint::VObjectAnnotationInfoPoint() : VObjectAnnotationInfoBase(ANNOTATION_POINT) {}

VObjectAnnotationInfoPoint::VObjectAnnotationInfoPoint(const VString& name_in) : VObjectAnnotationInfoBase(ANNOTATION_POINT, name_in) {}

VObjectAnnotationInfoPoint::VObjectAnnotationInfoPoint(const VObjectAnnotationInfoPoint& other) = default;

VString VObjectAnnotationInfoPoint::inq_prompt() const
{
    return VString("Mark the point '") + name + "' on the image.\n";
}

std::vector<VString> VObjectAnnotationInfoPoint::inq_sub_annotation_names() const
{
    // The parts after "::" are the names that VObjectAnnotationPoint::inq_sub_annotation compares
    // against, so a rename must be made in both places.
    return qualified({"::x", "::y", "::occluded"});
}

VXmlNode VObjectAnnotationInfoPoint::write_to_xml() const
{
    return make_element();
}

bool VObjectAnnotationInfoPoint::read_config_from_xml(const VXmlNode&)
{
    return true;
}

VString VObjectAnnotationInfoPoint::inq_table_header() const
{
    return VString(", ") + name + "_x, " + name + "_y, " + name + "occluded ";
}

VString VObjectAnnotationInfoPoint::inq_table_empty_entry() const
{
    // Three commas for the three columns of inq_table_header, keeping later columns in place when
    // a row has no point.
    return ", , , ";
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoPoint::create_annotation() const
{
    auto annotation = std::make_unique<VObjectAnnotationPoint>();
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoPoint::clone() const
{
    return std::make_unique<VObjectAnnotationInfoPoint>(*this);
}

} // namespace OrvixVisionLib
