/*
 * Fits a region that stretches along given directions, by estimating one scale along a direction
 * and building a 2 x 2 stretch from it. In the global form a single fit moves every point and
 * answers for every mesh vertex. In the other form the calls go to the base class, which calls
 * back calculate_global_transformation once and then calculate_local_transformation at each point.
 * The type has to be chosen before set_direction, because the second direction is derived from it
 * there. The region is stored in two forms, and only the stream form holds the second direction.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculatorNonLinear.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

VArray column(double x, double y)
{
    VArray c(2, 1);
    c(0) = x;
    c(1) = y;
    return c;
}

// d turned by +90 degrees.
VArray turned(const VArray& d)
{
    // Only the angle of d is kept, so the result has length 1 whatever the length of d: (3, 4)
    // becomes (-0.8, 0.6). A zero d gives about (0, 1), as atan2(0, 0) is 0.
    const double theta = std::atan2(d(1), d(0));
    return column(std::cos(theta + 1.5707963267948966), std::sin(theta + 1.5707963267948966));
}

// A 2 x 1 array of finite values, held by the stream form's floats too.
bool is_direction(const VArray& d)
{
    return d.inq_no_rows() == 2 && d.inq_no_cols() == 1 && d.inq_no_elements() == 2 && fits_float(d(0)) &&
           fits_float(d(1));
}

// The stretch by x along d = (a, b): I + (x - 1) d d^T for a unit d; the
// identity for a zero d.
VArray stretch(double x, const VArray& d)
{
    const double a = d(0), b = d(1);
    if (a == 0.0 && b == 0.0)
        return VArray::eye_array(2);
    VArray m(2, 2);
    // With d = (0.6, 0.8) and x = 2 the matrix is (1.36, 0.48, 0.48, 1.64): it doubles (0.6, 0.8)
    // and leaves (-0.8, 0.6) as it is. The formula needs a unit d; a length L would multiply the
    // whole matrix by L squared.
    m(0) = a * a * x + b * b;
    m(1) = a * b * (x - 1.0);
    m(2) = a * b * (x - 1.0);
    m(3) = b * b * x + a * a;
    return m;
}

VPoint2D times(const VArray& m, const VPoint2D& p)
{
    return VPoint2D(m(0) * p.x + m(1) * p.y, m(2) * p.x + m(3) * p.y);
}

// The weighted centre; the origin when the weights sum to nothing.
VPoint2D centre(const VPoint2DVec& points, const VArray& weights)
{
    const VPoint2D m = points.inq_mean(weights, 0.0);
    return std::isfinite(m.x) && std::isfinite(m.y) ? m : VPoint2D(0.0, 0.0);
}

} // namespace

VConstrainedWarpRegionVector::VConstrainedWarpRegionVector() : VConstrainedWarpRegionVector(-1, -1, true) {}

VConstrainedWarpRegionVector::VConstrainedWarpRegionVector(int width_in, int height_in, bool global_in)
    : VConstrainedWarpRegionNonLinear(width_in, height_in), direction(2, 1), second_direction(2, 1),
      global(global_in)
{
    create_metric_calculator();
}

VConstrainedWarpRegionVector::VConstrainedWarpRegionVector(int width_in, int height_in,
                                                           std::unique_ptr<ConstraintCompositePatch> patch_in,
                                                           bool global_in)
    : VConstrainedWarpRegionNonLinear(width_in, height_in, std::move(patch_in)), direction(2, 1),
      second_direction(2, 1), global(global_in)
{
    create_metric_calculator();
}

VConstrainedWarpRegionVector::VConstrainedWarpRegionVector(const VConstrainedWarpRegionVector& other)
    : VConstrainedWarpRegionNonLinear(other), direction(other.direction), second_direction(other.second_direction),
      global(other.global)
{
}

VConstrainedWarpRegionVector::VConstrainedWarpRegionVector(const VConstrainedWarpRegionBase& other, FromFamily)
    : VConstrainedWarpRegionNonLinear(other, FromAny{}), direction(2, 1), second_direction(2, 1), global(false)
{
    create_metric_calculator();
}

VConstrainedWarpRegionVector& VConstrainedWarpRegionVector::operator=(const VConstrainedWarpRegionVector& other)
{
    if (&other == this)
        return *this;
    assign_non_linear(other);
    direction = other.direction;
    second_direction = other.second_direction;
    global = other.global;
    return *this;
}

VString VConstrainedWarpRegionVector::inq_transformation_type() const
{
    return global ? "VectorGlobal" : "Vector";
}

// Only the flag changes: the second direction keeps what the former type gave it until
// set_direction is called again.
void VConstrainedWarpRegionVector::set_vector_transformation_type(const VString& name)
{
    if (name == "Vector")
        global = false;
    else if (name == "VectorGlobal")
        global = true;
    else
        report_diagnostic(
            "VConstrainedWarpRegionVector::set_vector_transformation_type: unknown vector transformation type");
}

void VConstrainedWarpRegionVector::set_direction(const VArray& d)
{
    if (!is_direction(d)) {
        report_diagnostic("VConstrainedWarpRegionVector::set_direction -- direction is not a finite 2 x 1 vector");
        return;
    }
    direction = d;
    // In the global form the one fit runs along d itself; otherwise the global fit works across d
    // and leaves the stretch along d to the local fits.
    second_direction = global ? d : turned(d);
}

double VConstrainedWarpRegionVector::directional_scale(const VPoint2DVec& sources, const VArray& weights,
                                                       const VPoint2DVec& targets, const VPoint2D& source_mean,
                                                       const VPoint2D& target_mean, const VArray& d)
{
    const double dx = d(0), dy = d(1);
    const int n = std::min({sources.size(), targets.size(), weights.inq_length()});
    double numerator = 0.0, spread = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : numerator, spread)
    for (int i = 0; i < n; ++i) {
        // The cap keeps a few very heavy points from deciding the scale alone: weights of 5 and
        // 0.5 both count as 0.1. It applies only to these sums; both fits take their centres with
        // the full weights.
        const double c = std::min(weights(i), 0.1);
        const double da = dx * (sources[i].x - source_mean.x) + dy * (sources[i].y - source_mean.y);
        const double db = dx * (targets[i].x - target_mean.x) + dy * (targets[i].y - target_mean.y);
        numerator += c * da * db;
        spread += c * da * da;
    }
    // For a unit d the first factor is 1. Sources at -1 and 1 and targets at -2 and 2 along d,
    // each with weight 0.05, give 0.2 / 0.1, a scale of 2.
    const double denominator = (dx * dx + dy * dy) * spread;
    // Sources without spread along d say nothing about a stretch.
    if (denominator == 0.0 || !std::isfinite(numerator / denominator))
        return 1.0;
    return numerator / denominator;
}

// The point itself is not used: the fit is local only through its row of weights. In the base
// class's loop the sources arrive already moved by the global fit.
VArray& VConstrainedWarpRegionVector::calculate_local_transformation(VArray& matrix, const VPoint2DVec& sources,
                                                                     const VArray& weights,
                                                                     const VPoint2DVec& targets, const VPoint2D&,
                                                                     VArray* log_linear_part, VArray& translation)
{
    const VPoint2D ms = centre(sources, weights), mt = centre(targets, weights);
    const double x = directional_scale(sources, weights, targets, ms, mt, direction);
    matrix = stretch(x, direction);
    if (log_linear_part)
        *log_linear_part = matrix.inq_matrix_log();
    // u is the shift that would bring the stretched source centre onto the target centre. Only its
    // part along the direction is kept: u = (3, 4) with direction (1, 0) gives the translation (3,
    // 0).
    const VPoint2D u = mt - times(matrix, ms);
    const double along = u.x * direction(0) + u.y * direction(1);
    translation = column(along * direction(0), along * direction(1));
    return matrix;
}

bool VConstrainedWarpRegionVector::calculate_global_transformation(const VPoint2DVec& sources,
                                                                   const VPoint2DVec& targets, const VArray& weights)
{
    const VPoint2D ms = centre(sources, weights), mt = centre(targets, weights);
    global_scale = directional_scale(sources, weights, targets, ms, mt, second_direction);
    global_linear_part = stretch(global_scale, second_direction);
    global_log_linear_part = global_linear_part.inq_matrix_log();
    // The whole shift is kept here, so the weighted source centre lands on the target centre, up
    // to rounding.
    global_offset = mt - times(global_linear_part, ms);
    global_offset.valid = true;
    return true;
}

VPoint2DVec& VConstrainedWarpRegionVector::calculate_warped_points(VPoint2DVec& out, const VPoint2DVec& sources,
                                                                   const VPoint2DVec& targets,
                                                                   const VPoint2DVec& points,
                                                                   const VArray& point_weights,
                                                                   const VArray& global_weights)
{
    if (!global)
        return VConstrainedWarpRegionNonLinear::calculate_warped_points(out, sources, targets, points, point_weights,
                                                                        global_weights);
    // One transformation serves all points, so point_weights is not read and no outline records
    // are made.
    const int n = points.size();
    out = VPoint2DVec(n);
    calculate_global_transformation(sources, targets, global_weights);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        VPoint2D o = times(global_linear_part, points[i]) + global_offset;
        o.valid = true;
        out[i] = o;
    }
    return out;
}

void VConstrainedWarpRegionVector::calculate_constrained_transformation_at_mesh_index(int vertex,
                                                                                      VArray& log_linear_part,
                                                                                      VArray& translation)
{
    if (!global) {
        VConstrainedWarpRegionNonLinear::calculate_constrained_transformation_at_mesh_index(vertex, log_linear_part,
                                                                                            translation);
        return;
    }
    // The answer is the same for every vertex, so the index is not checked; it is the result of
    // the latest global fit.
    log_linear_part = global_log_linear_part;
    translation = column(global_offset.x, global_offset.y);
}

void VConstrainedWarpRegionVector::write(ZWStream& stream) const
{
    // read_type_data takes the two directions and the flag back in this same order. The fitted
    // scale and transformation are not written here, so a region that was read needs a new fit.
    write_base(stream);
    direction.Write(stream);
    second_direction.Write(stream);
    stream.write_bool(global);
}

bool VConstrainedWarpRegionVector::read_type_data(ZRStream& stream)
{
    // Everything is read into locals and checked before a member changes, so a failure leaves the
    // directions and the type as they were.
    VArray d, second;
    bool flag = false;
    if (!d.Read(stream) || !second.Read(stream) || !stream.read_bool(flag) || !is_direction(d) ||
        !is_direction(second))
        return false;
    direction = d;
    second_direction = second;
    global = flag;
    return true;
}

bool VConstrainedWarpRegionVector::write(VFile& file) const
{
    // A direction of the wrong shape, or with values that do not fit a float, is left out and only
    // the false flag is written; read then takes a zero direction.
    const bool has_direction = is_direction(direction);
    return file.write(VString("VECTOR")) && write_base(file) && file.write(has_direction) &&
           (!has_direction || direction.Write(file));
}

bool VConstrainedWarpRegionVector::read(VFile& file)
{
    // The region always holds a 2 x 1 direction: zero when none is stored;
    // the second direction is derived from it as set_direction does. A
    // refused record changes nothing.
    VString tag;
    if (!file.read(tag) || tag != "VECTOR")
        return false;
    BaseRecord record;
    bool has_direction = false;
    if (!read_base(file, record) || !file.read(has_direction))
        return false;
    VArray d(2, 1);
    if (has_direction && (!d.Read(file) || !is_direction(d)))
        return false;
    adopt_base_fields(std::move(record));
    direction = d;
    second_direction = global ? direction : turned(direction);
    // turned gives about (0, 1) for a zero direction, which would let the global fit stretch
    // vertically; zeros keep its linear part the identity.
    if (direction(0) == 0.0 && direction(1) == 0.0)
        second_direction = VArray(2, 1);
    return true;
}

} // namespace OrvixVisionLib
