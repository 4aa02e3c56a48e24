#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

namespace OrvixVisionLib {

class VXmlDoc;
class VXmlNode;

// A directed segment between two points; every change of an end point
// recomputes its direction (point_2 - point_1) and length.
class VLineSegment2D
{
public:
    VLineSegment2D() = default;
    VLineSegment2D(const VPoint2D& point_1, const VPoint2D& point_2);

    void set(const VPoint2D& point_1, const VPoint2D& point_2);
    const VPoint2D& inq_point_1() const { return point_1; }
    const VPoint2D& inq_point_2() const { return point_2; }
    const VPoint2D& inq_direction() const { return direction; }
    double inq_length() const { return length; }
    VPoint2D inq_mid_point() const;

    // A built node "LineSegment2D" with the point properties "point_1" and "point_2".
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    // True when both points were read.
    bool read_from_xml(const VXmlNode& node);

private:
    VPoint2D point_1;
    VPoint2D point_2;
    double length = 0.0;
    VPoint2D direction;
};

} // namespace OrvixVisionLib
