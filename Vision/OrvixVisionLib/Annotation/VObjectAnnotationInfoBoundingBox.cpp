/*
 * Describes a bounding box annotation that has a name but no configuration of its own. The base
 * element is therefore all there is to write, and reading has nothing to take in. The table
 * methods must agree on the number of columns, so that rows with and without a box line up.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBoundingBox.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationInfoBoundingBox::VObjectAnnotationInfoBoundingBox() : VObjectAnnotationInfoBase(ANNOTATION_BOUNDING_BOX) {}

VObjectAnnotationInfoBoundingBox::VObjectAnnotationInfoBoundingBox(const VString& name_in) : VObjectAnnotationInfoBase(ANNOTATION_BOUNDING_BOX, name_in) {}

VObjectAnnotationInfoBoundingBox::VObjectAnnotationInfoBoundingBox(const VObjectAnnotationInfoBoundingBox& other) = default;

VString VObjectAnnotationInfoBoundingBox::inq_prompt() const
{
    return VString("Draw a bounding box around the '") + name + "'\n";
}

std::vector<VString> VObjectAnnotationInfoBoundingBox::inq_sub_annotation_names() const
{
    // The part after "::" must be a name the box annotation itself answers.
    return qualified({"::center_x", "::center_y", "::width", "::height", "::angle", "::min_dim_max_dim_ratio"});
}

VXmlNode VObjectAnnotationInfoBoundingBox::write_to_xml() const
{
    return make_element();
}

bool VObjectAnnotationInfoBoundingBox::read_config_from_xml(const VXmlNode&)
{
    return true;
}

VString VObjectAnnotationInfoBoundingBox::inq_table_header() const
{
    // The leading comma joins the headings to the columns before them. There are five columns, as
    // the ratio is a sub-annotation but not a column.
    return VString(", ") + name + "_center_x, " + name + "_center_y,  " + name + "_width,  " + name + "_height,  " + name + "_angle";
}

VString VObjectAnnotationInfoBoundingBox::inq_table_empty_entry() const
{
    // Five commas, one for each heading in inq_table_header; adding a column means changing both.
    return ", , , , , ";
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoBoundingBox::create_annotation() const
{
    auto annotation = std::make_unique<VObjectAnnotationBoundingBox>();
    // A new annotation has no name of its own, so it takes the descriptor's.
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoBoundingBox::clone() const
{
    return std::make_unique<VObjectAnnotationInfoBoundingBox>(*this);
}

} // namespace OrvixVisionLib
