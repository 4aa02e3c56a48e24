#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"

namespace OrvixVisionLib {

// Declares a number with its range (0 to 1 by default).
class VObjectAnnotationInfoContinuous : public VObjectAnnotationInfoBase
{
public:
    VObjectAnnotationInfoContinuous();
    VObjectAnnotationInfoContinuous(const VString& name_in, double min_val_in, double max_val_in);
    VObjectAnnotationInfoContinuous(const VObjectAnnotationInfoContinuous& other);

    bool init(const VString& name_in, double min_val_in, double max_val_in);

    VString inq_prompt() const override;
    // The name alone.
    std::vector<VString> inq_sub_annotation_names() const override;
    // A child "range" with "min_val" and "max_val".
    VXmlNode write_to_xml() const override;
    // A missing "range" child is reported and keeps the range; a bound that
    // is not a finite number is reported and keeps that bound.
    bool read_config_from_xml(const VXmlNode& node) override;
    VString inq_table_header() const override;
    VString inq_table_empty_entry() const override;
    std::unique_ptr<VObjectAnnotationBase> create_annotation() const override;
    std::unique_ptr<VObjectAnnotationInfoBase> clone() const override;

    double min_val = 0.0;
    double max_val = 1.0;
};

} // namespace OrvixVisionLib
