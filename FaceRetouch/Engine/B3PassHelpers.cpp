/*
 * Carries points and rectangles from one triangle mesh to another that shares its triangle list,
 * and scales the colour channels of a pixel map. The rectangle mapping sends samples of its
 * outline through the point mapping, so a sample outside the mesh stays where it is and still
 * counts towards the box. Nothing is kept between calls, and exchanging the two point lists maps
 * the other way.
 */
#include "FaceRetouch/Engine/B3PassHelpers.h"

#include <algorithm>
#include <cmath>

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

ZDoublePoint map_point_through_mesh(const ZDoublePoint& point, const ZVector& source_points,
                                    const ZVector& destination_points, const ZIntVector& triangles)
{
    // The slack is in barycentric weight, not in pixels. It lets a point on an edge shared by two
    // triangles be found although rounding puts a weight just below zero; the earlier triangle in
    // the list then wins.
    constexpr double tolerance = 1e-10;
    const int point_count = std::min(source_points.inq_count(), destination_points.inq_count()) / 2;
    for (int t = 0; t + 2 < triangles.inq_count(); t += 3) {
        const int i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
        if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= point_count || i1 >= point_count || i2 >= point_count)
            continue;
        const double x0 = source_points[2 * i0], y0 = source_points[2 * i0 + 1];
        const double x1 = source_points[2 * i1], y1 = source_points[2 * i1 + 1];
        const double x2 = source_points[2 * i2], y2 = source_points[2 * i2 + 1];
        const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (det == 0.0)
            continue;
        // u and v are the weights of the second and third corners, w that of the first. For
        // corners (0,0), (10,0), (0,10) and the point (2,3), det is 100, so u = 0.2, v = 0.3 and w
        // = 0.5. Dividing by the signed det makes either winding work.
        const double u = ((point.x - x0) * (y2 - y0) - (x2 - x0) * (point.y - y0)) / det;
        const double v = ((x1 - x0) * (point.y - y0) - (point.x - x0) * (y1 - y0)) / det;
        if (u < -tolerance || v < -tolerance || u + v > 1.0 + tolerance)
            continue;
        const double w = 1.0 - u - v;
        return ZDoublePoint(w * destination_points[2 * i0] + u * destination_points[2 * i1] +
                                v * destination_points[2 * i2],
                            w * destination_points[2 * i0 + 1] + u * destination_points[2 * i1 + 1] +
                                v * destination_points[2 * i2 + 1]);
    }
    return point;
}

ZIntRect map_rect_through_mesh(const ZIntRect& rect, const ZVector& source_points, const ZVector& destination_points,
                               const ZIntVector& triangles)
{
    if (rect.is_empty())
        return ZIntRect();
    double min_x = HUGE_VAL, min_y = HUGE_VAL, max_x = -HUGE_VAL, max_y = -HUGE_VAL;
    // The first corner is repeated at the end so that edge + 1 closes the outline.
    const double corners[5][2] = {{double(rect.left), double(rect.top)},
                                  {double(rect.right), double(rect.top)},
                                  {double(rect.right), double(rect.bottom)},
                                  {double(rect.left), double(rect.bottom)},
                                  {double(rect.left), double(rect.top)}};
    for (int edge = 0; edge < 4; ++edge)
        for (int k = 0; k <= 5; ++k) {
            const double f = k * 0.2;
            // a + f (b - a): exact along the edge's constant coordinate.
            const ZDoublePoint p(corners[edge][0] + f * (corners[edge + 1][0] - corners[edge][0]),
                                 corners[edge][1] + f * (corners[edge + 1][1] - corners[edge][1]));
            const ZDoublePoint q = map_point_through_mesh(p, source_points, destination_points, triangles);
            min_x = std::min(min_x, q.x);
            min_y = std::min(min_y, q.y);
            max_x = std::max(max_x, q.x);
            max_y = std::max(max_y, q.y);
        }
    // Rounding the low side down and the high side up keeps the samples inside: 3.2 to 7.1 becomes
    // 3 to 8.
    return ZIntRect(static_cast<int32_t>(std::floor(min_x)), static_cast<int32_t>(std::floor(min_y)),
                    static_cast<int32_t>(std::ceil(max_x)), static_cast<int32_t>(std::ceil(max_y)));
}

void scale_channels(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, double x, double y, double z)
{
    if (source.type != ZGeneralPixelMap::BGRA8 || !source.has_pixels())
        return;
    if (!destination.has_pixels())
        destination.reallocate(source.width, source.height, ZGeneralPixelMap::BGRA8);
    if (destination.type != ZGeneralPixelMap::BGRA8 || destination.width != source.width ||
        destination.height != source.height)
        return;
    const double factors[3] = {x, y, z};
    for (int row = 0; row < source.height; ++row) {
        const uint8_t* in = source.row(row);
        uint8_t* out = destination.row(row);
        for (int i = 0; i < source.width; ++i) {
            for (int c = 0; c < 3; ++c) {
                const double v = in[i * 4 + c] * factors[c];
                // The fraction is cut, not rounded: 101 x 0.5 gives 50, 200 x 1.5 is held at 255,
                // and a negative factor gives 0.
                out[i * 4 + c] = static_cast<uint8_t>(v >= 255.0 ? 255.0 : std::max(0.0, std::trunc(v)));
            }
            out[i * 4 + 3] = in[i * 4 + 3];
        }
    }
}
