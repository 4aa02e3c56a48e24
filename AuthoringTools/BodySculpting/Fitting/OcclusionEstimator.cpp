/*
 * Turns per-part priority maps into a depth order of the skeleton's bones. estimate() rasterises
 * the bone polygons onto the map grid, sums priority differences where two parts overlap, reduces
 * the sums to two tables (is there evidence, is it positive) and searches for an order that fits
 * them. The evidence and the order matrix both use the upper triangle of the 9 x 9 tables, row
 * index below column index, so each pair is judged once. The steps are static and hand their data
 * on as arguments; the model is written only at the end.
 */
#include "AuthoringTools/BodySculpting/Fitting/OcclusionEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <cmath>
#include <cstdio>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Each pass tries 15 positions, so a search costs at most 1 + 20 * 15 = 301 evaluations of
// inq_cost().
constexpr int max_passes = 20;

bool is_square_of(const VArray& a, int n)
{
    return a.inq_no_rows() == n && a.inq_no_cols() == n && a.inq_no_layers() == 1 && a.inq_no_elements() == n * n;
}

} // namespace

OcclusionEstimator::OcclusionEstimator(int setting_in)
    : setting(setting_in)
{
}

void OcclusionEstimator::estimate(const VArray& priority_maps, int /*unused*/, std::shared_ptr<BodyModel> model) const
{
    if (!model) {
        report_diagnostic("OcclusionEstimator::estimate() -- no body model\n");
        return;
    }
    const int rows = priority_maps.inq_no_rows();
    const int cols = priority_maps.inq_no_cols();
    if (priority_maps.inq_no_layers() != no_parts || rows < 1 || cols < 1 ||
        priority_maps.inq_no_elements() != rows * cols * no_parts) {
        report_diagnostic("OcclusionEstimator::estimate() -- priority maps are %d x %d x %d, need %d layers\n", rows,
                          cols, priority_maps.inq_no_layers(), no_parts);
        return;
    }

    VTimer timer;
    const VArray masks = inq_polygon_masks(*model, rows, cols);
    timer.print_elapsed_time(VString("Preparing polgyon arrays"));

    const VArray evidence = inq_evidence(masks, priority_maps);
    const VArray pos = evidence > 0.0;
    // A sum of exactly zero, from parts that never overlap or that tie, drops out here and costs
    // nothing in whatever order.
    const VArray nz = evidence != 0.0;
    const VPriority order = find_priority_order(nz, pos);
    model->set_curve_priority_list(std::vector<int32_t>(order.inq_list().begin(), order.inq_list().end()));
}

VArray OcclusionEstimator::inq_polygon_masks(const BodyModel& model, int rows, int cols)
{
    VArray masks(rows, cols, no_parts);
    for (int j = 0; j < no_parts; ++j) {
        const VContour polygon = model.inq_bone_contour(occlusion_bones[static_cast<std::size_t>(j)], true, true);
        if (polygon.empty())
            continue;
        // A polygon point at x = 80 is halved to 40 on the double-size raster, and the resize from
        // 2 * cols to cols halves it again to 20.
        const VContour halved = polygon.inq_resampled(2.0) * 0.5;
        const VArray fine = halved.inq_filled_array(2 * rows, 2 * cols);
        // The resize takes the width first, unlike the rows-first calls around it. A layer that
        // comes back in another size is skipped, so that part covers no cell.
        VArray coarse = fine.inq_resize(static_cast<double>(cols), static_cast<double>(rows));
        if (coarse.inq_no_rows() != rows || coarse.inq_no_cols() != cols)
            continue;
        masks.set_layer(j, std::move(coarse));
    }
    return masks;
}

