#pragma once

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"

namespace OrvixVisionLib {

// Declares a category with its category names (index = category). The
// operations keep exactly no_categories names.
class VObjectAnnotationInfoCategory : public VObjectAnnotationInfoBase
{
public:
    // The most categories a document may declare; more are refused.
    static constexpr int max_no_categories = 100000;

    VObjectAnnotationInfoCategory();
    VObjectAnnotationInfoCategory(const VString& name_in, const std::vector<VString>& names);
    VObjectAnnotationInfoCategory(const VObjectAnnotationInfoCategory& other);

    // The name and n empty category names (a negative n counts as 0).
    bool init(const VString& name_in, int n);
    // Out of range: reported, false.
    bool set_category_name(unsigned index, const VString& category_name);
    // Out of range: reported, empty.
    VString inq_category_name(unsigned index) const;

    // The keys 1 to 9 for the first nine categories, 0 for the tenth; the
    // rest are not listed.
    VString inq_prompt() const override;
    // The name alone.
    std::vector<VString> inq_sub_annotation_names() const override;
    // Children "no_categories" (the count) and "category_names" (one
    // attribute "category_<i>" per name).
    VXmlNode write_to_xml() const override;
    // A negative count reads as 0, a count above max_no_categories leaves no
    // categories (false); both are reported.
    bool read_config_from_xml(const VXmlNode& node) override;
    VString inq_table_header() const override;
    VString inq_table_empty_entry() const override;
    std::unique_ptr<VObjectAnnotationBase> create_annotation() const override;
    std::unique_ptr<VObjectAnnotationInfoBase> clone() const override;

    int no_categories = 0;
    std::vector<VString> category_names;
};

} // namespace OrvixVisionLib
