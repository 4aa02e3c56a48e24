#pragma once

// An affine moving-least-squares warp written out directly from its
// definition, as the reference for the warps built on the vision library's.

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <Eigen/Dense>

#include <algorithm>

// Each point v goes to (v - p*) M + q*, with weights w_j = min(1 / |v - p_j|^2,
// 100) (100 on a control point), p* and q* the weighted centres of the control
// and target points and M the weighted least-squares affine map between the
// centred lists.
inline OrvixVisionLib::VPoint2DVec affine_mls_reference(const OrvixVisionLib::VPoint2DVec& control,
                                                        const OrvixVisionLib::VPoint2DVec& target,
                                                        const OrvixVisionLib::VPoint2DVec& points)
{
    OrvixVisionLib::VPoint2DVec out;
    for (int i = 0; i < points.size(); ++i) {
        const Eigen::Vector2d v(points[i].x, points[i].y);
        Eigen::VectorXd w(control.size());
        Eigen::Vector2d ps = Eigen::Vector2d::Zero();
        Eigen::Vector2d qs = Eigen::Vector2d::Zero();
        for (int j = 0; j < control.size(); ++j) {
            const Eigen::Vector2d p(control[j].x, control[j].y);
            const double d2 = (v - p).squaredNorm();
            w(j) = d2 > 0 ? std::min(1.0 / d2, 100.0) : 100.0;
            ps += w(j) * p;
            qs += w(j) * Eigen::Vector2d(target[j].x, target[j].y);
        }
        ps /= w.sum();
        qs /= w.sum();
        Eigen::Matrix2d a = Eigen::Matrix2d::Zero();
        Eigen::Matrix2d b = Eigen::Matrix2d::Zero();
        for (int j = 0; j < control.size(); ++j) {
            const Eigen::RowVector2d p = (Eigen::Vector2d(control[j].x, control[j].y) - ps).transpose();
            const Eigen::RowVector2d q = (Eigen::Vector2d(target[j].x, target[j].y) - qs).transpose();
            a += w(j) * p.transpose() * p;
            b += w(j) * p.transpose() * q;
        }
        const Eigen::RowVector2d f = (v - ps).transpose() * a.inverse() * b + qs.transpose();
        out.append_point(OrvixVisionLib::VPoint2D(f(0), f(1)));
    }
    return out;
}