VArray OcclusionEstimator::inq_evidence(const VArray& masks, const VArray& priority_maps)
{
    VArray evidence(no_parts, no_parts);
    const int rows = priority_maps.inq_no_rows();
    const int cols = priority_maps.inq_no_cols();
    if (masks.inq_no_rows() != rows || masks.inq_no_cols() != cols || masks.inq_no_layers() != no_parts ||
        priority_maps.inq_no_layers() != no_parts || masks.inq_no_elements() != priority_maps.inq_no_elements()) {
        report_diagnostic("OcclusionEstimator::inq_evidence() -- masks %d x %d x %d do not match maps %d x %d x %d\n",
                          masks.inq_no_rows(), masks.inq_no_cols(), masks.inq_no_layers(), rows, cols,
                          priority_maps.inq_no_layers());
        // All-zero evidence makes the starting order cost 0, so find_priority_order() returns it
        // unchanged.
        return evidence;
    }
    std::array<int, no_parts> covering{};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Only the parts covering this cell take part in its pairs.
            int n = 0;
            for (int k = 0; k < no_parts; ++k)
                if (masks(r, c, k) != 0.0)
                    covering[static_cast<std::size_t>(n++)] = k;
            // The list is filled in increasing part number, so k < l holds for each pair. If parts
            // 1, 4 and 6 cover the cell, the pairs are (1,4), (1,6) and (4,6); priorities 0.9 and
            // 0.2 for parts 1 and 4 add 0.7 to evidence(1, 4), a vote for part 1 in front.
            for (int a = 0; a < n; ++a)
                for (int b = a + 1; b < n; ++b) {
                    const int k = covering[static_cast<std::size_t>(a)];
                    const int l = covering[static_cast<std::size_t>(b)];
                    evidence(k, l) += priority_maps(r, c, k) - priority_maps(r, c, l);
                }
        }
    return evidence;
}

VArray OcclusionEstimator::inq_order_matrix(const VPriority& order)
{
    // Bone positions straight from the list: a missing bone stays at -1.
    std::array<int, no_bones> position;
    position.fill(-1);
    const std::vector<int>& list = order.inq_list();
    // Entries outside 0 to 14 are ignored, and a bone listed twice takes its last position.
    for (std::size_t p = 0; p < list.size(); ++p)
        if (list[p] >= 0 && list[p] < no_bones)
            position[static_cast<std::size_t>(list[p])] = static_cast<int>(p);

    VArray m(no_parts, no_parts);
    for (int i = 0; i < no_parts; ++i)
        for (int j = i; j < no_parts; ++j) {
            const int pi = position[static_cast<std::size_t>(occlusion_bones[static_cast<std::size_t>(i)])];
            const int pj = position[static_cast<std::size_t>(occlusion_bones[static_cast<std::size_t>(j)])];
            if (pi >= 0 && pj >= 0 && pj < pi)
                m(i, j) = 1.0;
        }
    return m;
}

int OcclusionEstimator::inq_cost(const VArray& nz, const VArray& pos, const VPriority& order)
{
    const VArray m = inq_order_matrix(order);
    double cost = 0.0;
    for (int i = 0; i < no_parts; ++i)
        for (int j = 0; j < no_parts; ++j)
            cost += nz(i, j) * std::fabs(pos(i, j) - m(i, j));
    // With 0/1 tables the sum is already whole; the rounding only converts it.
    return static_cast<int>(std::lround(cost));
}

VPriority OcclusionEstimator::find_priority_order(const VArray& nz, const VArray& pos)
{
    VPriority current;
    current.init(no_bones);
    if (!is_square_of(nz, no_parts) || !is_square_of(pos, no_parts)) {
        report_diagnostic("OcclusionEstimator::find_priority_order() -- evidence must be %d x %d\n", no_parts,
                          no_parts);
        return current;
    }
    VPriority best = current;
    // The part bones are listed in ascending order, so the identity order gives an all-zero order
    // matrix and h starts as the number of pairs with positive evidence.
    int h = inq_cost(nz, pos, current);
    if (h == 0)
        return current;

    for (int pass = 0; pass < max_passes; ++pass) {
        // Each pass restarts from the best order so far, which drops the moves of the last pass
        // that brought nothing. Only a strictly lower cost replaces the best, so among equals the
        // earliest found stays.
        current = best;
        const int bone = occlusion_bones[static_cast<std::size_t>(random_int(0, no_parts - 1))];
        for (int p = 0; p < no_bones; ++p) {
            current.set_priority(bone, p);
            const int o = inq_cost(nz, pos, current);
            if (o == 0)
                return current;
            if (o < h) {
                best = current;
                h = o;
            }
        }
    }
    std::fputs("Unable to find\n", stdout);
    std::fflush(stdout);
    return best;
}

} // namespace BodySculpting
