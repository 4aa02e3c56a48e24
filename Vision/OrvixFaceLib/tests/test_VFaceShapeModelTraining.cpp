/*
 * Trains linear face shape models on synthetic annotated faces and checks them against what the
 * data was built from. Shapes come from generate, go into an annotated set through make_set and
 * then into create_from_set or one of its relatives. Means, covariances and modes are compared
 * with the generating face, with Eigen's decomposition or with sums made in the test. Error
 * models, which describe how far a landmark fitter lands from the truth, also need picture files
 * and the fitter folder that CascadeFolder writes.
 */
#include "CascadeModelWriter.h"
#include "FaceShapeTestSupport.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OrvixFaceLib;
using namespace OrvixFaceLib::test_faces;
using namespace OrvixVisionLib;

namespace {

VString vs(const std::string& s) { return VString(s.c_str()); }

// Two ways a face varies: the mouth opens (lower lip and chin down) and the
// eyebrows rise, in the normalised frame of the synthetic face.
VPoint2DVec mouth_mode(int n)
{
    VPoint2DVec d = VPoint2DVec::zeros(n);
    // The indices belong to the 77-point layout, and the test against n keeps a shorter vector
    // from being written past its end. Positive y points down the face, which is why brow_mode
    // uses a negative step to raise the brows.
    for (int k : {4, 5, 6, 7, 8, 69, 70, 71, 72, 73, 74, 75, 76})
        if (k < n)
            d[k] = VPoint2D(0.0, 0.04);
    return d;
}

VPoint2DVec brow_mode(int n)
{
    VPoint2DVec d = VPoint2DVec::zeros(n);
    for (int k = 16; k <= 27 && k < n; ++k)
        d[k] = VPoint2D(0.0, -0.03);
    return d;
}

struct Generated
{
    std::vector<VPoint2DVec> shapes; // photograph coordinates, missing points (0, 0) not valid
};

// Shapes of the synthetic face varied along the two modes, placed by random
// similarities, with pixel noise and points dropped at random.
Generated generate(int count, double missing_rate, unsigned seed, double noise = 0.3)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const VPoint2DVec base = synthetic_frontal_face();
    const VPoint2DVec a = mouth_mode(77), b = brow_mode(77);
    Generated g;
    for (int s = 0; s < count; ++s) {
        // The mouth coefficient has standard deviation 1 and the brow coefficient 0.6. Together
        // with the longer list of moving mouth points, this keeps the two modes apart in strength,
        // so that their eigenvalues do not coincide.
        const double ca = unit(rng), cb = 0.6 * unit(rng);
        // The angle stays within 0.15 radians either way, and the scale of 150 to 250 takes the
        // normalised face to pixel size.
        const VTransform2DSim place(0.3 * (u(rng) - 0.5), 150.0 + 100.0 * u(rng), 200.0 + 50.0 * u(rng),
                                    220.0 + 40.0 * u(rng));
        VPoint2DVec shape(77);
        for (int i = 0; i < 77; ++i)
            shape[i] = VPoint2D(base[i].x + ca * a[i].x + cb * b[i].x, base[i].y + ca * a[i].y + cb * b[i].y);
        shape = place * shape;
        for (int i = 0; i < 77; ++i) {
            // Noise is added after placing, so it is in pixels whatever the face's scale.
            shape[i] = VPoint2D(shape[i].x + noise * unit(rng), shape[i].y + noise * unit(rng));
            // The number is drawn even at a missing rate of 0, and the noise likewise at a noise
            // of 0. Calls that differ only in the missing rate therefore give the same faces,
            // apart from the points dropped.
            if (u(rng) < missing_rate)
                shape[i] = VPoint2D();
        }
        g.shapes.push_back(shape);
    }
    return g;
}

// A set of one face per image, annotated with n points "point_1" ...
std::unique_ptr<VAnnotatedImageSet> make_set(const std::vector<VPoint2DVec>& shapes, int n,
                                             const std::string& prefix = "img")
{
    auto set = std::make_unique<VAnnotatedImageSet>();
    // The object type and its point names are declared before any image is added, so that each
    // face has named points for write_points to fill.
    set->add_object_type("face");
    for (int k = 1; k <= n; ++k)
        set->add_point_info("face", vs("point_" + std::to_string(k)));
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        VAnnotatedImage* image = set->add_image(vs(prefix + std::to_string(s) + ".png"));
        // The call names no image, so it comes straight after the add_image whose face it creates.
        set->add_object_instance("face", "f");
        VFaceFeatures::write_points(shapes[s], *image, VString("point"));
    }
    return set;
}

