// One-dimensional cubic spline segments and curves: the four fits against
// the same interpolation and smoothness conditions solved densely with
// Eigen, evaluation, extremes, sub-curves, refusals and the saved forms.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "SplineTestSupport.h"
#include "VisionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Packs the values as the 1 x n array that the fits take; an array of two rows is refused, as
// RefusedFits checks.
VArray row_of(const std::vector<double>& values)
{
    VArray row(1, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        row(static_cast<int>(i)) = values[i];
    return row;
}

// The spline through q (at offsets t inside the segments when given) from
// the conditions written out densely, every segment with four unknowns
// (a, b, c, d): the values, the joins of value, slope and curvature, and
// natural (zero-curvature) ends when open.
std::vector<VCubicSpline1D> dense_fit(const std::vector<double>& q, const std::vector<double>* t, bool closed)
{
    const int count = static_cast<int>(q.size());
    // A closed curve has one more segment, from the last value back to the first: four values give
    // 4 segments closed and 3 open.
    const int n = closed ? count : count - 1;
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(4 * n, 4 * n);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(4 * n);
    int row = 0;
    // Writes the condition a u^3 + b u^2 + c u + d = v for segment k as the next row of the
    // system. row is captured by reference, so the lambda and the join conditions below fill one
    // common sequence of equations.
    const auto value = [&](int k, double u, double v) {
        m(row, 4 * k) = u * u * u;
        m(row, 4 * k + 1) = u * u;
        m(row, 4 * k + 2) = u;
        m(row, 4 * k + 3) = 1;
        rhs(row++) = v;
    };
    // Without offsets u is 0, which leaves just d = q[k].
    for (int k = 0; k < n; ++k)
        value(k, t ? (*t)[static_cast<std::size_t>(k)] : 0.0, q[static_cast<std::size_t>(k)]);
    // An open curve has one value more than segments, so the last value is set at the end of the
    // last segment. Its own offset has no segment to lie in and is not read.
    if (!closed && t)
        value(n - 1, 1.0, q[static_cast<std::size_t>(count - 1)]);
    for (int k = 0; k < n; ++k) {
        // The index wraps to 0 for the last segment of a closed curve, which joins it to the
        // first.
        const int next = (k + 1) % n;
        if (!t) // segment k ends at the next value
            value(k, 1.0, q[static_cast<std::size_t>(closed ? next : k + 1)]);
        // The last open segment has no successor. The break stands after its end value has been
        // written and before the joins, which it must not get.
        if (!closed && k == n - 1)
            break;
        if (t) { // the end of segment k meets the start of the next
            // Value join: a + b + c + d of segment k equals d of the next. Without offsets the end
            // value above already enforces this, and a second equation would make the system too
            // long.
            m(row, 4 * k) = m(row, 4 * k + 1) = m(row, 4 * k + 2) = m(row, 4 * k + 3) = 1;
            m(row++, 4 * next + 3) = -1;
        }
        // Slope join: 3a + 2b + c at u = 1 equals c, the slope of the next segment at u = 0.
        m(row, 4 * k) = 3;
        m(row, 4 * k + 1) = 2;
        m(row, 4 * k + 2) = 1;
        m(row++, 4 * next + 2) = -1;
        // Curvature join: 6a + 2b at u = 1 equals 2b of the next segment at u = 0.
        m(row, 4 * k) = 6;
        m(row, 4 * k + 1) = 2;
        m(row++, 4 * next + 1) = -2;
    }
    if (!closed) {
        // Zero second derivative at both ends: 2b = 0 in the first segment and 6a + 2b = 0 in the
        // last.
        m(row++, 1) = 2;
        m(row, 4 * (n - 1)) = 6;
        m(row++, 4 * (n - 1) + 1) = 2;
    }
    // Every form must yield exactly 4n equations. Open without offsets, for example: 2n values,
    // 2(n - 1) joins and 2 end conditions.
    EXPECT_EQ(row, 4 * n);
    // Full pivoting lets the equations stand in any order; the first row, for instance, has a zero
    // on the diagonal when u is 0.
    const Eigen::VectorXd x = m.fullPivLu().solve(rhs);
    std::vector<VCubicSpline1D> result;
    for (int k = 0; k < n; ++k)
        result.emplace_back(x(4 * k), x(4 * k + 1), x(4 * k + 2), x(4 * k + 3));
    return result;
}

void expect_same_segments(const VCubicSplineCurve1D& curve, const std::vector<VCubicSpline1D>& expected)
{
    // The fatal check ends the function on a different segment count, so the loop cannot index
    // past the end of expected.
    ASSERT_EQ(curve.inq_no_splines(), static_cast<int>(expected.size()));
    for (int k = 0; k < curve.inq_no_splines(); ++k) {
        const VCubicSpline1D& s = curve.inq_splines()[static_cast<std::size_t>(k)];
        const VCubicSpline1D& e = expected[static_cast<std::size_t>(k)];
        // The tolerance is absolute for small coefficients and relative for large ones: 1e-6 at 0,
        // about 1e-3 at 1000.
        EXPECT_NEAR(s.inq_a(), e.inq_a(), 1e-6 * (1 + std::fabs(e.inq_a()))) << k;
        EXPECT_NEAR(s.inq_b(), e.inq_b(), 1e-6 * (1 + std::fabs(e.inq_b()))) << k;
        EXPECT_NEAR(s.inq_c(), e.inq_c(), 1e-6 * (1 + std::fabs(e.inq_c()))) << k;
        EXPECT_NEAR(s.inq_d(), e.inq_d(), 1e-6 * (1 + std::fabs(e.inq_d()))) << k;
    }
}

} // namespace

