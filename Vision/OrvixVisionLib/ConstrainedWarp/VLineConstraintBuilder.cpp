/*
 * Finds lines in an image that the current warp would bend and ties them to linear constraint
 * regions. update_constraints drives the work: each round scores the candidate lines by how much
 * the local transformation varies along them, cuts those above the threshold into unmasked pieces,
 * hands the pieces to the constraint manager and has the mesh calculated anew. The builder keeps
 * the lines still free and the groups already constrained, while the regions themselves live in
 * the manager of the shared transform. It needs a transform with a manager, and a mask or an image
 * size, before the first round.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VLineConstraintBuilder.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OrvixVisionLib {

namespace {

// The bytes of one stored segment: two points of two doubles and a flag.
constexpr std::int64_t min_segment_bytes = 2 * (8 + 8 + 1);

VPoint2D unit(const VLineSegment2D& s)
{
    return s.inq_unit_direction();
}

double segment_length(const VPoint2D& a, const VPoint2D& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

bool read_segments(VFile& file, std::vector<VLineSegment2D>& out)
{
    std::int32_t count = 0;
    // The product is taken in 64 bits and compared before the reserve, so too large a count cannot
    // ask for a huge allocation: 3 segments need 102 bytes left.
    if (!file.read(count) || count < 0 || count * min_segment_bytes > file.inq_bytes_left())
        return false;
    std::vector<VLineSegment2D> segments;
    segments.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        VLineSegment2D s;
        // The stream form holds each coordinate as a float.
        if (!file.read(s) || !s.fits_float())
            return false;
        segments.push_back(s);
    }
    out = std::move(segments);
    return true;
}

bool write_segments(VFile& file, const std::vector<VLineSegment2D>& segments)
{
    if (!file.write(static_cast<std::int32_t>(segments.size())))
        return false;
    for (const VLineSegment2D& s : segments)
        if (!file.write(s))
            return false;
    return true;
}

} // namespace

// The mask pointer is never null: each constructor makes an array, and the methods dereference it
// unchecked. An empty array stands for no mask.
VLineConstraintBuilder::VLineConstraintBuilder() : mask(std::make_unique<VArray>()) {}

VLineConstraintBuilder::VLineConstraintBuilder(const std::vector<VLineSegment2D>& lines, const VArray& mask_in,
                                               std::shared_ptr<VTransform2DConstrainedMLSBase> transform_in)
    : candidate_lines(lines), mask(std::make_unique<VArray>(mask_in)), transform(std::move(transform_in))
{
}

// The mask is copied but the transform is shared, so regions added through either builder go to
// the same constraint manager.
VLineConstraintBuilder::VLineConstraintBuilder(const VLineConstraintBuilder& other)
    : auto_constraint_threshold(other.auto_constraint_threshold), angle_weight(other.angle_weight),
      merge_distance(other.merge_distance), candidate_lines(other.candidate_lines),
      constrained_groups(other.constrained_groups), mask(std::make_unique<VArray>(*other.mask)),
      transform(other.transform), image_width(other.image_width), image_height(other.image_height)
{
}

VLineConstraintBuilder& VLineConstraintBuilder::operator=(const VLineConstraintBuilder& other)
{
    if (this != &other) {
        auto_constraint_threshold = other.auto_constraint_threshold;
        angle_weight = other.angle_weight;
        merge_distance = other.merge_distance;
        candidate_lines = other.candidate_lines;
        constrained_groups = other.constrained_groups;
        mask = std::make_unique<VArray>(*other.mask);
        transform = other.transform;
        image_width = other.image_width;
        image_height = other.image_height;
    }
    return *this;
}

VLineConstraintBuilder::~VLineConstraintBuilder() = default;

// ---- state -------------------------------------------------------------------------

void VLineConstraintBuilder::set_candidate_lines(const std::vector<VLineSegment2D>& lines)
{
    candidate_lines = lines;
    constrained_groups.clear();
}

void VLineConstraintBuilder::set_mask(const VArray& array)
{
    mask = std::make_unique<VArray>(array);
}

VArray VLineConstraintBuilder::inq_mask() const
{
    return *mask;
}

void VLineConstraintBuilder::set_transform(std::shared_ptr<VTransform2DConstrainedMLSBase> transform_in)
{
    transform = std::move(transform_in);
}

void VLineConstraintBuilder::add_single_line_groups(const std::vector<VLineSegment2D>& lines)
{
    for (const VLineSegment2D& line : lines)
        constrained_groups.push_back({line});
}

void VLineConstraintBuilder::remove_lines(const std::vector<VLineSegment2D>& lines)
{
    for (const VLineSegment2D& line : lines)
        for (std::vector<VLineSegment2D>& group : constrained_groups)
            group.erase(std::remove(group.begin(), group.end(), line), group.end());
    // A group can lose lines and remain, but one left empty has to go, since read and read_lines
    // refuse an empty group.
    constrained_groups.erase(std::remove_if(constrained_groups.begin(), constrained_groups.end(),
                                            [](const std::vector<VLineSegment2D>& g) { return g.empty(); }),
                             constrained_groups.end());
}

void VLineConstraintBuilder::release_groups()
{
    // Each group becomes one candidate, from the start of its first line to the end of its last,
    // which closes the gaps between pieces: (0, 0)-(20, 0) and (30, 0)-(50, 0) give (0, 0)-(50,
    // 0).
    for (const std::vector<VLineSegment2D>& group : constrained_groups)
        if (!group.empty())
            candidate_lines.emplace_back(group.front().inq_point_1(), group.back().inq_point_2());
    constrained_groups.clear();
}

// ---- measures ------------------------------------------------------------------------

void VLineConstraintBuilder::set_image_size(int width, int height)
{
    image_width = std::max(0, width);
    image_height = std::max(0, height);
}

int VLineConstraintBuilder::inq_image_width() const
{
    return mask->is_empty() ? image_width : mask->inq_no_cols();
}

int VLineConstraintBuilder::inq_image_height() const
{
    return mask->is_empty() ? image_height : mask->inq_no_rows();
}

bool VLineConstraintBuilder::inside_mask_rect(const VPoint2D& q) const
{
    return q.x >= 0.0 && q.y >= 0.0 && q.x <= inq_image_width() && q.y <= inq_image_height();
}

double VLineConstraintBuilder::mask_value(const VPoint2D& q) const
{
    // A point outside gives -1. The negated tests turn away NaN as well, before the casts to int.
    // Truncation goes towards zero, so x = -0.5 still reads column 0; inq_free_pieces therefore
    // tests inside_mask_rect first.
    const double tx = std::trunc(q.x), ty = std::trunc(q.y);
    if (!(tx >= 0.0) || !(ty >= 0.0) || tx >= inq_image_width() || ty >= inq_image_height())
        return -1.0;
    // Without a mask every pixel is free.
    return mask->is_empty() ? 0.0 : (*mask)(static_cast<int>(ty), static_cast<int>(tx));
}

// The result is a logarithm: the mean of the mesh vertices' log matrices, weighted by what the
// manager makes of their distances. Where nothing can be averaged it stays zero, the logarithm of
// the identity.
VArray VLineConstraintBuilder::inq_local_matrix(const VPoint2D& point) const
{
    VArray result(2, 2);
    if (!transform || !transform->inq_constraint_manager())
        return result;
    const VPoint2DVec mesh = transform->inq_mesh_points();
    const std::vector<VArray>& logs = transform->inq_vertex_log_matrices();
    const int n = std::min(mesh.size(), static_cast<int>(logs.size()));
    if (n == 0)
        return result;
    VArray distances(n, 1);
    for (int j = 0; j < n; ++j)
        distances(j) = std::hypot(point.x - mesh[j].x, point.y - mesh[j].y);
    const VArray weights = transform->inq_constraint_manager()->calculate_weights(distances);
    if (weights.inq_no_elements() < n)
        return result;
    // Serial sums: the result does not depend on the number of threads.
    double total = 0.0;
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < n; ++j) {
        const VArray& a = logs[static_cast<std::size_t>(j)];
        // A vertex left out adds nothing to total either, so the others still form a true mean:
        // weights 1 and 3 with entries 0.4 and 0 give 0.4 / 4 = 0.1.
        if (a.inq_no_elements() != 4 || !a.inq_is_finite())
            continue;
        const double w = weights(j);
        total += w;
        for (int k = 0; k < 4; ++k)
            sums[k] += w * a(k);
    }
    if (total > 0.0)
        for (int k = 0; k < 4; ++k)
            result(k) = sums[k] / total;
    return result;
}

double VLineConstraintBuilder::inq_matrix_distance(const VArray& a, const VArray& b) const
{
    // a and b are logarithms, so the exponential of their difference stands for the step from one
    // transformation to the other, exactly so when they commute. With a - b = diag(0.1, 0) the
    // eigenvalues are e^0.1 and 1, their logarithms 0.1 and 0, and the distance is 100 * 0.01 = 1.
    const VArray d = (a - b).inq_matrix_exp();
    VArray eigenvalues;
    d.eigenvectors(&eigenvalues, 0);
    double sum = 0.0;
    for (int k = 0; k < eigenvalues.inq_no_elements(); ++k)
        if (eigenvalues(k) > 0.0) {
            const double l = std::log(eigenvalues(k));
            sum += l * l;
        }
    return 100.0 * sum;
}

// The score is the largest distance between the local transformations at two samples, so a
// transformation that is the same all along the line scores about 0, however strong it is.
double VLineConstraintBuilder::inq_bending_score(const VLineSegment2D& segment) const
{
    const double length = std::ceil(segment.inq_length());
    const VPoint2D u = unit(segment);
    const VPoint2D p1 = segment.inq_point_1();
    std::vector<VArray> samples;
    // Samples lie 5 apart from the first point on: a length of 12 gives 0, 5 and 10. The pair loop
    // below grows with the square of their number, 20100 pairs for 200 samples.
    for (double s = 0.0; s < length; s += 5.0) {
        const VPoint2D q(p1.x + s * u.x, p1.y + s * u.y);
        if (inside_mask_rect(q))
            samples.push_back(inq_local_matrix(q));
    }
    double score = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t j = i; j < samples.size(); ++j)
            score = std::max(score, inq_matrix_distance(samples[i], samples[j]));
    return score;
}

double VLineConstraintBuilder::inq_line_set_distance(const std::vector<VLineSegment2D>& a,
                                                     const std::vector<VLineSegment2D>& b) const
{
    double result = 1e10;
    for (const VLineSegment2D& sa : a)
        for (const VLineSegment2D& sb : b) {
            const double d = sa.inq_dist_to_segment(sb);
            if (d > 0.0) {
                // Lines that touch are at 0 whatever their angle. Otherwise the angle adds a
                // penalty: c is 0 for parallel lines in either sense, 1 for perpendicular ones and
                // about 0.29 at 45 degrees, where 0.086 * angle_weight is added to the distance.
                const VPoint2D ua = unit(sa), ub = unit(sb);
                const double c = 1.0 - std::abs(ua.x * ub.x + ua.y * ub.y);
                result = std::min(result, angle_weight * c * c + d);
            } else {
                result = 0.0;
            }
        }
    return result;
}

double VLineConstraintBuilder::inq_region_distance(VConstrainedWarpRegionBase& region,
                                                   const std::vector<VLineSegment2D>& group) const
{
    // The region's mask is tried first: a group with a sample on a set pixel is at 0, even far
    // from the region's own lines. Without a mask, or with no pixel hit, the distance between the
    // lines decides.
    const std::shared_ptr<VCharCompressedArray> compressed = region.inq_mask();
    const VArray full = compressed ? compressed->decompress() : VArray();
    if (!full.is_empty() && !group.empty()) {
        const int rows = full.inq_no_rows(), cols = full.inq_no_cols();
        for (const VLineSegment2D& s : group) {
            const double length = std::ceil(s.inq_length());
            const VPoint2D u = unit(s), p1 = s.inq_point_1();
            for (double e = 0.0; e < length; e += 1.0) {
                const double tx = std::trunc(p1.x + e * u.x), ty = std::trunc(p1.y + e * u.y);
                if (tx >= 0.0 && ty >= 0.0 && tx < cols && ty < rows &&
                    full(static_cast<int>(ty), static_cast<int>(tx)) > 0.0)
                    return 0.0;
            }
        }
    }
    return inq_line_set_distance(region.inq_line_segments(), group);
}

std::vector<VLineSegment2D> VLineConstraintBuilder::inq_bridging_segments(const std::vector<VLineSegment2D>& a,
                                                                          const std::vector<VLineSegment2D>& b) const
{
    std::vector<VLineSegment2D> bridges;
    for (const VLineSegment2D& sa : a)
        for (const VLineSegment2D& sb : b) {
            const VPoint2D ua = unit(sa), ub = unit(sb);
            // The dot product keeps its sign here, unlike in inq_line_set_distance: close lines at
            // right angles (0) or running opposite ways (-1) are bridged, those pointing about the
            // same way are not. The limit 0.15 lies near 81 degrees.
            if (!(sa.inq_dist_to_segment(sb) < merge_distance) || !(ua.x * ub.x + ua.y * ub.y < 0.15))
                continue;
            const VPoint2D a1 = sa.inq_point_1(), a2 = sa.inq_point_2();
            const VPoint2D b1 = sb.inq_point_1(), b2 = sb.inq_point_2();
            // a1 is joined to the nearer end of the other line and a2 to the end left over. For
            // (0, 0)-(10, 0) and (12, 1)-(12, 10), a1 is nearer to b1, so the bridges are a1-b1
            // and a2-b2.
            if (segment_length(a1, b1) >= segment_length(a1, b2)) {
                bridges.emplace_back(a1, b2);
                bridges.emplace_back(a2, b1);
            } else {
                bridges.emplace_back(a1, b1);
                bridges.emplace_back(a2, b2);
            }
        }
    return bridges;
}

VArray VLineConstraintBuilder::inq_far_point_mask(const VLineSegment2D& segment, const VPoint2DVec& points) const
{
    const int n = points.size();
    VArray d(n, 1);
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        d(i) = segment.inq_dist_to_point(points[i], false, false);
        largest = std::max(largest, d(i));
    }
    // With distances 10, 8 and 6 the limit is 7 and the result 1, 1, 0. When all distances are 0
    // no point is marked, as the comparison is strict.
    for (int i = 0; i < n; ++i)
        d(i) = d(i) > 0.7 * largest ? 1.0 : 0.0;
    return d;
}

// Walks the line one unit at a time and collects the stretches where the mask is 0. On a
// horizontal line from x = 0 to 50 with masked columns 20 to 24, the pieces run from 0 to 19 and
// from 25 to 49. Piece ends are sample points, so the last piece stops just short of the line's
// end.
std::vector<VLineSegment2D> VLineConstraintBuilder::inq_free_pieces(const VLineSegment2D& line) const
{
    std::vector<VLineSegment2D> pieces;
    const double length = std::ceil(line.inq_length());
    const VPoint2D u = unit(line), p1 = line.inq_point_1();
    VPoint2D start, end; // invalid until set
    auto close_piece = [&]() {
        // end is set only from the second free sample on, so a single free sample makes no piece;
        // neither does a stretch of length 10 or less.
        if (start.valid && end.valid && segment_length(start, end) > 10.0)
            pieces.emplace_back(start, end);
        start = VPoint2D();
        end = VPoint2D();
    };
    for (double e = 0.0; e < length; e += 1.0) {
        const VPoint2D q(p1.x + e * u.x, p1.y + e * u.y);
        // A sample outside is passed over without closing the current piece.
        if (!inside_mask_rect(q))
            continue;
        const double value = mask_value(q);
        if (value < 0.0)
            continue;
        if (value != 0.0)
            close_piece();
        else if (!start.valid)
            start = q;
        else
            end = q;
    }
    close_piece();
    return pieces;
}

// ---- the rounds ------------------------------------------------------------------------

void VLineConstraintBuilder::add_line_group(const std::vector<VLineSegment2D>& group)
{
    if (group.empty())
        return;
    const std::shared_ptr<VWarpConstraintManager> manager =
        transform ? transform->inq_constraint_manager() : std::shared_ptr<VWarpConstraintManager>();
    if (!manager) {
        report_diagnostic("VLineConstraintBuilder::add_line_group -- no transform with a constraint manager\n");
        return;
    }
    const int n = manager->inq_constraint_count();
    // Unmergeable and null regions keep this value, so they are not selected as long as
    // merge_distance is smaller.
    std::vector<double> distances(static_cast<std::size_t>(n), 1e10);
    const VArray unmergeable = manager->inq_unmergeable_indices();
    std::vector<char> skip(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < unmergeable.inq_no_elements(); ++k) {
        const int i = static_cast<int>(unmergeable(k));
        if (i >= 0 && i < n)
            skip[static_cast<std::size_t>(i)] = 1;
    }
    // The selected indices refer to this list and to the manager's own order, so the manager must
    // not change before the merge.
    const std::vector<VWarpConstraintManager::RegionPtr> regions = manager->inq_constraints();
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i)
        failure.run([&] {
            if (!skip[static_cast<std::size_t>(i)] && regions[static_cast<std::size_t>(i)])
                distances[static_cast<std::size_t>(i)] = inq_region_distance(*regions[static_cast<std::size_t>(i)], group);
        });
    failure.rethrow_if_failed();
    std::vector<int> selected;
    for (int i = 0; i < n; ++i)
        if (distances[static_cast<std::size_t>(i)] < merge_distance)
            selected.push_back(i);

    auto with_group = [&](const VConstrainedWarpRegionBase& region) {
        std::vector<VLineSegment2D> segments = region.inq_line_segments();
        segments.insert(segments.end(), group.begin(), group.end());
        return segments;
    };
    if (selected.empty()) {
        auto region = std::make_shared<VConstrainedWarpRegionLinear>(inq_image_width(), inq_image_height(), 1);
        region->set_line_segments(group);
        region->set_user_made(false);
        manager->add_constraint(region);
    } else if (selected.size() == 1) {
        VConstrainedWarpRegionBase& region = *regions[static_cast<std::size_t>(selected[0])];
        region.set_line_segments(with_group(region));
    } else {
        VArray indices(static_cast<int>(selected.size()), 1);
        for (std::size_t k = 0; k < selected.size(); ++k)
            indices(static_cast<int>(k)) = selected[k];
        // The group can link several regions that were apart. They are merged while the indices
        // still hold, and the originals go only if that worked.
        const VWarpConstraintManager::RegionPtr merged = manager->merge_regions(indices);
        if (merged) {
            merged->set_line_segments(with_group(*merged));
            // Removal runs from the highest index down, as it shifts the regions behind: with 1
            // and 3 selected, removing 1 first would leave the other at 2.
            for (auto it = selected.rbegin(); it != selected.rend(); ++it)
                manager->remove_constraint(*it);
            manager->add_constraint(merged);
        } else {
            // Regions that cannot be merged: the nearest-listed one takes the group.
            VConstrainedWarpRegionBase& region = *regions[static_cast<std::size_t>(selected[0])];
            region.set_line_segments(with_group(region));
        }
    }
    constrained_groups.push_back(group);
}

void VLineConstraintBuilder::constrain_bent_lines()
{
    const int n = static_cast<int>(candidate_lines.size());
    std::vector<double> scores(static_cast<std::size_t>(n), 0.0);
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    // All lines are scored before any group is added, so the scores of one round do not depend on
    // the order of the lines.
    for (int i = 0; i < n; ++i)
        failure.run([&] {
            scores[static_cast<std::size_t>(i)] = inq_bending_score(candidate_lines[static_cast<std::size_t>(i)]);
        });
    failure.rethrow_if_failed();
    std::vector<VLineSegment2D> kept;
    const std::vector<VLineSegment2D> lines = candidate_lines;
    for (int i = 0; i < n; ++i) {
        const VLineSegment2D& line = lines[static_cast<std::size_t>(i)];
        if (!(scores[static_cast<std::size_t>(i)] > auto_constraint_threshold)) {
            kept.push_back(line);
            continue;
        }
        // A line above the threshold leaves the candidates in either case, also when it has no
        // free piece long enough to constrain.
        const std::vector<VLineSegment2D> pieces = inq_free_pieces(line);
        double total = 0.0;
        for (const VLineSegment2D& p : pieces)
            total += p.inq_length();
        if (!pieces.empty() && total > 10.0)
            add_line_group(pieces);
    }
    candidate_lines = std::move(kept);
}

VPoint2DVec VLineConstraintBuilder::update_constraints()
{
    if (!transform || !transform->inq_constraint_manager())
        return VPoint2DVec();
    const VPoint2DVec* mesh = transform->calculate_output_mesh();
    // A new region changes the mesh and can bend other lines, which the next round then finds. All
    // three rounds run, even when one adds nothing.
    for (int round = 0; round < 3; ++round) {
        constrain_bent_lines();
        const std::shared_ptr<VWarpConstraintManager> manager = transform->inq_constraint_manager();
        // The old mesh and the caches have to be dropped before the next calculation, or the new
        // regions might not show in it. mesh points to a result of the transform, so it is set
        // anew after the clearing.
        manager->on_linear_constraints_changed();
        manager->clear_mesh_caches();
        transform->clear_output_mesh();
        transform->clear_preprocessing();
        mesh = transform->calculate_output_mesh();
    }
    return mesh ? *mesh : VPoint2DVec();
}

// ---- persistence ---------------------------------------------------------------------

bool VLineConstraintBuilder::write(VFile& file) const
{
    // read expects this order: mask, groups, candidates, threshold. angle_weight, merge_distance
    // and the image size are not stored.
    if (!mask->Write(file))
        return false;
    if (!file.write(static_cast<std::int32_t>(constrained_groups.size())))
        return false;
    for (const std::vector<VLineSegment2D>& group : constrained_groups)
        if (!write_segments(file, group))
            return false;
    return write_segments(file, candidate_lines) && file.write(auto_constraint_threshold);
}

bool VLineConstraintBuilder::read(VFile& file)
{
    // Everything is read and checked in locals, and members change only after the last check, so a
    // refused file leaves the builder as it was.
    VArray read_mask;
    if (!read_mask.Read(file))
        return false;
    std::int32_t group_count = 0;
    // Every group holds at least its count.
    if (!file.read(group_count) || group_count < 0 || group_count * std::int64_t(4) > file.inq_bytes_left())
        return false;
    std::vector<std::vector<VLineSegment2D>> groups;
    groups.reserve(static_cast<std::size_t>(group_count));
    for (std::int32_t g = 0; g < group_count; ++g) {
        std::vector<VLineSegment2D> group;
        // As in the stream form, a group holds at least one line.
        if (!read_segments(file, group) || group.empty())
            return false;
        groups.push_back(std::move(group));
    }
    std::vector<VLineSegment2D> candidates;
    double threshold = 0.0;
    // The threshold is above 0 as the stream form's float too.
    if (!read_segments(file, candidates) || !file.read(threshold) || !std::isfinite(threshold) ||
        !fits_float_positive(threshold))
        return false;
    *mask = std::move(read_mask);
    constrained_groups = std::move(groups);
    candidate_lines = std::move(candidates);
    auto_constraint_threshold = threshold;
    return true;
}

void VLineConstraintBuilder::write_lines(ZWStream& stream) const
{
    // The mask is not part of this form, and the threshold is narrowed to a float, so 0.1 comes
    // back as about 0.1000000015.
    stream.write_int32(static_cast<std::int32_t>(constrained_groups.size()));
    for (const std::vector<VLineSegment2D>& group : constrained_groups)
        VLineSegment2D::write_segments(stream, group);
    VLineSegment2D::write_segments(stream, candidate_lines);
    stream.write_float(static_cast<float>(auto_constraint_threshold));
}

bool VLineConstraintBuilder::read_lines(ZRStream& stream)
{
    std::int32_t group_count = 0;
    if (!stream.read_int32(group_count) || group_count < 0)
        return false;
    std::vector<std::vector<VLineSegment2D>> groups;
    for (std::int32_t g = 0; g < group_count; ++g) {
        std::vector<VLineSegment2D> group;
        if (!VLineSegment2D::read_segments(stream, group) || group.empty())
            return false;
        groups.push_back(std::move(group));
    }
    std::vector<VLineSegment2D> candidates;
    float threshold = 0.0f;
    if (!VLineSegment2D::read_segments(stream, candidates) || !stream.read_float(threshold) ||
        !std::isfinite(threshold) || !(threshold > 0.0f))
        return false;
    // Reached only when all reads have passed; the mask and the image size stay as they were.
    constrained_groups = std::move(groups);
    candidate_lines = std::move(candidates);
    auto_constraint_threshold = threshold;
    return true;
}

} // namespace OrvixVisionLib
