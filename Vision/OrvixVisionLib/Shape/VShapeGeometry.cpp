/*
 * Estimates a similarity from the image to the mean shape's frame and carries mean points back
 * through its inverse to fill in a shape. Both functions also overwrite the caller's transform, so
 * a caller can start an optimisation from the same placement as the returned points.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeGeometry.h"

#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>

namespace OrvixVisionLib {

VPoint2DVec complete_from_mean(const VPoint2DVec& shape, const VPoint2DVec& mean, VTransform2DSim& transform)
{
    // Points beyond the shorter of the two shapes take no part in the estimate and are returned as
    // given.
    const int n = std::min(shape.size(), mean.size());
    VPoint2DVec from;
    VPoint2DVec to;
    for (int k = 0; k < n; ++k) {
        if (shape[k].valid) {
            from.append_point(shape[k]);
            to.append_point(mean[k]);
        }
    }
    transform = VTransform2DSim();
    transform.compute(from, to);
    const VTransform2DSim inverse = transform.inq_inverse();
    VPoint2DVec result = shape;
    for (int k = 0; k < n; ++k) {
        if (!shape[k].valid)
            result[k] = inverse.apply(mean[k]);
    }
    return result;
}

VPoint2DVec place_pair_on_mean(const VPoint2DVec& shape, const VPoint2DVec& mean, int a, int b,
                               VTransform2DSim& transform)
{
    // The reset comes before the index check, so a pair out of range yields a default transform
    // and the unchanged shape.
    transform = VTransform2DSim();
    const int n = std::min(shape.size(), mean.size());
    if (a < 0 || b < 0 || a >= n || b >= n)
        return shape;
    transform.compute(shape[a], shape[b], mean[a], mean[b]);
    const VTransform2DSim inverse = transform.inq_inverse();
    VPoint2DVec result = shape;
    for (int k = 0; k < n; ++k) {
        // Points a and b keep their exact image positions; the others are replaced even when they
        // were valid.
        if (k != a && k != b)
            result[k] = inverse.apply(mean[k]);
    }
    return result;
}

} // namespace OrvixVisionLib
