#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include "Vision/OrvixVisionLib/Files/VFile.h"

namespace OrvixVisionLib {

bool VPoint2DVec::assign(const std::vector<VPoint2D>& new_points)
{
    points = new_points;
    return true;
}

bool VPoint2DVec::read(VFile& file)
{
    return file.read(points);
}

bool VPoint2DVec::write(VFile& file) const
{
    return file.write(points);
}

} // namespace OrvixVisionLib
