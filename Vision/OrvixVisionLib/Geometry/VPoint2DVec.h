#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

namespace OrvixVisionLib {

class VFile;

// An ordered list of points; copies are deep.
class VPoint2DVec
{
public:
    VPoint2DVec() = default;
    explicit VPoint2DVec(int n) : points(static_cast<std::size_t>(n > 0 ? n : 0)) {}

    int size() const { return static_cast<int>(points.size()); }
    bool empty() const { return points.empty(); }
    VPoint2D& operator[](int i) { return points[static_cast<std::size_t>(i)]; }
    const VPoint2D& operator[](int i) const { return points[static_cast<std::size_t>(i)]; }
    void push_back(const VPoint2D& point) { points.push_back(point); }
    void clear() { points.clear(); }
    // Replaces all points with a copy of the given ones.
    bool assign(const std::vector<VPoint2D>& new_points);
    const std::vector<VPoint2D>& inq_points() const { return points; }

    // The std::vector of VPoint2D form of the binary file.
    bool read(VFile& file);
    bool write(VFile& file) const;

private:
    std::vector<VPoint2D> points;
};

} // namespace OrvixVisionLib
