/*
 * Turns a three-layer image into one feature column per pixel, holding the colours and, on
 * request, the pixel's position. Both the image constructor and compute go through
 * compute_features, which checks the layout before copying. Later queries only pick columns out of
 * the stored matrix, so an image must have been accepted first.
 */
#include "Vision/OrvixVisionLib/Features/VTopoRgbXy.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>

namespace OrvixVisionLib {

VTopoRgbXy::VTopoRgbXy(const VArray& image, bool with_xy)
{
    compute_features(image, with_xy);
}

VTopoRgbXy::~VTopoRgbXy() = default;

VXmlNode VTopoRgbXy::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VTopoRgbXyConfig");
    node.add_property("with_XY", with_XY);
    return node;
}

bool VTopoRgbXy::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("with_XY", with_XY);
    return true;
}

bool VTopoRgbXy::compute(const VArray& image)
{
    return compute_features(image, false);
}

bool VTopoRgbXy::compute_features(const VArray& image, bool with_xy)
{
    const int w = image.inq_no_cols();
    const int h = image.inq_no_rows();
    width = w;
    height = h;
    with_XY = with_xy;
    if (image.is_empty() || image.inq_no_layers() != 3 ||
        static_cast<long long>(w) * h * 3 != image.inq_no_elements()) {
        report_diagnostic("VTopoRgbXy::compute -- the image must have three layers\n");
        // Dropping the old features makes later pixel queries fail, although width and height
        // already describe the refused image.
        features = VArray();
        return false;
    }
    // Layer l, pixels row by row, is row l: the image's own storage order.
    VArray colours(3, w * h);
    std::copy(image.inq_data_ptr(), image.inq_data_ptr() + image.inq_no_elements(), colours.inq_data_ptr());
    // The grid adds two rows below the three colour rows, in the same pixel order, giving five.
    features = with_xy ? colours.inq_concat_below(VArray::grid_xy_array(0, w - 1, 0, h - 1, w, h)) : colours;
    return true;
}

VArray VTopoRgbXy::inq_descriptor(int x, int y) const
{
    if (features.is_empty() || x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) {
        report_diagnostic("VTopoRgbXy::inq_descriptor -- x or y are outside the image\n");
        return VArray();
    }
    // With a width of 640, pixel (3, 2) is column 2 * 640 + 3 = 1283.
    return features.inq_col(y * static_cast<int>(width) + x);
}

VArray VTopoRgbXy::inq_features_of(const VArrayBase& column_indices) const
{
    return features.inq_cols_by_index(column_indices);
}

} // namespace OrvixVisionLib
