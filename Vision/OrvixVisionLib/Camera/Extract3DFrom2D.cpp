#include "Vision/OrvixVisionLib/Camera/Extract3DFrom2D.h"

#include <Eigen/Dense>

#include <cmath>

#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

namespace OrvixVisionLib {

namespace {

using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::Vector3d;

// The rotation nearest to m (Frobenius), a proper one.
Matrix3d nearest_rotation(const Matrix3d& m)
{
    Eigen::JacobiSVD<Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Matrix3d d = Matrix3d::Identity();
    if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0)
        d(2, 2) = -1;
    return svd.matrixU() * d * svd.matrixV().transpose();
}

// The three coefficients of the symmetric metric L's six unknowns in a^T L b.
Eigen::Matrix<double, 1, 6> metric_row(const Vector3d& a, const Vector3d& b)
{
    Eigen::Matrix<double, 1, 6> r;
    r << a(0) * b(0), a(0) * b(1) + a(1) * b(0), a(0) * b(2) + a(2) * b(0), a(1) * b(1), a(1) * b(2) + a(2) * b(1),
        a(2) * b(2);
    return r;
}

} // namespace

bool Extract3DFrom2D(const ZMatrix& shapes, int columns, const std::vector<std::pair<int, int>>& ranges,
                     const ZMatrix* prior, ZVector& mean_out, ZMatrix& basis_out, ZMatrix& poses_out,
                     ZVector& offset_out)
{
    const int p_all = shapes.inq_rows() / 2;
    std::vector<int> points;
    for (const auto& [start, count] : ranges) {
        if (start < 0 || count < 0 || start + count > p_all)
            return false;
        for (int i = start; i < start + count; ++i)
            points.push_back(i);
    }
    const int m = int(points.size());
    const int n = columns;
    if (m < 3 || n < 2 || n > shapes.inq_columns())
        return false;

    // Views as rows: row 2j the x values of view j, row 2j + 1 its y values.
    MatrixXd w(2 * n, m);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k) {
            w(2 * j, k) = shapes(2 * points[size_t(k)], j);
            w(2 * j + 1, k) = shapes(2 * points[size_t(k)] + 1, j);
        }
    if (!w.allFinite())
        return false;
    const Eigen::VectorXd centroids = w.rowwise().mean();
    const MatrixXd centred = w.colwise() - centroids;
    if (centred.norm() == 0.0)
        return false;

    Eigen::JacobiSVD<MatrixXd> svd(centred, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const int rank = std::min<int>(3, int(svd.singularValues().size()));
    MatrixXd motion = MatrixXd::Zero(2 * n, 3);
    MatrixXd shape = MatrixXd::Zero(3, m);
    for (int r = 0; r < rank; ++r) {
        const double s = std::sqrt(svd.singularValues()(r));
        motion.col(r) = svd.matrixU().col(r) * s;
        shape.row(r) = svd.matrixV().col(r).transpose() * s;
    }

    // Metric upgrade: L = Q Q^T with i^T L i = k^T L k = 1 and i^T L k = 0 per view.
    MatrixXd a(3 * n, 6);
    Eigen::VectorXd b(3 * n);
    for (int j = 0; j < n; ++j) {
        const Vector3d i = motion.row(2 * j).transpose();
        const Vector3d k = motion.row(2 * j + 1).transpose();
        a.row(3 * j) = metric_row(i, i);
        a.row(3 * j + 1) = metric_row(k, k);
        a.row(3 * j + 2) = metric_row(i, k);
        b(3 * j) = 1;
        b(3 * j + 1) = 1;
        b(3 * j + 2) = 0;
    }
    const Eigen::Matrix<double, 6, 1> l6 = a.completeOrthogonalDecomposition().solve(b);
    Matrix3d l;
    l << l6(0), l6(1), l6(2), l6(1), l6(3), l6(4), l6(2), l6(4), l6(5);
    Eigen::SelfAdjointEigenSolver<Matrix3d> eigen(l);
    Vector3d values = eigen.eigenvalues();
    const double largest = std::max(values.maxCoeff(), 1e-300);
    for (int r = 0; r < 3; ++r)
        values(r) = std::max(values(r), largest * 1e-12);
    const Matrix3d q = eigen.eigenvectors() * values.cwiseSqrt().asDiagonal();
    const Matrix3d q_inverse = q.inverse();
    if (!q_inverse.allFinite())
        return false;

    // Rotations of the views and the shape in their frame.
    std::vector<Matrix3d> rotations(static_cast<size_t>(n));
    MatrixXd upgraded = motion * q;
    MatrixXd mean = q_inverse * shape;
    for (int j = 0; j < n; ++j) {
        Matrix3d r;
        r.row(0) = upgraded.row(2 * j);
        r.row(1) = upgraded.row(2 * j + 1);
        r.row(2) = r.row(0).cross(r.row(1));
        rotations[size_t(j)] = nearest_rotation(r);
    }

    // The mirror image through the image plane: z of the shape and the third column of
    // every rotation change sign (the views' first two rows keep theirs).
    auto mirror = [&]() {
        mean.row(2) *= -1;
        const Matrix3d d = Vector3d(1, 1, -1).asDiagonal();
        for (Matrix3d& r : rotations)
            r = nearest_rotation(d * r * d);
    };
    bool mirrored = false;
    if (prior && prior->inq_rows() == 3 * m && prior->inq_columns() >= 1) {
        MatrixXd target(3, m);
        for (int k = 0; k < m; ++k)
            for (int c = 0; c < 3; ++c)
                target(c, k) = (*prior)(3 * k + c, 0);
        target = target.colwise() - target.rowwise().mean();
        // Distance after the best rotation (Procrustes) for both candidates.
        auto distance = [&](const MatrixXd& s) {
            const Matrix3d g = nearest_rotation(target * s.transpose());
            return (target - g * s).squaredNorm();
        };
        MatrixXd flipped = mean;
        flipped.row(2) *= -1;
        mirrored = distance(flipped) < distance(mean);
    } else {
        mirrored = rotations[0](2, 2) < 0;
    }
    if (mirrored)
        mirror();

    const Eigen::Vector2d offset(centroids.segment(0, 2 * n).reshaped(2, n).rowwise().mean());
    mean_out = ZVector(3 * m);
    for (int k = 0; k < m; ++k)
        for (int c = 0; c < 3; ++c)
            mean_out[3 * k + c] = mean(c, k);
    basis_out = ZMatrix(3 * m, n);
    poses_out = ZMatrix(12, n);
    for (int j = 0; j < n; ++j) {
        const Matrix3d& r = rotations[size_t(j)];
        // The view's residual in the image plane, turned back by the rotation's first two
        // rows; depth stays the mean's.
        const MatrixXd projected = r.topRows(2) * mean;
        const MatrixXd residual = centred.middleRows(2 * j, 2) - projected;
        const MatrixXd lifted = r.topRows(2).transpose() * residual;
        for (int k = 0; k < m; ++k)
            for (int c = 0; c < 3; ++c)
                basis_out(3 * k + c, j) = lifted(c, k);
        for (int e = 0; e < 9; ++e)
            poses_out(e, j) = r(e / 3, e % 3);
        poses_out(9, j) = centroids(2 * j) - offset(0);
        poses_out(10, j) = centroids(2 * j + 1) - offset(1);
        poses_out(11, j) = 0.0;
    }
    offset_out = ZVector(2);
    offset_out[0] = offset(0);
    offset_out[1] = offset(1);
    return true;
}

} // namespace OrvixVisionLib
