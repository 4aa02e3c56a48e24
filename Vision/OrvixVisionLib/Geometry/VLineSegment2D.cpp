#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VLineSegment2D::VLineSegment2D(const VPoint2D& p1, const VPoint2D& p2)
{
    set(p1, p2);
}

void VLineSegment2D::set(const VPoint2D& p1, const VPoint2D& p2)
{
    point_1 = p1;
    point_2 = p2;
    direction = point_2 - point_1;
    length = direction.inq_norm();
}

VPoint2D VLineSegment2D::inq_mid_point() const
{
    return VPoint2D((point_1.x + point_2.x) / 2.0, (point_1.y + point_2.y) / 2.0);
}

VXmlNode VLineSegment2D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "LineSegment2D");
    node.add_property("point_1", point_1);
    node.add_property("point_2", point_2);
    return node;
}

bool VLineSegment2D::read_from_xml(const VXmlNode& node)
{
    VPoint2D p1;
    VPoint2D p2;
    const bool ok1 = node.inq_prop_val("point_1", p1);
    const bool ok2 = node.inq_prop_val("point_2", p2);
    set(p1, p2);
    return ok1 && ok2;
}

} // namespace OrvixVisionLib
