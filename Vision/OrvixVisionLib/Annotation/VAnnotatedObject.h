#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VAnnotatedObjectInfo;
class VArray;
class VContour;
class VEllipse;
class VObjectAnnotationBase;
class VPoint2D;
class VRect;
class VTransform2DSim;
class VXmlNode;

// One object marked in an annotated image (a face in a photograph): its
// type's name, its instance name and one annotation per descriptor of the
// type, in the descriptors' order. Annotations start unset and are given
// values by name through the add family, which writes only into an
// annotation of its own kind. Lookups by name take the first match; every
// pointer handed out stays owned by the object.
class VAnnotatedObject
{
public:
    // One unset annotation per descriptor of the type.
    VAnnotatedObject(const VAnnotatedObjectInfo& info, const VString& name_in);
    // Reads an "annotated_object" element against the set's object types.
    VAnnotatedObject(const VXmlNode& node, const std::vector<VAnnotatedObjectInfo*>& object_infos);
    VAnnotatedObject(const VAnnotatedObject& other);
    VAnnotatedObject& operator=(const VAnnotatedObject&) = delete;
    ~VAnnotatedObject();

    VString inq_object_type_name() const { return object_type_name; }
    VString inq_name() const { return name; }
    int inq_no_annotations() const { return static_cast<int>(annotations.size()); }
    // Out of range (as unsigned): reported, null.
    VObjectAnnotationBase* inq_annotation(int index) const;
    VObjectAnnotationBase* inq_annotation_by_name(const VString& annotation_name) const;
    int inq_annotation_index(const VString& annotation_name) const;
    std::vector<VString> inq_annotation_names() const;
    bool is_annotation_set(const VString& annotation_name) const;

    // ---- setting values --------------------------------------------------------
    // Each stores the value into the named annotation and sets it; an absent
    // name, or an annotation of another kind, is reported and answers null
    // with nothing changed.
    VObjectAnnotationBase* add_bounding_box(const VString& annotation_name, const VRect& rect);
    VObjectAnnotationBase* add_category(const VString& annotation_name, int category);
    VObjectAnnotationBase* add_continuous(const VString& annotation_name, double value);
    VObjectAnnotationBase* add_contour(const VString& annotation_name, const VContour& contour);
    VObjectAnnotationBase* add_ellipse(const VString& annotation_name, const VEllipse& ellipse);
    VObjectAnnotationBase* add_image(const VString& annotation_name, VString file_name);
    // The stored point is valid whatever the argument's flag; occluded stays.
    VObjectAnnotationBase* add_point(const VString& annotation_name, const VPoint2D& point);
    VObjectAnnotationBase* add_string(const VString& annotation_name, const VString& content);

    // ---- reading values ----------------------------------------------------------
    // True, with the value written out, only for a set annotation of the
    // reader's kind; otherwise the output is untouched.
    bool inq_category(const VString& annotation_name, int& category) const;
    bool inq_continuous(const VString& annotation_name, double& value) const;
    bool inq_contour(const VString& annotation_name, VContour& contour) const;
    bool inq_ellipse(const VString& annotation_name, VEllipse& ellipse) const;
    // Loads the picture file.
    bool inq_image(const VString& annotation_name, VArray& image) const;
    bool inq_point(const VString& annotation_name, VPoint2D& point) const;
    bool inq_bounding_box(const VString& annotation_name, VRect& rect) const;
    bool inq_string(const VString& annotation_name, VString& content) const;

    // Append the value of a set annotation of the kind; the vector is not
    // cleared.
    void collect_categories(const VString& annotation_name, std::vector<int>& values) const;
    void collect_continuous(const VString& annotation_name, std::vector<double>& values) const;
    void collect_contours(const VString& annotation_name, std::vector<VContour>& values) const;
    void collect_ellipses(const VString& annotation_name, std::vector<VEllipse>& values) const;
    void collect_points(const VString& annotation_name, std::vector<VPoint2D>& values) const;
    void collect_bounding_boxes(const VString& annotation_name, std::vector<VRect>& values) const;
    void collect_strings(const VString& annotation_name, std::vector<VString>& values) const;

    // A category annotation holding that index, set or not.
    bool has_category_value(const VString& annotation_name, int value) const;

    // ---- sub-annotations ("name::sub") --------------------------------------------
    // The set annotation's scalar; 1e-10 when it is missing or unset.
    double inq_sub_annotation(const VString& path) const;
    bool is_sub_annotation_set(const VString& path) const;
    // One row per path; the empty array as soon as one names a missing or
    // unset annotation.
    VArray inq_sub_annotations(const std::vector<VString>& paths) const;

    // ---- unset annotations -------------------------------------------------------------
    bool has_unset_annotation() const;
    int inq_first_unset_annotation() const;
    // The first unset annotation after the position; -1 when none.
    int inq_next_unset_annotation(int position) const;

    // ---- editing the list -----------------------------------------------------------------
    bool add_annotation(std::unique_ptr<VObjectAnnotationBase> annotation);
    // True also when no annotation had the name.
    bool remove_annotation(const VString& annotation_name);
    bool rename_annotation(const VString& old_name, const VString& new_name);
    void retain_annotations(std::vector<VString> names);
    bool move_annotation_down(unsigned index);
    bool move_annotation_up(unsigned index);
    void delete_annotations();

    // ---- geometry (every annotation, set or not) -----------------------------------------
    void scale(double factor);
    void flip_x(unsigned image_width);
    void translate(VPoint2D offset);
    void transform(const VTransform2DSim& transform);
    // The union of the bounding rectangles of the listed annotations.
    VRect inq_annotations_bounding_box(const std::vector<VString>& names) const;

    // ---- merging and documents -----------------------------------------------------------
    // Fills this object's unset annotations from the other's (same type
    // only, else false); a set one is kept and the conflict reported;
    // annotations only the other has are appended.
    bool Merge(const VAnnotatedObject& other);
    // "annotated_object" with the set annotations as children.
    VXmlNode write_to_xml() const;
    // The annotations in the descriptor order of the type the element names;
    // unknown and repeated names dropped, missing ones unset.
    bool read_from_xml(const VXmlNode& node, const std::vector<VAnnotatedObjectInfo*>& object_infos);

    VString object_type_name;
    VString name;
    std::vector<std::unique_ptr<VObjectAnnotationBase>> annotations;

private:
    // The named annotation when it is set and of that kind.
    const VObjectAnnotationBase* set_annotation_of_kind(const VString& annotation_name, int kind) const;
    // The named annotation for an add operation of that kind: absent or of
    // another kind is reported under the operation's name.
    VObjectAnnotationBase* annotation_to_write(const VString& annotation_name, int kind, const char* operation);
};

} // namespace OrvixVisionLib