VPoint2DVec reduced(const VPoint2DVec& shape) { return VFaceFeatures::inq_points_from_internal(shape); }

std::vector<VPoint2DVec> reduced_all(const std::vector<VPoint2DVec>& shapes)
{
    std::vector<VPoint2DVec> out;
    for (const VPoint2DVec& s : shapes)
        out.push_back(reduced(s));
    return out;
}

// Largest distance between the model mean and the shape after the best
// similarity, over the face's size.
double mean_residual(const VFaceShapeModelLinear& model, const VPoint2DVec& shape)
{
    const VPoint2DVec mean = model.inq_mean_shape();
    // The mean is moved onto the shape, not the shape onto the mean, so the distance returned is
    // in the units of the shape passed in.
    const VTransform2DSim fit(mean, shape);
    const VPoint2DVec placed = fit * mean;
    double worst = 0.0;
    for (int i = 0; i < shape.size(); ++i)
        worst = std::max(worst, placed[i].inq_dist(shape[i]));
    return worst;
}

Eigen::MatrixXd to_eigen(const VArray& a)
{
    Eigen::MatrixXd m(a.inq_no_rows(), a.inq_no_cols());
    for (int r = 0; r < a.inq_no_rows(); ++r)
        for (int c = 0; c < a.inq_no_cols(); ++c)
            m(r, c) = a(r, c);
    return m;
}

// The model's modes and eigenvalues against Eigen's decomposition of its
// covariance, for the leading modes (well separated in these data).
void expect_eigen_decomposition(const VFaceShapeModelLinear& model, int leading)
{
    const Eigen::MatrixXd c = to_eigen(model.inq_covariance());
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(c);
    // Eigen's self-adjoint solver returns eigenvalues in ascending order while the model keeps the
    // largest first. Values and vector columns are both reversed so that index j means the same
    // mode on either side.
    const Eigen::VectorXd values = solver.eigenvalues().reverse();
    const Eigen::MatrixXd vectors = solver.eigenvectors().rowwise().reverse();
    ASSERT_EQ(model.inq_no_modes(), c.rows());
    // Averaging each covariance entry over a different group of shapes can make an eigenvalue
    // slightly negative; the model is expected to hold 0 there. The tolerance grows with the
    // largest eigenvalue, and its small constant covers a covariance of zeros.
    for (int j = 0; j < c.rows(); ++j)
        EXPECT_NEAR(model.inq_eigenvalue(j), std::max(0.0, values(j)), 1e-9 * values(0) + 1e-15) << j;
    for (int j = 0; j < leading; ++j) {
        double dot = 0.0;
        // The model stores one mode per row, Eigen one vector per column. An eigenvector's sign is
        // arbitrary, so only the size of the product counts: 1 or -1 means the same axis.
        for (int r = 0; r < c.rows(); ++r)
            dot += model.inq_modes()(j, r) * vectors(r, j);
        EXPECT_NEAR(std::abs(dot), 1.0, 1e-6) << j;
    }
}

// How much of the direction lies in the span of the model's first k modes,
// once its similarity part (translation, scaling and turning of the mean,
// which the alignment takes out of every shape) is removed.
double captured(const VFaceShapeModelLinear& model, const VPoint2DVec& direction, int k)
{
    const int d = 2 * direction.size();
    const VPoint2DVec mean = model.inq_mean_shape();
    Eigen::MatrixXd similarity(d, 4);
    for (int i = 0; i < direction.size(); ++i) {
        // The four columns are the small movements a similarity can make: shift in x, shift in y,
        // scaling, which moves a point along (x, y), and turning, which moves it along (-y, x).
        similarity.row(2 * i) << 1.0, 0.0, mean[i].x, -mean[i].y;
        similarity.row(2 * i + 1) << 0.0, 1.0, mean[i].y, mean[i].x;
    }
    Eigen::VectorXd v(d);
    for (int i = 0; i < direction.size(); ++i) {
        v(2 * i) = direction[i].x;
        v(2 * i + 1) = direction[i].y;
    }
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(similarity);
    // Multiplying by a d by 4 identity keeps only the first four columns of Q, an orthonormal
    // basis of the similarity movements. Subtracting the projection onto it leaves the change of
    // form alone.
    const Eigen::MatrixXd q = qr.householderQ() * Eigen::MatrixXd::Identity(d, 4);
    v -= q * (q.transpose() * v);
    // With v at unit length and the modes orthonormal, the root of the summed squares lies between
    // 0 and 1. Products of 0.6 and 0.8 with two modes give 1: the direction lies wholly in their
    // span.
    v.normalize();
    double sum = 0.0;
    for (int j = 0; j < k; ++j) {
        double dot = 0.0;
        for (int r = 0; r < d; ++r)
            dot += model.inq_modes()(j, r) * v(r);
        sum += dot * dot;
    }
    return std::sqrt(sum);
}

