/*
 * Fits an affine map around a mesh point from weighted source and target points, then corrects its
 * rows so that a point on the frame stays there or moves outwards. The constructor builds the
 * outline from the mesh points and hands the finished calculator to the region;
 * calculate_local_transformation needs only its arguments and the region's width and height. Both
 * save formats begin with data that the matching read expects in the same order, and the stream
 * format also carries the outlines, which reading steps over.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculatorNonLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// Moves the affine row h (with offset o) of the coordinate whose value at p
// must not pass the edge E inwards: h is projected onto the rows that put p
// exactly on E; a p at the weighted centre keeps its row.
void correct_row(double h[2], double& o, const VPoint2D& p, const VPoint2D& ms, double mt, double edge)
{
    const double vx = p.x - ms.x, vy = p.y - ms.y;
    const double vv = vx * vx + vy * vy;
    // vv is the divisor below, and with p on the centre no change of the row could move its value.
    if (vv == 0.0)
        return;
    // The new row must give edge - mt along v, because the offset is then chosen to map ms to mt.
    // With p = (0, 0), ms = (10, 0), mt = 12, h = (1, 0) and edge 0, f is (-12 + 10) / 100 =
    // -0.02, h becomes (1.2, 0) and o becomes 0, so p lands on 0.
    const double beta = edge - mt;
    const double f = (beta - (h[0] * vx + h[1] * vy)) / vv;
    h[0] += f * vx;
    h[1] += f * vy;
    o = mt - (h[0] * ms.x + h[1] * ms.y);
}

} // namespace

VConstrainedWarpRegionBorders::VConstrainedWarpRegionBorders(int width_in, int height_in,
                                                             const VPoint2DVec& mesh_points)
    : VConstrainedWarpRegionNonLinear(width_in, height_in)
{
    strength = VWarpConstraintSettings::initial_border_strength;
    stickiness = VWarpConstraintSettings::initial_border_stickiness;
    // The outline is built while the pointer still has the concrete type; ownership passes to the
    // region afterwards.
    auto calculator = std::make_unique<VConstrainedWarpRegionMetricCalculatorBorders>(this);
    calculator->build_border_outline(mesh_points);
    metric_calculator = std::move(calculator);
    line_segments = VRect(width_in, height_in).inq_edges();
    mergeable = false;
}

const std::vector<VLineSegment2D>& VConstrainedWarpRegionBorders::inq_line_segments() const
{
    // Static, so that the returned reference outlives the call.
    static const std::vector<VLineSegment2D> none;
    return none;
}

void VConstrainedWarpRegionBorders::update_default_parameters(const VWarpConstraintSettings& settings)
{
    // A value that was changed from its initial one, and is not zero, is kept. The exact
    // comparison works because the constructor assigned the same constant.
    if (strength == VWarpConstraintSettings::initial_border_strength || strength == 0.0)
        strength = settings.inq_border_strength();
    if (stickiness == VWarpConstraintSettings::initial_border_stickiness || stickiness == 0.0)
        stickiness = settings.inq_border_stickiness();
}

void VConstrainedWarpRegionBorders::create_metric_calculator()
{
    metric_calculator = std::make_unique<VConstrainedWarpRegionMetricCalculatorBorders>(this);
}

bool VConstrainedWarpRegionBorders::write(VFile& file) const
{
    return file.write(inq_transformation_type()) && write_base(file);
}

bool VConstrainedWarpRegionBorders::read(VFile& file)
{
    VString tag;
    BaseRecord record;
    // The tag must stay equal to what inq_transformation_type() returns, since write() stores
    // that.
    if (!file.read(tag) || tag != "Borders" || !read_base(file, record))
        return false;
    // The fields are taken over only after the whole record was read, so a failed read does not
    // adopt half a record.
    adopt_base_fields(std::move(record));
    return true;
}

void VConstrainedWarpRegionBorders::write(ZWStream& stream) const
{
    write_base(stream);
    const auto& outlines = metric_calculator->inq_outlines();
    stream.write_int32(static_cast<int>(outlines.size()));
    for (const auto& outline : outlines)
        VLineSegment2D::write_segments(stream, outline);
}

bool VConstrainedWarpRegionBorders::read_type_data(ZRStream& stream)
{
    int32_t count = 0;
    if (!stream.read_int32(count) || count < 0)
        return false;
    // The stored outlines are skipped: the outline comes from the mesh.
    for (int32_t i = 0; i < count; ++i) {
        // Each list still has to be read in full, or the stream would not stand behind this
        // region's data.
        std::vector<VLineSegment2D> skipped;
        if (!VLineSegment2D::read_segments(stream, skipped))
            return false;
    }
    return true;
}

bool VConstrainedWarpRegionBorders::calculate_global_transformation(const VPoint2DVec&, const VPoint2DVec&,
                                                                    const VArray&)
{
    return false;
}

VArray& VConstrainedWarpRegionBorders::calculate_local_transformation(VArray& matrix, const VPoint2DVec& sources,
                                                                      const VArray& weights,
                                                                      const VPoint2DVec& targets, const VPoint2D& p,
                                                                      VArray* log_linear_part, VArray& translation)
{
    const VPoint2D ms = sources.inq_mean(weights, 0.1), mt = targets.inq_mean(weights, 0.1);
    double a00 = 0, a01 = 0, a11 = 0, bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
    // The shortest of the three lists sets the range, so no index runs past an end.
    const int n = std::min({sources.size(), targets.size(), weights.inq_length()});
    for (int i = 0; i < n; ++i) {
        if (!sources[i].valid)
            continue;
        const double w = weights(i);
        const double ax = sources[i].x - ms.x, ay = sources[i].y - ms.y;
        const double bx = targets[i].x - mt.x, by = targets[i].y - mt.y;
        // The source moments are symmetric, so three sums are enough; the b sums pair each target
        // coordinate with both source coordinates.
        a00 += w * ax * ax;
        a01 += w * ax * ay;
        a11 += w * ay * ay;
        bx0 += w * bx * ax;
        bx1 += w * bx * ay;
        by0 += w * by * ax;
        by1 += w * by * ay;
    }
    double hx[2] = {1.0, 0.0}, hy[2] = {0.0, 1.0};
    const double det = a00 * a11 - a01 * a01;
    // Comparing det with this sum makes the test relative, so it does not depend on the size of
    // the coordinates or weights. Sources at (-1, -1) and (1, 1) around the centre with weight 1
    // give det = 4 - 4 = 0 against a scale of 8, and the identity rows stay.
    const double scale = a00 * a11 + a01 * a01;
    // A singular moment matrix (all sources on one line, or no weight):
    // the translation of the weighted centre alone.
    if (std::isfinite(det) && std::fabs(det) > 1e-12 * scale && det != 0.0) {
        // Target moments times the inverse source moments. With a00 = a11 = 2, a01 = 0 and bx0 =
        // 4, bx1 = 0, hx becomes (2, 0), a doubling in x.
        const double i00 = a11 / det, i01 = -a01 / det, i11 = a00 / det;
        hx[0] = bx0 * i00 + bx1 * i01;
        hx[1] = bx0 * i01 + bx1 * i11;
        hy[0] = by0 * i00 + by1 * i01;
        hy[1] = by0 * i01 + by1 * i11;
    }
    double ox = mt.x - (hx[0] * ms.x + hx[1] * ms.y);
    double oy = mt.y - (hy[0] * ms.x + hy[1] * ms.y);
    const double w_edge = width, h_edge = height;
    // At width 100 a point with p.x = 100 that would land on 97 is put back on 100, while one
    // landing on 103 is left alone. The edge tests are exact, so a point just beside the edge is
    // not corrected.
    const double x_new = ox + hx[0] * p.x + hx[1] * p.y;
    if (p.x == 0.0 && x_new > 0.0)
        correct_row(hx, ox, p, ms, mt.x, 0.0);
    else if (p.x == w_edge && x_new < w_edge)
        correct_row(hx, ox, p, ms, mt.x, w_edge);
    // Uses hy and oy only, so the x correction has no effect here and a corner can have both rows
    // corrected.
    const double y_new = oy + hy[0] * p.x + hy[1] * p.y;
    if (p.y == 0.0 && y_new > 0.0)
        correct_row(hy, oy, p, ms, mt.y, 0.0);
    else if (p.y == h_edge && y_new < h_edge)
        correct_row(hy, oy, p, ms, mt.y, h_edge);

    // The caller's arrays are filled where they lie when they have the shape already (the
    // warp calls this at every point with the same ones).
    if (matrix.inq_no_rows() != 2 || matrix.inq_no_cols() != 2)
        matrix = VArray(2, 2);
    matrix(0) = hx[0];
    matrix(1) = hx[1];
    matrix(2) = hy[0];
    matrix(3) = hy[1];
    // Taken after the corrections, so the logarithm belongs to the matrix that is returned.
    if (log_linear_part)
        *log_linear_part = matrix.inq_matrix_log();
    if (translation.inq_no_rows() != 2 || translation.inq_no_cols() != 1)
        translation = VArray(2, 1);
    translation(0) = ox;
    translation(1) = oy;
    return matrix;
}

} // namespace OrvixVisionLib
