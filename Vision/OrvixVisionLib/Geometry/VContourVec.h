#pragma once

#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <vector>

namespace OrvixVisionLib {

// An ordered vector of contours with value semantics: the results of the
// contour operations that give several contours.
class VContourVec
{
public:
    VContourVec() = default;
    explicit VContourVec(const VContour& c1);
    VContourVec(const VContour& c1, const VContour& c2);
    VContourVec(const VContour& c1, const VContour& c2, const VContour& c3);

    int size() const { return static_cast<int>(contours.size()); }
    bool empty() const { return contours.empty(); }
    // Unchecked.
    VContour& operator[](int i) { return contours[static_cast<std::size_t>(i)]; }
    const VContour& operator[](int i) const { return contours[static_cast<std::size_t>(i)]; }
    // New contours are empty and open.
    void resize(int n);
    void clear() { contours.clear(); }
    void append_contour(const VContour& contour) { contours.push_back(contour); }
    // Appends copies of the other's contours and returns a copy of the result.
    VContourVec append(const VContourVec& other);
    // Unchecked.
    void erase(int index);
    // Nothing on an empty vector.
    void remove_last();
    // An empty open contour for an empty vector.
    VContour inq_last() const;
    bool operator==(const VContourVec& other) const { return contours == other.contours; }
    bool operator!=(const VContourVec& other) const { return !(*this == other); }
    const std::vector<VContour>& inq_contours() const { return contours; }

private:
    std::vector<VContour> contours;
};

} // namespace OrvixVisionLib
