#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VObjectAnnotationInfoBase;
class VXmlNode;

// One object type of an annotated image set: its name and the ordered
// descriptors of the annotations every object of the type carries. Lookups
// by name take the first descriptor of that name; adding does not check for
// a name already present. The set keeps its objects in step with edits made
// through it.
class VAnnotatedObjectInfo
{
public:
    explicit VAnnotatedObjectInfo(const VString& name_in);
    // Reads the "object_info" element.
    explicit VAnnotatedObjectInfo(const VXmlNode& node);
    VAnnotatedObjectInfo(const VAnnotatedObjectInfo& other);
    VAnnotatedObjectInfo& operator=(const VAnnotatedObjectInfo&) = delete;
    ~VAnnotatedObjectInfo();

    void clear();

    // ---- adding descriptors (each appends and answers true) ----------------
    // Takes ownership; a null descriptor is refused.
    bool add_annotation_info(std::unique_ptr<VObjectAnnotationInfoBase> info);
    bool add_bounding_box_info(const VString& annotation_name);
    bool add_ellipse_info(const VString& annotation_name);
    bool add_point_info(const VString& annotation_name);
    bool add_category_info(const VString& annotation_name, const std::vector<VString>& category_names);
    // Categories "False" (0) and "True" (1).
    bool add_boolean_category_info(const VString& annotation_name);
    bool add_continuous_info(const VString& annotation_name, double min_val, double max_val);

    // ---- inquiries ------------------------------------------------------------
    int inq_no_annotation_infos() const { return static_cast<int>(annotation_infos.size()); }
    // Out of range: reported, null.
    VObjectAnnotationInfoBase* inq_annotation_info(unsigned index) const;
    VObjectAnnotationInfoBase* inq_annotation_info(const VString& annotation_name) const;
    int inq_annotation_index(const VString& annotation_name) const;
    std::vector<VString> inq_annotation_names() const;
    // The names of the image descriptors.
    std::vector<VString> inq_image_annotation_names() const;
    // Every descriptor's qualified sub-annotation names, in order.
    std::vector<VString> inq_sub_annotation_names() const;
    VString inq_name() const { return name; }

    // ---- editing ----------------------------------------------------------------
    bool remove_annotation_info(const VString& annotation_name);
    bool rename_annotation_info(const VString& old_name, const VString& new_name);
    // Swap with the next (previous) descriptor; false at the end.
    bool move_annotation_info_down(unsigned index);
    bool move_annotation_info_up(unsigned index);
    // Appends copies of the other's descriptors whose names this one lacks.
    void merge(const VAnnotatedObjectInfo& other);
    // Keeps, in order, the descriptors whose names are listed.
    void retain_annotation_infos(const std::vector<VString>& names);

    // ---- document ---------------------------------------------------------------
    // "object_info" with "name" and "no_annotations", one child per descriptor.
    VXmlNode write_to_xml() const;
    // Replaces name and descriptors; children that name no kind are skipped.
    bool read_from_xml(const VXmlNode& node);

    VString name;
    std::vector<std::unique_ptr<VObjectAnnotationInfoBase>> annotation_infos;
};

} // namespace OrvixVisionLib
