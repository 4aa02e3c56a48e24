#pragma once

#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VCubicSplineCurve2D;
class VFile;
class VImage;
class VLineSegment2DVec;
class VRect;
class VXmlDoc;
class VXmlNode;

// An ordered vector of contours with value semantics: the results of the
// contour operations that give several contours, the outer boundaries of a
// mask and the sets of outlines that callers keep and store.
//
// Stream form: the count as a big-endian int32, then every contour's stream
// form. File form: the count (unsigned), then every contour's file form.
class VContourVec
{
public:
    VContourVec() = default;
    explicit VContourVec(const VContour& c1);
    VContourVec(const VContour& c1, const VContour& c2);
    VContourVec(const VContour& c1, const VContour& c2, const VContour& c3);
    // The outer boundaries of the non-zero regions of a one-layer image (the
    // first layer of others): OpenCV's two-level contour retrieval without
    // chain approximation, every boundary pixel a point (x column, y row) of
    // a closed contour, hole boundaries left out, in OpenCV's order.
    explicit VContourVec(const VImage& image);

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
    // Appends a copy and returns a copy of the result.
    VContourVec append_and_copy(const VContour& contour);
    // Unchecked.
    void erase(int index);
    // Nothing on an empty vector.
    void remove_last();
    // Removes and returns the first contour; an empty open contour for an
    // empty vector.
    VContour take_first();
    // An empty open contour for an empty vector.
    VContour inq_last() const;
    // Contours first ... end - 1 (unchecked).
    VContourVec inq_range(int first, int end) const;
    VContourVec operator+(const VContour& contour) const;
    VContourVec operator+(const VContourVec& other) const;

    // ---- queries -----------------------------------------------------------
    // All points, contour after contour.
    VPoint2DVec inq_points() const;
    VLineSegment2DVec inq_line_segments() const;
    // Some closed contour contains the point (boundary included).
    bool inq_is_inside(const VPoint2D& p) const;
    // The smallest signed distance (extend off) over the contours; the
    // largest double for an empty vector.
    double inq_dist_to_point(const VPoint2D& p) const;
    // Mean of the contours' average spacings (NaN for an empty vector).
    double inq_average_spacing() const;
    // First contour with the largest average spacing; 0 when none is positive.
    int inq_widest_spacing_index() const;
    // Smallest distance between points of the two vectors; the largest
    // double when there is no pair.
    double inq_min_point_dist(const VContourVec& other) const;
    // The largest over this vector's contours of their smallest point
    // distance to the other vector; 0 for an empty vector.
    double inq_max_min_point_dist(const VContourVec& other) const;
    // Grid points of r (unit steps from its leftmost and topmost extremes)
    // closer than t to every contour (extend on), nearest total first. An
    // empty vector gives no points.
    VPoint2DVec inq_points_near_all(const VRect& r, double t) const;

    // ---- per-contour forms ---------------------------------------------------
    VContourVec operator*(double f) const;
    VContourVec& operator*=(double f);
    VContourVec operator/(double f) const;
    VContourVec& operator/=(double f);
    VContourVec inq_scaled(double sx, double sy) const;
    VContourVec operator+(const VPoint2D& d) const;
    VContourVec& operator+=(const VPoint2D& d);
    VContourVec operator-(const VPoint2D& d) const;
    VContourVec& operator-=(const VPoint2D& d);
    VContourVec inq_offset_outward(double d) const;
    // Spacings that are not positive are refused with a report.
    VContourVec inq_resampled(double spacing) const;
    void resample_equidistant(double spacing);
    VContourVec inq_simplified(double tolerance) const;
    // One spline curve per contour, through its points, in order.
    std::vector<VCubicSplineCurve2D> inq_spline_curves() const;

    // ---- forms ---------------------------------------------------------------
    void write(ZWStream& stream) const;
    // Clears the vector and appends each contour as it is read; stops at the
    // first failure (false), keeping the contours read so far.
    bool read(ZRStream& stream);
    bool write_file(VFile& file) const;
    // Appends as many contours as the count says, those after a failure
    // empty and open; false unless every item was read. A count that the
    // file cannot hold is refused before anything is appended.
    bool read_file(VFile& file);
    // A node "ContourVec" with "no_contours" and a "Contour" child each.
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    // Clears the vector and reads up to "no_contours" children; true when
    // exactly that many were read.
    bool read_from_xml(const VXmlNode& node);
    bool operator==(const VContourVec& other) const { return contours == other.contours; }
    bool operator!=(const VContourVec& other) const { return !(*this == other); }
    const std::vector<VContour>& inq_contours() const { return contours; }

    // ---- rasterisation -----------------------------------------------------
    // 1.0 where any contour's filled array is 1.0, else 0.0.
    VArray inq_filled_array(int rows, int cols) const;
    VArray inq_filled_array(const VArrayBase& size_pattern) const;
    // Contour 0's filled image with every further contour filled into it; a
    // zero image for an empty vector.
    VImage inq_filled_image(int rows, int cols, int value) const;
    void fill_image(VImage& image, int value) const;
    // rows x cols of 0.0 with every contour's segments drawn with value.
    VArray inq_outline_array(int rows, int cols, double value) const;

private:
    std::vector<VContour> contours;
};

} // namespace OrvixVisionLib
