/*
 * Refers to a picture by file name and loads it only on request. Saving, comparing and copying
 * deal with the name alone, so none of them opens the file. Nothing is kept after loading: each
 * successful call to inq_image builds a new array from the file.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationImage.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {
const char* const class_name = "VObjectAnnotationImage";
}

VObjectAnnotationImage::VObjectAnnotationImage() : VObjectAnnotationBase(ANNOTATION_IMAGE) {}

VObjectAnnotationImage::VObjectAnnotationImage(const VObjectAnnotationImage& other) = default;

VArray VObjectAnnotationImage::inq_image() const
{
    // Both tests are needed, since filename is a public member and can hold a name while the
    // annotation is not set.
    if (!annotation_set_flag || filename.is_empty())
        return VArray();
    return VArray(filename);
}

VXmlNode VObjectAnnotationImage::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    data.add_property("filename", filename);
    node.add_child(data);
    return node;
}

bool VObjectAnnotationImage::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode data = find_data(node, class_name);
    if (data.is_null())
        return false;
    // The result is not checked, so a "data" element without "filename" still counts as read.
    data.inq_prop_val("filename", filename);
    return true;
}

VString VObjectAnnotationImage::inq_text() const
{
    return filename;
}

double VObjectAnnotationImage::inq_sub_annotation(const VString&) const
{
    return invalid_sub_annotation(class_name);
}

bool VObjectAnnotationImage::is_equal(const VObjectAnnotationBase& other) const
{
    // Two names for the same picture count as different, as the contents are not compared.
    return is_equal_header(other) && static_cast<const VObjectAnnotationImage&>(other).filename == filename;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationImage::clone() const
{
    return std::make_unique<VObjectAnnotationImage>(*this);
}

void VObjectAnnotationImage::assign_value(const VObjectAnnotationBase& other)
{
    filename = static_cast<const VObjectAnnotationImage&>(other).filename;
}

} // namespace OrvixVisionLib
