#pragma once

// Checks of the numbers the body engine's readers take from files: skeletons,
// curves, faces, bulge contours and positioner priors. A value is accepted
// when it is finite and, for anything measured in pixels, no further than
// stored_value_limit from the origin (far beyond any photograph), so that every
// later conversion to pixels stays in range. A reader that finds one value
// outside refuses its whole record.

namespace OrvixVisionLib {
class VArray;
class VContourVec;
class VCubicSplineCurve2D;
class VPartition;
class VPoint2D;
class VPoint2DVec;
class VRect;
} // namespace OrvixVisionLib

namespace BodySculpting {

constexpr double stored_value_limit = 1e7;

// Finite and within +-stored_value_limit.
bool is_stored_value(double v);
bool is_stored_point(const OrvixVisionLib::VPoint2D& p);
bool are_stored_points(const OrvixVisionLib::VPoint2DVec& points);
// Every element.
bool is_stored_array(const OrvixVisionLib::VArray& a);
// Centre, sides and angle.
bool is_stored_rect(const OrvixVisionLib::VRect& r);
// Every coefficient of both coordinates.
bool is_stored_spline(const OrvixVisionLib::VCubicSplineCurve2D& s);
bool is_stored_partition(const OrvixVisionLib::VPartition& p);
bool are_stored_contours(const OrvixVisionLib::VContourVec& contours);

} // namespace BodySculpting
