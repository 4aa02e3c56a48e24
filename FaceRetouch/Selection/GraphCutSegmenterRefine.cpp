// The graph-cut refinement of a smart dab: an s-t minimum cut of the dab's neighbourhood at
// the pyramid level no higher than 512 rows, on an 8-connected grid whose arcs weaken with
// the colour difference and whose terminal links come from the brush's distance, the mask
// and the foreground probability.

#include "FaceRetouch/Selection/GraphCutSegmenter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FaceRetouch/Selection/ScanlineFloodFill.h"
#include "FaceRetouch/Selection/SelectionColourModel.h"
#include "MachineLearning/Gc/Energy/Neighbourhood.h"
#include "MachineLearning/Gc/Flow/Grid/Kohli.h"
#include "MachineLearning/Gc/Math/Algebra/Vector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapFilter.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

// Turns a dab into a small selection map by minimum cut. refine_dab aligns the dab's box to the
// level grid, sets the arcs from refine_edge_weight and the terminal links from distance, mask and
// colour model, then solves and reads each node's side into `refined`. Nodes on the source side
// are those the dab will paint, whether it adds or erases. `dab_rect`, the radii, the solver and
// `refined` must be in place beforehand, and all capacities must be set before the flow is solved.
int GraphCutSegmenter::refine_edge_weight(int index)
{
    // max(0, trunc(512 exp(-i / 256)) - 16): 496 for equal colours, 0 from index 872 on.
    static const std::vector<int32_t> table = [] {
        std::vector<int32_t> t(1024);
        // Index 256 gives trunc(188.35) - 16 = 172.
        for (int i = 0; i < 1024; ++i)
            t[size_t(i)] = std::max(0, static_cast<int32_t>(512.0 * std::exp(-i / 256.0)) - 16);
        return t;
    }();
    return table[size_t(std::clamp(index, 0, 1023))];
}

