/*
 * Describes a numeric annotation by its name and a min/max range, and builds the annotation
 * objects that hold the values. The range is shown in the prompt and travels through XML as a
 * "range" child, which write_to_xml makes and read_config_from_xml looks for. create_annotation
 * passes on only the name, so the range stays with this description.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContinuous.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VObjectAnnotationInfoContinuous::VObjectAnnotationInfoContinuous()
    : VObjectAnnotationInfoBase(ANNOTATION_CONTINUOUS)
{
}

VObjectAnnotationInfoContinuous::VObjectAnnotationInfoContinuous(const VString& name_in, double min_val_in,
                                                                 double max_val_in)
    : VObjectAnnotationInfoBase(ANNOTATION_CONTINUOUS, name_in), min_val(min_val_in), max_val(max_val_in)
{
}

VObjectAnnotationInfoContinuous::VObjectAnnotationInfoContinuous(const VObjectAnnotationInfoContinuous& other) =
    default;

bool VObjectAnnotationInfoContinuous::init(const VString& name_in, double min_val_in, double max_val_in)
{
    name = name_in;
    min_val = min_val_in;
    max_val = max_val_in;
    return true;
}

VString VObjectAnnotationInfoContinuous::inq_prompt() const
{
    return VString("Move the slider to the appropriate value\n\n") +
           VString::format("Min Value = %f, Max_Value = %f\n", min_val, max_val);
}

std::vector<VString> VObjectAnnotationInfoContinuous::inq_sub_annotation_names() const
{
    return {name};
}

VXmlNode VObjectAnnotationInfoContinuous::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode range(VString("range"));
    range.add_property("min_val", min_val);
    range.add_property("max_val", max_val);
    node.add_child(range);
    return node;
}

bool VObjectAnnotationInfoContinuous::read_config_from_xml(const VXmlNode& node)
{
    // Only the first child is looked at, so a "range" that follows another element counts as
    // missing.
    const VXmlNode range = node.inq_first_child();
    if (range.is_null() || range.inq_name() != "range") {
        report_diagnostic("VObjectAnnotationInfoContinuous::read_config_from_xml -- could not find range field\n");
        return false;
    }
    bool ok = true;
    for (auto [attribute, bound] : {std::pair<const char*, double*>("min_val", &min_val), {"max_val", &max_val}}) {
        // Each bound goes through a local and is stored only once it proves finite. The two are
        // independent: if min_val reads 2 and max_val reads infinity, min_val becomes 2, max_val
        // keeps its old value and the result is false.
        double read = 0.0;
        // An absent attribute is no error: the bound keeps its value and the result can still be
        // true.
        if (!range.inq_prop_val(attribute, read))
            continue;
        if (!std::isfinite(read)) {
            report_diagnostic("VObjectAnnotationInfoContinuous::read_config_from_xml -- %s is not a finite number\n",
                              attribute);
            ok = false;
            continue;
        }
        *bound = read;
    }
    return ok;
}

VString VObjectAnnotationInfoContinuous::inq_table_header() const
{
    // The leading comma appends one column to a row already begun; inq_table_empty_entry has the
    // same single comma to fill it.
    return VString(", ") + name;
}

VString VObjectAnnotationInfoContinuous::inq_table_empty_entry() const
{
    return VString(", ");
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoContinuous::create_annotation() const
{
    auto annotation = std::make_unique<VObjectAnnotationContinuous>();
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoContinuous::clone() const
{
    return std::make_unique<VObjectAnnotationInfoContinuous>(*this);
}

} // namespace OrvixVisionLib
