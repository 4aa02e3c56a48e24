/*
 * Moves each mesh point by its own affine map, fitted to the control points by weighted least
 * squares. preprocess condenses what depends on the mesh, the control points and alpha into one
 * coefficient per mesh and control point; transform then only sums the targets with these, so new
 * targets need no new preprocessing. Both rely on the weights, centroids and degenerate flags that
 * the base class fills.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>

namespace OrvixVisionLib {

VTransform2DMLSAff::~VTransform2DMLSAff() = default;

bool VTransform2DMLSAff::preprocess()
{
    const int nc = n_ctrl();
    const int nm = n_mesh();
    coeff.assign(static_cast<std::size_t>(nm) * static_cast<std::size_t>(nc), 0.0);
    if (!compute_weights())
        return false;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < nm; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
        const VPoint2D c = source_centroids[static_cast<std::size_t>(i)];
        double sxx = 0, sxy = 0, syy = 0;
        for (int j = 0; j < nc; ++j) {
            const double w = weights[row + j];
            const double x = control_points[j].x - c.x;
            const double y = control_points[j].y - c.y;
            sxx += w * x * x;
            sxy += w * x * y;
            syy += w * y * y;
        }
        // The determinant is compared with the squared trace, which makes the test independent of
        // coordinate scale. Control points along the x axis give syy = sxy = 0 and so det = 0.
        // Writing it as a negated comparison sends NaN to the degenerate branch too.
        const double det = sxx * syy - sxy * sxy;
        const double trace = sxx + syy;
        // One control point, coincident or collinear ones: no unique affine map.
        if (is_negligible(trace, i) || !(det > 1e-12 * trace * trace)) {
            degenerate[static_cast<std::size_t>(i)] = 1;
            continue;
        }
        const double dx = mesh_points[i].x - c.x;
        const double dy = mesh_points[i].y - c.y;
        // (a, b) is the inverse of the symmetric moment matrix times the mesh point's offset from
        // the centroid, computed once per mesh point.
        const double a = (syy * dx - sxy * dy) / det;
        const double b = (sxx * dy - sxy * dx) / det;
        for (int j = 0; j < nc; ++j)
            coeff[row + j] = weights[row + j] * (a * (control_points[j].x - c.x) + b * (control_points[j].y - c.y));
    }
    preprocessed = nm != 0;
    return preprocessed;
}

const VPoint2DVec* VTransform2DMLSAff::transform()
{
    if (!targets_match("VTransform2DMLSAff::transform - input control points and output points do not match"))
        return nullptr;
    if (!preprocessed && !preprocess())
        return nullptr;
    const int nc = n_ctrl();
    const int nm = n_mesh();
    // The vector gets its full size first because the threads write by index.
    warped_points.resize(nm);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < nm; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * static_cast<std::size_t>(nc);
        const VPoint2D q = target_centroid(i);
        if (degenerate[static_cast<std::size_t>(i)]) {
            // Without a usable affine fit the point just follows the shift of the centroid. A
            // single control point moved from (2, 3) to (5, 3) takes the mesh point (0, 0) to (3,
            // 0).
            warped_points[i] = q + (mesh_points[i] - source_centroids[static_cast<std::size_t>(i)]);
            continue;
        }
        // The centred coefficients sum to 0, so the raw targets give the same
        // sum as the targets taken from their centroid.
        double sx = 0, sy = 0;
        for (int j = 0; j < nc; ++j) {
            sx += coeff[row + j] * target_points[j].x;
            sy += coeff[row + j] * target_points[j].y;
        }
        warped_points[i] = VPoint2D(q.x + sx, q.y + sy);
    }
    return &warped_points;
}

VString VTransform2DMLSAff::describe() const
{
    return describe_method("Method:  Affine Moving Least Squares\n");
}

} // namespace OrvixVisionLib