TEST(VCubicSplineCurve1D, FitsAgreeWithDenseSolves)
{
    std::mt19937 generator(17);
    std::uniform_real_distribution<double> value(-10.0, 10.0), offset(0.0, 1.0);
    for (int trial = 0; trial < 24; ++trial) {
        // Cycles through 3 to 10 values, three trials for each length.
        const int count = 3 + trial % 8;
        std::vector<double> q(static_cast<std::size_t>(count)), t(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            q[static_cast<std::size_t>(i)] = value(generator);
            t[static_cast<std::size_t>(i)] = offset(generator);
        }
        SCOPED_TRACE(trial);
        expect_same_segments(VCubicSplineCurve1D(row_of(q), true), dense_fit(q, nullptr, true));
        expect_same_segments(VCubicSplineCurve1D(row_of(q), false), dense_fit(q, nullptr, false));
        expect_same_segments(VCubicSplineCurve1D(row_of(q), row_of(t), true), dense_fit(q, &t, true));
        // An open fit refuses offsets that do not end in 0, whereas the closed fit above takes any
        // last offset.
        t.back() = 0;
        expect_same_segments(VCubicSplineCurve1D(row_of(q), row_of(t), false), dense_fit(q, &t, false));
        // Zero offsets give the fits without offsets.
        const std::vector<double> zeros(static_cast<std::size_t>(count), 0.0);
        expect_same_segments(VCubicSplineCurve1D(row_of(q), row_of(zeros), false), dense_fit(q, nullptr, false));
    }
}

