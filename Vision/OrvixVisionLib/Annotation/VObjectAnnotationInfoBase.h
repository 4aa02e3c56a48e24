#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VObjectAnnotationBase;
class VXmlNode;

// Declares one annotation that every object of a type carries: its name and
// kind (the codes of VObjectAnnotationType) and, for categories and
// continuous values, their configuration. From it come the objects' default
// annotations, the qualified sub-annotation names that training code asks
// for ("face::center_x"), and the texts for annotating by hand and for a
// table of annotations.
class VObjectAnnotationInfoBase
{
public:
    virtual ~VObjectAnnotationInfoBase();

    // The instruction for giving the value by hand.
    virtual VString inq_prompt() const = 0;
    virtual std::vector<VString> inq_sub_annotation_names() const = 0;
    // The "object_annotation_info" element with "name" and "type".
    virtual VXmlNode write_to_xml() const = 0;
    virtual bool read_config_from_xml(const VXmlNode& node) = 0;
    // The column headings of this annotation in a comma-separated row, and
    // the same columns left empty.
    virtual VString inq_table_header() const = 0;
    virtual VString inq_table_empty_entry() const = 0;
    // A new unset annotation of the kind with the default value, named after
    // the descriptor.
    virtual std::unique_ptr<VObjectAnnotationBase> create_annotation() const = 0;
    virtual std::unique_ptr<VObjectAnnotationInfoBase> clone() const = 0;

    // A new descriptor from an "object_annotation_info" element; null when
    // its "type" is missing or names no kind. A configuration that cannot be
    // read is reported and leaves the kind's defaults.
    static std::unique_ptr<VObjectAnnotationInfoBase> create_from_xml(const VXmlNode& node);

    VString inq_name() const { return name; }
    // Sets the name (the kinds without configuration).
    bool init(const VString& name_in);

    int type;
    VString name;

protected:
    explicit VObjectAnnotationInfoBase(int type_in);
    VObjectAnnotationInfoBase(int type_in, const VString& name_in);
    VObjectAnnotationInfoBase(const VObjectAnnotationInfoBase& other) = default;
    VObjectAnnotationInfoBase& operator=(const VObjectAnnotationInfoBase& other) = default;

    // The element with "name" and "type", to which a kind adds its children.
    VXmlNode make_element() const;
    // name + each suffix.
    std::vector<VString> qualified(std::initializer_list<const char*> suffixes) const;
};

} // namespace OrvixVisionLib
