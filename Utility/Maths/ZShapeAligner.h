#pragma once

class ZRunLengthMask;
class ZVector;

// The least-squares similarity (translation, rotation, uniform scale) that maps one 2-D
// point set onto another. Point sets are ZVectors of interleaved coordinates x0, y0, x1,
// y1, ...; the two sets of one fit have the same count. The result is four parameters
// (tx, ty, a, b) about a centre (cx, cy), applied by ZVector::apply_similarity:
//     x' = a u + b v + tx + cx,   y' = -b u + a v + ty + cy,   (u, v) = (x - cx, y - cy).
class ZShapeAligner
{
public:
    // Which parts of the fitted similarity are kept; the others become the identity's.
    static constexpr int KEEP_TRANSLATION = 1;
    static constexpr int KEEP_ROTATION = 2;
    static constexpr int KEEP_SCALE = 4;

    // params and the centre (Y's centroid) of the similarity that maps Y onto X. A system
    // that cannot be solved (all points of Y at one place) is a program error and leaves
    // params unchanged; the centre is written in any case. Empty point sets give the
    // centre (0, 0) and leave params unchanged.
    static void align(const ZVector& X, const ZVector& Y, int flags, ZVector& params, double& cx, double& cy);
    // With flags not 0: align, then Y moved by the result.
    static void align_in_place(const ZVector& X, ZVector& Y, int flags);
    // align on the points the mask includes (one mask unit per point).
    static void align_masked(const ZRunLengthMask& mask, const ZVector& X, const ZVector& Y, int flags,
                             ZVector& params, double& cx, double& cy);
    // With flags not 0: the masked fit, then every point of Y moved.
    static void align_masked_in_place(const ZRunLengthMask& mask, const ZVector& X, ZVector& Y, int flags);
};
