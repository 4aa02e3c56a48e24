/*
 * Describes an image annotation, which needs no input from the user: the prompt is empty and there
 * are no sub-annotations to query. Nothing beyond the base element is written to XML, and reading
 * ignores the node and succeeds. create_annotation and clone differ in what they make: the first
 * gives an annotation to be filled, the second another description.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoImage.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationImage.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationInfoImage::VObjectAnnotationInfoImage() : VObjectAnnotationInfoBase(ANNOTATION_IMAGE) {}

VObjectAnnotationInfoImage::VObjectAnnotationInfoImage(const VString& name_in) : VObjectAnnotationInfoBase(ANNOTATION_IMAGE, name_in) {}

VObjectAnnotationInfoImage::VObjectAnnotationInfoImage(const VObjectAnnotationInfoImage& other) = default;

VString VObjectAnnotationInfoImage::inq_prompt() const
{
    return VString();
}

std::vector<VString> VObjectAnnotationInfoImage::inq_sub_annotation_names() const
{
    // An empty list, so code that loops over the sub-annotation names gets no entry for an image.
    return {};
}

VXmlNode VObjectAnnotationInfoImage::write_to_xml() const
{
    return make_element();
}

bool VObjectAnnotationInfoImage::read_config_from_xml(const VXmlNode&)
{
    return true;
}

VString VObjectAnnotationInfoImage::inq_table_header() const
{
    return name + "_filename";
}

VString VObjectAnnotationInfoImage::inq_table_empty_entry() const
{
    return ", ";
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoImage::create_annotation() const
{
    auto annotation = std::make_unique<VObjectAnnotationImage>();
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoImage::clone() const
{
    return std::make_unique<VObjectAnnotationInfoImage>(*this);
}

} // namespace OrvixVisionLib
