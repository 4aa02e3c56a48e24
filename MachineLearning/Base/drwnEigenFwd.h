#pragma once

// Eigen's dense double vector and matrix, declared without Eigen's headers so that the
// framework's headers stay light (the same template arguments as Eigen::VectorXd and
// Eigen::MatrixXd; the .cpp files that use them include Eigen).

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
} // namespace Eigen
using drwnEigenVector = Eigen::Matrix<double, -1, 1, 0, -1, 1>;
using drwnEigenMatrix = Eigen::Matrix<double, -1, -1, 0, -1, -1>;
