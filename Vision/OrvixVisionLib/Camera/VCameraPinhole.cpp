/*
 * Projects 3-D points through a pose, two radial distortion terms and the intrinsics, and
 * estimates these from matched 3-D and 2-D points. Calibration runs in three stages: a linear or
 * closed-form start, ten passes alternating between pose and intrinsics, and a joint optimisation
 * that adds the distortion. The optimisation costs read their data from view_points_3d,
 * view_points_2d and extrinsic_only, so these must be set before optimise runs. Parameters are
 * read back by index, so the order of the add_parameter calls and the indices in the cost methods
 * must agree.
 */
#include "Vision/OrvixVisionLib/Camera/VCameraPinhole.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

using Matrix3 = Eigen::Matrix3d;
using Vector3 = Eigen::Vector3d;

Matrix3 rotation_of(const VTransform3DEuc& t)
{
    const VArray r = t.inq_rotation_matrix();
    Matrix3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = r(i, j);
    return m;
}

VTransform3DEuc make_pose(const Matrix3& r, const Vector3& t)
{
    VArray rotation(3, 3);
    VArray translation(3, 1);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rotation(i, j) = r(i, j);
        translation(i) = t(i);
    }
    VTransform3DEuc pose;
    pose.set(rotation, translation);
    return pose;
}

Matrix3 matrix_of(const VCameraIntrinsic& k)
{
    Matrix3 m;
    m << k.focal_x, k.skew, k.centre_x, 0.0, k.focal_y, k.centre_y, 0.0, 0.0, 1.0;
    return m;
}

// The pairs whose two points are valid, in order.
void keep_valid(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d, std::vector<VPoint3D>& kept_3d,
                VPoint2DVec& kept_2d, std::vector<int>* kept_index = nullptr)
{
    // The two point outputs are cleared but kept_index is appended to, so the caller hands in an
    // empty one. Where the input lengths differ, the longer tail is ignored.
    kept_3d.clear();
    kept_2d.clear();
    const int n = std::min(static_cast<int>(points_3d.size()), points_2d.size());
    for (int i = 0; i < n; ++i) {
        if (points_3d[static_cast<std::size_t>(i)].valid && points_2d[i].valid) {
            kept_3d.push_back(points_3d[static_cast<std::size_t>(i)]);
            kept_2d.append_point(points_2d[i]);
            if (kept_index)
                kept_index->push_back(i);
        }
    }
}

// The homography taking the target's (X, Y) to the view's pixels.
Matrix3 homography_of(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d)
{
    // The z of the target points is not read: the homography holds for a target lying in its own Z
    // = 0 plane.
    const int n = std::min(static_cast<int>(points_3d.size()), points_2d.size());
    VArray target(2, n);
    VArray image(2, n);
    for (int i = 0; i < n; ++i) {
        target(0, i) = points_3d[static_cast<std::size_t>(i)].x;
        target(1, i) = points_3d[static_cast<std::size_t>(i)].y;
        image(0, i) = points_2d[i].x;
        image(1, i) = points_2d[i].y;
    }
    const VArray h = VArray(VTransform2DProj(target, image));
    // The identity stands in when the fitted transform does not convert to a 3 x 3 array.
    Matrix3 hm = Matrix3::Identity();
    if (h.inq_no_rows() == 3 && h.inq_no_cols() == 3)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                hm(i, j) = h(i, j);
    return hm;
}

