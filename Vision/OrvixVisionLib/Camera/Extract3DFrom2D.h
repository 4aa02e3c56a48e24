#pragma once

#include <utility>
#include <vector>

class ZMatrix;
class ZVector;

namespace OrvixVisionLib {

// 3-D shape and pose from 2-D views of it (orthographic factorisation).
//
// `shapes` holds one 2-D shape per column, x and y rows per point (2P rows); the first
// `columns` columns are used, and of each only the points of `ranges` ((start, count)
// pairs, in order; M points in all). The centred views are factorised by a rank-3 SVD
// into motion and shape, and the motion is upgraded to rotations (the symmetric metric
// that makes each view's two rows orthonormal, least squares). Results:
//  - `mean`: the 3-D shape, 3M values (x, y, z per point), centred on the origin;
//  - `basis`: 3M x columns, column j the 3-D deviation of view j from the mean (its
//    in-plane residual turned back into the shape's frame, depth from the mean);
//  - `poses`: 12 x columns, column j the row-major 3 x 3 rotation of view j and its
//    translation (x, y, 0), so that view j is R (mean + basis_j) + t + offset in its
//    first two rows;
//  - `offset`: the mean of the views' centroids (2 values); translations are relative
//    to it.
// A view and its mirror image through the image plane explain the data equally: with
// `prior` (a 3M x 1 shape) the one whose shape lies closer to the prior is taken, without
// it the one whose first view has a rotation of positive z-z element.
// False, with the outputs untouched, for fewer than 3 points or 2 columns, ranges outside
// the shapes, values that are not finite, or views with no spread.
bool Extract3DFrom2D(const ZMatrix& shapes, int columns, const std::vector<std::pair<int, int>>& ranges,
                     const ZMatrix* prior, ZVector& mean, ZMatrix& basis, ZMatrix& poses, ZVector& offset);

} // namespace OrvixVisionLib
