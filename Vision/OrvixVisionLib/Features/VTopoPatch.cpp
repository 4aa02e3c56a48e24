/*
 * Describes a pixel by the raw grey values of the square patch around it. compute stores the grey
 * image and the region where a full patch fits; each query then cuts its patch from that image,
 * using the patch_radius current at that moment.
 */
#include "Vision/OrvixVisionLib/Features/VTopoPatch.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VTopoPatch::~VTopoPatch() = default;

VXmlNode VTopoPatch::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VTopoPatchConfig");
    node.add_property("patch_radius", patch_radius);
    return node;
}

bool VTopoPatch::read_config_from_xml(const VXmlNode& node)
{
    // Read as a signed int so that a negative setting is caught before the conversion to unsigned.
    int value = static_cast<int>(patch_radius);
    if (node.inq_prop_val("patch_radius", value)) {
        if (value < 0 || static_cast<unsigned int>(value) > max_patch_radius)
            report_diagnostic("VTopoPatch::read_config_from_xml -- patch_radius of %d refused (allowed 0 to %u); %u "
                              "kept\n",
                              value, max_patch_radius, patch_radius);
        else
            patch_radius = static_cast<unsigned int>(value);
    }
    return true;
}

bool VTopoPatch::compute(const VArray& input)
{
    width = input.inq_no_cols();
    height = input.inq_no_rows();
    image = input.inq_rgb_to_gray();
    // Signed 64-bit arithmetic lets cols - 2 r go negative instead of wrapping. With radius 5, 10
    // columns give 0 and are refused, while 11 leave one usable column.
    const long long r = patch_radius;
    const long long cols = input.inq_no_cols();
    const long long rows = input.inq_no_rows();
    if (image.is_empty() || cols - 2 * r <= 0 || rows - 2 * r <= 0) {
        report_diagnostic("VTopoPatch::compute -- image too small for radius size\n");
        return false;
    }
    // A 100 x 80 image with radius 3 gets a 94 x 74 region whose corner is at (3, 3).
    valid_region.set_from_top_left(VPoint2D(double(r), double(r)), double(cols - 2 * r), double(rows - 2 * r), 0.0);
    return true;
}

VArray VTopoPatch::inq_descriptor(int x, int y) const
{
    const long long r = patch_radius;
    const long long cols = image.inq_no_cols();
    const long long rows = image.inq_no_rows();
    // Both ends are inclusive: 100 columns and radius 3 allow x from 3 to 96.
    if (image.is_empty() || x < r || x > cols - 1 - r || y < r || y > rows - 1 - r) {
        report_diagnostic("VTopoPatch::inq_descriptor -- the descriptor cannot be computed as too close to edge of "
                          "patch\n");
        return VArray();
    }
    const int ri = static_cast<int>(r);
    return image.inq_sub_array(y - ri, y + ri, x - ri, x + ri).inq_reshape_to_column();
}

int VTopoPatch::inq_descriptor_length() const
{
    // The centre pixel adds one to each side, so radius 3 gives 7 x 7 = 49 values and radius 0
    // gives a single one.
    const int side = 2 * static_cast<int>(patch_radius) + 1;
    return side * side;
}

} // namespace OrvixVisionLib