// The fit solves its system as a band where the band stands for it: on well-posed
// systems it gives the dense solution to far below what a drawing can show, and where
// two conditions nearly coincide (an offset at a segment's end beside one at the next
// segment's start) the system is solved densely as it always was, bit for bit.
TEST(VCubicSplineCurve1D, OpenFitWithOffsetsMatchesTheDenseSolve)
{
    std::mt19937 generator(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int banded = 0, identical = 0;
    for (int trial = 0; trial < 600; ++trial) {
        // Lengths run from 2 to 48 and scales from 1e-3 to 1e4, so that agreement is tested
        // relative to the data's size.
        const int count = 2 + trial % 47;
        const double scale = std::pow(10.0, -3 + trial % 8);
        std::vector<double> q(static_cast<std::size_t>(count)), t(static_cast<std::size_t>(count), 0.0);
        const int kind = trial % 4;
        double walk = scale * unit(generator);
        for (int k = 0; k < count; ++k) {
            const std::size_t i = static_cast<std::size_t>(k);
            if (kind == 0) { // anything
                q[i] = scale * (unit(generator) - 0.5);
                t[i] = unit(generator);
            } else if (kind == 1) { // an outline: a smooth walk, a few knots moved inside
                walk += scale * 0.1 * (unit(generator) - 0.3);
                q[i] = walk;
                // About one knot in five is moved inside its segment, to an offset between 0.01
                // and 0.99; the rest stay at 0.
                t[i] = unit(generator) < 0.2 ? 0.01 + 0.98 * unit(generator) : 0.0;
            } else if (kind == 2) { // offsets at the ends of their segments
                q[i] = scale * std::sin(0.3 * k);
                // Half of the offsets are 1 - 10^-e with e from 1 to 7, from 0.9 up to 0.9999999.
                // They crowd the start of the next segment without reaching it.
                t[i] = unit(generator) < 0.5 ? 1.0 - std::pow(10.0, -1 - 6 * unit(generator)) : unit(generator);
            } else { // a value at a segment's end next to one at the next segment's start
                q[i] = scale * (unit(generator) - 0.5);
                // Offset 1 in segment k and offset 0 in segment k + 1 are the same point of the
                // curve, for which two unrelated values are asked.
                t[i] = k % 2 == 0 ? 1.0 : 0.0;
            }
        }
        t.back() = 0.0;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " count " << count);
        ReportCapture capture;
        const VArray dense = dense_open_with_offsets(q, t);
        const VCubicSplineCurve1D curve(row_of(q), row_of(t), false);
        if (dense.is_empty()) { // singular to the dense solve as well: no segments
            EXPECT_EQ(curve.inq_no_splines(), 0);
            // Where both sides find no solution they agree, so the trial counts as identical.
            ++identical;
            continue;
        }
        // Once the dense solve has a solution, the fit must not have reported anything either.
        EXPECT_EQ(capture.count(), 0);
        ASSERT_EQ(curve.inq_no_splines(), count - 1);
        ASSERT_EQ(dense.inq_no_elements(), 4 * (count - 1));
        // The largest error is measured against the largest coefficient of the whole curve, not
        // each against its own, so a tiny coefficient beside a large one is judged on the large
        // one's scale. A largest coefficient of 1e4 allows 1e-5.
        double size = 0.0, difference = 0.0;
        for (int k = 0; k < count - 1; ++k) {
            const VCubicSpline1D& s = curve.inq_splines()[static_cast<std::size_t>(k)];
            const double got[4] = {s.inq_a(), s.inq_b(), s.inq_c(), s.inq_d()};
            for (int j = 0; j < 4; ++j) {
                size = std::max(size, std::abs(dense(4 * k + j)));
                difference = std::max(difference, std::abs(got[j] - dense(4 * k + j)));
            }
        }
        EXPECT_LE(difference, 1e-9 * size);
        // A difference of exactly 0 is taken as the sign of the dense path; any rounding
        // difference counts as the band.
        if (difference == 0.0)
            ++identical;
        else
            ++banded;
        if (kind == 3) {
            EXPECT_EQ(difference, 0.0) << "solved as a band although two conditions coincide";
        }
    }
    // Most systems took the band.
    EXPECT_GT(banded, 300);
    // Together with the count above this makes sure that the trials reach both ways of solving and
    // do not all fall on one side.
    EXPECT_GT(identical, 100);
}

