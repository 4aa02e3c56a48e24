#pragma once

// Helpers shared by the dense-matrix and decomposition tests: random matrices from a seeded
// generator and conversions to and from Eigen, which serves as the reference.

#include <Eigen/Dense>

#include <cstdint>
#include <random>
#include <vector>

#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

namespace matrix_test {

// Uniform values in [-1, 1) from a generator seeded by the caller, so every run sees the
// same matrices.
inline ZMatrix random_matrix(int rows, int columns, std::mt19937& generator)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    ZMatrix m(rows, columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            m(i, j) = uniform(generator);
    return m;
}

inline ZVector random_vector(int n, std::mt19937& generator)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    ZVector v(n);
    for (int i = 0; i < n; ++i)
        v[i] = uniform(generator);
    return v;
}

inline ZMatrix from_rows(int rows, int columns, std::vector<double> values)
{
    return ZMatrix(rows, columns, values.data());
}

inline ZVector from_values(std::vector<double> values)
{
    return ZVector(values);
}

inline Eigen::MatrixXd to_eigen(const ZMatrix& m)
{
    Eigen::MatrixXd e(m.inq_rows(), m.inq_columns());
    for (int i = 0; i < m.inq_rows(); ++i)
        for (int j = 0; j < m.inq_columns(); ++j)
            e(i, j) = m(i, j);
    return e;
}

inline Eigen::VectorXd to_eigen(const ZVector& v)
{
    Eigen::VectorXd e(v.count);
    for (int i = 0; i < v.count; ++i)
        e(i) = v[i];
    return e;
}

inline std::vector<double> values_of(const ZMatrix& m)
{
    return std::vector<double>(m.data(), m.data() + size_t(m.inq_rows()) * size_t(m.inq_columns()));
}

inline std::vector<double> values_of(const ZVector& v)
{
    return std::vector<double>(v.data.get(), v.data.get() + v.count);
}

// Largest absolute difference, scaled by 1 + the largest magnitude of the reference.
inline double relative_difference(const ZMatrix& ours, const Eigen::MatrixXd& theirs)
{
    if (ours.inq_rows() != theirs.rows() || ours.inq_columns() != theirs.cols())
        return 1e300;
    if (theirs.size() == 0)
        return 0.0;
    return (to_eigen(ours) - theirs).cwiseAbs().maxCoeff() / (1.0 + theirs.cwiseAbs().maxCoeff());
}

} // namespace matrix_test
