#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>

namespace OrvixVisionLib {

class VPoint2D;
class VRect;
class VTransform2DSim;
class VXmlNode;

// The kinds of object annotation; the same codes name the kinds of
// annotation descriptor.
enum VObjectAnnotationType : int {
    ANNOTATION_CATEGORY = 1,
    ANNOTATION_POINT = 2,
    ANNOTATION_BOUNDING_BOX = 3,
    ANNOTATION_CONTINUOUS = 4,
    ANNOTATION_ELLIPSE = 5,
    ANNOTATION_IMAGE = 6,
    ANNOTATION_STRING = 7,
    ANNOTATION_CONTOUR = 8
};

// The kind's name in documents: "category", "point", "bounding_box",
// "continuous", "ellipse", "image", "string", "contour"; "unknown" for any
// other code.
VString annotation_type_name(int type);
// The kind a document's "type" text names, compared lower-cased in the order
// category, point, contour, bounding_box, continuous, ellipse, image, string;
// 0 when it names none.
int annotation_type_from_name(const VString& type_name);

// One typed, named value attached to an object of an annotated image. The
// name ties it to the descriptor of the same name in its object's type. An
// annotation whose set flag is false has no value yet, whatever its value
// fields hold. The value fields of the kinds are public, so that readers
// can take them directly after checking the kind.
//
// The geometry operations follow the picture when it is rescaled, mirrored,
// moved or mapped; kinds without geometry ignore them.
class VObjectAnnotationBase
{
public:
    virtual ~VObjectAnnotationBase();

    virtual void scale(double factor);
    // Mirrors left to right within a picture of that width.
    virtual void flip_x(unsigned image_width);
    virtual void translate(VPoint2D offset);
    virtual void transform(VTransform2DSim transform);
    // The empty rectangle for kinds without geometry.
    virtual VRect inq_bounding_rect() const;

    // The "object_annotation" element with "name", "type" and
    // "annotation_set_flag" and a "data" child holding the value (written
    // whether or not the flag is set).
    virtual VXmlNode write_to_xml() const = 0;
    // Reads the value from the "data" child of an "object_annotation"
    // element; a missing "data" child or a value that is not a finite number
    // is reported, answers false and leaves the value as it was.
    virtual bool read_config_from_xml(const VXmlNode& node) = 0;
    virtual VString inq_text() const = 0;
    // A scalar inside the value, by the part of a qualified name after "::".
    virtual double inq_sub_annotation(const VString& sub_name) const = 0;
    // Same kind, set flag, name and value.
    virtual bool is_equal(const VObjectAnnotationBase& other) const = 0;

    // A new annotation from an "object_annotation" element: null when its
    // "type" is missing or names no kind; otherwise the named kind with the
    // element's name, flag and (when readable) value.
    static std::unique_ptr<VObjectAnnotationBase> create_from_xml(const VXmlNode& node);
    virtual std::unique_ptr<VObjectAnnotationBase> clone() const = 0;
    // Copies name, flag and value from an annotation of the same kind; one
    // of another kind changes nothing.
    void assign(const VObjectAnnotationBase& other);

    int type;
    VString name;
    bool annotation_set_flag = false;

protected:
    explicit VObjectAnnotationBase(int type_in);
    VObjectAnnotationBase(const VObjectAnnotationBase& other) = default;
    VObjectAnnotationBase& operator=(const VObjectAnnotationBase& other) = default;

    // Copies the value of an annotation known to be of this kind.
    virtual void assign_value(const VObjectAnnotationBase& other) = 0;
    // Name, type and flag equal (the kinds compare their values).
    bool is_equal_header(const VObjectAnnotationBase& other) const;
    // The element with the three attributes, to which the kind adds "data".
    VXmlNode make_element() const;
    // The "data" child of an "object_annotation" element; the null node, and
    // "<class_name>::read_config_from_xml -- could not find data field\n"
    // reported, when the first child is not one.
    static VXmlNode find_data(const VXmlNode& node, const char* class_name);
    // Reads a double attribute of "data" into value when it is present; a
    // value that is not finite is reported (with the class name) and
    // answers false.
    static bool read_finite(const VXmlNode& data, const char* attribute, double& value, const char* class_name);
    static double invalid_sub_annotation(const char* class_name);
};

} // namespace OrvixVisionLib