// Two curves over the same offsets share their system: fitted as a pair they are the two
// single fits bit for bit, the reports of refused input included.
TEST(VCubicSplineCurve1D, PairFitIsTwoSingleFits)
{
    std::mt19937 generator(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Case
    {
        const char* name;
        int count_x, count_y;
        bool closed;
        double last_offset;
        bool coincide;
    };
    // The cases mix accepted input with refused input: an open fit whose last offset is 0.5, and 8
    // y values against 9 offsets, where only the y fit fails.
    const Case cases[] = {{"open", 12, 12, false, 0.0, false},        {"two values", 2, 2, false, 0.0, false},
                          {"closed", 9, 9, true, 0.3, false},         {"last offset not 0", 9, 9, false, 0.5, false},
                          {"lengths differ", 9, 8, false, 0.0, false}, {"coinciding values", 9, 9, false, 0.0, true},
                          {"one value", 1, 1, false, 0.0, false}};
    for (const Case& c : cases)
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE(c.name);
            std::vector<double> qx(static_cast<std::size_t>(c.count_x)), qy(static_cast<std::size_t>(c.count_y));
            std::vector<double> t(static_cast<std::size_t>(c.count_x));
            for (std::size_t i = 0; i < qx.size(); ++i) {
                qx[i] = 100 * unit(generator);
                t[i] = c.coincide ? (i % 2 == 0 ? 1.0 : 0.0) : (unit(generator) < 0.3 ? unit(generator) : 0.0);
            }
            for (double& v : qy)
                v = 100 * unit(generator);
            // Set after the loop so that the case decides the last offset: 0.3 is fine for a
            // closed curve, 0.5 is refused for an open one.
            t.back() = c.last_offset;
            VCubicSplineCurve1D single_x, single_y, pair_x, pair_y;
            ReportCapture single_reports;
            single_x.set(row_of(qx), row_of(t), c.closed);
            single_y.set(row_of(qy), row_of(t), c.closed);
            // The number is fixed before the pair is fitted, so reports from the pair cannot enter
            // it.
            const int singles = single_reports.count();
            ReportCapture pair_reports;
            VCubicSplineCurve1D::set_pair(pair_x, row_of(qx), pair_y, row_of(qy), row_of(t), c.closed);
            // Input that both single fits refuse must be reported by the pair as often as by the
            // two calls together.
            EXPECT_EQ(pair_reports.count(), singles);
            EXPECT_EQ(pair_x, single_x);
            EXPECT_EQ(pair_y, single_y);
        }
}

