/*
 * Declares the description of a point annotation, as opposed to the point itself: it supplies the
 * prompt, the column texts and the sub-annotation names, and acts as a factory for the annotation.
 * It adds no fields to the base class.
 */
#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"

namespace OrvixVisionLib {

// Declares a point.
class VObjectAnnotationInfoPoint : public VObjectAnnotationInfoBase
{
public:
    VObjectAnnotationInfoPoint();
    explicit VObjectAnnotationInfoPoint(const VString& name_in);
    VObjectAnnotationInfoPoint(const VObjectAnnotationInfoPoint& other);

    VString inq_prompt() const override;
    std::vector<VString> inq_sub_annotation_names() const override;
    VXmlNode write_to_xml() const override;
    // Nothing to read.
    bool read_config_from_xml(const VXmlNode& node) override;
    VString inq_table_header() const override;
    VString inq_table_empty_entry() const override;
    std::unique_ptr<VObjectAnnotationBase> create_annotation() const override;
    // Copies this description; create_annotation makes a point instead.
    std::unique_ptr<VObjectAnnotationInfoBase> clone() const override;
};

} // namespace OrvixVisionLib
