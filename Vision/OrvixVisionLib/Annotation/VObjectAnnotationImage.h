#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"

namespace OrvixVisionLib {

class VArray;

// The file name of a further picture of the object (a mask, a crop).
class VObjectAnnotationImage : public VObjectAnnotationBase
{
public:
    VObjectAnnotationImage();
    VObjectAnnotationImage(const VObjectAnnotationImage& other);

    // The picture loaded from the file when the annotation is set and names
    // one; otherwise the empty array. Reads the file.
    VArray inq_image() const;

    VXmlNode write_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // The file name.
    VString inq_text() const override;
    // No sub-annotation: reported, -1.
    double inq_sub_annotation(const VString& sub_name) const override;
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    VString filename;

protected:
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
