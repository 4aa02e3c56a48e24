/*
 * Finds mesh edges that cross and moves their end points to where the displacement of the whole
 * shape would put them. The repair method validates its input, works on a copy and has
 * build_candidates renew the pair list only when the reference or the triangles differ from the
 * stored keys. It then counts exact crossings per point, brings the copy into the reference frame,
 * interpolates there and maps the result back. The pair list, edge counts and keys stay in the
 * object between calls, so a call changes more than P.
 */
#include "FaceRetouch/ColourModel/B3FoldRepair.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "Utility/Maths/ZShapeAligner.h"
#include "Utility/Maths/ZVector.h"

// Solves A + u(B - A) = C + v(D - C) with h as the determinant. For A (0,0), B (2,2), C (0,2), D
// (2,0), h is -8 and u and v are both 0.5, so the segments cross.
bool segments_cross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    const double h = (cx - dx) * (by - ay) - (bx - ax) * (cy - dy);
    // This also catches zero-length edges, whose determinant is 0, before the divisions below.
    if (std::fabs(h) <= 1e-4)
        return false;
    const double u = ((ax - cx) * (cy - dy) - (ay - cy) * (cx - dx)) / h;
    const double v = ((ay - cy) * (bx - ax) - (ax - cx) * (by - ay)) / h;
    return u > 0.0 && u < 1.0 && v > 0.0 && v < 1.0;
}

namespace {

struct Box
{
    double left, top, right, bottom;
};

Box box_of(const ZVector& P, int a, int b)
{
    return {std::min(P[2 * a], P[2 * b]), std::min(P[2 * a + 1], P[2 * b + 1]), std::max(P[2 * a], P[2 * b]),
            std::max(P[2 * a + 1], P[2 * b + 1])};
}

bool boxes_overlap(const Box& a, const Box& c)
{
    // Strict comparisons: boxes that only touch do not overlap.
    return a.right > c.left && c.right > a.left && a.bottom > c.top && c.bottom > a.top;
}

}  // namespace

void B3FoldRepair::build_candidates(const ZVector& P, const ZIntVector& T, int n)
{
    ++builds;
    candidates.clear();
    edge_counts = ZShortVector(n);
    for (int i = 0; i < n; ++i)
        edge_counts[i] = 0;

    // Ordered pairs: (i, j) and (j, i) are separate entries, as the triangles list them.
    std::set<std::pair<int, int>> edges;
    for (int t = 0; t + 2 < T.inq_count(); t += 3) {
        const int i = T[t], j = T[t + 1], k = T[t + 2];
        edges.insert({i, j});
        edges.insert({i, k});
        edges.insert({j, k});
    }
    for (auto it = edges.begin(); it != edges.end(); ++it) {
        const int e = it->first, d = it->second;
        ++edge_counts[e];
        ++edge_counts[d];
        Box a = box_of(P, e, d);
        const double half_w = (a.right - a.left) * 0.5;
        const double half_h = (a.bottom - a.top) * 0.5;
        // Half the size is added on each side, which doubles the box, and the other edge's box
        // then grows by half of that doubled size. An edge spanning x 0 to 10 becomes -5 to 15 and
        // widens the other by 10, so an edge starting at 20 still overlaps and one starting at 30
        // does not. The margin leaves room for points that move in later calls, which reuse this
        // list.
        a = {a.left - half_w, a.top - half_h, a.right + half_w, a.bottom + half_h};
        const double grow_w = (a.right - a.left) * 0.5;
        const double grow_h = (a.bottom - a.top) * 0.5;
        for (auto jt = it; jt != edges.end(); ++jt) {
            const int h = jt->first, l = jt->second;
            // Edges with a common point meet there at parameter 0 or 1, which segments_cross does
            // not count. This also drops the edge paired with itself or with its reverse.
            if (h == e || h == d || l == e || l == d)
                continue;
            Box c = box_of(P, h, l);
            c = {c.left - grow_w, c.top - grow_h, c.right + grow_w, c.bottom + grow_h};
            if (boxes_overlap(a, c))
                candidates.push_back({e, d, h, l});
        }
    }
    reference_key = ZIntVector();
    has_candidates = true;
}

