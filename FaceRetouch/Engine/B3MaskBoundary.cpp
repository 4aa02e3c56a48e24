/*
 * Samples the outline of a mask as points, works out for each which way the mask rises and how far
 * it runs on, and shifts the points along those directions. B3MaskBoundary::compute runs the free
 * functions in a fixed order: boundary points, their neighbours and directions, then appended
 * features and corners, then triangles and edge distances. Boundary points therefore stay at the
 * front of every array, and neighbours, which covers them alone, gives their count.
 * inq_moved_points works from these stored results and changes none of them.
 */
#include "FaceRetouch/Engine/B3MaskBoundary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

namespace {

// Reads a mask sample as its own depth: 16 bits for pixel type 1, else one byte per pixel.
struct MaskReader
{
    explicit MaskReader(const ZGeneralPixelMap& m) : map(m), wide(m.type == ZGeneralPixelMap::Alpha16) {}
    int value(int x, int y) const
    {
        const uint8_t* row = map.row(y);
        return wide ? int(reinterpret_cast<const uint16_t*>(row)[x]) : int(row[x]);
    }
    // The threshold is half the range at either depth, so a 16-bit mask and its 8-bit counterpart
    // give the same outline.
    bool inside(int x, int y) const { return value(x, y) >= (wide ? 32768 : 128); }

    const ZGeneralPixelMap& map;
    bool wide;
};

} // namespace

ZVector find_mask_boundary(const ZGeneralPixelMap& mask, const ZIntRect& face_rect, const ZVector& features,
                           int divisor, bool add_corners)
{
    const int w = mask.width;
    const int h = mask.height;
    std::vector<std::pair<int, int>> candidates;
    if (mask.has_pixels() && divisor > 0) {
        const MaskReader m(mask);
        // A face 400 pixels high with a divisor of 50 gives s = 8, so every eighth row and column
        // is scanned. The lower bound of 1 keeps the loops advancing when the face is smaller than
        // the divisor.
        const int s = std::max(1, (face_rect.bottom - face_rect.top) / divisor);
        // Rows find the steep parts of the outline and columns the flat ones. The scan leaves out
        // the first and last pixel of a row because both side neighbours are read.
        for (int y = 0; y < h; y += s)
            for (int x = 1; x <= w - 2; ++x)
                if (m.inside(x, y) && (!m.inside(x + 1, y) || !m.inside(x - 1, y)))
                    candidates.push_back({x, y});
        for (int x = 0; x < w; x += s)
            for (int y = 1; y <= h - 2; ++y)
                if (m.inside(x, y) && (!m.inside(x, y + 1) || !m.inside(x, y - 1)))
                    candidates.push_back({x, y});

        // Feature spacing: the largest of the features' nearest-neighbour distances.
        const int nf = features.inq_count() / 2;
        // Stays 0 without features. A single feature has no neighbour to shorten the starting
        // value h, so it clears candidates within the full mask height.
        double spread = 0.0;
        for (int a = 0; a < nf; ++a) {
            double nearest = h;
            for (int b = 0; b < nf; ++b) {
                if (b == a)
                    continue;
                nearest = std::min(nearest, std::hypot(features[2 * a] - features[2 * b],
                                                       features[2 * a + 1] - features[2 * b + 1]));
            }
            spread = std::max(spread, nearest);
        }

        // A candidate goes when a later one lies within s / 2 (Manhattan), or a feature
        // point within the feature spacing.
        const int near = s / 2;
        std::vector<uint8_t> removed(candidates.size(), 0);
        // Only later candidates are compared, and they count even if they are dropped in their
        // turn. With s = 8 the limit is 4, so points at x = 10, 12 and 14 in one row lose the
        // first two and keep 14. With s = 1 the limit is 0 and closeness removes nothing.
        for (size_t l = 0; l < candidates.size(); ++l) {
            for (size_t j = l + 1; j < candidates.size() && !removed[l]; ++j)
                if (std::abs(candidates[j].first - candidates[l].first) +
                        std::abs(candidates[j].second - candidates[l].second) <
                    near)
                    removed[l] = 1;
            for (int f = 0; f < nf && !removed[l]; ++f)
                if (std::hypot(candidates[l].first - features[2 * f], candidates[l].second - features[2 * f + 1]) <=
                    spread)
                    removed[l] = 1;
        }
        std::vector<std::pair<int, int>> kept;
        for (size_t l = 0; l < candidates.size(); ++l)
            if (!removed[l])
                kept.push_back(candidates[l]);
        candidates.swap(kept);
    }
    // Added after the thinning, so corners are never dropped, and also when the mask has no pixels
    // or the divisor is not positive.
    if (add_corners) {
        candidates.push_back({0, 0});
        candidates.push_back({w - 1, 0});
        candidates.push_back({w - 1, h - 1});
        candidates.push_back({0, h - 1});
    }
    ZVector out(2 * int(candidates.size()));
    for (size_t i = 0; i < candidates.size(); ++i) {
        out[2 * int(i)] = candidates[i].first;
        out[2 * int(i) + 1] = candidates[i].second;
    }
    return out;
}