// The intrinsics from the homographies of three or more views of a plane, in
// closed form (the image of the absolute conic); false when the views do not
// determine them.
bool closed_form_intrinsics(const std::vector<Matrix3>& homographies, VCameraIntrinsic& out)
{
    // Each view gives two equations, and the six unknowns are fixed only up to scale, leaving
    // five. Two views give four equations, three give six.
    if (homographies.size() < 3)
        return false;
    // The row whose product with b = (B11, B12, B22, B13, B23, B33) is h_i^T B h_j, where h_i is
    // column i of the homography and B is K^-T K^-1 up to scale.
    auto v = [](const Matrix3& h, int i, int j) {
        Eigen::Matrix<double, 6, 1> r;
        r << h(0, i) * h(0, j), h(0, i) * h(1, j) + h(1, i) * h(0, j), h(1, i) * h(1, j),
            h(2, i) * h(0, j) + h(0, i) * h(2, j), h(2, i) * h(1, j) + h(1, i) * h(2, j), h(2, i) * h(2, j);
        return r;
    };
    Eigen::MatrixXd a(2 * homographies.size(), 6);
    for (std::size_t k = 0; k < homographies.size(); ++k) {
        // A homography has an arbitrary scale; unit norm keeps one view from outweighing another
        // because of it.
        const Matrix3 h = homographies[k] / homographies[k].norm();
        // The first two columns of K^-1 H are two rotation axes times one factor, so they are
        // perpendicular (first row) and equally long (second row).
        a.row(static_cast<Eigen::Index>(2 * k)) = v(h, 0, 1).transpose();
        a.row(static_cast<Eigen::Index>(2 * k + 1)) = (v(h, 0, 0) - v(h, 1, 1)).transpose();
    }
    // Eigen sorts singular values in decreasing order, so the last column of V is the unit vector
    // that minimises |a b|. Its sign is arbitrary; B11 has to be positive, which settles it.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    Eigen::VectorXd b = svd.matrixV().col(5);
    if (b(0) < 0)
        b = -b;
    const double b11 = b(0), b12 = b(1), b22 = b(2), b13 = b(3), b23 = b(4), b33 = b(5);
    const double d = b11 * b22 - b12 * b12;
    // B must be positive definite to come from a real K. The negated comparisons also turn away
    // NaN.
    if (!(d > 0.0) || !(b11 > 0.0))
        return false;
    // For focal lengths 2 and centre (1, 1), B11 = B22 = 0.25, B12 = 0, B13 = B23 = -0.25 and B33
    // = 1.5. Then d = 0.0625, v0 = 1, lambda = 1.5 - 0.5 = 1, alpha = beta = 2 and u0 = 1.
    const double v0 = (b12 * b13 - b11 * b23) / d;
    const double lambda = b33 - (b13 * b13 + v0 * (b12 * b13 - b11 * b23)) / b11;
    const double alpha = std::sqrt(lambda / b11);
    const double beta = std::sqrt(lambda * b11 / d);
    const double gamma = -b12 * alpha * alpha * beta / lambda;
    const double u0 = gamma * v0 / beta - b13 * alpha * alpha / lambda;
    // A negative lambda makes the square roots NaN, which is caught here, before out is written.
    if (!std::isfinite(alpha) || !std::isfinite(beta) || !std::isfinite(u0) || !std::isfinite(v0) || alpha <= 0.0 ||
        beta <= 0.0)
        return false;
    // gamma takes part in u0 only; the camera handed back has skew 0.
    out = VCameraIntrinsic(alpha, beta, u0, v0, 0.0);
    return true;
}

// The intrinsics of the projection matrix fitted linearly to pixel
// coordinates (M = K R, so M M^T = K K^T), for a target that is not planar;
// false when the points do not determine them.
bool linear_intrinsics(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d, VCameraIntrinsic& out)
{
    const int n = static_cast<int>(points_3d.size());
    // Two equations per point against eleven unknowns (twelve up to scale): five points give ten
    // equations, six give twelve.
    if (n < 6)
        return false;
    Eigen::MatrixXd a(2 * n, 12);
    for (int i = 0; i < n; ++i) {
        const VPoint3D& x = points_3d[static_cast<std::size_t>(i)];
        const double u = points_2d[i].x, v = points_2d[i].y;
        // u = (row 0 of P times X) / (row 2 of P times X), multiplied out so that it is linear in
        // the twelve elements of P; the next row does the same for v.
        a.row(2 * i) << x.x, x.y, x.z, 1, 0, 0, 0, 0, -u * x.x, -u * x.y, -u * x.z, -u;
        a.row(2 * i + 1) << 0, 0, 0, 0, x.x, x.y, x.z, 1, -v * x.x, -v * x.y, -v * x.z, -v;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd p = svd.matrixV().col(11);
    Matrix3 m;
    // p holds P row by row, four elements each. The fourth of each row, the translation part, is
    // not needed for K.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = p(4 * r + c);
    // K K^T = M M^T with K upper triangular: the Cholesky factor of the
    // matrix with its rows and columns reversed, reversed back.
    Matrix3 j = Matrix3::Zero();
    // j reverses the order of rows or columns and is its own inverse. Reversing both turns the
    // lower triangular Cholesky factor into an upper triangular one.
    j(0, 2) = j(1, 1) = j(2, 0) = 1.0;
    const Matrix3 s = j * (m * m.transpose()) * j;
    const Eigen::LLT<Matrix3> llt(s);
    // The factorisation fails when M M^T is not positive definite, as with a singular M.
    if (llt.info() != Eigen::Success)
        return false;
    Matrix3 k = j * Matrix3(llt.matrixL()) * j;
    if (!(std::abs(k(2, 2)) > 0.0))
        return false;
    // P is known only up to scale, so K is scaled to have 1 in its last element. The arbitrary
    // sign of p has already dropped out in M M^T.
    k /= k(2, 2);
    if (!(k(0, 0) > 0.0) || !(k(1, 1) > 0.0) || !k.allFinite())
        return false;
    out = VCameraIntrinsic(k(0, 0), k(1, 1), k(0, 2), k(1, 2), k(0, 1));
    return true;
}

} // namespace