// The direction as the model frame sees it: turned and scaled like the mean.
VPoint2DVec in_model_frame(const VFaceShapeModelLinear& model, const VPoint2DVec& base, const VPoint2DVec& direction)
{
    const VTransform2DSim to_model(base, model.inq_mean_shape());
    VPoint2DVec moved(direction.size());
    for (int i = 0; i < direction.size(); ++i)
        moved[i] = VPoint2D(base[i].x + direction[i].x, base[i].y + direction[i].y);
    // Both the base and the displaced base go through the same transform, and their difference is
    // taken, so its translation cancels and only turning and scaling act on the direction.
    const VPoint2DVec a = to_model * base, b = to_model * moved;
    VPoint2DVec out(direction.size());
    for (int i = 0; i < direction.size(); ++i)
        out[i] = VPoint2D(b[i].x - a[i].x, b[i].y - a[i].y);
    return out;
}

} // namespace

TEST(VFaceShapeModelTraining, SeventySevenPointModelRecoversTheFaceAndItsModes)
{
    // With points missing, each covariance entry is averaged over the shapes
    // holding both its coordinates; the two generating modes stay the
    // leading ones (a common divisor per coordinate pair would bury them).
    struct Case
    {
        double missing;
        double least_captured;
        double gap; // first over third eigenvalue
    };
    // Both cases use seed 7 and so the same faces. Dropping 5 percent of the points disturbs the
    // covariance, hence the looser bounds in the second case.
    for (const Case& c : {Case {0.0, 0.999, 50.0}, Case {0.05, 0.85, 3.0}}) {
        const Generated g = generate(120, c.missing, 7);
        const auto set = make_set(g.shapes, 77);
        VFaceShapeModelLinear model;
        ReportCapture capture;
        // A limit of -1 trains on the whole set, as the count of 120 below confirms.
        ASSERT_TRUE(model.create_from_set(*set, VFaceShapeModelLinear::kind_77, -1, VString())) << c.missing;
        EXPECT_EQ(model.no_training, 120);
        EXPECT_EQ(model.inq_no_points(), 77);
        const VPoint2DVec mean = model.inq_mean_shape();
        // Generated shapes vary about the synthetic face with modes of mean 0.
        EXPECT_LT(mean_residual(model, synthetic_frontal_face()), 0.03 * mean[34].inq_dist(mean[44])) << c.missing;
        expect_eigen_decomposition(model, 2);
        const VPoint2DVec base = synthetic_frontal_face();
        EXPECT_GT(captured(model, in_model_frame(model, base, mouth_mode(77)), 2), c.least_captured) << c.missing;
        EXPECT_GT(captured(model, in_model_frame(model, base, brow_mode(77)), 2), c.least_captured) << c.missing;
        // Eigenvalues run from largest to smallest, so index 1 is the weaker of the two generating
        // modes and index 2 the strongest one that comes from noise or missing points.
        EXPECT_GT(model.inq_eigenvalue(1), c.gap * model.inq_eigenvalue(2)) << c.missing;
        // The model reads back as it was written.
        QTemporaryDir dir;
        ASSERT_TRUE(model.save(vs(dir.filePath("m.bin").toStdString()), true));
        VFaceShapeModelLinear read;
        EXPECT_TRUE(read.load(vs(dir.filePath("m.bin").toStdString())));
        // Two coordinates for each of 77 points give 154 modes. All are kept, even though 120
        // shapes cannot vary independently in that many directions.
        EXPECT_EQ(read.inq_no_modes(), 154);
    }
}

