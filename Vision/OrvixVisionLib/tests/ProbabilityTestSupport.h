/*
 * Carries values between the library's arrays and Eigen, so that probability results can be
 * compared with the same quantity worked out in Eigen. RandomSource draws repeatable vectors and
 * covariances from a seed, and eigen_log_density gives the reference value.
 */
#pragma once

// Random Gaussians and conversions to Eigen shared by the probability-model tests.

#include <Eigen/Dense>

#include <random>

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

inline Eigen::MatrixXd to_eigen(const OrvixVisionLib::VArray& a)
{
    Eigen::MatrixXd m(a.inq_no_rows(), a.inq_no_cols());
    for (int r = 0; r < a.inq_no_rows(); ++r)
        for (int c = 0; c < a.inq_no_cols(); ++c)
            m(r, c) = a(r, c);
    return m;
}

inline OrvixVisionLib::VArray from_eigen(const Eigen::MatrixXd& m)
{
    OrvixVisionLib::VArray a(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
    for (int r = 0; r < a.inq_no_rows(); ++r)
        for (int c = 0; c < a.inq_no_cols(); ++c)
            a(r, c) = m(r, c);
    return a;
}

// Seeded random values for building test Gaussians.
class RandomSource
{
public:
    explicit RandomSource(unsigned seed) : engine(seed) {}
    Eigen::MatrixXd normal(int rows, int cols)
    {
        std::normal_distribution<double> n;
        Eigen::MatrixXd m(rows, cols);
        for (int i = 0; i < m.size(); ++i)
            m(i) = n(engine);
        return m;
    }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine); }
    // A well-conditioned symmetric positive-definite matrix.
    Eigen::MatrixXd spd(int d)
    {
        // The product a aᵀ / d has no negative eigenvalue, and adding 0.5 on the diagonal lifts
        // each to at least 0.5, so the Cholesky factor exists even when a is singular.
        const Eigen::MatrixXd a = normal(d, d);
        return a * a.transpose() / d + Eigen::MatrixXd::Identity(d, d) * 0.5;
    }

private:
    std::mt19937 engine;
};

// log N(x; mean, sigma) through the Cholesky factor of sigma.
inline double eigen_log_density(const Eigen::VectorXd& x, const Eigen::VectorXd& mean, const Eigen::MatrixXd& sigma)
{
    const Eigen::LLT<Eigen::MatrixXd> llt(sigma);
    const Eigen::VectorXd z = llt.matrixL().solve(x - mean);
    // With sigma = L Lᵀ, the determinant is the squared product of L's diagonal; summing
    // logarithms avoids overflow or underflow of that product.
    const double log_det = 2.0 * llt.matrixL().toDenseMatrix().diagonal().array().log().sum();
    return -0.5 * (x.size() * std::log(2 * M_PI) + log_det + z.squaredNorm());
}
