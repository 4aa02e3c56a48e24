#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <algorithm>

namespace OrvixVisionLib {

VContourVec::VContourVec(const VContour& c1) : contours{c1} {}

VContourVec::VContourVec(const VContour& c1, const VContour& c2) : contours{c1, c2} {}

VContourVec::VContourVec(const VContour& c1, const VContour& c2, const VContour& c3) : contours{c1, c2, c3} {}

void VContourVec::resize(int n)
{
    contours.resize(static_cast<std::size_t>(std::max(n, 0)));
}

VContourVec VContourVec::append(const VContourVec& other)
{
    const std::vector<VContour> copy = other.contours;
    contours.insert(contours.end(), copy.begin(), copy.end());
    return *this;
}

void VContourVec::erase(int index)
{
    contours.erase(contours.begin() + index);
}

void VContourVec::remove_last()
{
    if (!contours.empty())
        contours.pop_back();
}

VContour VContourVec::inq_last() const
{
    return contours.empty() ? VContour() : contours.back();
}

} // namespace OrvixVisionLib