TEST(VFaceShapeModelTraining, FortyNinePointModelsReduceSeventySevenPointAnnotations)
{
    const Generated g = generate(80, 0.03, 11);
    struct Case
    {
        const char* name;
        std::unique_ptr<VAnnotatedImageSet> set;
    };
    Case cases[] = {{"77-point set", make_set(g.shapes, 77)}, {"49-point set", make_set(reduced_all(g.shapes), 49)}};
    VArray first_mean;
    // The loop takes each case by reference because the unique_ptr inside it cannot be copied.
    for (Case& c : cases) {
        VFaceShapeModelLinear model;
        ASSERT_TRUE(model.create_from_set(*c.set, VFaceShapeModelLinear::kind_49, -1, VString())) << c.name;
        EXPECT_EQ(model.inq_no_points(), 49) << c.name;
        const VPoint2DVec base = reduced(synthetic_frontal_face());
        EXPECT_LT(mean_residual(model, base), 0.03 * model.inq_mean_shape()[0].inq_dist(model.inq_mean_shape()[6]))
            << c.name;
        expect_eigen_decomposition(model, 2);
        EXPECT_GT(captured(model, in_model_frame(model, base, reduced(mouth_mode(77))), 2), 0.9) << c.name;
        // Both sets hold the same points: the same model.
        if (first_mean.is_empty()) {
            // The first pass, over the 77-point set, stores its mean; the second compares its own
            // with it. This shows that reducing inside the training and reducing beforehand lead
            // to the same model.
            first_mean = model.inq_mean();
        } else {
            for (int r = 0; r < 98; ++r)
                EXPECT_NEAR(model.inq_mean()(r), first_mean(r), 1e-9) << c.name;
        }
    }
}

TEST(VFaceShapeModelTraining, FiftyOnePointModels)
{
    Generated g = generate(40, 0.0, 5);
    std::vector<VPoint2DVec> shapes;
    for (const VPoint2DVec& s : g.shapes) {
        VPoint2DVec p = reduced(s);
        // The 51-point layout built here is the 49 reduced points followed by points 30 and 40 of
        // the 77-point shape, in that order.
        p.push_back(s[30]);
        p.push_back(s[40]);
        shapes.push_back(p);
    }
    const auto set = make_set(shapes, 51);
    VFaceShapeModelLinear model;
    ASSERT_TRUE(model.create_from_set(*set, VFaceShapeModelLinear::kind_51, -1, VString()));
    EXPECT_EQ(model.inq_no_points(), 51);
    EXPECT_EQ(model.inq_modes().inq_no_rows(), 102);
}

TEST(VFaceShapeModelTraining, MaxImagesTrainsOnTheFirstImagesInAnyOrder)
{
    const Generated g = generate(10, 0.05, 3);
    const auto all = make_set(g.shapes, 77);
    const auto first_four = make_set(std::vector<VPoint2DVec>(g.shapes.begin(), g.shapes.begin() + 4), 77);
    VFaceShapeModelLinear a, b, c;
    // Kind 0 gives a 77-point model, hence the 154 coordinates compared below. The limit of 4 must
    // select the same images on each run, while the order in which they are used may affect the
    // result only by rounding.
    ASSERT_TRUE(a.create_from_set(*all, 0, 4, VString()));
    ASSERT_TRUE(b.create_from_set(*all, 0, 4, VString())); // another random order
    ASSERT_TRUE(c.create_from_set(*first_four, 0, -1, VString()));
    EXPECT_EQ(a.no_training, 4);
    for (int r = 0; r < 154; ++r) {
        EXPECT_NEAR(a.inq_mean()(r), b.inq_mean()(r), 1e-9);
        EXPECT_NEAR(a.inq_mean()(r), c.inq_mean()(r), 1e-9);
        EXPECT_NEAR(a.inq_covariance()(r, r), c.inq_covariance()(r, r), 1e-9);
    }
    // More than the set holds: all of them.
    VFaceShapeModelLinear d;
    ASSERT_TRUE(d.create_from_set(*all, 0, 50, VString()));
    EXPECT_EQ(d.no_training, 10);
}

TEST(VFaceShapeModelTraining, ALandmarkMissingEverywhereIsRefused)
{
    Generated g = generate(20, 0.0, 9);
    // The loop variable is a reference so that the point is dropped from the generated shapes
    // themselves. The report numbers landmarks from 1, so index 70 appears as 71.
    for (VPoint2DVec& s : g.shapes)
        s[70] = VPoint2D();
    const auto set = make_set(g.shapes, 77);
    VFaceShapeModelLinear model;
    ReportCapture capture;
    EXPECT_FALSE(model.create_from_set(*set, 0, -1, VString()));
    EXPECT_TRUE(capture.last().contains("landmark 71 is missing from every training shape"));
    // A refused training must leave no half-built mean or eigenvalues behind.
    EXPECT_TRUE(model.inq_mean().is_empty());
    EXPECT_TRUE(model.inq_eigenvalues().is_empty());
    // An empty set is refused the same way.
    VAnnotatedImageSet empty;
    EXPECT_FALSE(model.create_from_set(empty, 1, -1, VString()));
    // Error kinds have no alignment build.
    model.kind = VFaceShapeModelLinear::kind_error_a;
    EXPECT_FALSE(model.build_from_set(*set));
}

