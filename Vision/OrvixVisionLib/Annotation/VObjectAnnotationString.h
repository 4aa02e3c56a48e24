/*
 * Declares an annotation whose value is one text, with XML storage, comparison and copying built
 * on the base class interface. The text is a public field, so callers can change it directly.
 */
#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"

namespace OrvixVisionLib {

// A text. Every sub-annotation name answers 0.
class VObjectAnnotationString : public VObjectAnnotationBase
{
public:
    VObjectAnnotationString();
    VObjectAnnotationString(const VObjectAnnotationString& other);

    VString inq_content() const { return content; }

    VXmlNode write_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // The content.
    VString inq_text() const override;
    double inq_sub_annotation(const VString& sub_name) const override;
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    VString content;

protected:
    // Takes over the content only; the argument must be a string annotation.
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
