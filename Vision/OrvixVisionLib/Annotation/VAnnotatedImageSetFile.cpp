// The annotated image set's XML document: reading, writing and saving.

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

// Turns the annotated image set into an XML tree and back, with a file at either end. Reading
// takes the object types first and then the images, which are built against those types; writing
// must keep that order, because the reader finds the two lists by position. Loading empties the
// set before the document is examined, so a failed load leaves it empty.
bool VAnnotatedImageSet::load(const VString& file_name)
{
    clear();
    VXmlDoc doc(file_name);
    return read_from_xml(doc.inq_root());
}

bool VAnnotatedImageSet::read_from_xml(const VXmlNode& node)
{
    // Tested before clear(), so a direct call with the wrong node returns false and keeps the
    // current contents.
    if (node.inq_name() != "annotated_image_set") {
        report_diagnostic("VAnnotatedImageSet::read_from_xml - could not find 'annotated_image_set' field");
        return false;
    }
    clear();
    VString root;
    node.inq_prop_val("image_root_path", root);
    set_image_root_path(root);
    node.inq_prop_val("contents_string", contents_string);

    // The two lists are recognised by position; their counts are not used.
    const VXmlNode type_list = node.inq_first_child();
    for (VXmlNode child = type_list.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        object_info_set.push_back(std::make_unique<VAnnotatedObjectInfo>(child));
    const VXmlNode image_list = type_list.inq_next_sibling();
    // Taken only after the type loop has finished, so that every image is given the complete list
    // of descriptors. The pointers refer to descriptors owned by this set.
    const std::vector<VAnnotatedObjectInfo*> infos = inq_object_infos();
    for (VXmlNode child = image_list.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        images.push_back(VAnnotatedImage::create_from_xml(child, infos));
    return true;
}

VXmlNode VAnnotatedImageSet::write_to_xml() const
{
    VXmlNode root(VString("annotated_image_set"));
    root.add_property("image_root_path", image_root_path);
    root.add_property("contents_string", contents_string);
    VXmlNode type_list(VString("object_info_set"));
    type_list.add_property("no_objects", VString::format("%d", inq_no_object_types()));
    for (const auto& info : object_info_set)
        type_list.add_child(info->write_to_xml());
    VXmlNode image_list(VString("image_set"));
    image_list.add_property("no_images", VString::format("%d", inq_no_images()));
    for (const auto& image : images)
        image_list.add_child(image->write_to_xml());
    // The type list has to be the first child and the image list the second, as read_from_xml
    // expects.
    root.add_child(type_list);
    root.add_child(image_list);
    return root;
}

bool VAnnotatedImageSet::save(const VString& file_name) const
{
    VXmlDoc doc;
    doc.append_node(write_to_xml());
    return doc.save_atomically(file_name);
}

} // namespace OrvixVisionLib
