#pragma once

#include <cstdint>
#include <vector>

class ZDoublePoint;

// The iris of one eye as an ellipse with a concentric inner ellipse (the
// pupil): eleven doubles and a flag, copied by value. The axis vectors are the
// columns of the matrix that maps unit-circle coordinates to pixel offsets
// from the centre.
struct B3EllipseRegion {
    double centre_x = 0;
    double centre_y = 0;
    // Radius of the pupil as a fraction of the iris, and its square.
    double inner_ratio = 0;
    double inner_ratio_sq = 0;
    double axis1_x = 0;
    double axis1_y = 0;
    double axis2_x = 0;
    double axis2_y = 0;
    // Offset of the pupil's centre from the centre.
    double aux_x = 0;
    double aux_y = 0;
    // Determinant of the axis matrix.
    double det = 0;
    // 1 once the region was placed from a measurement or a stored record.
    uint8_t valid = 0;

    // Every field 0.
    void clear() { *this = B3EllipseRegion(); }
    void update_det() { det = axis2_y * axis1_x - axis1_y * axis2_x; }

    // A circle of radius `radius` about (x, y) with a pupil of radius `inner`; `flatten`
    // narrows the first axis to 0.3 of the radius (an iris seen in profile). Valid.
    void set_circle(double x, double y, double radius, double inner, bool flatten);
    // An upright ellipse of semi-axes ax and ay about (x, y), pupil radius `inner` in
    // units of ax. Valid.
    void set_axis_aligned(double x, double y, double ax, double ay, double inner);

    // The region of a render pass derived from the full-resolution `source`: its centre
    // moved by (dx, dy), carried from `source_points` to `warped_points` through the first
    // triangle (three indices at a time in `triangles`) that strictly contains it, reduced
    // to pyramid level `level` and made relative to the tile origin (ox, oy); the axes grow
    // by 1 + size_change and the pupil ratio moves towards 1 by `inner_change`. Triangles
    // naming a point missing from either list are skipped.
    void set_scaled_from(const B3EllipseRegion& source, double dx, double dy, int level,
                         double ox, double oy, double size_change, double inner_change,
                         const std::vector<ZDoublePoint>& source_points,
                         const std::vector<ZDoublePoint>& warped_points,
                         const std::vector<int>& triangles);

    // How much the integer pixel (x, y) belongs to the iris ring, in [0, 1]: 1 between the
    // pupil and the iris edge, falling linearly to 0 over a tenth of the unit radius on
    // either side. A region with det 0 gives 0 everywhere.
    double ring_weight(int x, int y) const;

    // Follows an image of width x height turned by `turns` quarter turns (1, 2 or 3; any
    // other count changes nothing). det, the pupil ratio and valid stay as they are.
    void rotate_quarter(int turns, int width, int height);
};