TEST(VFaceShapeModelTraining, AShapeWithoutFaceBoxStillJoinsTheAlignment)
{
    Generated g = generate(5, 0.0, 13);
    g.shapes[2][34] = VPoint2D(); // an anchor of the face box
    // The first flag states the layout: it is true for 77-point shapes, as here, and false where
    // the tests pass 49-point ones. The assertion makes sure that this shape really has no box
    // before the training is tried.
    ASSERT_TRUE(inq_face_rect_from_shape(g.shapes[2], true, false).is_empty());
    const auto set = make_set(g.shapes, 77);
    VFaceShapeModelLinear model;
    ASSERT_TRUE(model.create_from_set(*set, 0, -1, VString()));
    EXPECT_EQ(model.no_training, 5);
    // valid_counts end as the square roots of the per-coordinate counts.
    EXPECT_DOUBLE_EQ(model.valid_counts(0), std::sqrt(5.0));
    // Coordinates 68 and 69 belong to point 34, which four of the five shapes hold, so the stored
    // value is the root of 4. A dropped shape would lower the value at coordinate 0 as well.
    EXPECT_DOUBLE_EQ(model.valid_counts(2 * 34), 2.0);
    EXPECT_DOUBLE_EQ(model.valid_counts(2 * 34 + 1), 2.0);
}

TEST(VFaceShapeModelTraining, CompletingTheAnchorsFillsOnlyTheMissingOnes)
{
    // With no pixel noise the faces vary only along the two modes, so a filled point can be held
    // to within 3 pixels of its true place.
    const Generated truth = generate(30, 0.0, 21, 0.0);
    std::vector<VPoint2DVec> marked = truth.shapes;
    // Image 0 misses two anchors and a cheek point, image 1 the lip anchor.
    marked[0][34] = VPoint2D();
    marked[0][65] = VPoint2D();
    marked[0][3] = VPoint2D();
    marked[1][62] = VPoint2D();
    for (int layout : {77, 49}) {
        const auto set = make_set(layout == 77 ? marked : reduced_all(marked), layout);
        // Read before the call because the set is completed in place; the comparison below is
        // exact, as a point that was set must not move at all.
        const VPoint2D before = set->inq_annotated_image(2)->inq_point(VString("point_1"));
        // The anchors are given by their 77-point indices for both layouts. The 49-point set
        // therefore relies on the method to translate them, as the index lambda does for the
        // checks.
        const std::vector<int> anchors = {34, 44, 52, 59, 65, 62};
        const auto model = VFaceShapeModelLinear::create_and_complete_points(*set, &anchors);
        ASSERT_TRUE(model) << layout;
        EXPECT_EQ(model->kind, layout == 77 ? 0 : 1);
        const auto index = [&](int k) { return layout == 77 ? k : VFaceFeatures::inq_index_of_internal(k); };
        const auto point = [&](int image, int k) {
            return set->inq_annotated_image(image)->inq_point(vs("point_" + std::to_string(index(k) + 1)));
        };
        const auto is_set = [&](int image, int k) {
            return set->inq_annotated_image(image)->inq_annotation_set_flag(
                vs("point_" + std::to_string(index(k) + 1)));
        };
        for (int k : {34, 65})
            ASSERT_TRUE(is_set(0, k)) << layout << " " << k;
        EXPECT_TRUE(is_set(1, 62)) << layout;
        // Filled close to where the face had them.
        EXPECT_LT(point(0, 34).inq_dist(truth.shapes[0][34]), 3.0) << layout;
        EXPECT_LT(point(1, 62).inq_dist(truth.shapes[1][62]), 3.0) << layout;
        // A missing point that is not an anchor stays missing (77 layout: the
        // cheek point has no 49-point counterpart).
        if (layout == 77)
            EXPECT_FALSE(is_set(0, 3));
        // Set points are left as they were.
        EXPECT_EQ(set->inq_annotated_image(2)->inq_point(VString("point_1")).x, before.x);
        EXPECT_EQ(point(0, 44).x, layout == 77 ? marked[0][44].x : marked[0][44].x);
    }
    // Without indices every missing point is filled.
    const auto set = make_set(marked, 77);
    // Index 3, the cheek point that stayed missing in the anchor-only call, is "point_4" and is
    // now filled.
    ASSERT_TRUE(VFaceShapeModelLinear::create_and_complete_points(*set));
    EXPECT_TRUE(set->inq_annotated_image(0)->inq_annotation_set_flag(VString("point_4")));
}