TEST(VCubicSplineCurve1D, EvaluationExtremesAndSubCurves)
{
    const std::vector<double> values{1, 4, 2, 5};
    const VCubicSplineCurve1D closed(row_of(values), true);
    ASSERT_EQ(closed.inq_no_splines(), 4);
    // Segment k starts at parameter k, so whole parameters return the given values.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(closed.inq_position(k), values[static_cast<std::size_t>(k)], 1e-8);
    // Parameter 4 is the end of the closing segment and leads back to the first value, 1.
    EXPECT_NEAR(closed.inq_position(4), 1.0, 1e-8);

    const VCubicSplineCurve1D open(row_of({0, 2, 1, 3}), false);
    ASSERT_EQ(open.inq_no_splines(), 3);
    {
        // The parameter range of three segments is 0 to 3. Values outside are held at the nearer
        // end and NaN goes to the start, with one report for each of the three calls.
        ReportCapture capture;
        EXPECT_DOUBLE_EQ(open.inq_position(3.5), open.inq_position(3));
        EXPECT_DOUBLE_EQ(open.inq_position(-1), open.inq_position(0));
        EXPECT_DOUBLE_EQ(open.inq_position(std::nan("")), open.inq_position(0));
        EXPECT_EQ(capture.count(), 3);
    }
    // Three open segments have four knots, the end of the last segment included.
    EXPECT_EQ(open.inq_knot_values().inq_no_rows(), 4);
    EXPECT_DOUBLE_EQ(open.inq_knot_value(3), open.inq_position(3));

    // Extremes against dense sampling, also for segments without cubic term.
    const VCubicSpline1D cases[] = {{1, -1.5, 0, 0}, {0, 0, 1, 0}, {0, -4, 4, 1}, {0, 3, -2, 0}, {2, -3, 0.5, -1}};
    // The cases cover each shape of derivative: roots exactly at 0 and 1, no root on a straight
    // line, a single root of a parabola (u = 0.5 gives the maximum 2), and two roots inside the
    // segment.
    for (const VCubicSpline1D& s : cases) {
        double hi = -1e300, lo = 1e300;
        // With steps of 1e-4 a sample lies within 5e-5 of any extreme, where the curve is flat, so
        // sampling misses the true value by far less than 1e-7.
        for (int i = 0; i <= 10000; ++i) {
            hi = std::max(hi, s.inq_position(i / 10000.0));
            lo = std::min(lo, s.inq_position(i / 10000.0));
        }
        EXPECT_NEAR(s.inq_max(), hi, 1e-7);
        EXPECT_NEAR(s.inq_min(), lo, 1e-7);
    }
    // A curve without segments has no extreme and answers 0.
    EXPECT_EQ(VCubicSplineCurve1D().inq_max(), 0.0);

    // The range 0.5 to 2 crosses the knot at 1, so the result has two segments: the second half of
    // segment 0 and the whole of segment 1.
    const VCubicSplineCurve1D part = open.inq_sub_curve(0.5, 2);
    ASSERT_EQ(part.inq_no_splines(), 2);
    for (int i = 0; i <= 10; ++i) {
        // The half segment is stretched to run from 0 to 1 again, so u = 0.4 in the part is 0.7 on
        // the original curve.
        EXPECT_NEAR(part.inq_splines()[0].inq_position(i / 10.0), open.inq_position(0.5 + 0.05 * i), 1e-8);
        EXPECT_NEAR(part.inq_splines()[1].inq_position(i / 10.0), open.inq_position(1 + 0.1 * i), 1e-8);
    }
    EXPECT_EQ(open.inq_sub_curve(0, 3), open);
    ReportCapture capture;
    // Both requests are refused with a report and an empty curve: a range of no length, and a
    // sub-curve of a closed curve.
    EXPECT_EQ(open.inq_sub_curve(2, 2).inq_no_splines(), 0);
    EXPECT_EQ(closed.inq_sub_curve(0, 1).inq_no_splines(), 0);
    EXPECT_EQ(capture.count(), 2);
}

