/*
 * Checks the linear and multi-view face shape models against results worked out independently with
 * Eigen, and checks that their files survive a round trip or are refused when damaged. make_model
 * trains a small linear model on seeded synthetic shapes, and placed_shape turns chosen mode
 * parameters and a pose into points that the tests feed back to the model. The projection tests
 * hand the pose fitted by the model to the reference computation, so that projection is compared
 * apart from alignment. The file tests write to a temporary directory and capture reports to check
 * the messages.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelMultiView.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <Eigen/Dense>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// A linear model trained with Eigen on synthetic shapes: a random mean of n
// points moved along four latent directions.
VFaceShapeModelLinear make_model(int n, int stored_modes, unsigned seed, int kind = VFaceShapeModelLinear::kind_49)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    // Coordinates are interleaved throughout: point i has its x at 2 * i and its y at 2 * i + 1.
    const int d = 2 * n;
    Eigen::VectorXd base(d);
    for (int i = 0; i < d; ++i)
        base(i) = normal(rng);
    Eigen::MatrixXd latent(d, 4);
    // The factor 0.2 / (j + 1) makes the directions weaker in turn (0.2, 0.1, 0.067, 0.05), which
    // gives the leading modes distinct strengths. The noise of 0.01 added below stays well under
    // them.
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < 4; ++j)
            latent(i, j) = 0.2 * normal(rng) / (j + 1);
    const int m = 80;
    Eigen::MatrixXd data(d, m);
    for (int s = 0; s < m; ++s) {
        Eigen::Vector4d z(normal(rng), normal(rng), normal(rng), normal(rng));
        Eigen::VectorXd noise(d);
        for (int i = 0; i < d; ++i)
            noise(i) = 0.01 * normal(rng);
        data.col(s) = base + latent * z + noise;
    }
    const Eigen::VectorXd mean = data.rowwise().mean();
    const Eigen::MatrixXd centred = data.colwise() - mean;
    const Eigen::MatrixXd cov = centred * centred.transpose() / m;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(cov);
    // The model wants its modes as rows, one per stored mode, whereas Eigen returns eigenvectors
    // as columns; the copy below transposes them.
    VArray mean_a(d, 1), cov_a(d, d), modes_a(stored_modes, d), eig_a(stored_modes, 1);
    for (int i = 0; i < d; ++i) {
        mean_a(i) = mean(i);
        for (int j = 0; j < d; ++j)
            cov_a(i, j) = cov(i, j);
    }
    for (int j = 0; j < stored_modes; ++j) {
        // With 49 points d is 98, so mode 0 comes from column 97, the largest eigenvalue.
        const int col = d - 1 - j; // Eigen sorts ascending
        // Eighty centred samples give a covariance of rank 79 at most, so for 98 coordinates some
        // eigenvalues are zero and rounding can make them slightly negative. set_model refuses
        // negative eigenvalues, hence the clamp.
        eig_a(j) = std::max(solver.eigenvalues()(col), 0.0);
        for (int i = 0; i < d; ++i)
            modes_a(j, i) = solver.eigenvectors()(i, col);
    }
    VFaceShapeModelLinear model;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(model.set_model(mean_a, cov_a, modes_a, eig_a, m, kind));
    return model;
}

Eigen::VectorXd as_vector(const VArray& a)
{
    Eigen::VectorXd v(a.inq_no_elements());
    for (int i = 0; i < v.size(); ++i)
        v(i) = a(i);
    return v;
}

// Row j holds mode j, strongest first, so topRows(k) on the result selects the k leading modes.
Eigen::MatrixXd modes_of(const VFaceShapeModelLinear& model)
{
    const VArray& p = model.inq_modes();
    Eigen::MatrixXd m(p.inq_no_rows(), p.inq_no_cols());
    for (int r = 0; r < m.rows(); ++r)
        for (int c = 0; c < m.cols(); ++c)
            m(r, c) = p(r, c);
    return m;
}

// s R(a) (mean + P^T b) + t as points.
VPoint2DVec placed_shape(const VFaceShapeModelLinear& model, const Eigen::VectorXd& b, double s, double a, double tx,
                         double ty)
{
    // b may be shorter than the number of stored modes; the modes beyond it then count as having
    // parameter zero.
    const Eigen::VectorXd v =
        as_vector(model.inq_mean()) + modes_of(model).topRows(b.size()).transpose() * b;
    VPoint2DVec points(static_cast<int>(v.size() / 2));
    for (int i = 0; i < points.size(); ++i)
        points[i] = VPoint2D(s * (std::cos(a) * v(2 * i) - std::sin(a) * v(2 * i + 1)) + tx,
                             s * (std::sin(a) * v(2 * i) + std::cos(a) * v(2 * i + 1)) + ty);
    return points;
}

// The projection written out with Eigen: residual about the placed mean,
// turned back by the pose's angle and divided by its scale, over the valid
// points, times the first k modes.
Eigen::VectorXd eigen_parameters(const VFaceShapeModelLinear& model, const VPoint2DVec& shape,
                                 const VTransform2DSim& pose, int k)
{
    const Eigen::VectorXd m = as_vector(model.inq_mean());
    // Entries of invalid points stay zero, so a missing point acts as if it lay exactly on the
    // placed mean and adds nothing to the parameters.
    Eigen::VectorXd r = Eigen::VectorXd::Zero(m.size());
    const double c = std::cos(pose.angle), s = std::sin(pose.angle);
    for (int i = 0; i < shape.size(); ++i) {
        if (!shape[i].valid)
            continue;
        const double px = pose.scale * (c * m(2 * i) - s * m(2 * i + 1)) + pose.x_offset;
        const double py = pose.scale * (s * m(2 * i) + c * m(2 * i + 1)) + pose.y_offset;
        const double dx = (shape[i].x - px) / pose.scale, dy = (shape[i].y - py) / pose.scale;
        // This is the transpose of the rotation used for px and py, which undoes the turn. The
        // offset needs no step of its own, since it cancelled when the placed mean was subtracted.
        r(2 * i) = c * dx + s * dy;
        r(2 * i + 1) = -s * dx + c * dy;
    }
    return modes_of(model).topRows(k) * r;
}

QByteArray file_bytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray(s.data(), static_cast<int>(s.size()));
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    // Binary mode keeps the bytes free of line-end translation, and truncation removes the tail of
    // a longer file written earlier under the same name.
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
}

VString vpath(const QString& path)
{
    return VString(path.toStdString().c_str());
}

} // namespace

TEST(VFaceShapeModel, ProjectionAndReconstructionMatchEigen)
{
    const VFaceShapeModelLinear model = make_model(49, 8, 1);
    Eigen::VectorXd b_true(4);
    b_true << 0.3, -0.2, 0.1, 0.05;
    VPoint2DVec shape = placed_shape(model, b_true, 40.0, 0.3, 200.0, 150.0);
    // Two forms of missing point are covered: point 5 keeps plausible coordinates but is flagged
    // invalid, and point 30 is default constructed. Both must be left out of the projection and
    // get distance 0.
    shape[5].valid = false;
    shape[30] = VPoint2D();
    // 3 is fewer modes than the four used to build the shape, and 8 is the full stored set.
    for (int k : {3, 8}) {
        VTransform2DSim pose;
        VArray distances;
        // The pose is an output here. The reference takes that same pose, so a difference in b
        // points to the projection and not to the fit.
        const VArray b = model.inq_parameters(shape, pose, k, &distances, 0);
        const Eigen::VectorXd expected = eigen_parameters(model, shape, pose, k);
        ASSERT_EQ(b.inq_no_elements(), k);
        for (int j = 0; j < k; ++j)
            EXPECT_NEAR(b(j), expected(j), 1e-10);
        EXPECT_EQ(distances(5), 0.0);
        EXPECT_EQ(distances(30), 0.0);
        // Reconstruction against s R(a) (m + P^T b) + t.
        const VArray rebuilt = model.inq_shape_array(pose, b);
        const VPoint2DVec oracle = placed_shape(model, as_vector(b), pose.scale, pose.angle, pose.x_offset,
                                                pose.y_offset);
        for (int i = 0; i < oracle.size(); ++i) {
            EXPECT_NEAR(rebuilt(2 * i), oracle[i].x, 1e-9);
            EXPECT_NEAR(rebuilt(2 * i + 1), oracle[i].y, 1e-9);
        }
    }
}

// The parameter log term is -0.5 times the sum of b^2 / (x * eigenvalue). The log likelihood also
// subtracts half the sum of log(x * eigenvalue), and neither includes a constant for 2 pi.
TEST(VFaceShapeModel, LikelihoodMatchesDirectSum)
{
    const VFaceShapeModelLinear model = make_model(20, 6, 2, VFaceShapeModelLinear::kind_77);
    Eigen::VectorXd b_true(3);
    b_true << 0.2, 0.1, -0.1;
    const VPoint2DVec shape = placed_shape(model, b_true, 3.0, -0.2, 5.0, 7.0);
    VTransform2DSim pose;
    // The two likelihood calls below take no pose and fit their own. The comparison relies on that
    // fit agreeing with the one made here with 3 as the last argument.
    const VArray b = model.inq_parameters(shape, pose, 5, nullptr, 3);
    const double x = 1.7;
    double term = 0.0, logs = 0.0;
    for (int j = 0; j < 5; ++j) {
        term += b(j) * b(j) / (x * model.inq_eigenvalue(j));
        logs += std::log(x * model.inq_eigenvalue(j));
    }
    EXPECT_NEAR(model.inq_parameter_log_term(shape, 5, x), -0.5 * term, 1e-9);
    EXPECT_NEAR(model.inq_log_likelihood(shape, 5, x), -0.5 * term - 0.5 * logs, 1e-9);
    // More modes than stored use the stored ones.
    EXPECT_NEAR(model.inq_log_likelihood(shape, 50, x), model.inq_log_likelihood(shape, 6, x), 1e-12);
    // Asking for 50 parameters from a model with 6 modes returns 6, so callers must size their
    // loops by the result and not by the request.
    EXPECT_EQ(model.inq_parameters(shape, pose, 50, nullptr, 3).inq_no_elements(), 6);
}

TEST(VFaceShapeModel, ConstrainAtLimitZeroGivesMeanPlacedByPose)
{
    const VFaceShapeModelLinear model = make_model(49, 8, 3);
    Eigen::VectorXd b_true(2);
    b_true << 0.5, -0.4;
    const VPoint2DVec shape = placed_shape(model, b_true, 10.0, 0.1, 3.0, -4.0);
    VTransform2DSim pose;
    model.compute_pose(shape, 3, pose);
    const VArray placed = model.inq_mean_transformed(pose);
    // A limit of zero forces the parameters to zero, which leaves only the mean placed by the
    // fitted pose. The shape was built with parameters 0.5 and -0.4, so an unconstrained result
    // would differ from it.
    const VPoint2DVec result = model.constrain_shape(shape, 5, 0.0);
    ASSERT_EQ(result.size(), 49);
    for (int i = 0; i < 49; ++i) {
        EXPECT_TRUE(result[i].valid);
        EXPECT_NEAR(result[i].x, placed(2 * i), 1e-9);
        EXPECT_NEAR(result[i].y, placed(2 * i + 1), 1e-9);
    }
}

TEST(VFaceShapeModel, FillMissingPointsKeepsValidPoints)
{
    const VFaceShapeModelLinear model = make_model(49, 8, 4);
    Eigen::VectorXd b_true(2);
    b_true << 0.2, 0.3;
    const VPoint2DVec truth = placed_shape(model, b_true, 20.0, 0.0, 50.0, 60.0);
    // With nothing missing the input must come back exactly, not as its reconstruction from the
    // modes.
    EXPECT_EQ(model.fill_missing_points(truth, 7), truth);

    VPoint2DVec shape(truth);
    for (int i : {1, 17, 40})
        shape[i] = VPoint2D();
    const VPoint2DVec filled = model.fill_missing_points(shape, 7);
    for (int i = 0; i < 49; ++i) {
        EXPECT_TRUE(filled[i].valid);
        if (shape[i].valid) {
            // Exact equality is intended: valid points are passed through, and the model supplies
            // only the missing ones.
            EXPECT_EQ(filled[i].x, shape[i].x);
            EXPECT_EQ(filled[i].y, shape[i].y);
        } else {
            // The model puts them near the truth (scale 20: within a few units).
            EXPECT_LT(std::hypot(filled[i].x - truth[i].x, filled[i].y - truth[i].y), 4.0) << i;
        }
    }
}

// Compares compute_pose in mode 2 with a direct fit that uses the expected weights. With 49 points
// the anchor counts five times when 10 points are valid, but with 11 the plain fit applies.
TEST(VFaceShapeModel, AlignmentModeTwoWeightsNoseWithFewPoints)
{
    struct Case {
        int points;
        int valid;
        double nose_weight; // expected weight of the anchor point; 0: unweighted fit
    };
    // For 51 points the expected anchor weight is 1, which is the same as equal weights over the
    // valid points, so the anchor gets no extra pull there.
    const Case cases[] = {{49, 10, 5.0}, {49, 11, 0.0}, {51, 10, 1.0}, {77, 10, 5.0}};
    for (const Case& c : cases) {
        const VFaceShapeModelLinear model = make_model(c.points, 4, 5);
        const VPoint2DVec mean = model.inq_mean_shape();
        VPoint2DVec shape(c.points);
        std::mt19937 rng(9);
        std::normal_distribution<double> noise(0.0, 0.3);
        // The anchor index depends on the point layout: 6 for 77 points, 37 for 49 and 51.
        const int anchor = c.points == 77 ? 6 : 37;
        std::vector<int> chosen = {anchor};
        // Fills up with the lowest other indices. For 77 points and 10 valid this gives 6, then 0
        // to 5, then 7 to 9.
        for (int i = 0; static_cast<int>(chosen.size()) < c.valid; ++i)
            if (i != anchor)
                chosen.push_back(i);
        // The noise is essential: if the points were an exact scaled and shifted copy of the mean,
        // any positive weights would give the same pose and the test could not tell the modes
        // apart.
        for (int i : chosen)
            shape[i] = VPoint2D(3.0 * mean[i].x + 10.0 + noise(rng), 3.0 * mean[i].y - 5.0 + noise(rng));
        VArray weights(c.points, 1);
        for (int i = 0; i < c.points; ++i)
            weights(i) = shape[i].valid ? 1.0 : 0.0;
        VTransform2DSim expected;
        if (c.nose_weight > 0.0) {
            weights(anchor) = c.nose_weight;
            expected.compute(mean, shape, weights);
        } else {
            expected.compute(mean, shape);
        }
        VTransform2DSim pose;
        model.compute_pose(shape, 2, pose);
        EXPECT_TRUE(pose.is_equal(expected, 1e-9)) << c.points << " points, " << c.valid << " valid";
    }
}

TEST(VFaceShapeModel, PerturbedShapeWithoutSpreadIsTheConstrainedShape)
{
    const VFaceShapeModelLinear model = make_model(49, 5, 6);
    Eigen::VectorXd b_true(2);
    b_true << 0.9, -0.9;
    const VPoint2DVec shape = placed_shape(model, b_true, 10.0, 0.2, 1.0, 2.0);
    // Fixes the library's random numbers, so that the call with non-zero spread further down is
    // repeatable.
    set_random_seed(17);
    // k below 16 and fewer stored modes than 16: never beyond the parameters.
    const VPoint2DVec perturbed = model.inq_perturbed_shape(shape, 3, 0.0, 0.0, 0.0, 0.0);
    const VPoint2DVec constrained = model.constrain_shape(shape, 3, 2.0);
    ASSERT_EQ(perturbed.size(), 49);
    for (int i = 0; i < 49; ++i) {
        EXPECT_NEAR(perturbed[i].x, constrained[i].x, 1e-9);
        EXPECT_NEAR(perturbed[i].y, constrained[i].y, 1e-9);
    }
    // With real spread the points depend on the random draws, so only the size is checked.
    const VPoint2DVec moved = model.inq_perturbed_shape(shape, 3, 1.0, 0.05, 0.05, 0.05);
    EXPECT_EQ(moved.size(), 49);
}

TEST(VFaceShapeModel, LinearModelQueries)
{
    const VFaceShapeModelLinear model = make_model(49, 4, 7);
    EXPECT_EQ(model.inq_no_views(), 1);
    EXPECT_EQ(model.inq_no_points(), 49);
    EXPECT_EQ(model.inq_model_type(), 0);
    // A linear model is a single view, so its one category has probability exactly 1 whatever the
    // shape.
    const VProbModelCat p = model.inq_view_probabilities(model.inq_mean_shape(), 3);
    ASSERT_EQ(p.inq_no_categories(), 1u);
    EXPECT_EQ(p.inq_prob(0), 1.0);
    EXPECT_EQ(VFaceShapeModelMultiView().inq_no_points(), 0);
    // The capture must exist before the failing calls, so that their reports can be read back from
    // it.
    ReportCapture capture;
    EXPECT_FALSE(VFaceShapeModelBase::create_shape_mode(7));
    EXPECT_TRUE(capture.inq_messages().join("").contains("model_type not recognised"));
    // A shape of another size is reported and left alone.
    const VPoint2DVec short_shape(10);
    EXPECT_EQ(model.constrain_shape(short_shape, 3, 2.0), short_shape);
}

TEST(VFaceShapeModel, SetModelRefusesInconsistentArrays)
{
    const VFaceShapeModelLinear good = make_model(10, 3, 8);
    // Ten points need a 20 x 20 covariance; this one is a row short.
    VArray short_cov(19, 20);
    VArray nan_mean(good.inq_mean());
    nan_mean(3) = std::numeric_limits<double>::quiet_NaN();
    VArray negative(good.inq_eigenvalues());
    negative(1) = -1.0;
    // Two eigenvalues for three stored modes.
    VArray too_few_eigen(2, 1);
    struct Case {
        const char* name;
        VArray mean, cov, modes, eig;
        int kind;
    };
    const Case cases[] = {
        {"covariance size", good.inq_mean(), short_cov, good.inq_modes(), good.inq_eigenvalues(), 1},
        {"NaN mean", nan_mean, good.inq_covariance(), good.inq_modes(), good.inq_eigenvalues(), 1},
        {"negative eigenvalue", good.inq_mean(), good.inq_covariance(), good.inq_modes(), negative, 1},
        {"eigenvalue count", good.inq_mean(), good.inq_covariance(), good.inq_modes(), too_few_eigen, 1},
        {"kind", good.inq_mean(), good.inq_covariance(), good.inq_modes(), good.inq_eigenvalues(), 5},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the good model, so one refused call cannot
        // influence the next, and the mean can be compared with the original afterwards.
        VFaceShapeModelLinear model(good);
        ReportCapture capture;
        EXPECT_FALSE(model.set_model(c.mean, c.cov, c.modes, c.eig, 3, c.kind)) << c.name;
        EXPECT_EQ(model.inq_mean(), good.inq_mean()) << c.name;
    }
}

// The header stores the model type, which load_face_shape_model needs to choose the class to
// create. The load method of an existing model already knows its class and can also read a file
// without the header.
TEST(VFaceShapeModel, FileRoundTripsWithAndWithoutHeader)
{
    QTemporaryDir dir;
    const VFaceShapeModelLinear model = make_model(51, 6, 9, VFaceShapeModelLinear::kind_51);
    const QString with = dir.filePath("sm51.bin"), without = dir.filePath("body.bin");
    ASSERT_TRUE(model.save(vpath(with), true));
    ASSERT_TRUE(model.save(vpath(without), false));

    const auto loaded = load_face_shape_model(vpath(with));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->inq_model_type(), 0);
    // The cast is valid only because the assertion above has established type 0, the linear model;
    // a failed ASSERT leaves the test before this line.
    const auto& linear = static_cast<const VFaceShapeModelLinear&>(*loaded);
    // The arrays are compared exactly, so saving must not lose precision.
    EXPECT_EQ(linear.inq_mean(), model.inq_mean());
    EXPECT_EQ(linear.inq_modes(), model.inq_modes());
    EXPECT_EQ(linear.inq_eigenvalues(), model.inq_eigenvalues());
    EXPECT_EQ(linear.inq_covariance(), model.inq_covariance());
    EXPECT_EQ(linear.no_training, model.no_training);
    EXPECT_EQ(linear.kind, 4);

    VFaceShapeModelLinear plain;
    EXPECT_TRUE(plain.load(vpath(without)));
    EXPECT_EQ(plain.inq_modes(), model.inq_modes());
    {
        ReportCapture capture;
        EXPECT_FALSE(load_face_shape_model(vpath(without)));
        EXPECT_TRUE(capture.inq_messages().join("").contains(
            QString("Shape model type not stored in ") + without + "no file read"));
    }
    // Empty file: the same message; a missing file throws.
    const QString empty = dir.filePath("empty.bin");
    write_bytes(empty, QByteArray());
    {
        ReportCapture capture;
        EXPECT_FALSE(load_face_shape_model(vpath(empty)));
        EXPECT_TRUE(capture.inq_messages().join("").contains("Shape model type not stored in "));
    }
    // A file that cannot be opened is an error of another kind than one with unusable content: it
    // throws, where the latter gives a null result and a report.
    EXPECT_THROW(load_face_shape_model(vpath(dir.filePath("absent.bin"))), VException);
    EXPECT_THROW(plain.load(vpath(dir.filePath("absent.bin"))), VException);
}

TEST(VFaceShapeModel, MultiViewFileAndWrongType)
{
    QTemporaryDir dir;
    VFaceShapeModelMultiView multi;
    multi.views = {make_model(49, 4, 10), make_model(49, 4, 11), make_model(49, 4, 12)};
    const QString path = dir.filePath("multi.bin");
    ASSERT_TRUE(multi.save(vpath(path), true));
    const auto loaded = load_face_shape_model(vpath(path));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->inq_model_type(), 1);
    EXPECT_EQ(loaded->inq_no_views(), 3);
    EXPECT_EQ(loaded->inq_no_points(), 49);

    // A linear file loaded as a multi-view model: wrong type, nothing changes.
    const QString linear_path = dir.filePath("linear.bin");
    ASSERT_TRUE(make_model(49, 4, 13).save(vpath(linear_path), true));
    VFaceShapeModelMultiView other;
    other.views = {make_model(49, 4, 14)};
    ReportCapture capture;
    EXPECT_FALSE(other.load(vpath(linear_path)));
    EXPECT_TRUE(capture.inq_messages().contains("Shape model has wrong type\n") ||
                capture.inq_messages().join("").contains("Shape model has wrong type"));
    EXPECT_EQ(other.inq_no_views(), 1);
}

TEST(VFaceShapeModel, DamagedFilesAreRefusedWholly)
{
    QTemporaryDir dir;
    VFaceShapeModelMultiView multi;
    multi.views = {make_model(12, 3, 15), make_model(12, 3, 16), make_model(12, 3, 17)};
    const QString path = dir.filePath("multi.bin");
    ASSERT_TRUE(multi.save(vpath(path), true));
    const QByteArray bytes = file_bytes(path);
    const QString damaged = dir.filePath("damaged.bin");
    ReportCapture capture;
    // Every truncation is refused; the model read into keeps its views.
    for (int len = 0; len < bytes.size(); len += 7) {
        write_bytes(damaged, bytes.left(len));
        EXPECT_FALSE(load_face_shape_model(vpath(damaged))) << len;
        VFaceShapeModelMultiView target;
        // The target starts with one view while the file holds three, so a count other than 1
        // reveals a load that took over some views before it failed.
        target.views = {make_model(12, 3, 18)};
        EXPECT_FALSE(target.load(vpath(damaged))) << len;
        EXPECT_EQ(target.inq_no_views(), 1) << len;
    }
    // Bit flips: refused, or read into a model that is consistent.
    std::mt19937 rng(3);
    for (int trial = 0; trial < 300; ++trial) {
        QByteArray flipped = bytes;
        const int at = static_cast<int>(rng() % static_cast<unsigned>(bytes.size()));
        // Inverts one randomly chosen bit of one byte; the fixed seed makes the 300 trials the
        // same in each run.
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (rng() % 8)));
        write_bytes(damaged, flipped);
        const auto model = load_face_shape_model(vpath(damaged));
        if (!model)
            continue;
        // A flip inside a stored coordinate can leave all array sizes consistent, so such a file
        // may load. Running the model on a shape of its own size then exercises the mean and the
        // modes together.
        const VPoint2DVec shape = model->constrain_shape(VPoint2DVec::zeros(model->inq_no_points()), 2, 2.0);
        EXPECT_EQ(shape.size(), model->inq_no_points());
    }
    // Wrong magic: the loader needs the header.
    QByteArray magic = bytes;
    magic[0] = 0x01;
    write_bytes(damaged, magic);
    EXPECT_FALSE(load_face_shape_model(vpath(damaged)));
}

TEST(VFaceShapeModel, InconsistentStoredArraysAreRefused)
{
    QTemporaryDir dir;
    const VFaceShapeModelLinear good = make_model(10, 3, 19);
    const QString path = dir.filePath("bad.bin");
    {
        // Written field by field: a covariance one row short.
        VFile file(vpath(path), VFile::binary_write);
        // Apart from the covariance the values match what a linear file holds, and the arrays are
        // written in the order in which set_model takes them. The mismatch between array sizes is
        // therefore what must be noticed.
        file.write(-999);
        file.write(0);
        file.write(good.inq_mean());
        file.write(VArray(19, 20));
        file.write(good.inq_modes());
        file.write(good.inq_eigenvalues());
        file.write(5);
        file.write(1);
        file.close();
    }
    ReportCapture capture;
    EXPECT_FALSE(load_face_shape_model(vpath(path)));
    // The same file is read into a filled model, which must keep its own covariance after the
    // refusal.
    VFaceShapeModelLinear model(good);
    EXPECT_FALSE(model.load(vpath(path)));
    EXPECT_EQ(model.inq_covariance(), good.inq_covariance());
}

TEST(VFaceShapeModel, ViewProbabilitiesFavourTheMatchingView)
{
    VFaceShapeModelMultiView multi;
    // Different seeds give the views unrelated means, so the mean of view 1 fits the other two
    // badly and nearly all the probability falls on view 1.
    multi.views = {make_model(49, 4, 20), make_model(49, 4, 21), make_model(49, 4, 22)};
    const VPoint2DVec mean1 = multi.views[1].inq_mean_shape();
    const VArray p = multi.inq_view_probabilities(mean1, 4).inq_probabilities();
    ASSERT_EQ(p.inq_no_elements(), 3);
    EXPECT_GT(p(1), 0.99);
    EXPECT_NEAR(p(0) + p(1) + p(2), 1.0, 1e-12);
    const VArray q = multi.inq_view_probabilities_from_means(mean1).inq_probabilities();
    EXPECT_GT(q(1), 0.99);
    // The blend of the views is close to view 1's own answer.
    VPoint2DVec shape(mean1);
    shape[3] = VPoint2D();
    const VPoint2DVec filled = multi.fill_missing_points(shape, 4);
    const VPoint2DVec own = multi.views[1].fill_missing_points(shape, 4);
    EXPECT_TRUE(filled[3].valid);
    // The tolerance is wider than elsewhere because views 0 and 2 still enter the blend with their
    // small probabilities.
    EXPECT_NEAR(filled[3].x, own[3].x, 1e-3);
    const VPoint2DVec constrained = multi.constrain_shape(mean1, 4, 2.0);
    // The mean of view 1 has parameters of zero in that view, so constraining it should leave it
    // nearly unchanged.
    EXPECT_NEAR(constrained[10].y, mean1[10].y, 1e-3);
    multi.set_alignment_mode(2);
    for (const auto& view : multi.views)
        EXPECT_EQ(view.inq_alignment_mode(), 2);
}

TEST(VFaceShapeModel, ShapeSpreadMatchesDirectComputation)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<VPoint2DVec> shapes;
    // Twenty samples exceed the 12 coordinates, so the full covariance can have full rank and its
    // log determinant stays finite.
    const int n = 6, m = 20;
    for (int s = 0; s < m; ++s) {
        VPoint2DVec shape(n);
        for (int i = 0; i < n; ++i)
            shape[i] = VPoint2D(i + normal(rng), 2.0 * i + 0.5 * normal(rng));
        shape[2].valid = false; // validity is ignored
        shapes.push_back(shape);
    }
    Eigen::MatrixXd x(2 * n, m);
    for (int s = 0; s < m; ++s)
        for (int i = 0; i < n; ++i) {
            x(2 * i, s) = shapes[s][i].x;
            x(2 * i + 1, s) = shapes[s][i].y;
        }
    const Eigen::VectorXd mu = x.rowwise().mean();
    const Eigen::MatrixXd c = x.colwise() - mu;
    double expected = 0.0;
    // The spread is a sum over points: for each one, the log determinant of the 2 x 2 covariance
    // of its x and y. Correlation between different points is ignored here.
    for (int i = 0; i < n; ++i) {
        const Eigen::MatrixXd block = c.middleRows(2 * i, 2);
        expected += std::log((block * block.transpose() / m).determinant());
    }
    VPoint2DVec mean;
    EXPECT_NEAR(inq_shape_spread(shapes, &mean), expected, 1e-9);
    ASSERT_EQ(mean.size(), n);
    // Index 8 is 2 * 4, the x of point 4.
    EXPECT_NEAR(mean[4].x, mu(8), 1e-12);
    // The full variant uses the whole 12 x 12 covariance, so it also reflects how points vary
    // together.
    const double full = std::log((c * c.transpose() / m).determinant());
    EXPECT_NEAR(inq_shape_spread_full(shapes, nullptr), full, 1e-6);

    // Identical shapes have zero covariance, so the determinant is 0 and its logarithm minus
    // infinity; callers must be ready for that value.
    const std::vector<VPoint2DVec> same(4, shapes[0]);
    EXPECT_EQ(inq_shape_spread(same, nullptr), -std::numeric_limits<double>::infinity());
}