TEST(VFaceShapeModelTraining, FaceBoxAnchorsAreCompletedOnACopy)
{
    Generated g = generate(25, 0.0, 17);
    // Five of the 25 shapes lose point 44, which the face box needs.
    for (int s = 0; s < 5; ++s)
        g.shapes[static_cast<std::size_t>(s)][44] = VPoint2D();
    const auto set = make_set(g.shapes, 77);
    VFaceShapeModelLinear model;
    ASSERT_TRUE(model.complete_face_rect_points(*set));
    EXPECT_EQ(model.kind, 0);
    EXPECT_EQ(model.no_training, 25);
    // The anchors were filled in the copy: point 44 counted in every shape.
    EXPECT_DOUBLE_EQ(model.valid_counts(88), 5.0);
    // The set itself is unchanged.
    EXPECT_FALSE(set->inq_annotated_image(0)->inq_annotation_set_flag(VString("point_45")));
}

TEST(VFaceShapeModelTraining, NormalisedShapesSitInTheUnitRectangle)
{
    const VPoint2DVec face = VTransform2DSim(0.1, 200.0, 300.0, 250.0) * reduced(synthetic_frontal_face());
    const VRect box = inq_face_rect_from_shape(face, false, false);
    ASSERT_FALSE(box.is_empty());
    VFaceShapeModelLinear model;
    model.kind = VFaceShapeModelLinear::kind_49;
    VPoint2DVec normalised = face;
    model.normalise_shape(normalised);
    // The expected transform carries the face's own box onto a square of side 1 centred at (0.5,
    // 0.5), whose corners are (0, 0) and (1, 1).
    const VTransform2DSim expected(box, VRect(VPoint2D(0.5, 0.5), 1, 1, 0));
    for (int i = 0; i < 49; ++i)
        EXPECT_NEAR(normalised[i].x, expected.apply(face[i]).x, 1e-12);
    // A shifted fit: the difference is the shift over the box's size.
    VPoint2DVec fitted = face;
    // The shift of 3 follows the box's own angle, so in the box's frame it is purely horizontal.
    // The difference is truth minus fit, which gives -3 over the width in x and 0 in y.
    for (int i = 0; i < 49; ++i)
        fitted[i] = VPoint2D(face[i].x + 3.0 * std::cos(box.angle), face[i].y + 3.0 * std::sin(box.angle));
    const VPoint2DVec d = VFaceShapeModelLinear::inq_normalised_difference(face, fitted);
    ASSERT_EQ(d.size(), 49);
    EXPECT_NEAR(d[10].x, -3.0 / box.width, 1e-9);
    EXPECT_NEAR(d[10].y, 0.0, 1e-9);
    ReportCapture capture;
    // Shapes of 49 and 48 points cannot be paired, and the answer is an empty vector.
    EXPECT_TRUE(VFaceShapeModelLinear::inq_normalised_difference(face, VPoint2DVec(48)).empty());
}

namespace {

// The landmark fitter's folder: a cascade that places its mean shape (the
// synthetic face's 49 points) in the face box and moves every point by
// (dx, dy) of the patch, and a 51-point shape model.
struct CascadeFolder
{
    // QTemporaryDir deletes its folder when destroyed, so a CascadeFolder has to stay alive while
    // a finder may still load from it.
    QTemporaryDir dir;

    explicit CascadeFolder(double dx)
    {
        QDir(dir.path()).mkpath("cr");
        VPoint2DVec mean = reduced(synthetic_frontal_face());
        for (int i = 0; i < 49; ++i)
            mean[i] = VPoint2D(0.5 + mean[i].x, 0.45 + mean[i].y);
        {
            // The braces end the file object's life as soon as the record is written, before a
            // finder opens the folder.
            VFile file(vs(dir.filePath("cr/cr_refine_mp_jr_mr_er.bin.bin").toStdString()), VFile::binary_write);
            cascade_writer::write_record(file,
                                         *cascade_writer::shifting<VCascadedRegressionModelFrontal>(mean, dx, 0.0));
        }
        VPoint2DVec mean51 = mean;
        // The cascade has 49 points but the shape model 51, so two points are added. The
        // covariance of zeros leaves the model nothing but its mean.
        mean51.push_back(VPoint2D(0.4, 0.3));
        mean51.push_back(VPoint2D(0.6, 0.3));
        VArray m(102, 1);
        for (int i = 0; i < 51; ++i) {
            m(2 * i) = mean51[i].x;
            m(2 * i + 1) = mean51[i].y;
        }
        VFaceShapeModelLinear model;
        EXPECT_TRUE(model.set_model(m, VArray::zeros_array(102, 102, 1), VArray(), VArray(), 1,
                                    VFaceShapeModelLinear::kind_51));
        EXPECT_TRUE(model.save(vs(dir.filePath("cr/sm51.bin").toStdString()), true));
    }
    VString folder() const { return vs(dir.path().toStdString()); }
};

} // namespace