TEST(VCubicSplineCurve1D, RefusedFits)
{
    struct Case
    {
        const char* name;
        VArray data, offsets;
        bool with_offsets, closed;
    };
    // Each entry breaks one rule. Two open values are too few only without offsets; the fit with
    // offsets takes them, as the tests above use.
    const Case cases[] = {
        {"two rows", VArray(2, 4), VArray(), false, false},
        {"open with two values", row_of({1, 2}), VArray(), false, false},
        {"closed with one value", row_of({1}), VArray(), false, true},
        {"open offsets not ending in 0", row_of({1, 2, 3}), row_of({0, 0.5, 0.5}), true, false},
        {"an offset of 1.2", row_of({1, 2, 3}), row_of({0, 1.2, 0}), true, true},
        {"an offset of -0.1", row_of({1, 2, 3}), row_of({0, -0.1, 0}), true, false},
        {"offsets of another length", row_of({1, 2, 3}), row_of({0, 0}), true, true},
        {"one value with offsets", row_of({1}), row_of({0}), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        // Starting from a filled, closed curve shows that a refused fit removes the old segments,
        // and that the flag keeps its value even when the refused call asked for an open curve.
        VCubicSplineCurve1D curve(row_of({1, 2, 3}), true);
        if (c.with_offsets)
            curve.set(c.data, c.offsets, c.closed);
        else
            curve.set(c.data, c.closed);
        EXPECT_EQ(curve.inq_no_splines(), 0);
        EXPECT_TRUE(curve.is_closed()); // the flag stays as it was
        EXPECT_EQ(capture.count(), 1);
    }
    // Open offsets not ending in 0 are accepted for a closed fit.
    EXPECT_EQ(VCubicSplineCurve1D(row_of({1, 2, 3}), row_of({0, 0.5, 0.5}), true).inq_no_splines(), 3);
}

// Adds nothing of its own; the test runs on TemporaryFolderTest because it writes and cuts
// curve.bin.
class VCubicSplineCurve1DForms : public TemporaryFolderTest
{
};

TEST_F(VCubicSplineCurve1DForms, RoundTripsAndTruncatedInput)
{
    VCubicSplineCurve1D curve(row_of({0.3, 2.7, 1.1, 3.9}), false);
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        EXPECT_TRUE(curve.write(out));
    }
    // 52 bytes: 4 in front and 16 for each of the three segments, which is four coefficients at
    // single precision.
    EXPECT_EQ(buffer.to_qbytearray().size(), 4 + 3 * 16);
    {
        ZRMemory in(&buffer);
        VCubicSplineCurve1D back;
        EXPECT_TRUE(back.read(in));
        ASSERT_EQ(back.inq_no_splines(), 3);
        // The stream form stores floats, so the expected value is the original coefficient rounded
        // to float and back; comparing with the double itself would fail for most fractions.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(back.inq_splines()[static_cast<std::size_t>(k)].inq_c(),
                      static_cast<double>(static_cast<float>(curve.inq_splines()[static_cast<std::size_t>(k)].inq_c())));
    }
    const QByteArray all = buffer.to_qbytearray();
    // Cuts from 0 to 50 bytes all fall short of 52, so each must make the read fail, including the
    // empty buffer and cuts in the middle of a coefficient.
    for (int cut = 0; cut < all.size(); cut += 5) {
        ZByteBuffer part;
        part.append(all.constData(), cut);
        ZRMemory in(&part);
        VCubicSplineCurve1D back;
        EXPECT_FALSE(back.read(in)) << cut;
    }

    const VString name = path("curve.bin");
    {
        // The inner scope ends the writing VFile before the same name is opened for reading.
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(curve.write(file));
    }
    {
        VFile file(name, VFile::binary_read);
        VCubicSplineCurve1D back;
        EXPECT_TRUE(back.read(file));
        // Unlike the stream form, the binary file keeps the coefficients exactly, so the segments
        // are compared without rounding.
        EXPECT_EQ(back.inq_splines(), curve.inq_splines());
    }
    const QByteArray file_bytes = bytes_of(name);
    for (int cut = 0; cut < file_bytes.size(); cut += 9) {
        // Each round writes a new prefix of the bytes saved in file_bytes, so an earlier cut does
        // not affect a later one.
        put_bytes(name, file_bytes.left(cut));
        ReportCapture capture;
        VFile file(name, VFile::binary_read);
        VCubicSplineCurve1D back;
        EXPECT_FALSE(back.read(file)) << cut;
        // A failed read must leave an empty curve, not the segments read before the data ran out.
        EXPECT_EQ(back.inq_no_splines(), 0) << cut;
    }

    VXmlDoc doc;
    doc.append_node(curve.write_to_xml(doc));
    // The target starts out closed, so the read has to replace the flag as well as the segments.
    VCubicSplineCurve1D from_xml(row_of({1, 2}), true);
    EXPECT_TRUE(from_xml.read_from_xml(doc.inq_root()));
    EXPECT_FALSE(from_xml.is_closed());
    ASSERT_EQ(from_xml.inq_no_splines(), 3);
    // The XML form is compared within 5e-7, half a unit of the sixth decimal, and not for
    // equality.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(from_xml.inq_splines()[static_cast<std::size_t>(k)].inq_a(),
                    curve.inq_splines()[static_cast<std::size_t>(k)].inq_a(), 5e-7);
}
