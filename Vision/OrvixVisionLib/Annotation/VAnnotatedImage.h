#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VAnnotatedObject;
class VAnnotatedObjectInfo;
class VArray;
class VContour;
class VEllipse;
class VObjectAnnotationBase;
class VObjectAnnotationInfoBase;
class VPoint2D;
class VRect;
class VTransform2DSim;
class VXmlNode;

// One picture of an annotated image set: its file name as the set stores it
// (relative to the set's root) and the objects marked in it. Objects are
// found by instance name or type name, first match first. Value queries
// answer from the first object whose annotation of that name is set and of
// the kind, with a stated default when none is: 99999 for a category,
// -1e30 for a number, empty or invalid values for the others.
class VAnnotatedImage
{
public:
    VAnnotatedImage();
    VAnnotatedImage(const VAnnotatedImage& other);
    VAnnotatedImage& operator=(const VAnnotatedImage&) = delete;
    ~VAnnotatedImage();

    std::unique_ptr<VAnnotatedImage> clone() const;
    // A new image read from an "annotated_image" element (empty when the
    // element is not one).
    static std::unique_ptr<VAnnotatedImage> create_from_xml(const VXmlNode& node,
                                                            std::vector<VAnnotatedObjectInfo*> object_infos);

    // ---- objects -----------------------------------------------------------------
    int inq_no_objects() const { return static_cast<int>(objects.size()); }
    // Out of range (as unsigned): reported, null.
    VAnnotatedObject* inq_object(int index) const;
    VAnnotatedObject* inq_object_by_name(const VString& object_name) const;
    int inq_object_index(const VString& object_name) const;
    bool has_object(const VString& object_name) const;
    bool has_object_of_type(const VString& type_name) const;
    bool has_object_instance(const VString& type_name, const VString& object_name) const;
    int inq_no_objects_of_type(const VString& type_name) const;
    // A new object with every annotation unset; no check for the name.
    VAnnotatedObject* add_object(const VAnnotatedObjectInfo& info, const VString& object_name);
    bool remove_object(const VString& object_name);
    bool remove_objects_of_type(const VString& type_name);
    // Keeps the object of the type at the position (from 1) and removes the
    // type's others; outside 1 .. count the last one stays.
    void retain_object_of_type(const VString& type_name, int position);
    bool rename_object(const VString& old_name, const VString& new_name);
    void delete_objects();

    // ---- annotations of all objects of one type ------------------------------------
    bool add_annotation_to_objects(const VString& type_name, const VObjectAnnotationInfoBase& info);
    bool remove_annotation_from_objects(const VString& type_name, const VString& annotation_name);
    bool rename_annotation_in_objects(const VString& type_name, const VString& old_name, const VString& new_name);
    void retain_annotations(std::vector<VString> names);

    // ---- geometry ----------------------------------------------------------------------
    void scale(double factor);
    void flip_x(unsigned image_width);
    void translate(VPoint2D offset);
    void transform(const VTransform2DSim& transform);
    // Only the set bounding boxes.
    void flip_bounding_boxes_x(unsigned image_width);
    // Axis-aligned union over the objects; without objects reported, empty.
    VRect inq_annotations_bounding_box(const std::vector<VString>& names) const;

    // ---- queries by annotation name ------------------------------------------------------
    std::vector<VObjectAnnotationBase*> inq_annotations(const VString& annotation_name) const;
    bool is_annotation_set(const VString& annotation_name) const;
    bool is_annotation_set_in_first_object(const VString& annotation_name) const;
    bool inq_annotation_set_flag(const VString& annotation_name) const;
    bool has_category_value(const VString& annotation_name, int value) const;
    bool has_unset_annotation() const;
    // -1, -1 when there is none.
    void inq_first_unset_annotation(int& object, int& annotation) const;
    // The next unset annotation of the first object from `object` on that
    // has one; -1, -1 when that object has none after `annotation`.
    void inq_next_unset_annotation(int& object, int& annotation) const;

    int inq_category(const VString& annotation_name) const;
    std::vector<int> inq_categories(const std::vector<VString>& names) const;
    std::vector<int> inq_categories_of_type(const VString& type_name, const VString& annotation_name) const;
    void collect_categories(const VString& annotation_name, std::vector<int>& values) const;
    double inq_continuous(const VString& annotation_name) const;
    std::vector<double> inq_continuous_values(const std::vector<VString>& names) const;
    std::vector<double> inq_continuous_values_of_type(const VString& type_name,
                                                      const VString& annotation_name) const;
    void collect_continuous(const VString& annotation_name, std::vector<double>& values) const;
    VContour inq_contour(const VString& annotation_name) const;
    VEllipse inq_ellipse(const VString& annotation_name) const;
    std::vector<VEllipse> inq_ellipses(const std::vector<VString>& names) const;
    std::vector<VEllipse> inq_ellipses_of_type(const VString& type_name, const VString& annotation_name) const;
    void collect_ellipses(const VString& annotation_name, std::vector<VEllipse>& values) const;
    // Loads the picture file.
    VArray inq_image(const VString& annotation_name) const;
    VPoint2D inq_point(const VString& annotation_name) const;
    std::vector<VPoint2D> inq_points(const std::vector<VString>& names) const;
    std::vector<VPoint2D> inq_points_of_type(const VString& type_name, const VString& annotation_name) const;
    void collect_points(const VString& annotation_name, std::vector<VPoint2D>& values) const;
    VRect inq_bounding_box(const VString& annotation_name) const;
    std::vector<VRect> inq_bounding_boxes(const std::vector<VString>& names) const;
    std::vector<VRect> inq_bounding_boxes_of_type(const VString& type_name, const VString& annotation_name) const;
    void collect_bounding_boxes(const VString& annotation_name, std::vector<VRect>& values) const;
    VString inq_string(const VString& annotation_name) const;
    std::vector<VString> inq_strings(const std::vector<VString>& names) const;
    std::vector<VString> inq_strings_of_type(const VString& type_name, const VString& annotation_name) const;
    void collect_strings(const VString& annotation_name, std::vector<VString>& values) const;

    // ---- merging and documents --------------------------------------------------------------
    // Objects of the same instance name are merged, new ones copied in.
    void Merge(const VAnnotatedImage& other);
    // "annotated_image" with "no_objects" and "filename", one child per object.
    VXmlNode write_to_xml() const;
    // Every child element becomes an object, whatever its name.
    bool read_from_xml(const VXmlNode& node, std::vector<VAnnotatedObjectInfo*> object_infos);

    VString filename;
    std::vector<std::unique_ptr<VAnnotatedObject>> objects;
};

} // namespace OrvixVisionLib
