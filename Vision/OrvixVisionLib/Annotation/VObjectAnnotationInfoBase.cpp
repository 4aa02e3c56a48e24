/*
 * Builds the right kind of annotation descriptor from an XML element and gives the kinds their
 * shared pieces. create_from_xml picks the class by the "type" text, lets the new object read its
 * own configuration through the virtual call, then fills in the name. make_element writes the same
 * two attributes back, so a descriptor can make the round trip. Kinds with several sub-annotations
 * can use qualified to prefix their names.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoPoint.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VObjectAnnotationInfoBase::VObjectAnnotationInfoBase(int type_in) : type(type_in) {}

VObjectAnnotationInfoBase::VObjectAnnotationInfoBase(int type_in, const VString& name_in)
    : type(type_in), name(name_in)
{
}

VObjectAnnotationInfoBase::~VObjectAnnotationInfoBase() = default;

bool VObjectAnnotationInfoBase::init(const VString& name_in)
{
    // Any name is taken, even an empty one, and the result is always true.
    name = name_in;
    return true;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoBase::create_from_xml(const VXmlNode& node)
{
    VString type_text;
    if (!node.inq_prop_val("type", type_text))
        return nullptr;
    std::unique_ptr<VObjectAnnotationInfoBase> info;
    switch (annotation_type_from_name(type_text)) {
    case ANNOTATION_CATEGORY:
        info = std::make_unique<VObjectAnnotationInfoCategory>();
        break;
    case ANNOTATION_POINT:
        info = std::make_unique<VObjectAnnotationInfoPoint>();
        break;
    case ANNOTATION_CONTOUR:
        info = std::make_unique<VObjectAnnotationInfoContour>();
        break;
    case ANNOTATION_BOUNDING_BOX:
        info = std::make_unique<VObjectAnnotationInfoBoundingBox>();
        break;
    case ANNOTATION_CONTINUOUS:
        info = std::make_unique<VObjectAnnotationInfoContinuous>();
        break;
    case ANNOTATION_ELLIPSE:
        info = std::make_unique<VObjectAnnotationInfoEllipse>();
        break;
    case ANNOTATION_IMAGE:
        info = std::make_unique<VObjectAnnotationInfoImage>();
        break;
    case ANNOTATION_STRING:
        info = std::make_unique<VObjectAnnotationInfoString>();
        break;
    // A new kind needs its own case above; without one its elements give null here, even if its
    // type name is known.
    default:
        return nullptr;
    }
    // The result is ignored on purpose of the contract in the header: a failed configuration still
    // yields a descriptor.
    info->read_config_from_xml(node);
    // The name is read here for every kind, so a kind's read_config_from_xml need not handle it.
    // The type needs no such step, as the constructor has set it.
    node.inq_prop_val("name", info->name);
    return info;
}

VXmlNode VObjectAnnotationInfoBase::make_element() const
{
    VXmlNode node(VString("object_annotation_info"));
    node.add_property("name", name);
    // The kind is written as text, not as its code, because create_from_xml looks it up by name.
    node.add_property("type", annotation_type_name(type));
    return node;
}

std::vector<VString> VObjectAnnotationInfoBase::qualified(std::initializer_list<const char*> suffixes) const
{
    std::vector<VString> names;
    // The suffix brings its own separator: "face" and "::angle" give "face::angle". The order of
    // the suffixes is kept.
    for (const char* suffix : suffixes)
        names.push_back(name + VString(suffix));
    return names;
}

} // namespace OrvixVisionLib