VCameraBase::~VCameraBase() = default;

// An invalid point still takes a place in the result, as a default VPoint2D, so that result i
// belongs to point i.
VPoint2DVec VCameraBase::project_points(const std::vector<VPoint3D>& points) const
{
    VPoint2DVec result;
    for (const VPoint3D& p : points)
        result.append_point(p.valid ? project_point(p) : VPoint2D());
    return result;
}

double VCameraBase::compute_mean_reprojection_error(const std::vector<VPoint3D>& points_3d,
                                                    const VPoint2DVec& points_2d) const
{
    // A mean distance cannot be negative, so -1 marks a failure.
    if (static_cast<int>(points_3d.size()) != points_2d.size()) {
        report_diagnostic("VCameraBase::compute_mean_reprojection_error -- vectors must be the same size\n");
        return -1.0;
    }
    std::vector<VPoint3D> kept_3d;
    VPoint2DVec kept_2d;
    keep_valid(points_3d, points_2d, kept_3d, kept_2d);
    if (kept_3d.empty()) {
        report_diagnostic("VCameraBase::compute_mean_reprojection_error -- no pair of valid points\n");
        return -1.0;
    }
    double total = 0.0;
    // This is the mean of the distances, not a root mean square: offsets of (3, 4) and (0, 0) give
    // (5 + 0) / 2 = 2.5.
    for (std::size_t i = 0; i < kept_3d.size(); ++i) {
        const VPoint2D p = project_point(kept_3d[i]);
        total += std::hypot(p.x - kept_2d[static_cast<int>(i)].x, p.y - kept_2d[static_cast<int>(i)].y);
    }
    return total / static_cast<double>(kept_3d.size());
}

VCameraPinhole::VCameraPinhole(const VCameraIntrinsic& intrinsics_in, const VTransform3DEuc& pose_in, double k1_in,
                               double k2_in)
    : pose(pose_in), intrinsics(intrinsics_in), k1(k1_in), k2(k2_in)
{
}

VCameraPinhole::VCameraPinhole(const double size[2]) : VCameraPinhole(size[0], size[1]) {}

// The focal length guess is the width for both axes, whatever the height.
VCameraPinhole::VCameraPinhole(double width, double height)
    : intrinsics(width, width, width / 2.0, height / 2.0, 0.0)
{
}

VCameraPinhole::VCameraPinhole(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d)
{
    calibrate(points_3d, points_2d);
}

VCameraPinhole::~VCameraPinhole() = default;

VPoint2D VCameraPinhole::project_point(const VPoint3D& point) const
{
    // The point is rebuilt from its coordinates, so its valid flag plays no part here;
    // project_points and keep_valid deal with that flag. The depth c.z must not be 0, or the
    // result is not finite.
    const VPoint3D c = pose.apply(VPoint3D(point.x, point.y, point.z));
    const double xp = c.x / c.z;
    const double yp = c.y / c.z;
    const double r2 = xp * xp + yp * yp;
    // The radial factor 1 + k1 r^2 + k2 r^4, applied before the intrinsics. With k1 = 0.1, k2 = 0
    // and xp = 0.5, yp = 0, r2 is 0.25, d is 1.025 and x becomes 0.5125.
    const double d = (k2 * r2 + k1) * r2 + 1.0;
    const double x = d * xp;
    const double y = d * yp;
    return VPoint2D(intrinsics.focal_x * x + intrinsics.skew * y + intrinsics.centre_x,
                    intrinsics.focal_y * y + intrinsics.centre_y);
}