TEST(VFaceShapeModelTraining, ErrorModelOfTheLandmarkFitter)
{
    QTemporaryDir pictures;
    const std::string root = pictures.path().toStdString();
    Generated g = generate(9, 0.0, 29, 0.5);
    // Point 20 has to count in the 49-point form too, or the 49-point set at the end would use
    // image 4 and arrive at another mean.
    g.shapes[4][20] = VPoint2D(); // skipped: a missing point
    auto set = make_set(g.shapes, 77);
    set->set_image_root_path(vs(root + "/"));
    for (int s = 0; s < 9; ++s)
        if (s != 6) // skipped: no picture file
            ASSERT_TRUE(VImage::zeros_image(480, 460, 3).save(vs(root + "/img" + std::to_string(s) + ".png")));
    const CascadeFolder cascade(0.02);
    const std::shared_ptr<VFaceFinderBase> finder = create_face_finder(ZUString(cascade.folder().to_std_string().c_str()));
    ASSERT_EQ(finder->init(), 0);

    VFaceShapeModelLinear model;
    // The finder is set before training so that the model uses it. The next test takes the other
    // way and passes a folder to create_from_set.
    model.face_finder = finder;
    ReportCapture capture;
    ASSERT_TRUE(model.create_from_set(*set, VFaceShapeModelLinear::kind_error_b, -1, VString()));
    QStringList skips;
    for (const QString& m : capture.inq_messages())
        if (m.startsWith("Skip point"))
            skips << m.trimmed();
    // The reported number counts the skips and is not the image's index: images 4 and 6 appear as
    // 0 and 1.
    EXPECT_EQ(skips, QStringList({"Skip point 0", "Skip point 1"}));

    // The oracle: the same fits made here, their normalised differences
    // averaged, the covariance by Eigen.
    Eigen::MatrixXd d(7, 98);
    int row = 0;
    for (int s = 0; s < 9; ++s) {
        if (s == 4 || s == 6)
            continue;
        const VPoint2DVec truth = reduced(g.shapes[static_cast<std::size_t>(s)]);
        auto picture = std::make_shared<const VImage>(VImage::zeros_image(480, 460, 3));
        const auto session = finder->create_session(picture);
        VFaceResultList list;
        VFaceDetection detection;
        // The fit starts from the box of the true 49 points, so the differences measure the
        // landmark fitter alone and no face detector.
        detection.rect = inq_face_rect_from_shape(truth, false, false);
        ASSERT_TRUE(session->fit_landmarks(list, detection, true));
        VPoint2DVec fitted;
        for (int i = 0; i < 49; ++i)
            fitted.push_back(VPoint2D(list.inq_face(0)->points[static_cast<std::size_t>(i)].x,
                                      480 - list.inq_face(0)->points[static_cast<std::size_t>(i)].y));
        const VPoint2DVec diff = VFaceShapeModelLinear::inq_normalised_difference(truth, fitted);
        for (int i = 0; i < 49; ++i) {
            d(row, 2 * i) = diff[i].x;
            d(row, 2 * i + 1) = diff[i].y;
        }
        ++row;
    }
    const Eigen::VectorXd mean = d.colwise().mean();
    const Eigen::MatrixXd centred = d.rowwise() - mean.transpose();
    // The divisor is the number of images, 7, and not one less, to match the model's covariance.
    const Eigen::MatrixXd covariance = centred.transpose() * centred / 7.0;
    for (int r = 0; r < 98; ++r) {
        EXPECT_NEAR(model.inq_mean()(r), mean(r), 1e-12) << r;
        for (int c = 0; c < 98; ++c)
            ASSERT_NEAR(model.inq_covariance()(r, c), covariance(r, c), 1e-12) << r << " " << c;
    }
    // The cascade moves every point right by a fiftieth of the patch: the
    // true points lie to the left of the fitted ones.
    EXPECT_LT(model.inq_mean()(0), 0.0);
    expect_eigen_decomposition(model, 1);
    EXPECT_EQ(model.inq_modes().inq_no_rows(), 98);

    // The same faces annotated with 49 points give the same model.
    auto set49 = make_set(reduced_all(g.shapes), 49);
    set49->set_image_root_path(vs(root + "/"));
    VFaceShapeModelLinear model49;
    model49.face_finder = finder;
    ASSERT_TRUE(model49.create_from_set(*set49, VFaceShapeModelLinear::kind_error_b, -1, VString()));
    for (int r = 0; r < 98; ++r)
        EXPECT_NEAR(model49.inq_mean()(r), model.inq_mean()(r), 1e-12) << r;
}