// Returns false, leaving the previous refined map as it was, when the pyramid or mask is absent or
// the box holds no whole cell.
bool GraphCutSegmenter::refine_dab(int x, int y, int mask_max, bool learn_dab)
{
    if (!pyramid || !mask)
        return false;
    const int L = level, R = outer_radius, r = inner_radius;
    // The dab's box, aligned outward to the level's grid and clipped to the mask.
    refine_rect = dab_rect;
    // At level 2 a box from 13 to 30 widens to 12 to 32, which is cells 3 to 7, so W is 5. Where
    // the mask's edge clips the box, the shift below drops a partial last cell.
    refine_rect.left = (refine_rect.left >> L) << L;
    refine_rect.top = (refine_rect.top >> L) << L;
    refine_rect.right = std::min(((refine_rect.right + (1 << L) - 1) >> L) << L, mask->width);
    refine_rect.bottom = std::min(((refine_rect.bottom + (1 << L) - 1) >> L) << L, mask->height);
    const int x0 = refine_rect.left >> L, y0 = refine_rect.top >> L;
    const int W = (refine_rect.right >> L) - x0, H = (refine_rect.bottom >> L) - y0;
    if (W <= 0 || H <= 0)
        return false;

    Gc::Energy::Neighbourhood<2, int> neighbourhood;
    neighbourhood.Box(Gc::Math::Algebra::Vector<2, int>(1, 1), false);
    solver->Init(Gc::Math::Algebra::Vector<2, unsigned int>(unsigned(W), unsigned(H)), neighbourhood);

    const ZGeneralPixelMap& C = pyramid->inq_level(L);
    ZGeneralPixelMap mask_view(*mask, refine_rect);
    ZPixelMapPyramid mask_pyramid(mask_view, true, false);
    const ZGeneralPixelMap& Km = mask_pyramid.inq_level(L);
    const bool sixteen = mask->type == ZGeneralPixelMap::Alpha16;
    auto mask_at = [&](int i, int j) -> int64_t {
        // The reduced mask may differ in size from the W x H grid, so reads are held to its last
        // column and row.
        const int u = std::min(i, Km.width - 1), v = std::min(j, Km.height - 1);
        return sixteen ? reinterpret_cast<const uint16_t*>(Km.row(v))[u] : Km.row(v)[u];
    };

    // Arcs: weaker across larger colour differences; none on the picture's outermost pixels.
    const int64_t norm2 = int64_t(model->inq_edge_norm()) * model->inq_edge_norm();
    for (int j = 0; j < H; ++j) {
        const int cy = y0 + j;
        // Skipping the outermost rows and columns also keeps the neighbour reads below inside the
        // photograph.
        if (cy <= 0 || cy >= C.height - 1)
            continue;
        for (int i = 0; i < W; ++i) {
            const int cx = x0 + i;
            if (cx <= 0 || cx >= C.width - 1)
                continue;
            const uint8_t* p = C.row(cy) + 4 * cx;
            const unsigned node = unsigned(j * W + i);
            for (unsigned a = 0; a < 8; ++a) {
                const int ox = neighbourhood[a][0], oy = neighbourhood[a][1];
                const uint8_t* q = C.row(cy + oy) + 4 * (cx + ox);
                const int64_t d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
                // With an edge norm of 16, a difference of 16 in one channel gives 256 x 256 / 256
                // = index 256, weight 172. The norm divides here, so it must not be 0.
                const int64_t index = std::min<int64_t>(1023, (d0 * d0 + d1 * d1 + d2 * d2) * 256 / norm2);
                solver->SetArcCap(node, a, refine_edge_weight(int(index)));
            }
        }
    }

    // Terminal links inside the dab's disc.
    const size_t N = size_t(W) * H;
    std::vector<int32_t> S(N, 0), T(N, 0), distance(N, 0);
    int64_t total_s = 0, total_t = 0;
    const int64_t R2 = int64_t(R) * R, r2 = int64_t(r) * r;
    const bool add = paint_mode != 0;
    model->prepare_lookups();
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            const size_t node = size_t(j) * W + i;
            // Distances are measured at full resolution from each cell's top left pixel.
            const int64_t px = refine_rect.left + (int64_t(i) << L), py = refine_rect.top + (int64_t(j) << L);
            const int64_t D = (px - x) * (px - x) + (py - y) * (py - y);
            distance[node] = static_cast<int32_t>(std::min<int64_t>(D, INT32_MAX));
            if (D >= R2)
                continue;
            // The pull of the present mask grows from 0 at the centre towards 1024 (300 when not
            // learning) at the rim, so colour decides near the brush and the mask further out.
            // Halfway in squared distance, learning, d is 512; a mask value of 51 of 255 gives g =
            // 102, so adding starts with s = 102, t = 410, and erasing swaps the two.
            const int64_t d = (learn_dab ? 1024 : 300) * D / R2;
            const int64_t g = d * mask_at(i, j) / mask_max;
            int64_t s = add ? g : d - g;
            int64_t t = d - s;
            if (learn_dab && D <= r2)
                s += 1024;
            const int64_t v = model->foreground_probability(C.row(y0 + j), x0 + i);
            s += v;
            t += 255 - v;
            S[node] += static_cast<int32_t>(s);
            T[node] += static_cast<int32_t>(t);
            total_s += s;
            total_t += t;
        }
    // Shifts every node by the same amount between its two links, keeping their sum; a positive
    // offset favours the sink and shrinks the cut. For 1000 nodes with totals 600,000 and 300,000
    // the first term is 150 + 225 = 375, and the cap of 300 applies.
    int64_t o = 0;
    if (learn_dab) {
        const int64_t n = int64_t(N);
        o = std::min((total_s - total_t) / (2 * n) + (total_s + total_t) / (4 * n), (total_s + total_t) / (3 * n));
    }
    for (size_t node = 0; node < N; ++node)
        solver->SetTerminalArcCap(unsigned(node), static_cast<int>(S[node] - o), static_cast<int>(T[node] + o));
    solver->FindMaxFlow();

    // The cut within 0.8 R of the dab point; on learning dabs the core is held at 128.
    refined->reallocate(W, H, ZGeneralPixelMap::Alpha8);
    refined->clear();
    const int m = learn_dab ? 128 : 255;
    // With R = 50 only cells nearer than 40 are read back. Those further out still shape the cut
    // but stay 0 in the map.
    const int64_t F = int64_t(8) * R / 10;
    for (int j = 0; j < H; ++j) {
        uint8_t* row = refined->row(j);
        for (int i = 0; i < W; ++i) {
            const size_t node = size_t(j) * W + i;
            const int64_t D = distance[node];
            // The core is tested before the cut, so it is kept whichever side the solver chose and
            // gives the fill below its starting area.
            if (learn_dab && D < r2)
                row[i] = 128;
            else if (D < F * F)
                row[i] = solver->NodeOrigin(unsigned(node)) == Gc::Flow::Source ? uint8_t(m) : uint8_t(0);
        }
    }
    if (learn_dab) {
        // Only what is connected to the brush centre survives.
        fill_value(*refined, (x - refine_rect.left) >> L, (y - refine_rect.top) >> L, 255, 128);
        // The fill has turned the connected part to 255, so whatever still holds 128 is detached
        // and is dropped.
        for (int j = 0; j < H; ++j) {
            uint8_t* row = refined->row(j);
            for (int i = 0; i < W; ++i)
                if (row[i] == 128)
                    row[i] = 0;
        }
    }
    // The blur must come last: the fill and the clean-up compare for exactly 128, which softened
    // values would upset.
    ZPixelMapFilter(refined.get(), false).gaussian_blur_grey8(1.5);
    return true;
}
