#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"

namespace OrvixVisionLib {

// A number. Every sub-annotation name answers it.
class VObjectAnnotationContinuous : public VObjectAnnotationBase
{
public:
    VObjectAnnotationContinuous();
    VObjectAnnotationContinuous(const VObjectAnnotationContinuous& other);

    VXmlNode write_to_xml() const override;
    // "value", else the older attribute "continuous"; neither keeps the value.
    bool read_config_from_xml(const VXmlNode& node) override;
    // "%3.3f".
    VString inq_text() const override;
    double inq_sub_annotation(const VString& sub_name) const override;
    // The same double (NaN never equals).
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    double value = 0.0;

protected:
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
