#pragma once

#include <cstdint>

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
};
