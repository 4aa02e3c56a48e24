/*
 * Checks a Gaussian stored as a mean, a diagonal and a low-rank factor against dense Eigen
 * algebra. Random parts go two ways: through model_of into the model, and through covariance()
 * into an explicit matrix that acts as the oracle for densities, inverse and log determinant. A
 * limiting case without the low-rank part is compared with independent normals. The file test
 * writes a model, reads it back and expects cut or inconsistent files to be refused with the
 * existing model intact.
 */
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGaussSMW.h"

#include "ProbabilityTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// d and lambda hold precisions, not variances, so both must stay strictly positive: covariance()
// inverts them entry by entry.
struct LowRank {
    Eigen::VectorXd mean, d, lambda;
    Eigen::MatrixXd w;
    Eigen::MatrixXd covariance() const
    {
        // Sigma = W^T diag(1/lambda) W + diag(1/d), with w stored k x dims. For w = (1, 2), lambda
        // = 0.5 and d = (1, 4) the first term is (2, 4; 4, 8) and the sum (3, 4; 4, 8.25).
        Eigen::MatrixXd s = w.transpose() * lambda.cwiseInverse().asDiagonal() * w;
        s.diagonal() += d.cwiseInverse();
        return s;
    }
};

LowRank random_low_rank(RandomSource& random, int dims, int k)
{
    LowRank r;
    r.mean = random.normal(dims, 1);
    r.d.resize(dims);
    for (int j = 0; j < dims; ++j)
        r.d(j) = random.uniform(0.5, 4.0);
    r.lambda.resize(k);
    for (int j = 0; j < k; ++j)
        r.lambda(j) = random.uniform(0.2, 2.0);
    r.w = random.normal(k, dims);
    return r;
}

VProbModelMVarGaussSMW model_of(const LowRank& r)
{
    // The constructor takes w before lambda, unlike the field order of LowRank.
    return VProbModelMVarGaussSMW(from_eigen(r.mean), from_eigen(r.d), from_eigen(r.w), from_eigen(r.lambda));
}

} // namespace

TEST(VProbModelMVarGaussSMW, WoodburyIdentitiesAgainstEigen)
{
    RandomSource random(77);
    for (int k : {1, 3}) {
        SCOPED_TRACE(k);
        const LowRank r = random_low_rank(random, 6, k);
        const VProbModelMVarGaussSMW g = model_of(r);
        const Eigen::MatrixXd sigma = r.covariance();
        const Eigen::MatrixXd cov = to_eigen(g.inq_covariance());
        EXPECT_LT((cov - sigma).cwiseAbs().maxCoeff(), 1e-12);
        EXPECT_EQ(g.inq_covariance(2, 4), cov(2, 4));
        const Eigen::MatrixXd product = to_eigen(g.inq_inverse_covariance()) * cov;
        EXPECT_LT((product - Eigen::MatrixXd::Identity(6, 6)).cwiseAbs().maxCoeff(), 1e-10);
        EXPECT_NEAR(g.inq_log_det(), std::log(sigma.determinant()), 1e-10);

        const Eigen::MatrixXd x = random.normal(6, 4);
        const VArray lp = g.inq_log_prob(from_eigen(x));
        double total = 0;
        for (int c = 0; c < 4; ++c) {
            const double oracle = eigen_log_density(x.col(c), r.mean, sigma);
            EXPECT_NEAR(lp(c), oracle, 1e-10);
            EXPECT_NEAR(g.inq_one_log_prob(from_eigen(x.col(c))), oracle, 1e-10);
            total += oracle;
        }
        EXPECT_NEAR(g.inq_total_log_prob(from_eigen(x)), total, 1e-9);
    }
}

TEST(VProbModelMVarGaussSMW, NoLatentPartIsIndependentNormals)
{
    RandomSource random(78);
    LowRank r = random_low_rank(random, 4, 2);
    r.w.setZero();
    // With w zero the covariance collapses to diag(1/d), so lambda cannot affect the result, but
    // it still has to be invertible.
    r.lambda.setOnes();
    const VProbModelMVarGaussSMW g = model_of(r);
    const Eigen::VectorXd x = random.normal(4, 1);
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
        const double v = 1.0 / r.d(j);
        sum += -0.5 * std::log(2 * M_PI * v) - (x(j) - r.mean(j)) * (x(j) - r.mean(j)) / (2 * v);
    }
    EXPECT_NEAR(g.inq_one_log_prob(from_eigen(x)), sum, 1e-12);

    // Changing the mean alone moves the density without recomputing anything.
    VProbModelMVarGaussSMW moved(g);
    moved.set(from_eigen(x));
    EXPECT_EQ(moved.inq_log_det(), g.inq_log_det());
    // At x equal to the mean the quadratic term is zero, which leaves the normalising constant
    // alone.
    EXPECT_NEAR(moved.inq_one_log_prob(from_eigen(x)), -0.5 * (4 * std::log(2 * M_PI) + g.inq_log_det()), 1e-12);
}

// A suite name of its own is needed because googletest does not allow TEST and TEST_F in one
// suite.
class VProbModelMVarGaussSMWFile : public TemporaryFolderTest
{
};

TEST_F(VProbModelMVarGaussSMWFile, RoundTripAndDamagedFiles)
{
    RandomSource random(79);
    const VProbModelMVarGaussSMW g = model_of(random_low_rank(random, 5, 2));
    {
        VFile f(path("smw.bin"), VFile::binary_write);
        ASSERT_TRUE(f.write(g));
    }
    const QByteArray bytes = bytes_of(path("smw.bin"));
    VProbModelMVarGaussSMW back;
    {
        VFile f(path("smw.bin"), VFile::binary_read);
        ASSERT_TRUE(f.read(back));
    }
    EXPECT_TRUE(back.inq_mean() == g.inq_mean());
    EXPECT_TRUE(back.inq_w() == g.inq_w());
    EXPECT_TRUE(back.inq_inverse_covariance() == g.inq_inverse_covariance());
    EXPECT_EQ(back.inq_log_det(), g.inq_log_det());
    const VArray probe = column({0.1, 0.2, 0.3, 0.4, 0.5});
    EXPECT_EQ(back.inq_one_log_prob(probe), g.inq_one_log_prob(probe));

    // Every truncation is a failure that leaves the model as it was.
    for (int size = 0; size < bytes.size(); ++size) {
        put_bytes(path("cut.bin"), bytes.left(size));
        VFile f(path("cut.bin"), VFile::binary_read);
        VProbModelMVarGaussSMW kept(g);
        EXPECT_FALSE(kept.Read(f)) << size;
        EXPECT_TRUE(kept.inq_mean() == g.inq_mean());
    }
    // Arrays of mismatched shapes are refused.
    {
        VFile f(path("bad.bin"), VFile::binary_write);
        // The third array has three columns while the first two hold two entries each. The scalar
        // and the array written after the list keep the file from simply ending early, so the
        // shapes are what has to be refused.
        for (const VArray& a : {column({0, 0}), column({1, 1}), VArray(1, 3), column({1}), VArray(1, 1)})
            ASSERT_TRUE(a.Write(f));
        ASSERT_TRUE(f.write(0.0));
        ASSERT_TRUE(VArray(2, 1).Write(f));
    }
    ReportCapture capture;
    VFile f(path("bad.bin"), VFile::binary_read);
    VProbModelMVarGaussSMW kept(g);
    EXPECT_FALSE(kept.Read(f));
    EXPECT_FALSE(capture.inq_messages().filter("VProbModelMVarGaussSMW::Read").isEmpty());
    EXPECT_TRUE(kept.inq_w() == g.inq_w());
}
