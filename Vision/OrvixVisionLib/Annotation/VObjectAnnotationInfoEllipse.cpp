/*
 * Describes an ellipse annotation: how to ask for it, which numbers it exposes and which table
 * columns it fills. It has no settings of its own, so XML reading takes nothing from the node and
 * succeeds. The new annotation from create_annotation receives only the name.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoEllipse.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationEllipse.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationInfoEllipse::VObjectAnnotationInfoEllipse() : VObjectAnnotationInfoBase(ANNOTATION_ELLIPSE) {}

VObjectAnnotationInfoEllipse::VObjectAnnotationInfoEllipse(const VString& name_in) : VObjectAnnotationInfoBase(ANNOTATION_ELLIPSE, name_in) {}

VObjectAnnotationInfoEllipse::VObjectAnnotationInfoEllipse(const VObjectAnnotationInfoEllipse& other) = default;

VString VObjectAnnotationInfoEllipse::inq_prompt() const
{
    return VString("Draw an ellipse around the '") + name + "'\n";
}

std::vector<VString> VObjectAnnotationInfoEllipse::inq_sub_annotation_names() const
{
    return qualified({"::center_x", "::center_y", "::ra", "::rb", "::angle"});
}

VXmlNode VObjectAnnotationInfoEllipse::write_to_xml() const
{
    return make_element();
}

bool VObjectAnnotationInfoEllipse::read_config_from_xml(const VXmlNode&)
{
    return true;
}

VString VObjectAnnotationInfoEllipse::inq_table_header() const
{
    // Five columns, each opened by a comma: for the name "eye" the text starts ", eye_center_x,
    // eye_center_y". The empty entry has five commas to match, so a column added here needs one
    // more there.
    return VString(", ") + name + "_center_x, " + name + "_center_y,  " + name + "_ra,  " + name + "_rb,  " + name + "_angle";
}

VString VObjectAnnotationInfoEllipse::inq_table_empty_entry() const
{
    return ", , , , , ";
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoEllipse::create_annotation() const
{
    auto annotation = std::make_unique<VObjectAnnotationEllipse>();
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoEllipse::clone() const
{
    return std::make_unique<VObjectAnnotationInfoEllipse>(*this);
}

} // namespace OrvixVisionLib