ZVector inq_mask_directions(const ZGeneralPixelMap& mask, const ZVector& points)
{
    const int n = points.inq_count() / 2;
    ZVector out(2 * n);
    if (!mask.has_pixels())
        return out;
    const MaskReader m(mask);
    // A mask 1000 rows high gives half = 20 and step = 2: a window of 40 by 40 pixels read at
    // every second one. Below 50 rows half is 0, the window is empty and the point keeps no
    // direction.
    const int half = mask.height / 50;
    const int step = std::max(1, mask.height / 500);
    const ZIntRect bounds(0, 0, mask.width, mask.height);
    for (int i = 0; i < n; ++i) {
        const int px = int(points[2 * i]);
        const int py = int(points[2 * i + 1]);
        ZIntRect window(px - half, py - half, px + half, py + half);
        window.intersect(bounds);
        // Shrinking after the clip keeps the reads at x + 1 and y + 1 below inside the mask.
        window.inflate(-2);
        if (window.is_empty())
            continue;
        // Sums the differences to the right and lower neighbours. Values grow towards the inside,
        // so the sum points inwards, and opposite slopes within the window cancel out.
        double gx = 0.0;
        double gy = 0.0;
        for (int y = window.top; y < window.bottom; y += step)
            for (int x = window.left; x < window.right; x += step) {
                const int v = m.value(x, y);
                gx += m.value(x + 1, y) - v;
                gy += m.value(x, y + 1) - v;
            }
        const double length = std::sqrt(gx * gx + gy * gy);
        if (length > 0.0) {
            out[2 * i] = gx / length;
            out[2 * i + 1] = gy / length;
        }
    }
    return out;
}

ZVector inq_mask_edge_distances(const ZGeneralPixelMap& mask, const ZVector& points, const ZVector& directions)
{
    const int n = points.inq_count() / 2;
    ZVector out(n);
    if (!mask.has_pixels())
        return out;
    const MaskReader m(mask);
    const int step = std::max(1, mask.height / 200);
    // The second condition allows a direction list shorter than the points; the points beyond it
    // keep distance 0.
    for (int i = 0; i < n && 2 * i + 1 < directions.inq_count(); ++i) {
        const double dx = directions[2 * i];
        const double dy = directions[2 * i + 1];
        // Without a direction the walk below would test the same pixel for ever.
        if (dx == 0.0 && dy == 0.0)
            continue;
        // The run ends at the first zero pixel or one pixel inside the mask's edge; a
        // direction always has a length of 1, so the walk leaves the mask in the end.
        double distance = 0.0;
        for (;;) {
            // Advances before testing, so the result is a multiple of step and at least one step.
            // With step 5 and a run of 12 pixels, 5 and 10 pass, 15 fails and 15 is returned.
            distance += step;
            const int x = int(std::ceil(points[2 * i] + distance * dx - 0.5));
            const int y = int(std::ceil(points[2 * i + 1] + distance * dy - 0.5));
            // Tests for zero and not for half the range, so the walk goes on through soft edge
            // values that no longer count as inside.
            if (x < 1 || y < 1 || x > mask.width - 2 || y > mask.height - 2 || m.value(x, y) == 0)
                break;
        }
        out[i] = distance;
    }
    return out;
}

