#pragma once

#include "Vision/OrvixVisionLib/Geometry/VCubicSpline1D.h"

#include <vector>

namespace OrvixVisionLib {

class VBezierCurve1D;
struct VMatrixEntry;

// A chain of cubic segments, segment k over the curve parameters [k, k + 1],
// fitted to a row of values: open (natural ends, N - 1 segments) or closed
// (periodic, N segments), through the values at the knots or through values
// placed at given offsets inside the segments. Every fit adds the tolerance
// 1e-10 to the diagonal of its system.
//
// Binary record: the segment count (int32; host order in a VFile, big-endian
// on streams), then the segments. The closed flag is kept only in XML.
class VCubicSplineCurve1D
{
public:
    VCubicSplineCurve1D() = default;
    VCubicSplineCurve1D(const VArray& data, bool closed_in);
    VCubicSplineCurve1D(const VArray& data, const VArray& offsets, bool closed_in);
    // The power-basis form of every Bezier segment, the closed flag copied.
    explicit VCubicSplineCurve1D(const VBezierCurve1D& bezier);

    // Refits from a 1 x N row. Too few values (open: under 3; closed: under
    // 2) are refused with a report and leave no segments.
    void set(const VArray& data, bool closed_in);
    // Offsets of the data's shape, each in [0, 1], the last 0 for an open
    // curve. Too few values (under 2) are refused with a report.
    void set(const VArray& data, const VArray& offsets, bool closed_in);
    // x.set(data_x, offsets, closed_in) and y.set(data_y, offsets, closed_in), the system
    // the two share (it depends on the offsets alone) factored once.
    static void set_pair(VCubicSplineCurve1D& x, const VArray& data_x, VCubicSplineCurve1D& y, const VArray& data_y,
                         const VArray& offsets, bool closed_in);

    int inq_no_splines() const { return static_cast<int>(splines.size()); }
    bool is_closed() const { return closed; }
    const std::vector<VCubicSpline1D>& inq_splines() const { return splines; }
    void append_spline(const VCubicSpline1D& spline) { splines.push_back(spline); }
    void set_closed(bool closed_in) { closed = closed_in; }

    // s outside [0, n] (or NaN) is reported and clamped; 0 without segments.
    double inq_position(double s) const;
    double inq_deriv(double s) const;
    // Index not below n: reported, the zero segment.
    VCubicSpline1D inq_spline(unsigned index) const;
    // Start of segment k, or the end of the last one for k >= n; needs a segment.
    double inq_knot_value(unsigned k) const;
    // (n + 1) x 1 positions at 0, 1, ..., n.
    VArray inq_knot_values() const;
    // 0 without segments.
    double inq_max() const;
    double inq_min() const;
    // The open curve over [s0, s1], every piece stretched to a unit.
    VCubicSplineCurve1D inq_sub_curve(double s0, double s1) const;

    bool write(VFile& file) const;
    // Counts the file cannot hold are refused before anything is appended.
    bool read(VFile& file);
    bool write(ZWStream& stream) const;
    // Segments are appended as they arrive; false at the first failure.
    bool read(ZRStream& stream);
    // Element "SplineCurve1D" with "closed" and a "cubic_spline_1d" child each.
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    bool read_from_xml(const VXmlNode& node);

    bool operator==(const VCubicSplineCurve1D& other) const
    {
        return closed == other.closed && splines == other.splines;
    }

private:
    void fit_closed(const VArray& q);
    void fit_open(const VArray& q);
    void fit_closed_with_offsets(const VArray& q, const VArray& t);
    void fit_open_with_offsets(const VArray& q, const VArray& t);
    // Segment k from column k of rows 0 .. 2 (and 3, or the data value q_k
    // when there are only three rows) of the solution; a solution of the
    // wrong size (a singular system) is reported and leaves no segments.
    void take_solution(const VArray& x, int n, int per_segment, const VArray* q);
    // The open fit's system for offsets t (entries in equation order, summed where they
    // meet) and its right-hand side for the data q.
    static void open_with_offsets_system(const VArray& t, double tolerance_in, std::vector<VMatrixEntry>& entries);
    static VArray open_with_offsets_rhs(const VArray& q);
    // The size x size system of the entries (summed in order) by the dense LU; the empty
    // array when it is singular.
    static VArray solve_densely(int size, const std::vector<VMatrixEntry>& entries, const VArray& rhs);
    // The widest band (lower + upper + 1) solved as a band.
    static constexpr int banded_width = 16;

    double tolerance = 1e-10;
    std::vector<VCubicSpline1D> splines;
    bool closed = false;
};

} // namespace OrvixVisionLib
