/*
 * Keeps the image and does the work at query time: each query cuts out the region around the
 * pixel, sized by the descriptor's own settings, and has the descriptor compute it.
 */
#include "Vision/OrvixVisionLib/Features/VTopoSIFT2Scale.h"

#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VTopoSIFT2Scale::~VTopoSIFT2Scale() = default;

VXmlNode VTopoSIFT2Scale::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VTopoSIFT2Scale");
    node.add_child(descriptor.write_config_to_xml());
    return node;
}

bool VTopoSIFT2Scale::read_config_from_xml(const VXmlNode& node)
{
    // Read by position, not by name, matching the single child that write_config_to_xml adds.
    return descriptor.read_config_from_xml(node.inq_first_child());
}

bool VTopoSIFT2Scale::compute(const VArray& input)
{
    image = input;
    return true;
}

VArray VTopoSIFT2Scale::inq_descriptor(int x, int y) const
{
    const VRect rect(VPoint2D(double(x), double(y)), descriptor.inq_region_width(), descriptor.inq_region_height(),
                     0.0);
    return descriptor.compute(image.inq_sub_image(rect));
}

} // namespace OrvixVisionLib