ZIntVector triangulate_points(const ZVector& points, const ZIntVector* constraint_triangles)
{
    using namespace OrvixVisionLib;
    const int n = points.inq_count() / 2;
    if (n < 4)
        return ZIntVector();
    auto vp = [&](int k) { return VPoint2D(points[2 * k], points[2 * k + 1]); };
    // The four corners span the region and go in first, so the triangulator's vertex order differs
    // from the order of the points.
    VConstrainedDelaunay triangulator(vp(n - 4), vp(n - 3), vp(n - 2), vp(n - 1));
    for (int k = 0; k < n - 4; ++k)
        triangulator.insert_point(vp(k));
    const bool constrained = constraint_triangles && constraint_triangles->inq_count() >= 3;
    if (constrained) {
        const ZIntVector& t = *constraint_triangles;
        // An incomplete last triple is ignored, and so is an edge with an index outside the
        // points.
        for (int i = 0; i + 2 < t.inq_count(); i += 3)
            for (int e = 0; e < 3; ++e) {
                const int a = t[i + e], b = t[i + (e + 1) % 3];
                if (a >= 0 && a < n && b >= 0 && b < n)
                    triangulator.insert_segment(VLineSegment2D(vp(a), vp(b)));
            }
    }
    const VPoint2DVec vertices = triangulator.inq_vertices();
    const int count = vertices.size();
    std::vector<int> map(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) {
        // With one vertex for each point and no constraints the numbering is simply shifted: for n
        // = 10, vertices 0 to 3 are points 6 to 9 and vertex 4 is point 0. Otherwise the numbers
        // may not line up, and vertices are matched by position; of coinciding points the lowest
        // index wins.
        if (count == n && !constrained) {
            map[size_t(v)] = v < 4 ? n - 4 + v : v - 4;
            continue;
        }
        map[size_t(v)] = v;
        for (int k = 0; k < n; ++k)
            if (std::fabs(points[2 * k] - vertices[v].x) <= 1e-5 && std::fabs(points[2 * k + 1] - vertices[v].y) <= 1e-5) {
                map[size_t(v)] = k;
                break;
            }
    }
    const auto triangles = triangulator.inq_triangles();
    ZIntVector out(int(3 * triangles.size()));
    int t = 0;
    for (const auto& tri : triangles)
        for (int corner : tri)
            out[t++] = corner >= 0 && corner < count ? map[size_t(corner)] : corner;
    return out;
}

void B3MaskBoundary::compute(const ZGeneralPixelMap& mask, const ZIntRect& rect, const ZVector& features,
                             bool add_corners, bool triangulate, bool append_features, int divisor)
{
    mask_width = mask.width;
    mask_height = mask.height;
    // Corners are refused here because they have to come after the features.
    points = find_mask_boundary(mask, rect, features, divisor, false);
    // Kept as a fraction, unlike the whole sampling step: a height of 405 over 50 gives 8.1 here
    // and a step of 8.
    spacing = divisor > 0 ? double(rect.bottom - rect.top) / divisor : 0.0;
    const int n = points.inq_count() / 2;
    // Sized before anything is appended, as its length serves as the number of boundary points.
    neighbours.assign(size_t(n), {});
    for (int a = 0; a < n; ++a)
        for (int d = 0; d < n; ++d)
            if (d != a && std::hypot(points[2 * a] - points[2 * d], points[2 * a + 1] - points[2 * d + 1]) < 2 * spacing)
                neighbours[size_t(a)].push_back(d);
    directions = inq_mask_directions(mask, points);
    if (append_features)
        points.append(features);
    if (add_corners) {
        // These corners lie on the mask's outer edge, at the full width and height. They must be
        // the last four points, where triangulate_points looks for the corners.
        const double corners[8] = {0, 0, double(mask_width), 0, double(mask_width), double(mask_height),
                                   0, double(mask_height)};
        for (double c : corners)
            points.append(c);
    }
    // Every appended point has no direction.
    directions.resize(points.inq_count());
    triangles = triangulate ? triangulate_points(points) : ZIntVector();
    // Needs the resized directions, so that each appended point gets an entry too, with distance
    // 0.
    edge_distances = inq_mask_edge_distances(mask, points, directions);
    face_rect = rect;
}

