#pragma once

#include <cstdint>
#include <vector>

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"

class ZVector;

// Untangles the face points that drive the colour model's warps. Mesh edges whose end
// points were placed badly can cross, so that triangles fold over and the warp tears. The
// repair finds the points on crossing edges and replaces each by a smooth interpolation of
// the displacements of all points, measured in the frame of the reference (template) shape
// after a least-squares similarity has brought the points onto it.
//
// The pairs of edges that may cross are found once per reference shape and triangle list
// (a quadratic search over box overlaps); every call then tests only those pairs exactly.
// One object belongs to one colour model and is used by one thread at a time.
class B3FoldRepair
{
public:
    struct EdgePair
    {
        int32_t i0, i1, i2, i3;
    };

    B3FoldRepair() = default;

    // Points P (x, y pairs, changed in place), reference shape R (x, y pairs in pixels,
    // one pair per point of P), triangles T (three point indices each). With `mirror` the
    // repair works on the mirror image (x negated) and mirrors the result back. `reach` (at
    // least 0) widens the interpolation: 0 lets a tangled point follow its close
    // neighbours, a large value the mean displacement of all points. True when a point was
    // moved. Mismatched lengths, indices outside P and an alignment that cannot be solved
    // leave P unchanged (false).
    bool repair(ZVector& P, const ZIntVector& R, const ZIntVector& T, bool mirror, double reach);

    // The stored candidate pairs (for tests and diagnostics).
    const std::vector<EdgePair>& inq_candidates() const { return candidates; }
    const ZShortVector& inq_edge_counts() const { return edge_counts; }
    // How many times the candidate list was built.
    int64_t inq_builds() const { return builds; }

private:
    void build_candidates(const ZVector& P, const ZIntVector& T, int n);

    std::vector<EdgePair> candidates;
    ZShortVector edge_counts;
    ZIntVector reference_key;
    ZIntVector triangles_key;
    bool has_candidates = false;
    int64_t builds = 0;
};

// True when the open segments A-B and C-D cross (parameters strictly inside (0, 1) on
// both); nearly parallel segments (|determinant| <= 1e-4) never cross.
bool segments_cross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);
