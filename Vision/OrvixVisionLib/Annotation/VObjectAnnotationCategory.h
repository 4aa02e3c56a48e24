#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// A category: an index into its descriptor's category names. Every
// sub-annotation name answers the index.
class VObjectAnnotationCategory : public VObjectAnnotationBase
{
public:
    VObjectAnnotationCategory();
    VObjectAnnotationCategory(const VObjectAnnotationCategory& other);

    VXmlNode write_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // "%d" of the index.
    VString inq_text() const override;
    double inq_sub_annotation(const VString& sub_name) const override;
    bool is_equal(const VObjectAnnotationBase& other) const override;
    std::unique_ptr<VObjectAnnotationBase> clone() const override;

    std::uint32_t category = 0;

protected:
    void assign_value(const VObjectAnnotationBase& other) override;
};

} // namespace OrvixVisionLib