ZVector B3MaskBoundary::inq_moved_points(double amount) const
{
    ZVector moved(points);
    const int n = int(neighbours.size());
    if (n == 0 || amount == 0.0)
        return moved;
    const int r = face_rect.bottom - face_rect.top;
    const double cx = (face_rect.left + face_rect.right) / 2;
    const double cy = face_rect.top;
    for (int i = 0; i < n; ++i) {
        const double dx = directions[2 * i];
        const double dy = directions[2 * i + 1];
        if (dx == 0.0 && dy == 0.0)
            continue;
        const double x = points[2 * i];
        const double y = points[2 * i + 1];
        double c = 0.0;
        const double vx = cx - x;
        const double vy = cy - y;
        const double vl = std::sqrt(vx * vx + vy * vy);
        // The cosine between the inward direction and the way to the middle of the face's top
        // edge: 1 when the point looks straight at it, negative when it looks away.
        if (vl > 0.0)
            c = (vx * dx + vy * dy) / vl;
        // Points above the face (beyond a twentieth of its height) move too; a face too
        // small for the quarter-height scale leaves only the facing test.
        const double g = r / 4 > 0 ? (face_rect.top - r / 20 - y) / double(r / 4)
                                   : -std::numeric_limits<double>::infinity();
        // For a face top at 200 and a height of 400, g is (200 - 20 - y) / 100: 0 at y = 180 and
        // 0.5 at y = 130. The larger of both measures decides, so a point well above the face
        // moves whichever way it looks.
        const double e = std::max(c, g);
        if (e <= 0.0)
            continue;
        // The full amount is reached from e = 0.25 on; e = 0.1 gives 0.4 of it.
        double l = std::min(1.0, 4.0 * e) * amount;
        // Matters for negative amounts only: with -30 and an inside run of 60 the point moves
        // inwards by 20.
        l = std::max(l, -edge_distances[i] / 3.0);
        moved[2 * i] = x - l * dx;
        moved[2 * i + 1] = y - l * dy;
    }
    // Averages are read from moved and written to out, so the result does not depend on the order
    // of the points. A point that did not move itself is still carried along by its neighbours.
    ZVector out(moved);
    const double s2 = spacing * spacing;
    for (int j = 0; j < n; ++j) {
        if (neighbours[size_t(j)].empty())
            continue;
        double ox = moved[2 * j] - points[2 * j];
        double oy = moved[2 * j + 1] - points[2 * j + 1];
        double weights = 1.0;
        for (int k : neighbours[size_t(j)]) {
            const double d2 = (points[2 * k] - points[2 * j]) * (points[2 * k] - points[2 * j]) +
                              (points[2 * k + 1] - points[2 * j + 1]) * (points[2 * k + 1] - points[2 * j + 1]);
            // Having a neighbour implies a spacing above 0, so s2 is not 0 here. A neighbour one
            // spacing away weighs about 0.37; if it moved by 10 and the point itself by 0, the
            // point ends up moving by 3.7 / 1.37, about 2.7.
            const double w = std::exp(-d2 / s2);
            ox += w * (moved[2 * k] - points[2 * k]);
            oy += w * (moved[2 * k + 1] - points[2 * k + 1]);
            weights += w;
        }
        out[2 * j] = points[2 * j] + ox / weights;
        out[2 * j + 1] = points[2 * j + 1] + oy / weights;
    }
    return out;
}
