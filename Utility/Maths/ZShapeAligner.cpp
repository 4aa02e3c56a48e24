/*
 * Fits a similarity between two point sets by linear least squares, then strips the parts the
 * flags do not keep. The work is in align; the masked form first gathers the included points, and
 * the in-place forms pass the result to ZVector::apply_similarity. They start with an empty
 * parameter vector and take its length of 4 as the sign that a fit was made.
 */
#include "Utility/Maths/ZShapeAligner.h"

#include <cmath>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

void ZShapeAligner::align(const ZVector& X, const ZVector& Y, int flags, ZVector& params, double& cx, double& cy)
{
    // Two coordinates make a point; surplus values in the longer set are ignored.
    const int points = std::min(X.inq_count(), Y.inq_count()) / 2;
    cx = 0.0;
    cy = 0.0;
    if (points == 0)
        return;
    for (int i = 0; i < points; ++i) {
        cx += Y[2 * i];
        cy += Y[2 * i + 1];
    }
    cx *= 1.0 / points;
    cy *= 1.0 / points;

    // Each point gives two equations in (tx, ty, a, b). Because u and v are centred they sum to
    // zero, so the translation is fitted independently of a and b and can be dropped without
    // changing them.
    ZMatrix A(2 * points, 4);
    ZVector p(2 * points);
    for (int i = 0; i < points; ++i) {
        const double u = Y[2 * i] - cx;
        const double v = Y[2 * i + 1] - cy;
        A(2 * i, 0) = 1.0;
        A(2 * i, 2) = u;
        A(2 * i, 3) = v;
        A(2 * i + 1, 1) = 1.0;
        A(2 * i + 1, 2) = v;
        A(2 * i + 1, 3) = -u;
        p[2 * i] = X[2 * i] - cx;
        p[2 * i + 1] = X[2 * i + 1] - cy;
    }
    ZMatrix inverse;
    if (!A.inq_pseudo_inverse(inverse)) {
        report_program_error(ZUString("ZShapeAligner:  Failed to invert matrix"), "ZShapeAligner", 127);
        return;
    }
    ZVector fitted = inverse.multiply(p);
    double tx = fitted[0];
    double ty = fitted[1];
    // With a = 0 and b = 2 the angle is a quarter turn and the scale 2: keeping only rotation
    // gives (0, 1), keeping only scale gives (2, 0).
    double theta = std::atan2(fitted[3], fitted[2]);
    const double s = (flags & KEEP_SCALE) != 0 ? std::sqrt(fitted[2] * fitted[2] + fitted[3] * fitted[3]) : 1.0;
    if ((flags & KEEP_TRANSLATION) == 0)
        tx = ty = 0.0;
    if ((flags & KEEP_ROTATION) == 0)
        theta = 0.0;
    params.resize(4, true);
    params[0] = tx;
    params[1] = ty;
    params[2] = s * std::cos(theta);
    params[3] = s * std::sin(theta);
}

void ZShapeAligner::align_in_place(const ZVector& X, ZVector& Y, int flags)
{
    // Keeping nothing would leave the identity, so the fit is skipped.
    if (flags == 0)
        return;
    ZVector params;
    double cx = 0.0;
    double cy = 0.0;
    align(X, Y, flags, params, cx, cy);
    if (params.inq_count() == 4)
        Y.apply_similarity(params, cx, cy);
}

void ZShapeAligner::align_masked(const ZRunLengthMask& mask, const ZVector& X, const ZVector& Y, int flags,
                                 ZVector& params, double& cx, double& cy)
{
    ZVector x_points;
    ZVector y_points;
    mask.gather(X, x_points, 2);
    mask.gather(Y, y_points, 2);
    align(x_points, y_points, flags, params, cx, cy);
}

void ZShapeAligner::align_masked_in_place(const ZRunLengthMask& mask, const ZVector& X, ZVector& Y, int flags)
{
    if (flags == 0)
        return;
    ZVector params;
    double cx = 0.0;
    double cy = 0.0;
    // The centre is the centroid of the included points only, yet it serves for moving all of Y.
    align_masked(mask, X, Y, flags, params, cx, cy);
    if (params.inq_count() == 4)
        Y.apply_similarity(params, cx, cy);
}
