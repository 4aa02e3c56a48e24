/*
 * Describes a choice among named categories, where a category is known by its index in the list.
 * The count and the list of names are separate members: init sizes both, set_category_name fills
 * in the names, and methods that look up or list names respect the smaller of the two. In XML the
 * count element comes first and the names follow as its sibling, an order the reader depends on.
 * The annotations made here hold only an index, which needs this list to become a name.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"

#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VObjectAnnotationInfoCategory::VObjectAnnotationInfoCategory() : VObjectAnnotationInfoBase(ANNOTATION_CATEGORY) {}

VObjectAnnotationInfoCategory::VObjectAnnotationInfoCategory(const VString& name_in,
                                                             const std::vector<VString>& names)
    : VObjectAnnotationInfoBase(ANNOTATION_CATEGORY, name_in),
      no_categories(static_cast<int>(names.size())),
      category_names(names)
{
}

VObjectAnnotationInfoCategory::VObjectAnnotationInfoCategory(const VObjectAnnotationInfoCategory& other) = default;

bool VObjectAnnotationInfoCategory::init(const VString& name_in, int n)
{
    name = name_in;
    // A negative n counts as 0, which also keeps the size cast below from turning into a huge
    // number.
    no_categories = std::max(n, 0);
    // Names from before are dropped: every category starts out blank until set_category_name is
    // called.
    category_names.assign(static_cast<std::size_t>(no_categories), VString());
    return true;
}

bool VObjectAnnotationInfoCategory::set_category_name(unsigned index, const VString& category_name)
{
    // Both limits are tested because the count and the list could differ. A negative count would
    // turn into a large unsigned number, and the list size then still stops the access.
    if (index >= static_cast<unsigned>(no_categories) || index >= category_names.size()) {
        report_diagnostic("VObjectAnnotationInfoCategory::set_category_name -- index exceeds number of categories");
        return false;
    }
    category_names[index] = category_name;
    return true;
}

VString VObjectAnnotationInfoCategory::inq_category_name(unsigned index) const
{
    if (index >= static_cast<unsigned>(no_categories) || index >= category_names.size()) {
        report_diagnostic("VObjectAnnotationInfoCategory::inq_category_name -- index exceeds number of categories");
        // The empty string is also what a category without a name gives, so only the report tells
        // the two apart.
        return VString();
    }
    return category_names[index];
}

VString VObjectAnnotationInfoCategory::inq_prompt() const
{
    VString prompt("Select the appropriate category from the list \nby pressing the associated key \n"
                   "or clicking on the radio buttons below\n\n");
    const int c = std::min(no_categories, static_cast<int>(category_names.size()));
    // Keys count from 1 while indices count from 0. With 12 categories, keys 1 to 9 show indices 0
    // to 8, key 0 shows index 9, and the last two are covered only by the closing line.
    for (int k = 1; k <= std::min(c, 9); ++k)
        prompt += VString::format("Key %d = %s\n", k, category_names[k - 1].c_str());
    if (c > 9)
        prompt += VString::format("Key %d = %s\n", 0, category_names[9].c_str());
    if (c > 10)
        prompt += VString("...continues as Q,W,E,R,T,Y (10 keys per line)\n");
    return prompt;
}

std::vector<VString> VObjectAnnotationInfoCategory::inq_sub_annotation_names() const
{
    // The plain name without a suffix is enough, since the annotation answers any sub-annotation
    // name with its index.
    return {name};
}

VXmlNode VObjectAnnotationInfoCategory::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode count(VString("no_categories"));
    count.add_property("no_categories", no_categories);
    node.add_child(count);
    VXmlNode names(VString("category_names"));
    // Stops at the shorter of count and list, so fewer names than the count may be written.
    for (int i = 0; i < no_categories && i < static_cast<int>(category_names.size()); ++i)
        names.add_property(VString::format("category_%d", i), category_names[static_cast<std::size_t>(i)]);
    node.add_child(names);
    return node;
}

bool VObjectAnnotationInfoCategory::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode count_node = node.inq_first_child();
    // A missing count element leaves the held count and names untouched.
    if (count_node.is_null() || count_node.inq_name() != "no_categories") {
        report_diagnostic("VObjectAnnotationInfoCategory::read_config_from_xml -- could not find no_categories field\n");
        return false;
    }
    // Starts from the held count, which stays in force if the attribute is missing; the names are
    // read anew even then.
    double count = no_categories;
    if (count_node.inq_prop_val("no_categories", count)) {
        // This test comes before the cast to int, which is undefined for NaN and for values out of
        // range, and it bounds the loop below. Unlike a missing count element, a refusal here
        // empties the descriptor.
        if (!std::isfinite(count) || count > max_no_categories) {
            report_diagnostic("VObjectAnnotationInfoCategory::read_config_from_xml -- too many categories, at most "
                              "%d are read\n",
                              max_no_categories);
            no_categories = 0;
            category_names.clear();
            return false;
        }
        if (count < 0) {
            report_diagnostic("VObjectAnnotationInfoCategory::read_config_from_xml -- negative number of categories "
                              "read as 0\n");
            count = 0;
        }
    }
    // The cast drops a fraction, so 3.7 is read as 3.
    no_categories = static_cast<int>(count);
    category_names.clear();
    // The names are taken from whatever element follows the count; its own name is not checked.
    const VXmlNode names = count_node.inq_next_sibling();
    for (int i = 0; i < no_categories; ++i) {
        VString category_name;
        names.inq_prop_val(VString::format("category_%d", i), category_name);
        // One entry is added per index whether or not its attribute was found, so the list ends up
        // as long as the count.
        category_names.push_back(category_name);
    }
    return true;
}

VString VObjectAnnotationInfoCategory::inq_table_header() const
{
    return VString(", ") + name;
}

VString VObjectAnnotationInfoCategory::inq_table_empty_entry() const
{
    return VString(", ");
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationInfoCategory::create_annotation() const
{
    // The index starts at 0, which is also the first category, so the set flag must tell a default
    // from a real choice.
    auto annotation = std::make_unique<VObjectAnnotationCategory>();
    annotation->name = name;
    return annotation;
}

std::unique_ptr<VObjectAnnotationInfoBase> VObjectAnnotationInfoCategory::clone() const
{
    return std::make_unique<VObjectAnnotationInfoCategory>(*this);
}

} // namespace OrvixVisionLib
