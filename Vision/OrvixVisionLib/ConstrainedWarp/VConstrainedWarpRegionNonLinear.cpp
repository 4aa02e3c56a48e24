/*
 * Moves points by one global fit followed by a separate local fit at each point, and keeps the
 * combined transformation where a point coincides with a vertex of the region's outlines.
 * calculate_warped_points asks the derived class for both fits and fills outline_transforms;
 * calculate_constrained_transformation_at_mesh_index later blends those records with the
 * calculator's vertex weights. Points must therefore be moved before a mesh vertex is queried, and
 * column k of the weights must belong to record k.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionNonLinear.h"

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculatorNonLinear.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Utility/Core/ZParallelFailure.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace OrvixVisionLib {

namespace {

// m p as a point, m 2 x 2.
VPoint2D times(const VArray& m, const VPoint2D& p)
{
    return VPoint2D(m(0) * p.x + m(1) * p.y, m(2) * p.x + m(3) * p.y);
}

// A point's coordinates as bits, equal exactly when the coordinates compare equal.
struct PointKey {
    uint64_t x = 0, y = 0;
    bool operator==(const PointKey& other) const { return x == other.x && y == other.y; }
};

struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const
    {
        // The multiplication is done before the xor, so x and y play different parts. A plain xor
        // would give 0 for every point with x equal to y, and the same value for (a, b) and (b,
        // a).
        return std::hash<uint64_t>()(k.x * 0x9E3779B97F4A7C15ull ^ k.y);
    }
};

// False for a point with a NaN coordinate, which equals no point. Zero of either sign
// gives the key of +0, as -0 == +0.
bool key_of(const VPoint2D& p, PointKey& key)
{
    if (std::isnan(p.x) || std::isnan(p.y))
        return false;
    const double x = p.x + 0.0, y = p.y + 0.0;
    std::memcpy(&key.x, &x, sizeof x);
    std::memcpy(&key.y, &y, sizeof y);
    return true;
}

} // namespace

// The identity, its zero logarithm and the zero offset agree with each other and leave points
// where they are. calculate_warped_points applies these members even when
// calculate_global_transformation returns false, so a class without a global fit relies on this
// start.
VConstrainedWarpRegionNonLinear::VConstrainedWarpRegionNonLinear(int width_in, int height_in)
    : VConstrainedWarpRegionBase(width_in, height_in), global_linear_part(VArray::eye_array(2)),
      global_log_linear_part(2, 2)
{
}

VConstrainedWarpRegionNonLinear::VConstrainedWarpRegionNonLinear(int width_in, int height_in,
                                                                 std::unique_ptr<ConstraintCompositePatch> patch_in)
    : VConstrainedWarpRegionBase(width_in, height_in, std::move(patch_in)), global_linear_part(VArray::eye_array(2)),
      global_log_linear_part(2, 2)
{
}

// The outline records are not copied: a copy has none until its own calculate_warped_points has
// run.
VConstrainedWarpRegionNonLinear::VConstrainedWarpRegionNonLinear(const VConstrainedWarpRegionNonLinear& other)
    : VConstrainedWarpRegionBase(other), global_offset(other.global_offset),
      global_linear_part(other.global_linear_part), global_log_linear_part(other.global_log_linear_part)
{
}

VConstrainedWarpRegionNonLinear::VConstrainedWarpRegionNonLinear(const VConstrainedWarpRegionBase& other, FromAny)
    : VConstrainedWarpRegionBase(other), global_linear_part(2, 2), global_log_linear_part(2, 2)
{
}

void VConstrainedWarpRegionNonLinear::assign_non_linear(const VConstrainedWarpRegionNonLinear& other)
{
    copy_from(other);
    global_offset = other.global_offset;
    global_linear_part = other.global_linear_part;
    global_log_linear_part = other.global_log_linear_part;
}

void VConstrainedWarpRegionNonLinear::create_metric_calculator()
{
    metric_calculator = std::make_unique<VConstrainedWarpRegionMetricCalculatorNonLinear>(this);
}

// The comparison is exact, so p must carry the vertex's own coordinates, not recomputed ones, and
// a NaN never matches. With outlines of 4 and 3 segments, the second outline starts at index 4.
int VConstrainedWarpRegionNonLinear::inq_outline_vertex_index(const VPoint2D& p)
{
    int index = 0;
    for (const auto& outline : inq_outlines())
        for (const VLineSegment2D& segment : outline) {
            if (segment.inq_point_1().x == p.x && segment.inq_point_1().y == p.y)
                return index;
            ++index;
        }
    return -1;
}

// Each point p goes to M(Gp + g) + t, with G and g from the global fit and M and t from the local
// one. out is replaced before the coordinates are read, so it must not be the same object as
// sources, targets or points.
VPoint2DVec& VConstrainedWarpRegionNonLinear::calculate_warped_points(VPoint2DVec& out, const VPoint2DVec& sources,
                                                                      const VPoint2DVec& targets,
                                                                      const VPoint2DVec& points,
                                                                      const VArray& point_weights,
                                                                      const VArray& global_weights)
{
    const int n = points.size();
    out = VPoint2DVec(n);
    const bool applied = calculate_global_transformation(sources, targets, global_weights);
    VPoint2DVec moved = sources;
    if (applied)
        for (int i = 0; i < moved.size(); ++i)
            moved[i] = times(global_linear_part, sources[i]) + global_offset;

    // The outline indices are looked up first, in a table of every outline vertex's first
    // index (the lookup of inq_outline_vertex_index for all points at once): the outlines
    // are built before the parallel loop, which then only reads them.
    const auto& outlines = inq_outlines();
    std::size_t records = 0;
    for (const auto& outline : outlines)
        records += outline.size();
    // Sized before the parallel loop, because the threads hold pointers into this vector. Records
    // already there keep their values until a matching point overwrites them.
    outline_transforms.resize(records);
    std::unordered_map<PointKey, int, PointKeyHash> first_index;
    first_index.reserve(records);
    int counted = 0;
    PointKey key;
    for (const auto& outline : outlines)
        for (const VLineSegment2D& segment : outline) {
            // emplace leaves an existing key alone, so a vertex that occurs several times keeps
            // its lowest index.
            if (key_of(segment.inq_point_1(), key))
                first_index.emplace(key, counted);
            ++counted;
        }
    std::vector<int> index(static_cast<std::size_t>(n), -1);
    if (!first_index.empty())
        for (int i = 0; i < n; ++i)
            if (key_of(points[i], key)) {
                const auto found = first_index.find(key);
                if (found != first_index.end())
                    index[static_cast<std::size_t>(i)] = found->second;
            }
    const int p_count = sources.size();
    // When the weights have too few rows or columns, the row keeps its initial zeros and each
    // local fit sees no weight.
    const bool rows_fit = point_weights.inq_no_rows() >= n && point_weights.inq_no_cols() >= p_count;

    // Memory running out on a thread stops the points left; the caller gets the exception
    // once the region has ended.
    ZParallelFailure failure;
#pragma omp parallel
    {
        // Each thread's scratch, made once rather than at every point.
        VArray own_translation;
        VArray row;
        VArray matrix;
        failure.run([&] {
            own_translation = VArray(2, 1);
            row = VArray(1, p_count);
        });
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i)
            failure.run([&] {
                const int k = index[static_cast<std::size_t>(i)];
                OutlineTransform* record = k >= 0 ? &outline_transforms[static_cast<std::size_t>(k)] : nullptr;
                VArray& translation = record ? record->translation : own_translation;
                if (rows_fit)
                    for (int j = 0; j < p_count; ++j)
                        row(j) = point_weights(i, j);
                // The fit gets the sources already moved by the global transformation, so it has
                // to explain only what the global fit left over. The result goes straight into the
                // outline record when the point has one.
                calculate_local_transformation(matrix, moved, row, targets, points[i],
                                               record ? &record->log_linear_part : nullptr, translation);
                const VPoint2D p = times(global_linear_part, points[i]) + global_offset;
                VPoint2D o = times(matrix, p);
                o.x += translation(0);
                o.y += translation(1);
                o.valid = true;
                out[i] = o;
                // out[i] is finished by now, as translation may refer to the record that changes
                // here. M(Gp + g) + t equals MGp + (Mg + t), hence the shift: with M = diag(2, 1),
                // g = (3, 4) and t = (1, 0) the stored translation is (7, 4). The sum of the
                // logarithms is that of MG when M and G commute, as stretches along perpendicular
                // directions do.
                if (record && applied) {
                    record->log_linear_part += global_log_linear_part;
                    const VPoint2D shift = times(matrix, global_offset);
                    record->translation(0) += shift.x;
                    record->translation(1) += shift.y;
                }
            });
    }
    failure.rethrow_if_failed();
    return out;
}

void VConstrainedWarpRegionNonLinear::calculate_constrained_transformation_at_mesh_index(int vertex,
                                                                                         VArray& log_linear_part,
                                                                                         VArray& translation)
{
    log_linear_part = VArray(2, 2);
    translation = VArray(2, 1);
    auto* calculator = dynamic_cast<VConstrainedWarpRegionMetricCalculatorNonLinear*>(metric_calculator.get());
    if (!calculator)
        return;
    const VArray& weights = calculator->inq_vertex_weights();
    if (vertex < 0 || vertex >= weights.inq_no_rows()) {
        report_diagnostic("VConstrainedWarpRegionNonLinear::calculate_constrained_transformation_at_mesh_index - "
                          "index exceeds max row");
        return;
    }
    if (weights.inq_no_cols() != static_cast<int>(outline_transforms.size())) {
        report_diagnostic("VConstrainedWarpRegionNonLinear::calculate_constrained_transformation_at_mesh_index "
                          "number of transforms different from number of weights\n");
        return;
    }
    for (std::size_t k = 0; k < outline_transforms.size(); ++k) {
        // A record whose arrays are not of full size ends the sum; what the records before it
        // added stays.
        const OutlineTransform& record = outline_transforms[k];
        if (record.log_linear_part.inq_length() != 4 || record.translation.inq_length() != 2)
            break;
        // Blending logarithms averages scales geometrically: a stretch of 4 and one of 1, with
        // weight 0.5 each, give ln 4 / 2 = ln 2, a stretch of 2. The weights are used as they
        // come, without dividing by their sum.
        const double w = weights(vertex, static_cast<int>(k));
        log_linear_part.add_scaled(record.log_linear_part, w);
        translation.add_scaled(record.translation, w);
    }
}

} // namespace OrvixVisionLib