double VCameraPinhole::inq_extrinsic_cost()
{
    // While a parameter is registered, the optimiser's current pose is loaded into the member;
    // otherwise the cost is that of the pose as it stands.
    if (inq_no_parameters() > 0)
        inq_opt_param(0, pose);
    if (view_points_3d.empty() || view_points_2d.empty())
        return 0.0;
    const VPoint2DVec projected = project_points(view_points_3d.front());
    const VPoint2DVec& observed = view_points_2d.front();
    const int n = std::min(projected.size(), observed.size());
    // Weights count only if there is one per compared point; with another number of them each
    // point weighs 1.
    const bool weighted = weights.inq_no_elements() == n;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = projected[i].x - observed[i].x;
        const double dy = projected[i].y - observed[i].y;
        // The weight multiplies the squared distance: an offset of (3, 4) with weight 2 adds 50.
        sum += (dx * dx + dy * dy) * (weighted ? weights(i) : 1.0);
    }
    const Matrix3 r = rotation_of(pose);
    // The first term grows as the rotation departs from the identity, by pose_weight. The second
    // is the root of the sum, not a mean, so it grows with the number of points.
    return pose_weight * (r - Matrix3::Identity()).norm() + std::sqrt(sum);
}

double VCameraPinhole::inq_cost()
{
    if (extrinsic_only)
        return inq_extrinsic_cost();
    // The indices follow the add_parameter calls in optimise_all: intrinsics, k1, k2, then one
    // pose per view. The 3 subtracted below is the count of those shared parameters.
    inq_opt_param(0, intrinsics);
    inq_opt_param(1, k1);
    inq_opt_param(2, k2);
    const int views = inq_no_parameters() - 3;
    double cost = 0.0;
    for (int v = 0; v < views && v < static_cast<int>(view_points_3d.size()); ++v) {
        inq_opt_param(3 + v, pose);
        const VPoint2DVec projected = project_points(view_points_3d[static_cast<std::size_t>(v)]);
        const VPoint2DVec& observed = view_points_2d[static_cast<std::size_t>(v)];
        double s = 0.0;
        for (int i = 0; i < std::min(projected.size(), observed.size()); ++i) {
            const double dx = projected[i].x - observed[i].x;
            const double dy = projected[i].y - observed[i].y;
            s += dx * dx + dy * dy;
        }
        // The root is taken per view and then summed: squared sums of 9 and 16 cost 3 + 4 = 7, not
        // 5. Neither weights nor pose_weight enter this cost.
        cost += std::sqrt(s);
    }
    return cost;
}

