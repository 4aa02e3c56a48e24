/*
 * Checks principal component and discriminant training against Eigen and OpenCV. Samples are
 * columns; structured_data() makes them with known strong directions, and subspace_gap() compares
 * subspaces without regard to the sign or order of their directions. Most tests set no_out_dim and
 * the options first, then train, then compare the stored arrays, projections and reconstructions
 * with values derived independently. The remaining tests cover shared use from several threads,
 * the binary file form, and refused input, which must leave an object untrained or unchanged.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"

#include "ProbabilityTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/core.hpp>

#include <thread>

using namespace OrvixVisionLib;

namespace {

// D x N samples with a few strong directions and small noise.
Eigen::MatrixXd structured_data(int d, int n, unsigned seed)
{
    // The seed fixes the mixing, the samples and the offset, so each caller gets the same data on
    // every run.
    RandomSource random(seed);
    Eigen::MatrixXd spread = Eigen::MatrixXd::Zero(d, d);
    // The scales fall as 10, 5, 3.33, 2.5, 2 and so on. The gaps between them keep the leading
    // directions well defined; with equal scales the top k would be arbitrary.
    for (int i = 0; i < d; ++i)
        spread(i, i) = 10.0 / (1 + i);
    // The Q factor of a random matrix is orthogonal, so it turns the strong directions away from
    // the coordinate axes without changing their scales.
    const Eigen::MatrixXd mixing = Eigen::HouseholderQR<Eigen::MatrixXd>(random.normal(d, d)).householderQ();
    Eigen::MatrixXd x = mixing * spread * random.normal(d, n);
    // Adds one random offset to all samples, so code that forgets to subtract the mean gives a
    // wrong subspace.
    x.colwise() += random.normal(d, 1).col(0) * 3.0;
    return x;
}

// The largest distance between the orthogonal projectors on the row spaces.
double subspace_gap(const Eigen::MatrixXd& a_rows, const Eigen::MatrixXd& b_rows)
{
    // For orthonormal rows this product is the projector on their span. It stays the same when a
    // row changes sign or the rows are rotated among themselves, which a direct comparison of rows
    // would not allow. Rows that are not orthonormal make the result meaningless.
    const Eigen::MatrixXd pa = a_rows.transpose() * a_rows;
    const Eigen::MatrixXd pb = b_rows.transpose() * b_rows;
    return (pa - pb).cwiseAbs().maxCoeff();
}

} // namespace

TEST(VDimRedPCA, SubspacesAndProjectionsAgreeWithEigenAndOpenCv)
{
    const int d = 12, n = 80, k = 4;
    const Eigen::MatrixXd x = structured_data(d, n, 7);
    const VArray data = from_eigen(x);

    // The oracle: the left singular vectors of the centred data.
    const Eigen::VectorXd mu = x.rowwise().mean();
    const Eigen::MatrixXd centred = x.colwise() - mu;
    // Eigen sorts singular values in decreasing order, so the first k columns of U are the
    // strongest directions. They are transposed because the components are stored as rows.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred, Eigen::ComputeThinU);
    const Eigen::MatrixXd expected_rows = svd.matrixU().leftCols(k).transpose();

    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "float" : "double");
        VDimRedPCA pca;
        pca.set_single_precision(single);
        pca.no_out_dim = k;
        ReportCapture capture;
        EXPECT_EQ(pca.train(data), 0.0);
        EXPECT_TRUE(capture.last().startsWith("SVD time "));
        ASSERT_TRUE(pca.inq_is_trained());
        // Single precision carries about seven digits, hence the much looser bound.
        const double tolerance = single ? 1e-5 : 1e-10;
        EXPECT_LT(subspace_gap(to_eigen(pca.inq_components()), expected_rows), tolerance);
        EXPECT_LT((to_eigen(pca.inq_mean()) - mu).cwiseAbs().maxCoeff(), 1e-5);

        // Projections equal the oracle's up to the sign of each direction.
        const Eigen::MatrixXd projected = to_eigen(pca.project(data));
        const Eigen::MatrixXd expected = expected_rows * centred;
        for (int j = 0; j < k; ++j) {
            // A direction and its negative are equally valid, so each row is flipped to agree with
            // the oracle. A negative dot product marks a row that points the other way.
            const double sign = projected.row(j).dot(expected.row(j)) < 0 ? -1.0 : 1.0;
            EXPECT_LT((sign * projected.row(j) - expected.row(j)).cwiseAbs().maxCoeff(), single ? 1e-3 : 1e-9);
        }
        // Reconstruction of a projection returns the part in the subspace.
        const Eigen::MatrixXd back = to_eigen(pca.Reconstruct(pca.project(data)));
        // No sign matching is needed here: a flipped direction flips both the component and its
        // coordinate, and the two cancel in the product.
        const Eigen::MatrixXd in_space = (expected_rows.transpose() * expected).colwise() + mu;
        EXPECT_LT((back - in_space).cwiseAbs().maxCoeff(), single ? 1e-3 : 1e-9);
    }

    // OpenCV's principal component analysis spans the same subspace.
    const cv::Mat samples(d, n, CV_64F, const_cast<double*>(data.inq_data_ptr()));
    // With no mean supplied, OpenCV computes it from the samples, which DATA_AS_COL says are in
    // columns.
    const cv::PCA reference(samples, cv::noArray(), cv::PCA::DATA_AS_COL, k);
    Eigen::MatrixXd cv_rows(k, d);
    for (int r = 0; r < k; ++r)
        for (int c = 0; c < d; ++c)
            cv_rows(r, c) = reference.eigenvectors.at<double>(r, c);
    VDimRedPCA with_opencv;
    with_opencv.set_single_precision(false);
    with_opencv.no_out_dim = k;
    with_opencv.train_with_opencv(data);
    // Exact equality: training through OpenCV must give the very vectors that a direct call gives,
    // including their signs.
    EXPECT_EQ(to_eigen(with_opencv.inq_components()), cv_rows);
    EXPECT_LT(subspace_gap(cv_rows, expected_rows), 1e-10);

    // Incremental training from the covariance, and training in place.
    VDimRedPCA incremental;
    // The dimensions, the sample count and k are fixed at the start, samples follow one column at
    // a time, and the components are ready only after the finishing call.
    incremental.init_incremental_training(d, n, k);
    for (int c = 0; c < n; ++c)
        incremental.add_incremental_data(data.inq_col(c));
    incremental.finish_incremental_training();
    EXPECT_EQ(incremental.no_out_dim, k);
    EXPECT_LT(subspace_gap(to_eigen(incremental.inq_components()), expected_rows), 1e-4);
    VDimRedPCA in_place;
    in_place.no_out_dim = k;
    VArrayF floats(data);
    // The array passed in is overwritten: it goes in with 12 rows and comes back with 4. A caller
    // that still needs the samples must keep a copy.
    in_place.train_in_place(floats);
    EXPECT_EQ(floats.inq_no_rows(), k);
    EXPECT_LT(subspace_gap(to_eigen(in_place.inq_components()), expected_rows), 1e-4);
}

// One trained object is shared by eight threads that call project() at the same time, so any
// scratch state kept in the object would show up as a differing result.
TEST(VDimRedPCA, ProjectionsFromEightThreadsEqualOneThreads)
{
    const VArray data = from_eigen(structured_data(30, 200, 3));
    for (const bool single : {true, false}) {
        VDimRedPCA pca;
        pca.set_single_precision(single);
        pca.no_out_dim = 5;
        pca.standardise_data = true;
        pca.train(data);
        std::vector<VArray> batches;
        // The column bounds are inclusive: batch 0 is 0 to 24 and batch 7 is 175 to 199, which
        // together cover all 200 samples once.
        for (int b = 0; b < 8; ++b)
            batches.push_back(data.inq_cols(b * 25, b * 25 + 24));
        std::vector<VArray> alone;
        for (const VArray& batch : batches)
            alone.push_back(pca.project(batch));
        // Sized before the threads start, so each thread appends only to its own inner vector and
        // no lock is needed.
        std::vector<std::vector<VArray>> threaded(8);
        std::vector<std::thread> threads;
        // The index t is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference and must live until the joins.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int repeat = 0; repeat < 20; ++repeat)
                    threaded[t].push_back(pca.project(batches[t]));
            });
        // All threads must be joined before their results are read below.
        for (std::thread& t : threads)
            t.join();
        for (int t = 0; t < 8; ++t)
            for (const VArray& result : threaded[t])
                EXPECT_EQ(result, alone[t]);
    }
}

TEST(VDimRedPCA, EdgeCases)
{
    const VArray data = from_eigen(structured_data(4, 20, 5));
    // No output dimensions: the identity, and training does nothing.
    VDimRedPCA identity;
    EXPECT_EQ(identity.train(data), 0.0);
    EXPECT_FALSE(identity.inq_is_trained());
    EXPECT_EQ(identity.project(data), data);
    EXPECT_EQ(identity.Reconstruct(data), data);

    ReportCapture capture;
    VDimRedPCA pca;
    pca.no_out_dim = 2;
    pca.train(data);
    // The model maps 4 rows to 2, so an array with 3 rows fits neither project() nor
    // Reconstruct().
    EXPECT_TRUE(pca.project(VArray(3, 5)).is_empty());
    EXPECT_TRUE(pca.Reconstruct(VArray(3, 5)).is_empty());

    // A constant row cannot be standardised: reported, nothing learned.
    VArray constant = data;
    // Row 1 now has a standard deviation of zero, which standardising would have to divide by.
    for (int c = 0; c < constant.inq_no_cols(); ++c)
        constant(1, c) = 4.0;
    VDimRedPCA standardising;
    standardising.no_out_dim = 2;
    standardising.standardise_data = true;
    standardising.train(constant);
    EXPECT_TRUE(capture.last().contains("has no spread"));
    EXPECT_FALSE(standardising.inq_is_trained());

    // The hyper-parameters: "no_out_dim", then "standardise_data" (0 or 1).
    ASSERT_TRUE(pca.prepare_opt_parameters());
    ASSERT_EQ(pca.opt_parameters.size(), 2u);
    EXPECT_EQ(pca.opt_parameters[1].GetName(), "standardise_data");
    EXPECT_EQ(pca.opt_parameters[1].inq_no_values(), 2);
    // States count from 1, so state 2 of the two values selects 1, meaning true, and state 1 of
    // no_out_dim selects 1. Neither reaches the members until the update call.
    pca.opt_parameters[1].SetState(2);
    pca.opt_parameters[0].SetState(1);
    EXPECT_TRUE(pca.update_fom_opt_parameters());
    EXPECT_TRUE(pca.standardise_data);
    EXPECT_EQ(pca.no_out_dim, 1);
}

// Supplies the temporary folder for the test that saves and loads models.
class VDimRedPCAFiles : public TemporaryFolderTest
{
};

TEST_F(VDimRedPCAFiles, BinaryFormAndDamagedSideFiles)
{
    const VArray data = from_eigen(structured_data(5, 30, 9));
    VDimRedPCA pca;
    pca.no_out_dim = 3;
    // Standardising gives the model a std_dev array, so the last part of the file format is tested
    // too.
    pca.standardise_data = true;
    pca.train(data);
    ASSERT_TRUE(pca.save(path("pca.bin")));
    // int D, int K, flag, mean (24 + 5 floats), components (24 + 15 floats),
    // flag, std_dev (24 + 5 floats).
    EXPECT_EQ(bytes_of(path("pca.bin")).size(), 12 + 44 + 84 + 4 + 44);
    const VDimRedPCA loaded(path("pca.bin"));
    EXPECT_TRUE(loaded.inq_single_precision());
    EXPECT_EQ(loaded.inq_components(), pca.inq_components());
    EXPECT_EQ(loaded.inq_std_dev(), pca.inq_std_dev());

    // A file whose dimensions disagree with its arrays changes nothing.
    QByteArray bytes = bytes_of(path("pca.bin"));
    // On a little-endian machine this is the low byte of D, so 5 becomes 6 while the stored mean
    // still has 5 entries.
    bytes[0] = 6;
    put_bytes(path("bad.bin"), bytes);
    VDimRedPCA target;
    // The saved model has 3, so a 7 that survives shows that the failed load did not touch this
    // member.
    target.no_out_dim = 7;
    ReportCapture capture;
    EXPECT_FALSE(target.load(path("bad.bin")));
    EXPECT_EQ(capture.last(), "VDimRedPCA::Read -- the stored arrays do not fit the stored dimensions\n");
    EXPECT_EQ(target.no_out_dim, 7);
    EXPECT_FALSE(target.inq_is_trained());
    // The header and the mean take 12 + 44 = 56 bytes, so the cut falls 4 bytes into the
    // components.
    put_bytes(path("short.bin"), bytes.left(60));
    EXPECT_FALSE(target.load(path("short.bin")));
    EXPECT_FALSE(target.inq_is_trained());
}

TEST(VDimRedLDA, DirectionsSolveTheGeneralisedEigenproblem)
{
    // Four identities with shifted means in 5 dimensions.
    RandomSource random(11);
    const int d = 5, per = 15, ids = 4;
    Eigen::MatrixXd x(d, per * ids);
    VArray identities(1, per * ids);
    const Eigen::MatrixXd centres = random.normal(d, ids) * 3.0;
    for (int i = 0; i < ids; ++i)
        for (int j = 0; j < per; ++j) {
            // Identity i owns columns i * 15 to i * 15 + 14, the blocks that the oracle below
            // takes apart with middleCols.
            x.col(i * per + j) = centres.col(i) + random.normal(d, 1).col(0);
            identities(i * per + j) = i;
        }

    // no_dim_pca 60 is not below N - n_ids - 1: no pre-reduction.
    VDimRedLDA lda(60);
    // With N = 60 samples and 4 identities the limit is 60 - 4 - 1 = 55, and 60 is not below it.
    lda.no_out_dim = 2;
    const double error = lda.train(from_eigen(x), identities);
    // The directions are the columns of projection here, whereas the principal components are
    // stored as rows.
    ASSERT_EQ(lda.projection.inq_no_rows(), d);
    ASSERT_EQ(lda.projection.inq_no_cols(), 2);

    // The oracle: Sb v = lambda Sw v, scatters built here.
    Eigen::MatrixXd sw = Eigen::MatrixXd::Zero(d, d);
    Eigen::MatrixXd means(d, ids);
    const Eigen::VectorXd mu = x.rowwise().mean();
    for (int i = 0; i < ids; ++i) {
        const Eigen::MatrixXd group = x.middleCols(i * per, per).colwise() - mu;
        means.col(i) = group.rowwise().mean();
        const Eigen::MatrixXd c = group.colwise() - means.col(i);
        // A plain sum over the samples, not divided by their number. The between scatter below
        // likewise gives each identity the same weight, whatever its sample count, and the library
        // functions are held to both conventions.
        sw += c * c.transpose();
    }
    const Eigen::MatrixXd m = means.colwise() - means.rowwise().mean();
    const Eigen::MatrixXd sb = m * m.transpose();
    // Needs sw to be positive definite. The 60 samples less 4 group means leave 56 degrees of
    // freedom for 5 dimensions, which is ample.
    const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> oracle(sb, sw);
    const Eigen::MatrixXd found = to_eigen(lda.projection);
    for (int j = 0; j < 2; ++j) {
        // Eigen sorts eigenvalues in increasing order, so the strongest directions are the last
        // columns, 4 and then 3. They come scaled to the sw metric and must be normalised to unit
        // length before the comparison.
        const Eigen::VectorXd v = oracle.eigenvectors().col(d - 1 - j).normalized();
        // For unit vectors, an absolute dot product of 1 means the same line, whichever way each
        // one points.
        EXPECT_NEAR(std::abs(found.col(j).dot(v)), 1.0, 1e-9) << j;
        EXPECT_NEAR(found.col(j).norm(), 1.0, 1e-12);
    }
    EXPECT_TRUE(to_eigen(VDimRedLDA::compute_within_individual_covariance(from_eigen(x.colwise() - mu), identities))
                    .isApprox(sw, 1e-12));
    EXPECT_TRUE(to_eigen(VDimRedLDA::compute_between_individual_covariance(from_eigen(x.colwise() - mu), identities))
                    .isApprox(sb, 1e-12));

    // The training error is the squared reconstruction error.
    const Eigen::MatrixXd back = to_eigen(lda.Reconstruct(lda.project(from_eigen(x))));
    EXPECT_NEAR(error, (back - x).squaredNorm(), 1e-9 * error);
}

TEST(VDimRedLDA, IdentitiesDimensionsAndPreReduction)
{
    RandomSource random(12);
    const VArray data = from_eigen(random.normal(6, 30));
    VArray ids(30, 1);
    // Gives 0, 1, 2, 0, 1, 2 and so on, ten samples for each identity. The labels form a column
    // here and a row in the test above; both shapes are accepted.
    for (int i = 0; i < 30; ++i)
        ids(i) = i % 3;

    struct Case
    {
        std::vector<double> change; // index, value pairs
        const char* report;
    };
    // The value 5 leaves 3 and 4 without samples, -1 is below the range, and 0.5 is not an
    // integer.
    const Case refused[] = {
        {{0, 5}, "VDimRedLDA::train -- identities must be the integers 0 to n - 1, each present\n"},
        {{0, -1}, "VDimRedLDA::train -- identities must be the integers 0 to n - 1, each present\n"},
        {{0, 0.5}, "VDimRedLDA::train -- identities must be the integers 0 to n - 1, each present\n"},
    };
    for (const Case& c : refused) {
        // Works on a copy so that each case spoils only one entry and ids stays valid for the
        // later blocks.
        VArray bad = ids;
        bad(static_cast<int>(c.change[0])) = c.change[1];
        VDimRedLDA lda(20);
        lda.no_out_dim = 2;
        ReportCapture capture;
        EXPECT_EQ(lda.train(data, bad), 0.0);
        EXPECT_EQ(capture.last(), c.report);
        EXPECT_TRUE(lda.projection.is_empty());
    }
    {
        VDimRedLDA lda(20);
        ReportCapture capture;
        // There are 29 identities for 30 samples.
        EXPECT_EQ(lda.train(data, VArray(29, 1)), 0.0);
        EXPECT_EQ(capture.last(),
                  "VDimRedLDA::train -- data matrix must be full and have same number of columns as identities\n");
        EXPECT_EQ(lda.train(data), 0.0);
        EXPECT_EQ(capture.last(), "VDimRedLDA::train -- must supply data identities to train\n");
    }

    // As many dimensions as identities are kept; more are truncated to n - 1.
    struct Dims
    {
        int asked;
        int kept;
    };
    // With three identities, 3 and 2 are kept as asked, while 5 exceeds the count and becomes 3 -
    // 1 = 2. Only that last case may report a truncation.
    for (const Dims& c : {Dims{3, 3}, Dims{2, 2}, Dims{5, 2}}) {
        VDimRedLDA lda(20);
        lda.no_out_dim = c.asked;
        ReportCapture capture;
        lda.train(data, ids);
        EXPECT_EQ(lda.no_out_dim, c.kept) << c.asked;
        EXPECT_EQ(lda.projection.inq_no_cols(), c.kept) << c.asked;
        EXPECT_EQ(capture.inq_messages().contains(
                      "VDimRedPLDA::the number of dimensions exceeds the number of identities -- truncating"),
                  c.asked > 3);
    }

    // With no_dim_pca below N - n_ids - 1 the directions live in the input
    // space through the principal components.
    VDimRedLDA reduced(4);
    reduced.no_out_dim = 2;
    reduced.train(data, ids);
    EXPECT_EQ(reduced.projection.inq_no_rows(), 6);
    EXPECT_EQ(reduced.project(data).inq_no_rows(), 2);
}
