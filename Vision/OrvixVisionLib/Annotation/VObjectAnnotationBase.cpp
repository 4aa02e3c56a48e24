/*
 * Supplies what the annotation kinds have in common: the mapping between kind codes and document
 * names, creation from XML, copying, header comparison and helpers for reading values.
 * create_from_xml chooses the class from the type text, fills in name and flag, then lets the kind
 * read its own value, for which find_data and read_finite are provided. make_element writes the
 * same three attributes that create_from_xml reads, so the two must change together.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationString.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

// These spellings must agree with the table in annotation_type_from_name, or a written element
// could not be read back. The "unknown" text reads back as 0, which is no kind.
VString annotation_type_name(int type)
{
    switch (type) {
    case ANNOTATION_CATEGORY:
        return "category";
    case ANNOTATION_POINT:
        return "point";
    case ANNOTATION_BOUNDING_BOX:
        return "bounding_box";
    case ANNOTATION_CONTINUOUS:
        return "continuous";
    case ANNOTATION_ELLIPSE:
        return "ellipse";
    case ANNOTATION_IMAGE:
        return "image";
    case ANNOTATION_STRING:
        return "string";
    case ANNOTATION_CONTOUR:
        return "contour";
    default:
        return "unknown";
    }
}

int annotation_type_from_name(const VString& type_name)
{
    static const struct
    {
        const char* name;
        int type;
    } order[] = {{"category", ANNOTATION_CATEGORY},         {"point", ANNOTATION_POINT},
                 {"contour", ANNOTATION_CONTOUR},           {"bounding_box", ANNOTATION_BOUNDING_BOX},
                 {"continuous", ANNOTATION_CONTINUOUS},     {"ellipse", ANNOTATION_ELLIPSE},
                 {"image", ANNOTATION_IMAGE},               {"string", ANNOTATION_STRING}};
    // Only the argument is lowered, so the table entries must be lower case themselves.
    // "Bounding_Box" becomes "bounding_box" and gives 3.
    const VString lower = type_name.inq_lower();
    for (const auto& entry : order)
        if (lower == entry.name)
            return entry.type;
    // The kind codes start at 1, so 0 cannot be mistaken for one and falls to the default case in
    // create_from_xml.
    return 0;
}

// The code must match the derived class and stay unchanged afterwards, because the kinds cast
// another annotation on the strength of it.
VObjectAnnotationBase::VObjectAnnotationBase(int type_in) : type(type_in) {}

VObjectAnnotationBase::~VObjectAnnotationBase() = default;

// The geometry operations do nothing by default, so a caller can apply them to a mixed list
// without asking for the kind.
void VObjectAnnotationBase::scale(double) {}

void VObjectAnnotationBase::flip_x(unsigned) {}

void VObjectAnnotationBase::translate(VPoint2D) {}

void VObjectAnnotationBase::transform(VTransform2DSim) {}

VRect VObjectAnnotationBase::inq_bounding_rect() const
{
    return VRect();
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationBase::create_from_xml(const VXmlNode& node)
{
    VString type_text;
    if (!node.inq_prop_val("type", type_text))
        return nullptr;
    std::unique_ptr<VObjectAnnotationBase> annotation;
    // A new kind needs a case here as well as an entry in both name functions; otherwise its
    // elements give null.
    switch (annotation_type_from_name(type_text)) {
    case ANNOTATION_CATEGORY:
        annotation = std::make_unique<VObjectAnnotationCategory>();
        break;
    case ANNOTATION_POINT:
        annotation = std::make_unique<VObjectAnnotationPoint>();
        break;
    case ANNOTATION_CONTOUR:
        annotation = std::make_unique<VObjectAnnotationContour>();
        break;
    case ANNOTATION_BOUNDING_BOX:
        annotation = std::make_unique<VObjectAnnotationBoundingBox>();
        break;
    case ANNOTATION_CONTINUOUS:
        annotation = std::make_unique<VObjectAnnotationContinuous>();
        break;
    case ANNOTATION_ELLIPSE:
        annotation = std::make_unique<VObjectAnnotationEllipse>();
        break;
    case ANNOTATION_IMAGE:
        annotation = std::make_unique<VObjectAnnotationImage>();
        break;
    case ANNOTATION_STRING:
        annotation = std::make_unique<VObjectAnnotationString>();
        break;
    default:
        return nullptr;
    }
    node.inq_prop_val("name", annotation->name);
    bool flag = false;
    // Without a readable flag the annotation remains unset, as it was constructed, even if a value
    // is read below.
    if (node.inq_prop_val("annotation_set_flag", flag))
        annotation->annotation_set_flag = flag;
    // An element without readable data still gives the named annotation with
    // its default value, after the kind's report.
    annotation->read_config_from_xml(node);
    return annotation;
}

void VObjectAnnotationBase::assign(const VObjectAnnotationBase& other)
{
    // The kind test is what makes the cast in each assign_value valid. Assigning an annotation to
    // itself has nothing to copy and returns early.
    if (other.type != type || &other == this)
        return;
    name = other.name;
    annotation_set_flag = other.annotation_set_flag;
    assign_value(other);
}

bool VObjectAnnotationBase::is_equal_header(const VObjectAnnotationBase& other) const
{
    // A true answer guarantees equal kinds, so the kinds call this before casting the other
    // annotation to their own class.
    return type == other.type && annotation_set_flag == other.annotation_set_flag && name == other.name;
}

VXmlNode VObjectAnnotationBase::make_element() const
{
    VXmlNode node(VString("object_annotation"));
    node.add_property("name", name);
    node.add_property("type", annotation_type_name(type));
    node.add_property("annotation_set_flag", annotation_set_flag);
    return node;
}

VXmlNode VObjectAnnotationBase::find_data(const VXmlNode& node, const char* class_name)
{
    // Only the first child is examined, so a "data" element that follows some other child is
    // reported as not found.
    const VXmlNode data = node.inq_first_child();
    if (data.is_null() || data.inq_name() != "data") {
        report_diagnostic("%s::read_config_from_xml -- could not find data field\n", class_name);
        return VXmlNode();
    }
    return data;
}

bool VObjectAnnotationBase::read_finite(const VXmlNode& data, const char* attribute, double& value,
                                        const char* class_name)
{
    // The number is read into a local first, so the caller's value survives when the attribute
    // turns out to be NaN or infinite.
    double read = 0.0;
    // An absent attribute counts as success and keeps the caller's value; a box element without
    // "angle" retains the angle already held.
    if (!data.inq_prop_val(attribute, read))
        return true;
    if (!std::isfinite(read)) {
        report_diagnostic("%s::read_config_from_xml -- %s is not a finite number\n", class_name, attribute);
        return false;
    }
    value = read;
    return true;
}

double VObjectAnnotationBase::invalid_sub_annotation(const char* class_name)
{
    report_diagnostic("%s::inq_sub_annotation -- annotation name not valid\n", class_name);
    // A coordinate can be -1 as well, so it is the report, not the number, that marks an unknown
    // name.
    return -1.0;
}

} // namespace OrvixVisionLib