// Fits [R | t] linearly to normalised coordinates and then forces the left block to be orthogonal.
// Lens distortion is not taken out, so the result is a start for refine_pose rather than a final
// pose.
void VCameraPinhole::estimate_linear_pose(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d)
{
    const int n = static_cast<int>(points_3d.size());
    const bool weighted = weights.inq_no_elements() == n;
    Eigen::MatrixXd a(2 * n, 12);
    for (int i = 0; i < n; ++i) {
        const VPoint2D p = intrinsics.to_normalised(points_2d[i]);
        const VPoint3D& x = points_3d[static_cast<std::size_t>(i)];
        const double w = weighted ? weights(i) : 1.0;
        a.row(2 * i) << x.x, x.y, x.z, 1, 0, 0, 0, 0, -p.x * x.x, -p.x * x.y, -p.x * x.z, -p.x;
        a.row(2 * i + 1) << 0, 0, 0, 0, x.x, x.y, x.z, 1, -p.y * x.x, -p.y * x.y, -p.y * x.z, -p.y;
        // Scaling both equations of a point by w makes its squared residual count w * w times.
        a.row(2 * i) *= w;
        a.row(2 * i + 1) *= w;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd p = svd.matrixV().col(11);
    Matrix3 m;
    Vector3 tp;
    for (int r = 0; r < 3; ++r) {
        m(r, 0) = p(4 * r);
        m(r, 1) = p(4 * r + 1);
        m(r, 2) = p(4 * r + 2);
        tp(r) = p(4 * r + 3);
    }
    const Eigen::JacobiSVD<Matrix3> svd_m(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // Dropping the singular values gives the orthogonal matrix nearest to m; its sign still
    // follows the arbitrary sign of p.
    Matrix3 r = svd_m.matrixU() * svd_m.matrixV().transpose();
    // The scale from the largest rotation element (row-major order, the first
    // on ties).
    int best_r = 0, best_c = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::abs(r(i, j)) > std::abs(r(best_r, best_c))) {
                best_r = i;
                best_c = j;
            }
    // The largest element keeps the divisor well away from 0. If it is 0.9 in r and 0.3 in m, s is
    // 3 and the translation grows threefold.
    const double s = r(best_r, best_c) / m(best_r, best_c);
    Vector3 t = s * tp;
    int in_front = 0;
    for (const VPoint3D& x : points_3d)
        in_front += (r * Vector3(x.x, x.y, x.z) + t)(2) > 0.0 ? 1 : 0;
    // When fewer than half of the points have positive depth, the solution has the wrong sign.
    // Negating r and t together changes the sign of each depth.
    if (in_front < 0.5 * n) {
        r = -r;
        t = -t;
    }
    pose = make_pose(r, t);
}

double VCameraPinhole::refine_pose(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d)
{
    // The points are kept in the members because the cost reads them there, and because
    // refine_extrinsic starts again from them.
    view_points_3d = {points_3d};
    view_points_2d = {points_2d};
    extrinsic_only = true;
    set_options(10000, -1);
    add_parameter(pose);
    optimise();
    // This must come before clear_parameters: the cost call loads the optimised parameter into
    // pose.
    const double cost = inq_extrinsic_cost();
    clear_parameters();
    return cost;
}

double VCameraPinhole::estimate_extrinsic(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d,
                                          const VArray& weights_in)
{
    const int n = static_cast<int>(points_3d.size());
    if (n != points_2d.size()) {
        report_diagnostic("VCameraPinhole::estimate_extrinsic -- point vectors are not the same size\n");
        return -1.0;
    }
    std::vector<VPoint3D> kept_3d;
    VPoint2DVec kept_2d;
    std::vector<int> kept_index;
    keep_valid(points_3d, points_2d, kept_3d, kept_2d, &kept_index);
    // Picking the weights through kept_index keeps weight i with pair i after invalid pairs have
    // been dropped.
    if (weights_in.inq_no_elements() == n) {
        VArray kept_weights(static_cast<int>(kept_index.size()), 1);
        for (std::size_t i = 0; i < kept_index.size(); ++i)
            kept_weights(static_cast<int>(i)) = weights_in(kept_index[i]);
        weights = kept_weights;
    }
    // The count is taken after the invalid pairs are gone. The -1 differs from a refined cost, and
    // calibrate tests for a negative value to stop.
    if (kept_3d.size() < 7) {
        report_diagnostic("VCameraPinhole::estimate_extrinsic -- not enough points to estimate pose\n");
        return -1.0;
    }
    estimate_linear_pose(kept_3d, kept_2d);
    return refine_pose(kept_3d, kept_2d);
}

double VCameraPinhole::refine_extrinsic()
{
    // optimise_all switches extrinsic_only off, so after a joint calibration a new
    // estimate_extrinsic is needed before this can run.
    if (!extrinsic_only || view_points_3d.empty() || view_points_2d.empty()) {
        report_diagnostic("VCameraPinhole::refine_extrinsic -- no pose estimate to refine\n");
        return -1.0;
    }
    // Copies, since refine_pose assigns the very vectors these come from.
    const std::vector<VPoint3D> points_3d = view_points_3d.front();
    const VPoint2DVec points_2d = view_points_2d.front();
    return refine_pose(points_3d, points_2d);
}

bool VCameraPinhole::refine_intrinsics(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d)
{
    std::vector<VPoint3D> kept_3d;
    VPoint2DVec kept_2d;
    keep_valid(points_3d, points_2d, kept_3d, kept_2d);
    const int n = static_cast<int>(kept_3d.size());
    // Each x equation holds three unknowns (focal_x, skew, centre_x), so three points are the
    // least that can fix them.
    if (n < 3) {
        report_diagnostic("VCameraPinhole::refine_intrinsics -- at least three valid pairs are needed\n");
        return false;
    }
    // With the pose held fixed, the pixels are linear in the intrinsics. Just the non-zero
    // coefficients are written below, so the new array has to start at 0. k1 and k2 are left out;
    // both calibrations hold them at 0 while they call this.
    VArray a(2 * n, 5);
    VArray b(2 * n, 1);
    for (int i = 0; i < n; ++i) {
        const VPoint3D c = pose.apply(kept_3d[static_cast<std::size_t>(i)]);
        const double xp = c.x / c.z;
        const double yp = c.y / c.z;
        a(2 * i, 0) = xp;
        a(2 * i, 1) = yp;
        a(2 * i, 2) = 1.0;
        a(2 * i + 1, 3) = yp;
        a(2 * i + 1, 4) = 1.0;
        b(2 * i) = kept_2d[i].x;
        b(2 * i + 1) = kept_2d[i].y;
    }
    const VArray p = VArray::solve_least_squares(a, b);
    // An unusable solution leaves the intrinsics as they were.
    if (p.inq_no_elements() != 5 || !p.inq_is_finite())
        return false;
    // The unknowns are solved in the order focal_x, skew, centre_x, focal_y, centre_y and
    // reordered here for the constructor.
    intrinsics = VCameraIntrinsic(p(0), p(3), p(2), p(4), p(1));
    return true;
}

double VCameraPinhole::optimise_all(std::vector<VTransform3DEuc>& poses)
{
    set_options(1000, -1);
    add_parameter(intrinsics);
    add_parameter(k1, 0.0);
    add_parameter(k2, 0.0);
    for (VTransform3DEuc& p : poses)
        add_parameter(p);
    // With the flag left on, inq_cost would take the pose-only route and read parameter 0 as a
    // pose. The caller must have stored the view points already.
    extrinsic_only = false;
    optimise();
    // Called before the parameters are cleared, as it loads the optimised intrinsics, k1 and k2
    // into the members. It leaves pose at the last view's, so callers set pose afterwards.
    const double cost = inq_cost();
    clear_parameters();
    return cost;
}

void VCameraPinhole::calibrate(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d)
{
    std::vector<VPoint3D> kept_3d;
    VPoint2DVec kept_2d;
    keep_valid(points_3d, points_2d, kept_3d, kept_2d);
    k1 = 0.0;
    k2 = 0.0;
    // The largest coordinates stand for the picture size: 640 and 480 give focal lengths of 768
    // and a centre of (320, 240).
    double a = 0.0, b = 0.0;
    for (int i = 0; i < kept_2d.size(); ++i) {
        a = std::max(a, std::abs(kept_2d[i].x));
        b = std::max(b, std::abs(kept_2d[i].y));
    }
    intrinsics = VCameraIntrinsic(1.2 * a, 1.2 * a, a / 2.0, b / 2.0, 0.0);
    // A start from the linear projection matrix where the target determines
    // one: from the size guess alone the alternation below can settle on a
    // wrong focal length.
    VCameraIntrinsic linear;
    if (linear_intrinsics(kept_3d, kept_2d, linear))
        intrinsics = linear;
    // Each pass finds the pose for the current intrinsics, then the intrinsics for that pose. Too
    // few valid pairs end the calibration here with the starting intrinsics; a failed
    // refine_intrinsics merely keeps the previous ones.
    for (int pass = 0; pass < 10; ++pass) {
        if (estimate_extrinsic(kept_3d, kept_2d, VArray()) < 0.0)
            return;
        refine_intrinsics(kept_3d, kept_2d);
    }
    view_points_3d = {kept_3d};
    view_points_2d = {kept_2d};
    extrinsic_only = false;
    std::vector<VTransform3DEuc> poses = {pose};
    optimise_all(poses);
    pose = poses.front();
}

double VCameraPinhole::estimate_planar_pose(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d)
{
    const Matrix3 hm = homography_of(points_3d, points_2d);
    // For a target in the plane Z = 0 the homography is K [r1 r2 t] up to scale; multiplying by
    // K^-1 leaves the two rotation columns and the translation.
    const Matrix3 bm = matrix_of(intrinsics).inverse() * hm;
    // The homography's scale from the lengths of its first two columns, its
    // sign putting the target in front of the camera.
    double lambda = 2.0 / (bm.col(0).norm() + bm.col(1).norm());
    // bm(2, 2) is the depth of the target's origin before scaling, so this test puts that origin
    // in front of the camera. Column lengths of 4 and 4 give a lambda of 0.25 in size.
    if (lambda * bm(2, 2) < 0.0)
        lambda = -lambda;
    Eigen::MatrixXd c12 = lambda * bm.leftCols<2>();
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(c12, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // The nearest pair of orthonormal columns, since measured points do not give exactly
    // perpendicular ones. The third axis then follows from their cross product.
    c12 = svd.matrixU() * svd.matrixV().transpose();
    Matrix3 r;
    r.col(0) = c12.col(0);
    r.col(1) = c12.col(1);
    r.col(2) = Vector3(c12.col(0)).cross(Vector3(c12.col(1)));
    if (r.determinant() < 0.0)
        r.col(2) = -r.col(2);
    pose = make_pose(r, lambda * bm.col(2));
    return refine_pose(points_3d, points_2d);
}

void VCameraPinhole::calibrate_views(const std::vector<std::vector<VPoint3D>>& points_3d,
                                     const std::vector<VPoint2DVec>& points_2d)
{
    // Surplus views in the longer list are ignored.
    const std::size_t views = std::min(points_3d.size(), points_2d.size());
    if (views == 0) {
        report_diagnostic("VCameraPinhole::calibrate_views -- there are no views\n");
        return;
    }
    std::vector<VTransform3DEuc> poses(views);
    k1 = 0.0;
    k2 = 0.0;
    const VRect bounds = VPoint2DVec::inq_bounding_rect(points_2d);
    const double w = bounds.width;
    const double h = bounds.height;
    intrinsics = VCameraIntrinsic(1.2 * w, 1.2 * w, w / 2.0, h / 2.0, 0.0);
    // A start from the views' homographies where they determine one: the
    // size guess alone can lead the alternation below to a wrong focal length.
    std::vector<Matrix3> homographies;
    for (std::size_t v = 0; v < views; ++v)
        homographies.push_back(homography_of(points_3d[v], points_2d[v]));
    VCameraIntrinsic closed_form;
    if (closed_form_intrinsics(homographies, closed_form))
        intrinsics = closed_form;
    // Poses are found view by view, but one set of intrinsics is fitted to the points of all views
    // together. Each view needs as many 3-D as 2-D points, or the pairs of later views shift
    // against each other.
    for (int pass = 0; pass < 10; ++pass) {
        std::vector<VPoint3D> camera_points;
        VPoint2DVec all_2d;
        for (std::size_t v = 0; v < views; ++v) {
            estimate_planar_pose(points_3d[v], points_2d[v]);
            poses[v] = pose;
            for (const VPoint3D& p : points_3d[v]) {
                VPoint3D c = pose.apply(VPoint3D(p.x, p.y, p.z));
                // The point was rebuilt from its coordinates, so the flag is carried over for
                // keep_valid to drop the pair later.
                c.valid = p.valid;
                camera_points.push_back(c);
            }
            for (int i = 0; i < points_2d[v].size(); ++i)
                all_2d.append_point(points_2d[v][i]);
        }
        const VTransform3DEuc kept = pose;
        // The points are already in camera coordinates, each moved by its own view's pose.
        // refine_intrinsics applies the member pose again, so a default one is put in for the call
        // and the real one restored after it.
        pose = VTransform3DEuc();
        refine_intrinsics(camera_points, all_2d);
        pose = kept;
    }
    view_points_3d.assign(points_3d.begin(), points_3d.begin() + static_cast<std::ptrdiff_t>(views));
    view_points_2d.assign(points_2d.begin(), points_2d.begin() + static_cast<std::ptrdiff_t>(views));
    extrinsic_only = false;
    optimise_all(poses);
    // The camera ends with the pose of the first view.
    pose = poses.front();
}

} // namespace OrvixVisionLib
