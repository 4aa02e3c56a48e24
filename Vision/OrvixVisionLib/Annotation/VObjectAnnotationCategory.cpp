/*
 * Saves, restores and compares an annotation whose whole value is one unsigned 32-bit index. The
 * index goes out as a signed int and is mapped back on reading, so write_to_xml and
 * read_config_from_xml must change together. is_equal lets is_equal_header decide first and only
 * then casts the other annotation to this type.
 */
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VObjectAnnotationCategory::VObjectAnnotationCategory() : VObjectAnnotationBase(ANNOTATION_CATEGORY) {}

VObjectAnnotationCategory::VObjectAnnotationCategory(const VObjectAnnotationCategory& other) = default;

VXmlNode VObjectAnnotationCategory::write_to_xml() const
{
    VXmlNode node = make_element();
    VXmlNode data(VString("data"));
    // Indices from 2^31 up turn negative here: 4294967295 is written as -1.
    data.add_property("category", static_cast<int>(category));
    node.add_child(data);
    return node;
}

bool VObjectAnnotationCategory::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode data = find_data(node, "VObjectAnnotationCategory");
    if (data.is_null())
        return false;
    double read = 0.0;
    // With no category to read, the held index stays and the read still counts as a success.
    if (!data.inq_prop_val("category", read))
        return true;
    // Written with "%d", so indices from 2^31 up come back negative; anything
    // outside the 32 bits, fractional or not finite is not an index.
    if (!std::isfinite(read) || read != std::floor(read) || read < -2147483648.0 || read > 4294967295.0) {
        report_diagnostic("VObjectAnnotationCategory::read_config_from_xml -- category is not an index\n");
        return false;
    }
    // Undoes the signed writing: -1 + 4294967296 gives 4294967295. The sum needs 64 bits, as it
    // does not fit a signed 32-bit int.
    category = read < 0 ? static_cast<std::uint32_t>(static_cast<std::int64_t>(read) + 4294967296LL)
                        : static_cast<std::uint32_t>(read);
    return true;
}

VString VObjectAnnotationCategory::inq_text() const
{
    return VString::format("%d", static_cast<int>(category));
}

double VObjectAnnotationCategory::inq_sub_annotation(const VString&) const
{
    return static_cast<double>(category);
}

bool VObjectAnnotationCategory::is_equal(const VObjectAnnotationBase& other) const
{
    return is_equal_header(other) && static_cast<const VObjectAnnotationCategory&>(other).category == category;
}

std::unique_ptr<VObjectAnnotationBase> VObjectAnnotationCategory::clone() const
{
    return std::make_unique<VObjectAnnotationCategory>(*this);
}

void VObjectAnnotationCategory::assign_value(const VObjectAnnotationBase& other)
{
    // The cast is unchecked, so other must be a category annotation.
    category = static_cast<const VObjectAnnotationCategory&>(other).category;
}

} // namespace OrvixVisionLib
