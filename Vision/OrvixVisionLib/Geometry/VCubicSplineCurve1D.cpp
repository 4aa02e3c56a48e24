/*
 * Fits a chain of cubic segments to a row of values by solving one linear system for all
 * coefficients, then evaluates, cuts and stores the chain. The set methods check their input,
 * clear the old segments and pick one of four fits by closed or open and with or without offsets.
 * Each fit demands matching value, slope and second derivative where segments meet; the closed
 * ones wrap round, the open ones end with zero second derivative. A curve parameter s splits into
 * segment floor(s) and local parameter s - floor(s), and the evaluation methods rely on this.
 */
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VBandedLU.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VSparseMatrix.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace OrvixVisionLib {

VCubicSplineCurve1D::VCubicSplineCurve1D(const VArray& data, bool closed_in)
{
    set(data, closed_in);
}

VCubicSplineCurve1D::VCubicSplineCurve1D(const VArray& data, const VArray& offsets, bool closed_in)
{
    set(data, offsets, closed_in);
}

void VCubicSplineCurve1D::set(const VArray& data, bool closed_in)
{
    // Clearing comes before the checks, so old segments never outlive a refused call; the closed
    // flag, in contrast, changes only once the input is accepted.
    splines.clear();
    if (!data.is_row_vector()) {
        report_diagnostic("VCubicSplineCurve1D::set -- the data must be a 1D row vector\n");
        return;
    }
    const int n = data.inq_no_elements();
    if (n < (closed_in ? 2 : 3)) {
        report_diagnostic("VCubicSplineCurve1D::set -- too few data values for the fit\n");
        return;
    }
    closed = closed_in;
    if (closed)
        fit_closed(data);
    else
        fit_open(data);
}

void VCubicSplineCurve1D::set(const VArray& data, const VArray& offsets, bool closed_in)
{
    splines.clear();
    if (!data.is_row_vector()) {
        report_diagnostic("VCubicSplineCurve1D::set -- the data must be a 1D row vector\n");
        return;
    }
    // The shape test comes first and ends the loop early, so offsets are read only when there is
    // one for each data value. A NaN offset fails both comparisons and is refused.
    bool valid = offsets.is_same_size(data);
    for (int i = 0; valid && i < offsets.inq_no_elements(); ++i)
        valid = offsets(i) >= 0 && offsets(i) <= 1;
    // An open curve has one segment fewer than values. The last value has no segment of its own
    // and is fitted at the end of the final one, which is why its offset has to be 0.
    if (valid && !closed_in)
        valid = offsets.inq_no_elements() > 0 && offsets(offsets.inq_no_elements() - 1) == 0;
    if (!valid) {
        report_diagnostic("VCubicSplineCurve1D::set -- offsets are not valid \n");
        return;
    }
    if (data.inq_no_elements() < 2) {
        report_diagnostic("VCubicSplineCurve1D::set -- too few data values for the fit\n");
        return;
    }
    closed = closed_in;
    if (closed)
        fit_closed_with_offsets(data, offsets);
    else
        fit_open_with_offsets(data, offsets);
}

void VCubicSplineCurve1D::take_solution(const VArray& x, int n, int per_segment, const VArray* q)
{
    if (x.inq_no_elements() != n * per_segment) {
        report_diagnostic("VCubicSplineCurve1D::set -- the fitting system could not be solved\n");
        return;
    }
    // The solution holds the segments one after another, per_segment numbers each. With three per
    // segment, segment 2 takes x(6), x(7), x(8) and its constant term from q(2), since a segment
    // that starts at its data value has d known beforehand.
    for (int k = 0; k < n; ++k) {
        const int base = k * per_segment;
        splines.emplace_back(x(base), x(base + 1), x(base + 2), q ? (*q)(k) : x(base + 3));
    }
}

void VCubicSplineCurve1D::fit_closed(const VArray& q)
{
    // Only a, b and c are unknown, as d is the data value itself. Rows 0 to n - 1 make each
    // segment reach the next value, the next n rows match slopes and the last n rows match second
    // derivatives.
    const int n = q.inq_no_elements();
    VSparseMatrix m(3 * n, 3 * n);
    VArray rhs(3 * n, 1);
    for (int k = 0; k < n; ++k) {
        // The last segment is followed by segment 0, which makes the curve periodic. At least two
        // values are needed here: with one, next would equal k and the -1 below would fall on the
        // entry that already holds 1.
        const int next = (k + 1) % n;
        const int a = 3 * k, b = a + 1, c = a + 2;
        m.set(k, a, 1);
        m.set(k, b, 1);
        m.set(k, c, 1);
        rhs(k) = q(next) - q(k);
        m.set(n + k, a, 3);
        m.set(n + k, b, 2);
        m.set(n + k, c, 1);
        m.set(n + k, 3 * next + 2, -1);
        m.set(2 * n + k, a, 6);
        m.set(2 * n + k, b, 2);
        m.set(2 * n + k, 3 * next + 1, -2);
    }
    // The tolerance is added, not set, because diagonal entries such as the one in row 0 already
    // carry a coefficient.
    for (int i = 0; i < 3 * n; ++i)
        m.add(i, i, tolerance);
    take_solution(m.solve_equations(rhs), n, 3, &q);
}

void VCubicSplineCurve1D::fit_open(const VArray& q)
{
    const int count = q.inq_no_elements();
    const int n = count - 1;
    // There are three unknowns for each of the count - 1 segments, less B0, which the natural
    // start fixes at 0. With count = 4 that gives 8 unknowns and 8 equations: 3 for positions, 2
    // for slopes, 2 for second derivatives and 1 for the natural end.
    const int unknowns = 3 * count - 4;
    // Unknown indices: A0 0, C0 1, then A_k, B_k, C_k for k >= 1 (B0 = 0).
    const auto A = [](int k) { return k == 0 ? 0 : 2 + 3 * (k - 1); };
    const auto B = [](int k) { return k == 0 ? -1 : 3 + 3 * (k - 1); };
    const auto C = [](int k) { return k == 0 ? 1 : 4 + 3 * (k - 1); };
    VSparseMatrix m(unknowns, unknowns);
    VArray rhs(unknowns, 1);
    // Index -1 stands for B0, whose value is zero, so its terms are simply dropped from the
    // equations.
    const auto put = [&m](int row, int col, double v) {
        if (col >= 0)
            m.set(row, col, v);
    };
    for (int k = 0; k <= count - 2; ++k) {
        put(k, A(k), 1);
        put(k, B(k), 1);
        put(k, C(k), 1);
        rhs(k) = q(k + 1) - q(k);
    }
    // At each inner knot the slope and second derivative at the end of segment k - 1 must equal
    // those at the start of segment k, which are C(k) and 2 B(k).
    for (int k = 1; k <= count - 2; ++k) {
        const int row = count - 1 + (k - 1);
        put(row, A(k - 1), 3);
        put(row, B(k - 1), 2);
        put(row, C(k - 1), 1);
        put(row, C(k), -1);
        const int row2 = 2 * count - 3 + (k - 1);
        put(row2, A(k - 1), 6);
        put(row2, B(k - 1), 2);
        put(row2, B(k), -2);
    }
    // The natural end: the second derivative 6a + 2b of the last segment vanishes at u = 1.
    put(3 * count - 5, A(count - 2), 6);
    put(3 * count - 5, B(count - 2), 2);
    for (int i = 0; i < unknowns; ++i)
        m.add(i, i, tolerance);
    const VArray x = m.solve_equations(rhs);
    if (x.inq_no_elements() != unknowns) {
        report_diagnostic("VCubicSplineCurve1D::set -- the fitting system could not be solved\n");
        return;
    }
    // The missing B0 makes the layout uneven, so the segments are read through the index functions
    // and not by take_solution. For count = 4 the A indices are 0, 2, 5 and the C indices 1, 4, 7.
    for (int k = 0; k < n; ++k)
        splines.emplace_back(x(A(k)), k == 0 ? 0.0 : x(B(k)), x(C(k)), q(k));
}

void VCubicSplineCurve1D::fit_closed_with_offsets(const VArray& q, const VArray& t)
{
    const int n = q.inq_no_elements();
    VArray m(4 * n, 4 * n);
    VArray rhs(4 * n, 1);
    // Values lie at offset t(k) inside segment k, so d is unknown too and there are four equations
    // per segment: the value at the offset, then equal value, slope and second derivative at the
    // joint with the next segment. An offset of 0.5 gives the first row the factors 0.125, 0.25,
    // 0.5 and 1.
    for (int k = 0; k < n; ++k) {
        const int next = (k + 1) % n;
        const int a = 4 * k, b = a + 1, c = a + 2, d = a + 3;
        const double tk = t(k);
        m(k, a) += tk * tk * tk;
        m(k, b) += tk * tk;
        m(k, c) += tk;
        m(k, d) += 1;
        rhs(k) = q(k);
        m(n + k, a) += 1;
        m(n + k, b) += 1;
        m(n + k, c) += 1;
        m(n + k, d) += 1;
        // Columns 4 * next + 3, + 2 and + 1 are the d, c and b of the following segment, which fix
        // its value, slope and half its second derivative at its start.
        m(n + k, 4 * next + 3) -= 1;
        m(2 * n + k, a) += 3;
        m(2 * n + k, b) += 2;
        m(2 * n + k, c) += 1;
        m(2 * n + k, 4 * next + 2) -= 1;
        m(3 * n + k, a) += 6;
        m(3 * n + k, b) += 2;
        m(3 * n + k, 4 * next + 1) -= 2;
    }
    for (int i = 0; i < 4 * n; ++i)
        m(i, i) += tolerance;
    take_solution(VArray::solve_least_squares(m, rhs), n, 4, nullptr);
}

void VCubicSplineCurve1D::open_with_offsets_system(const VArray& t, double tolerance_in,
                                                   std::vector<VMatrixEntry>& entries)
{
    const int count = t.inq_no_elements();
    const int n = count - 1;
    entries.clear();
    // The code below appends 20n - 5 entries: 4n for positions, 4 for the last value, 12 for each
    // of the n - 1 joints, 3 for the natural ends and 4n for the diagonal.
    entries.reserve(static_cast<std::size_t>(20 * n));
    const auto add = [&entries](int row, int col, double value) { entries.push_back({row, col, value}); };
    for (int k = 0; k <= count - 2; ++k) {
        const double tk = t(k);
        add(k, 4 * k, tk * tk * tk);
        add(k, 4 * k + 1, tk * tk);
        add(k, 4 * k + 2, tk);
        add(k, 4 * k + 3, 1);
    }
    // The last data value is met at u = 1 of the last segment, where all four powers are 1.
    const int last = 4 * (count - 2);
    for (int j = 0; j < 4; ++j)
        add(count - 1, last + j, 1);
    for (int k = 0; k <= count - 3; ++k) {
        const int a = 4 * k;
        // Row blocks follow one another without gaps. For count = 3 rows 0 to 2 hold the data, 3
        // the equal value, 4 the equal slope, 5 the equal second derivative, and 6 and 7 the
        // natural ends, which fills all 8 rows.
        const int r1 = count + k, r2 = 2 * count - 2 + k, r3 = 3 * count - 4 + k;
        for (int j = 0; j < 4; ++j)
            add(r1, a + j, 1);
        add(r1, a + 7, -1);
        add(r2, a, 3);
        add(r2, a + 1, 2);
        add(r2, a + 2, 1);
        add(r2, a + 6, -1);
        add(r3, a, 6);
        add(r3, a + 1, 2);
        add(r3, a + 5, -2);
    }
    // Both natural ends: 2b = 0 at the start of the first segment and 6a + 2b = 0 at the end of
    // the last.
    add(4 * count - 6, 1, 2);
    add(4 * count - 5, last, 6);
    add(4 * count - 5, last + 1, 2);
    for (int i = 0; i < 4 * n; ++i)
        add(i, i, tolerance_in);
}

VArray VCubicSplineCurve1D::open_with_offsets_rhs(const VArray& q)
{
    const int count = q.inq_no_elements();
    VArray rhs(4 * (count - 1), 1);
    // The data fill the first count rows, in the row order of open_with_offsets_system. The rows
    // after them are the joint and end conditions, whose right-hand side has to be zero.
    for (int k = 0; k < count; ++k)
        rhs(k) = q(k);
    return rhs;
}

void VCubicSplineCurve1D::fit_open_with_offsets(const VArray& q, const VArray& t)
{
    const int n = q.inq_no_elements() - 1;
    std::vector<VMatrixEntry> entries;
    open_with_offsets_system(t, tolerance, entries);
    const VArray rhs = open_with_offsets_rhs(q);
    // Ordered by segment the equations form a narrow band (each ties one segment to the
    // next) but for the tolerance on the diagonal: solved in linear time when the band
    // stands for the whole system, densely otherwise.
    const std::shared_ptr<const VBandedLU> banded = VBandedLU::shared_factors(4 * n, entries, banded_width);
    // Having no band factors and failing in the band solve lead to the same place, the dense
    // solution of the same entries below.
    if (banded) {
        VArray x(4 * n, 1);
        if (banded->solve(rhs.inq_data_ptr(), x.inq_data_ptr())) {
            take_solution(x, n, 4, nullptr);
            return;
        }
    }
    take_solution(solve_densely(4 * n, entries, rhs), n, 4, nullptr);
}

VArray VCubicSplineCurve1D::solve_densely(int size, const std::vector<VMatrixEntry>& entries, const VArray& rhs)
{
    VArray m(size, size);
    for (const VMatrixEntry& e : entries)
        m(e.row, e.col) += e.value;
    return VArray::solve_least_squares(m, rhs);
}

void VCubicSplineCurve1D::set_pair(VCubicSplineCurve1D& x, const VArray& data_x, VCubicSplineCurve1D& y,
                                   const VArray& data_y, const VArray& offsets, bool closed_in)
{
    // The shared system pays off for open fits whose inputs set would take as they are;
    // anything else goes through set, with its reports.
    bool shared = !closed_in && data_x.is_row_vector() && data_y.is_row_vector() && data_y.is_same_size(data_x) &&
                  offsets.is_same_size(data_x) && data_x.inq_no_elements() >= 2 && x.tolerance == y.tolerance;
    for (int i = 0; shared && i < offsets.inq_no_elements(); ++i)
        shared = offsets(i) >= 0 && offsets(i) <= 1;
    // The last element is read only while shared holds, and by then at least two offsets are known
    // to exist.
    shared = shared && offsets(offsets.inq_no_elements() - 1) == 0;
    std::shared_ptr<const VBandedLU> banded;
    std::vector<VMatrixEntry> entries;
    const int n = data_x.inq_no_elements() - 1;
    if (shared) {
        // The tolerance of x serves both curves, because shared requires the two tolerances to be
        // equal.
        open_with_offsets_system(offsets, x.tolerance, entries);
        banded = VBandedLU::shared_factors(4 * n, entries, banded_width);
        shared = banded != nullptr;
    }
    if (!shared) {
        x.set(data_x, offsets, closed_in);
        y.set(data_y, offsets, closed_in);
        return;
    }
    // This repeats for each curve what set would do after its checks: clear, store the flag,
    // solve, take the solution. The flag is false because shared holds only for open fits.
    for (const auto& [curve, data] : {std::pair(&x, &data_x), std::pair(&y, &data_y)}) {
        curve->splines.clear();
        curve->closed = false;
        const VArray rhs = open_with_offsets_rhs(*data);
        VArray solution(4 * n, 1);
        // A failed band solve falls back to the dense one for this curve alone; the other curve
        // still tries the shared factors.
        if (!banded->solve(rhs.inq_data_ptr(), solution.inq_data_ptr()))
            solution = solve_densely(4 * n, entries, rhs);
        curve->take_solution(solution, n, 4, nullptr);
    }
}

double VCubicSplineCurve1D::inq_position(double s) const
{
    const int n = inq_no_splines();
    if (n == 0) {
        report_diagnostic("VCubicSplineCurve1D::inq_position -- curve has no segments");
        return 0.0;
    }
    if (!(s >= 0 && s <= n)) {
        report_diagnostic("VCubicSplineCurve1D::inq_position -- the curve parameter is out of range -- clipping\n");
        s = clamp_curve_parameter(s, 0, n);
    }
    const int k = static_cast<int>(std::floor(s));
    // The end parameter n has no segment of its own and belongs to the last one at u = 1. With
    // three segments, s = 2.25 is segment 2 at 0.25 and s = 3 is segment 2 at 1.
    return k == n ? splines[static_cast<std::size_t>(n - 1)].inq_position(1.0)
                  : splines[static_cast<std::size_t>(k)].inq_position(s - k);
}

double VCubicSplineCurve1D::inq_deriv(double s) const
{
    const int n = inq_no_splines();
    if (n == 0) {
        report_diagnostic("VCubicSplineCurve1D::inq_deriv -- curve has no segments");
        return 0.0;
    }
    if (!(s >= 0 && s <= n)) {
        report_diagnostic("VCubicSplineCurve1D::inq_deriv -- the curve parameter is out of range -- clipping\n");
        s = clamp_curve_parameter(s, 0, n);
    }
    const int k = static_cast<int>(std::floor(s));
    // The end is handled as in inq_position, so the slope at n is that of the last segment at u =
    // 1.
    return k == n ? splines[static_cast<std::size_t>(n - 1)].inq_deriv(1.0)
                  : splines[static_cast<std::size_t>(k)].inq_deriv(s - k);
}

VCubicSpline1D VCubicSplineCurve1D::inq_spline(unsigned index) const
{
    if (index >= splines.size()) {
        report_diagnostic("VCubicSplineCurve1D::inq_spline -- index is out of range\n");
        return VCubicSpline1D();
    }
    return splines[index];
}

double VCubicSplineCurve1D::inq_knot_value(unsigned k) const
{
    if (splines.empty())
        return 0.0;
    if (k < splines.size())
        return splines[k].inq_d();
    // At u = 1 the segment's value is the sum of its coefficients, so the end of the curve needs
    // no evaluation call.
    const VCubicSpline1D& s = splines.back();
    return s.inq_a() + s.inq_b() + s.inq_c() + s.inq_d();
}

VArray VCubicSplineCurve1D::inq_knot_values() const
{
    // Without segments the array still has one element, the 0 that inq_position returns along with
    // its report.
    const int n = inq_no_splines();
    VArray result(n + 1, 1);
    for (int k = 0; k <= n; ++k)
        result(k) = inq_position(k);
    return result;
}

double VCubicSplineCurve1D::inq_max() const
{
    if (splines.empty())
        return 0.0;
    // The search starts from a real segment and not from 0, which would be wrong for a curve that
    // lies wholly below zero.
    double best = splines[0].inq_max();
    for (const VCubicSpline1D& s : splines)
        best = std::max(best, s.inq_max());
    return best;
}

double VCubicSplineCurve1D::inq_min() const
{
    if (splines.empty())
        return 0.0;
    double best = splines[0].inq_min();
    for (const VCubicSpline1D& s : splines)
        best = std::min(best, s.inq_min());
    return best;
}

VCubicSplineCurve1D VCubicSplineCurve1D::inq_sub_curve(double s0, double s1) const
{
    VCubicSplineCurve1D result;
    if (closed) {
        report_diagnostic("VBezierCurve2D::inq_sub_curve -- only works for open curves\n");
        return result;
    }
    const int n = inq_no_splines();
    if (!(s0 < s1 && s0 >= 0 && s1 <= n)) {
        report_diagnostic("VBezierCurve2D::inq_sub_curve -- start and end values not valid\n");
        return result;
    }
    if (s0 == 0 && s1 == n)
        return *this;
    const int first = static_cast<int>(std::floor(s0));
    int last = static_cast<int>(std::floor(s1));
    // An end on a knot belongs to the segment before it; otherwise an empty piece would be
    // appended, or for s1 = n a segment past the end would be read. From 0.5 to 2 the pieces are
    // segment 0 over [0.5, 1] and the whole of segment 1.
    if (s1 == std::floor(s1))
        --last;
    // Only the first and last pieces are cut. When both ends fall in one segment, as with 1.25 and
    // 1.75, a single piece over [0.25, 0.75] results.
    for (int k = first; k <= last; ++k)
        result.splines.push_back(
            splines[static_cast<std::size_t>(k)].inq_sub_curve(k == first ? s0 - k : 0.0, k == last ? s1 - k : 1.0));
    return result;
}

bool VCubicSplineCurve1D::write(VFile& file) const
{
    if (!file.write(static_cast<int>(splines.size())))
        return false;
    for (const VCubicSpline1D& s : splines)
        if (!s.write(file))
            return false;
    return true;
}

bool VCubicSplineCurve1D::read(VFile& file)
{
    splines.clear();
    int count = 0;
    if (!file.read(count))
        return false;
    // A stored segment is four doubles, 32 bytes. The product is formed in 64 bits, as a count of
    // 100 million already exceeds a 32-bit int. Zero and negative counts skip this test and the
    // loop, and give an empty curve.
    if (count > 0 && static_cast<std::int64_t>(count) * 32 > file.inq_bytes_left()) {
        report_diagnostic("VCubicSplineCurve1D::read -- the segment count exceeds the file\n");
        return false;
    }
    for (int k = 0; k < count; ++k) {
        VCubicSpline1D s;
        if (!s.read(file))
            return false;
        splines.push_back(s);
    }
    return true;
}

bool VCubicSplineCurve1D::write(ZWStream& stream) const
{
    bool ok = stream.write_int32(static_cast<std::int32_t>(splines.size()));
    // Later segments are still written after a failure, and ok remembers that one occurred.
    for (const VCubicSpline1D& s : splines)
        ok = s.write(stream) && ok;
    return ok;
}

bool VCubicSplineCurve1D::read(ZRStream& stream)
{
    splines.clear();
    std::int32_t count = 0;
    if (!stream.read_int32(count))
        return false;
    for (std::int32_t k = 0; k < count; ++k) {
        VCubicSpline1D s;
        if (!s.read(stream))
            return false;
        splines.push_back(s);
    }
    return true;
}

VXmlNode VCubicSplineCurve1D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "SplineCurve1D");
    node.add_property("closed", closed);
    for (const VCubicSpline1D& s : splines)
        node.add_child(s.write_to_xml(doc));
    return node;
}

bool VCubicSplineCurve1D::read_from_xml(const VXmlNode& node)
{
    splines.clear();
    node.inq_prop_val("closed", closed);
    // Each child element becomes a segment in document order, whatever its name. A fresh segment
    // per child means that absent coefficients are zero and not carried over from the one before.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling()) {
        VCubicSpline1D s;
        s.read_from_xml(child);
        splines.push_back(s);
    }
    return true;
}

} // namespace OrvixVisionLib