bool B3FoldRepair::repair(ZVector& P, const ZIntVector& R, const ZIntVector& T, bool mirror, double reach)
{
    const int n = P.inq_count() / 2;
    if (n == 0 || R.inq_count() != 2 * n || T.inq_count() % 3 != 0)
        return false;
    for (int t = 0; t < T.inq_count(); ++t)
        if (T[t] < 0 || T[t] >= n)
            return false;

    ZVector work(P);
    if (mirror)
        for (int i = 0; i < n; ++i)
            work[2 * i] = -work[2 * i];

    if (!has_candidates || reference_key != R || triangles_key != T || edge_counts.inq_count() != n) {
        build_candidates(work, T, n);
        reference_key = R;
        triangles_key = T;
    }

    std::vector<int> crossings(n, 0);
    bool any = false;
    for (const EdgePair& c : candidates) {
        if (segments_cross(work[2 * c.i0], work[2 * c.i0 + 1], work[2 * c.i1], work[2 * c.i1 + 1], work[2 * c.i2],
                           work[2 * c.i2 + 1], work[2 * c.i3], work[2 * c.i3 + 1])) {
            ++crossings[c.i0];
            ++crossings[c.i1];
            ++crossings[c.i2];
            ++crossings[c.i3];
            any = true;
        }
    }

    // The similarity that brings the points onto the reference, about the points' mean,
    // and its reverse about the reference's mean.
    const ZVector reference(R, 0);
    ZVector forward;
    double m1x = 0.0, m1y = 0.0;
    ZShapeAligner::align(reference, work, ZShapeAligner::KEEP_TRANSLATION | ZShapeAligner::KEEP_ROTATION |
                                              ZShapeAligner::KEEP_SCALE,
                         forward, m1x, m1y);
    if (forward.inq_count() != 4)
        return false;
    ZVector unused;
    double m2x = 0.0, m2y = 0.0;
    ZShapeAligner::align(work, reference, ZShapeAligner::KEEP_TRANSLATION | ZShapeAligner::KEEP_ROTATION |
                                              ZShapeAligner::KEEP_SCALE,
                         unused, m2x, m2y);
    ZVector backward;
    forward.inq_reverse_similarity(backward);

    work.apply_similarity(forward, m1x, m1y);
    // New positions go into a second copy, so every sum below reads the unrepaired points and the
    // order of i does not matter.
    ZVector moved(work);
    const double K = reach * 150000.0 + 1.0;
    for (int i = 0; i < n; ++i) {
        if (crossings[i] <= 0)
            continue;
        // A point with a crossing belongs to a candidate edge, so its edge count is at least 1 and
        // the ratio is above 0.
        const double k_over_n = static_cast<double>(crossings[i]) / edge_counts[i];
        const double rx = reference[2 * i], ry = reference[2 * i + 1];
        double sx = 0.0, sy = 0.0, sw = 0.0;
        for (int j = 0; j < n; ++j) {
            const double dx = rx - reference[2 * j];
            const double dy = ry - reference[2 * j + 1];
            // The weight falls with squared distance, more slowly for points with many crossings.
            // With reach 0, ratio 0.5 and distance 3 it is 1 / (9 / 0.5 + 1), about 0.05; with
            // reach 1 it is almost 1. The point itself has weight 1, so sw cannot be 0.
            const double w = K / ((dx * dx + dy * dy) / k_over_n + K);
            sx += w * (rx + work[2 * j] - reference[2 * j]);
            sy += w * (ry + work[2 * j + 1] - reference[2 * j + 1]);
            sw += w;
        }
        moved[2 * i] = sx / sw;
        moved[2 * i + 1] = sy / sw;
    }
    moved.apply_similarity(backward, m2x, m2y);
    if (mirror)
        for (int i = 0; i < n; ++i)
            moved[2 * i] = -moved[2 * i];
    // P is written only here, so the early returns above leave the caller's points as they were.
    P = moved;
    return any;
}
