/*
 * Keeps the ordered annotation descriptors of one object type, edits that list and converts it to
 * and from XML. The typed add functions build a descriptor and hand it to add_annotation_info,
 * while edits by name find their target through inq_annotation_index and so act on the first
 * match. The list owns its descriptors, so a raw pointer obtained from an inquiry dies once its
 * descriptor is removed, cleared or replaced by a new read. Descriptors are addressed by position
 * as well as by name, so indexes must be looked up again after an edit.
 */
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoPoint.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <utility>

namespace OrvixVisionLib {

VAnnotatedObjectInfo::VAnnotatedObjectInfo(const VString& name_in) : name(name_in) {}

VAnnotatedObjectInfo::VAnnotatedObjectInfo(const VXmlNode& node)
{
    // The result can be ignored, as reading answers true whatever the element holds.
    read_from_xml(node);
}

VAnnotatedObjectInfo::VAnnotatedObjectInfo(const VAnnotatedObjectInfo& other) : name(other.name)
{
    // The unique_ptr elements cannot be copied, so each descriptor is cloned through its virtual
    // kind, in the same order.
    for (const auto& info : other.annotation_infos)
        annotation_infos.push_back(info->clone());
}

// Defined here because destroying the unique_ptr elements needs the complete descriptor type,
// which the header only declares.
VAnnotatedObjectInfo::~VAnnotatedObjectInfo() = default;

void VAnnotatedObjectInfo::clear()
{
    // Destroys the descriptors but leaves the type's name as it is.
    annotation_infos.clear();
}

bool VAnnotatedObjectInfo::add_annotation_info(std::unique_ptr<VObjectAnnotationInfoBase> info)
{
    // A null entry must never enter the list, since the loops below dereference each element
    // without a test.
    if (!info)
        return false;
    annotation_infos.push_back(std::move(info));
    return true;
}

bool VAnnotatedObjectInfo::add_bounding_box_info(const VString& annotation_name)
{
    return add_annotation_info(std::make_unique<VObjectAnnotationInfoBoundingBox>(annotation_name));
}

bool VAnnotatedObjectInfo::add_ellipse_info(const VString& annotation_name)
{
    return add_annotation_info(std::make_unique<VObjectAnnotationInfoEllipse>(annotation_name));
}

bool VAnnotatedObjectInfo::add_point_info(const VString& annotation_name)
{
    return add_annotation_info(std::make_unique<VObjectAnnotationInfoPoint>(annotation_name));
}

bool VAnnotatedObjectInfo::add_category_info(const VString& annotation_name,
                                             const std::vector<VString>& category_names)
{
    // The count is given to init before the names are filled in by index. A name's position in
    // category_names becomes its category number, so reordering the argument changes what stored
    // numbers mean.
    auto info = std::make_unique<VObjectAnnotationInfoCategory>();
    info->init(annotation_name, static_cast<int>(category_names.size()));
    for (std::size_t i = 0; i < category_names.size(); ++i)
        info->set_category_name(static_cast<unsigned>(i), category_names[i]);
    return add_annotation_info(std::move(info));
}

bool VAnnotatedObjectInfo::add_boolean_category_info(const VString& annotation_name)
{
    // The order fixes False as 0 and True as 1; swapping the names would reverse the meaning of
    // values already stored.
    return add_category_info(annotation_name, {VString("False"), VString("True")});
}

bool VAnnotatedObjectInfo::add_continuous_info(const VString& annotation_name, double min_val, double max_val)
{
    return add_annotation_info(std::make_unique<VObjectAnnotationInfoContinuous>(annotation_name, min_val, max_val));
}

VObjectAnnotationInfoBase* VAnnotatedObjectInfo::inq_annotation_info(unsigned index) const
{
    // A caller's -1 converts to the largest unsigned value and is caught by this same test.
    if (index >= annotation_infos.size()) {
        report_diagnostic("VAnnotatedObjectInfo::inq_annotation_info -- index out of range\n");
        return nullptr;
    }
    return annotation_infos[index].get();
}

VObjectAnnotationInfoBase* VAnnotatedObjectInfo::inq_annotation_info(const VString& annotation_name) const
{
    const int index = inq_annotation_index(annotation_name);
    // An absent name answers null without a report, unlike the lookup by index, so it also serves
    // as a quiet test for presence.
    return index < 0 ? nullptr : annotation_infos[static_cast<std::size_t>(index)].get();
}

int VAnnotatedObjectInfo::inq_annotation_index(const VString& annotation_name) const
{
    for (std::size_t i = 0; i < annotation_infos.size(); ++i)
        if (annotation_infos[i]->name == annotation_name)
            return static_cast<int>(i);
    return -1;
}

std::vector<VString> VAnnotatedObjectInfo::inq_annotation_names() const
{
    std::vector<VString> names;
    for (const auto& info : annotation_infos)
        names.push_back(info->name);
    return names;
}

std::vector<VString> VAnnotatedObjectInfo::inq_image_annotation_names() const
{
    std::vector<VString> names;
    for (const auto& info : annotation_infos)
        if (info->type == ANNOTATION_IMAGE)
            names.push_back(info->name);
    return names;
}

std::vector<VString> VAnnotatedObjectInfo::inq_sub_annotation_names() const
{
    std::vector<VString> names;
    for (const auto& info : annotation_infos) {
        // A descriptor without sub-annotations adds nothing here, so positions in this list do not
        // match descriptor indexes.
        const std::vector<VString> sub = info->inq_sub_annotation_names();
        names.insert(names.end(), sub.begin(), sub.end());
    }
    return names;
}

bool VAnnotatedObjectInfo::remove_annotation_info(const VString& annotation_name)
{
    const int index = inq_annotation_index(annotation_name);
    if (index < 0)
        return false;
    // Erasing destroys the descriptor and moves the later ones down by one. If two share the name,
    // the second stays and is found by the next lookup.
    annotation_infos.erase(annotation_infos.begin() + index);
    return true;
}

bool VAnnotatedObjectInfo::rename_annotation_info(const VString& old_name, const VString& new_name)
{
    VObjectAnnotationInfoBase* info = inq_annotation_info(old_name);
    if (!info)
        return false;
    // The descriptor is renamed in place, so its position and any pointer to it remain good.
    info->name = new_name;
    return true;
}

bool VAnnotatedObjectInfo::move_annotation_info_down(unsigned index)
{
    // The empty test must come first, because size() - 1 would wrap to a huge number on an empty
    // list. With three descriptors, indexes 0 and 1 can move down and 2 is refused.
    if (annotation_infos.empty() || index >= annotation_infos.size() - 1)
        return false;
    // Only the owning pointers trade places; the descriptors stay where they are in memory, so raw
    // pointers to them still hold.
    std::swap(annotation_infos[index], annotation_infos[index + 1]);
    return true;
}

bool VAnnotatedObjectInfo::move_annotation_info_up(unsigned index)
{
    // Refusing 0 keeps index - 1 below from wrapping around.
    if (index == 0 || index >= annotation_infos.size())
        return false;
    std::swap(annotation_infos[index - 1], annotation_infos[index]);
    return true;
}

void VAnnotatedObjectInfo::merge(const VAnnotatedObjectInfo& other)
{
    // The other's list is read by index, so merging an info with itself adds
    // nothing (every name is present).
    const std::size_t count = other.annotation_infos.size();
    for (std::size_t j = 0; j < count; ++j) {
        const VObjectAnnotationInfoBase& info = *other.annotation_infos[j];
        // Only names are compared: a descriptor of the same name but another kind counts as
        // present, and this object's own is kept. Merging {b, c} into {a, b} gives {a, b, c}.
        if (inq_annotation_index(info.name) < 0)
            annotation_infos.push_back(info.clone());
    }
}

void VAnnotatedObjectInfo::retain_annotation_infos(const std::vector<VString>& names)
{
    // Survivors are moved into a new list, which leaves null entries in the old one until the
    // assignment at the end replaces it and destroys the unlisted descriptors. The order is that
    // of the descriptors, not of names, and listed names without a descriptor are ignored.
    std::vector<std::unique_ptr<VObjectAnnotationInfoBase>> kept;
    for (auto& info : annotation_infos)
        if (info->name.is_in(names))
            kept.push_back(std::move(info));
    annotation_infos = std::move(kept);
}

VXmlNode VAnnotatedObjectInfo::write_to_xml() const
{
    VXmlNode node(VString("object_info"));
    node.add_property("name", name);
    // Informative only: read_from_xml does not look at this count and takes as many descriptors as
    // the children yield.
    node.add_property("no_annotations", static_cast<int>(annotation_infos.size()));
    for (const auto& info : annotation_infos)
        node.add_child(info->write_to_xml());
    return node;
}

bool VAnnotatedObjectInfo::read_from_xml(const VXmlNode& node)
{
    // Name and list are emptied first so that nothing of the former type mixes with what is read.
    annotation_infos.clear();
    name = VString();
    node.inq_prop_val("name", name);
    // A child for which create_from_xml answers null is passed over, and the result is still true,
    // so a caller that needs complete data has to compare counts itself.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        if (std::unique_ptr<VObjectAnnotationInfoBase> info = VObjectAnnotationInfoBase::create_from_xml(child))
            annotation_infos.push_back(std::move(info));
    return true;
}

} // namespace OrvixVisionLib