TEST(VFaceShapeModelTraining, ErrorModelsWithoutAFinderOrUsableImagesAreRefused)
{
    const Generated g = generate(4, 0.0, 31);
    const auto set = make_set(g.shapes, 77); // no picture files anywhere
    ReportCapture capture;
    VFaceShapeModelLinear fd;
    EXPECT_FALSE(fd.create_from_set(*set, VFaceShapeModelLinear::kind_error_a, -1, VString()));
    // The message list is searched for a whole entry, so the text must match exactly, whereas the
    // checks on the last message look for a part of it.
    EXPECT_TRUE(capture.inq_messages().contains("FDFaceFinder not supported"));
    QTemporaryDir empty;
    VFaceShapeModelLinear no_models;
    EXPECT_FALSE(no_models.create_from_set(*set, VFaceShapeModelLinear::kind_error_b, -1,
                                           vs(empty.path().toStdString())));
    EXPECT_TRUE(capture.last().contains("the face finder is not ready"));

    // This folder holds a working cascade, so training gets past the finder check and fails only
    // because none of the images can be read.
    const CascadeFolder cascade(0.0);
    VFaceShapeModelLinear none_used;
    ASSERT_TRUE(none_used.create_from_set(*set, VFaceShapeModelLinear::kind_error_b, -1, cascade.folder()) == false);
    EXPECT_TRUE(capture.last().contains("no image could be used"));
    // All four images are skipped and numbered from 0, so the last skip is 3. Entries are matched
    // whole, hence the test both with and without a line end.
    EXPECT_TRUE(capture.inq_messages().contains("Skip point 3\n") || capture.inq_messages().contains("Skip point 3"));
    EXPECT_TRUE(none_used.inq_mean().is_empty() || none_used.inq_mean().inq_no_elements() != 98);
}

TEST(VFaceShapeModelTraining, SetFilesArePooled)
{
    QTemporaryDir dir;
    const std::string a = dir.filePath("a.xml").toStdString(), b = dir.filePath("b.xml").toStdString();
    const Generated g = generate(12, 0.02, 37);
    // Twelve shapes are split into 7 and 5, and different prefixes keep the image names apart once
    // the files are pooled.
    const auto first = make_set(std::vector<VPoint2DVec>(g.shapes.begin(), g.shapes.begin() + 7), 77, "a");
    const auto second = make_set(std::vector<VPoint2DVec>(g.shapes.begin() + 7, g.shapes.end()), 77, "b");
    first->set_image_root_path(vs(dir.path().toStdString() + "/"));
    // The roots differ on purpose. Shape models use only the annotated points, so pooling still
    // works for kind 0; error models read pictures and must refuse the pair below.
    second->set_image_root_path(vs(dir.path().toStdString() + "/other/"));
    ASSERT_TRUE(first->save(vs(a)));
    ASSERT_TRUE(second->save(vs(b)));
    VFaceShapeModelLinear pooled;
    ASSERT_TRUE(pooled.create_from_xml(VStringVector(vs(a), vs(b)), 0, -1, VString()));
    EXPECT_EQ(pooled.no_training, 12);
    VFaceShapeModelLinear from_one;
    ASSERT_TRUE(from_one.create_from_file(vs(a), 0, -1, VString()));
    EXPECT_EQ(from_one.no_training, 7);
    // Error models want one image root.
    ReportCapture capture;
    VFaceShapeModelLinear error;
    EXPECT_FALSE(error.create_from_xml(VStringVector(vs(a), vs(b)), VFaceShapeModelLinear::kind_error_a, -1, VString()));
    EXPECT_TRUE(capture.inq_messages().contains(
        "VFaceShapeModelLinear::create_from_xml - xml root paths must be the same for error models"));
}
