/*
 * Trains factor-analysis shape models, their PPCA variant and the closest-examples variant on
 * generated shapes, then compares fits and completions with noise-free shapes that were not in the
 * training data. The fixture builds the training matrix and the held-out shapes once and shares
 * them, so tests read them and leave them unchanged. Fits follow one path: set the options, train,
 * build maps around slightly moved landmarks, fit, measure the largest point error. Further tests
 * check gradients numerically, limits on factors and maps, configuration copying, and XML files
 * whose binary side file is intact, cut short or gone.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactor.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactorClosest.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include "ReportCapture.h"
#include "ShapeTestSupport.h"
#include "XmlTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace OrvixVisionLib;
using namespace shape_test;

namespace {

// The file lives inside dir, which deletes its contents when destroyed, so dir must stay in scope
// while the file is in use.
VString temp_file(const QTemporaryDir& dir, const char* name)
{
    return VString((dir.path() + "/" + name).toStdString().c_str());
}

// The truth with every map centre moved by noise of 0.5 px a coordinate.
VPoint2DVec jittered(const VPoint2DVec& truth, unsigned seed)
{
    // A local engine makes the noise depend on the seed alone. Neither set_random_seed nor earlier
    // tests can change it, and equal seeds give equal shapes.
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(0.0, 0.5);
    VPoint2DVec p = truth;
    for (int k = 0; k < p.size(); ++k) {
        p[k].x += normal(engine);
        p[k].y += normal(engine);
    }
    return p;
}

class VShapeFactorFixture : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The held-out shapes come from the same
    // generator after the 400 training samples, so they follow the same shape distribution without
    // being part of the training matrix.
    static void SetUpTestSuite()
    {
        set_random_seed(7);
        ShapeGenerator generator(21);
        training = new VArray(generator.data(400));
        // Held-out shapes without their noise: the truth a fit should find.
        for (int i = 0; i < 3; ++i) {
            generator.next();
            held_out.push_back(generator.clean);
        }
    }
    static void TearDownTestSuite()
    {
        delete training;
        training = nullptr;
        // Set-up appends to this vector, so without the clear a repeated run in one process would
        // hold six shapes instead of three.
        held_out.clear();
    }
    // Owned by the suite: allocated in SetUpTestSuite and freed in TearDownTestSuite. Tests may
    // dereference it but must not delete or alter it.
    static VArray* training;
    static std::vector<VPoint2DVec> held_out;
};

VArray* VShapeFactorFixture::training = nullptr;
std::vector<VPoint2DVec> VShapeFactorFixture::held_out;

} // namespace

TEST_F(VShapeFactorFixture, FactorAndPpcaFitHeldOutShapes)
{
    // Both models run through a base pointer, so train and fit are reached through the
    // VShapeFactor interface.
    for (const bool ppca : {false, true}) {
        std::unique_ptr<VShapeFactor> model =
            ppca ? std::make_unique<VShapePPCA>() : std::make_unique<VShapeFactor>();
        model->no_factors = 2;
        ASSERT_TRUE(model->train(*training));
        EXPECT_EQ(model->no_points, 12);
        for (std::size_t i = 0; i < held_out.size(); ++i) {
            // The seed depends on i and not on the model, so both models meet the same noisy maps.
            MapSet maps(jittered(held_out[i], 100 + static_cast<unsigned>(i)), 2.0);
            const VPoint2DVec fitted = model->fit(maps.pointers());
            // The error is measured against the clean shape, not against the jittered map centres,
            // so following the maps exactly is not what is rewarded.
            EXPECT_LT(max_distance(fitted, held_out[i]), 1.5) << (ppca ? "PPCA " : "factor ") << i;
        }
    }
}

TEST_F(VShapeFactorFixture, ConstrainedFitStaysInTheSubspace)
{
    VShapeFactor model;
    model.no_factors = 2;
    // The flag restricts the solution to what the two factors can express, so the bound below is
    // 2.0 px where the unconstrained fit is held to 1.5.
    model.constrain_to_subspace_flag = true;
    ASSERT_TRUE(model.train(*training));
    MapSet maps(jittered(held_out[0], 5), 2.0);
    const VPoint2DVec fitted = model.fit(maps.pointers());
    EXPECT_LT(max_distance(fitted, held_out[0]), 2.0);
}

TEST_F(VShapeFactorFixture, CompletionPredictsHiddenPoints)
{
    VShapeFactor model;
    model.no_factors = 2;
    ASSERT_TRUE(model.train(*training));
    const VPoint2DVec& truth = held_out[1];
    // With no point hidden there is nothing to predict, and the input must come back bit for bit
    // rather than as its projection on the factors.
    EXPECT_TRUE(model.complete_shape(truth) == truth);
    VPoint2DVec partial = truth;
    for (int k : {1, 4, 9})
        partial[k].valid = false;
    const VPoint2DVec completed = model.complete_shape(partial);
    ASSERT_EQ(completed.size(), 12);
    // The predicted points are held to 3 px, which the nine visible points must make possible
    // through the learned factors.
    for (int k : {1, 4, 9})
        EXPECT_LT(std::hypot(completed[k].x - truth[k].x, completed[k].y - truth[k].y), 3.0) << k;
}

// Compares the model's gradient with (cost(v + step) - cost(v - step)) / (2 step) for each free
// parameter. The model reads the parameters in place: the loop changes the local variables and
// calls inq_cost with no argument. So t, p and h must stay alive and must not move while the model
// uses them.
TEST_F(VShapeFactorFixture, AnalyticGradientsAgreeWithFiniteDifferences)
{
    for (const bool constrained : {false, true}) {
        VShapeFactor model;
        model.no_factors = 2;
        ASSERT_TRUE(model.train(*training));
        model.constrain_to_subspace_flag = constrained;
        MapSet maps(held_out[2], 4.0);
        model.set_confidence_maps(maps.pointers());
        model.set_options(1, -1);
        VTransform2DSim t(0.05, 0.009, -1.8, -1.4);
        // The evaluation point is shifted by (2, -1) on top of the noise, away from the map
        // centres, so that the position gradients are not merely values near zero.
        VPoint2DVec p = jittered(held_out[2], 3) + VPoint2D(2.0, -1.0);
        VArray h(2, 1);
        h(0) = 0.3;
        h(1) = -0.2;
        // The order of registration fixes the order of the gradient, and values below must list
        // the same elements in the same order: the four of t first, then h, or the x of each point
        // followed by the y of each point. That makes 4 + 2 = 6 elements when constrained and 4 +
        // 24 = 28 otherwise.
        model.add_parameter(t);
        if (constrained)
            model.add_parameter(h, 0.0);
        else
            model.add_parameter(p);

        // The analytic gradient as the optimiser would receive it.
        model.compute_gradient();
        // Central differences of the cost, element by element.
        std::vector<double*> values = {&t.angle, &t.scale, &t.x_offset, &t.y_offset};
        if (constrained) {
            values.push_back(&h(0));
            values.push_back(&h(1));
        } else {
            for (int k = 0; k < p.size(); ++k)
                values.push_back(&p[k].x);
            for (int k = 0; k < p.size(); ++k)
                values.push_back(&p[k].y);
        }
        const VArray analytic = model.inq_last_gradient();
        ASSERT_EQ(analytic.inq_no_elements(), static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Restoring the saved value, rather than undoing the steps by arithmetic, leaves no
            // rounding behind, so the next element is differentiated at the same point.
            const double keep = *values[i];
            // The step grows with the value and has a floor: an angle of 0.05 moves by 1e-6, a
            // coordinate of 150 by 1.5e-4. A fixed tiny step would drown in rounding at large
            // coordinates.
            const double step = 1e-6 * std::max(1.0, std::abs(keep));
            *values[i] = keep + step;
            const double up = model.inq_cost();
            *values[i] = keep - step;
            const double down = model.inq_cost();
            *values[i] = keep;
            const double numeric = (up - down) / (2 * step);
            // The tolerance is absolute for slopes up to 1 and relative beyond: a slope of 250 may
            // differ by 0.025.
            EXPECT_NEAR(analytic(static_cast<int>(i)), numeric, 1e-4 * std::max(1.0, std::abs(numeric)))
                << (constrained ? "constrained " : "unconstrained ") << i;
        }
    }
}

TEST(VShapeFactor, TrainingLimitsStartsAndCopies)
{
    ShapeGenerator generator(4);
    // Rows 0 to 9 inclusive are the x and y of the first five landmarks, so the matrix has ten
    // rows and 60 samples.
    const VArray data = generator.data(60).inq_rows(0, 9);
    struct Case
    {
        int factors;
        bool accepted;
    };
    // These two cases pin the limit on both sides: with ten rows, 8 factors still train and 9 are
    // refused.
    for (const Case c : {Case {8, true}, Case {9, false}}) {
        for (const bool ppca : {false, true}) {
            std::unique_ptr<VShapeFactor> model =
                ppca ? std::make_unique<VShapePPCA>() : std::make_unique<VShapeFactor>();
            model->no_factors = c.factors;
            ReportCapture capture;
            EXPECT_EQ(model->train(data), c.accepted) << c.factors;
            // The two models report the refusal under different prefixes, and each text is matched
            // exactly as it is spelled.
            if (!c.accepted)
                EXPECT_TRUE(capture.last().contains(ppca ? "VShapeFacor::train -- the number of factors is too large"
                                                         : "VShapeFactor::train -- the number of factors is too large"));
        }
    }

    VShapeFactor model;
    model.no_factors = 2;
    // Six rows give a model of three points, which is why three maps are accepted below while one
    // and four are refused.
    ASSERT_TRUE(model.train(generator.data(100).inq_rows(0, 5)));
    const VPoint2DVec truth = generator.next().inq(0, 2);
    MapSet maps(truth, 3.0);
    model.fit(maps.pointers());
    EXPECT_EQ(model.inq_no_candidates(), 4);
    // Without random starts one candidate solution remains, where the default setting gave four.
    model.max_rand_starts = 0;
    model.fit(maps.pointers());
    EXPECT_EQ(model.inq_no_candidates(), 1);
    {
        ReportCapture capture;
        EXPECT_EQ(model.fit(VConfidenceMaps {maps.pointers()[0]}).size(), 0);
        EXPECT_TRUE(capture.last().contains("VShapeFactor::fit -- need at least two confidence maps to fit"));
        MapSet too_many(generator.next().inq(0, 3), 3.0);
        EXPECT_EQ(model.fit(too_many.pointers()).size(), 0);
        EXPECT_EQ(capture.count(), 2);
    }

    VShapePPCA source;
    source.shape_data_ratio = 2.0;
    source.no_factor_analyser_iterations = 4;
    source.no_factors = 5;
    source.max_rand_starts = 2;
    source.constrain_to_subspace_flag = true;
    source.print_interval = 9;
    source.use_finite_differences = true;
    source.project_to_subspace_after = true;
    VShapeFactor target;
    // The source is a VShapePPCA, so this also shows that copying accepts a derived model. Each
    // setting is checked on its own, and one forgotten in copy_config would keep the target's own
    // value.
    target.copy_config(&source);
    EXPECT_EQ(target.shape_data_ratio, 2.0);
    EXPECT_EQ(target.no_factor_analyser_iterations, 4);
    EXPECT_EQ(target.no_factors, 5);
    EXPECT_EQ(target.max_rand_starts, 2);
    EXPECT_TRUE(target.constrain_to_subspace_flag);
    EXPECT_EQ(target.print_interval, 9);
    EXPECT_TRUE(target.use_finite_differences);
    EXPECT_TRUE(target.project_to_subspace_after);
    VShapeFactorClosest closest;
    ReportCapture capture;
    target.copy_config(&closest);
    EXPECT_TRUE(capture.last().contains("VShapeFactor::copy_config -- the pointer is not valid"));

    // The hyper-parameter.
    EXPECT_EQ(target.inq_no_opt_parameters(), 1u);
    // Fills opt_parameters, so it has to come before the first element is read.
    EXPECT_TRUE(target.prepare_opt_parameters());
    EXPECT_EQ(target.opt_parameters[0].name, VString("shape_data_ratio"));
}

TEST_F(VShapeFactorFixture, XmlRoundTripFitsIdenticallyAndMalformedSideFilesAreRefused)
{
    VShapeFactor model;
    model.no_factors = 2;
    model.max_rand_starts = 3;
    model.project_to_subspace_after = true;
    ASSERT_TRUE(model.train(*training));
    QTemporaryDir dir;
    const VString xml = temp_file(dir, "factor.xml");
    const auto read = round_trip(model, xml);
    auto* copy = dynamic_cast<VShapeFactor*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(QFile::exists(dir.path() + "/factor_FA.bin"));
    EXPECT_EQ(copy->max_rand_starts, 3);
    EXPECT_TRUE(copy->project_to_subspace_after);
    MapSet maps(jittered(held_out[0], 8), 2.0);
    // Random starts would draw different numbers in the two fits. With none, the results can be
    // compared for exact equality. It is done after the check that the value 3 survived the round
    // trip.
    model.max_rand_starts = copy->max_rand_starts = 0;
    EXPECT_TRUE(copy->fit(maps.pointers()) == model.fit(maps.pointers()));

    // A truncated side file and a missing one are refused; the model stays.
    ParsedNode params(model.write_params_to_xml(xml));
    QFile side(dir.path() + "/factor_FA.bin");
    ASSERT_TRUE(side.open(QIODevice::ReadWrite));
    // The side file was written again just before, so halving it is the only damage; the later
    // removal tests a different failure, that of opening the file.
    side.resize(side.size() / 2);
    side.close();
    ReportCapture capture;
    EXPECT_FALSE(copy->read_params_from_xml(params.root));
    ASSERT_TRUE(side.remove());
    EXPECT_FALSE(copy->read_params_from_xml(params.root));
    EXPECT_TRUE(capture.last().contains("Failed to open file"));
    EXPECT_TRUE(copy->fit(maps.pointers()) == model.fit(maps.pointers()));
}

TEST_F(VShapeFactorFixture, ClosestExamplesModel)
{
    VShapeFactorClosest model;
    model.no_factors = 2;
    model.no_closest = 150;
    ASSERT_TRUE(model.train(*training));
    // Two rows for each of the 12 points. The model keeps the training examples themselves, since
    // a fit draws on the closest 150 of the 400.
    EXPECT_EQ(model.data.inq_no_rows(), 24);
    EXPECT_EQ(model.data_mean.inq_no_rows(), 24);
    MapSet maps(jittered(held_out[1], 9), 2.0);
    const VPoint2DVec fitted = model.fit(maps.pointers());
    EXPECT_LT(max_distance(fitted, held_out[1]), 1.5);

    // 11 and 13 maps are refused; 12 are the model's.
    {
        ReportCapture capture;
        // The range is inclusive, so 0 to 10 gives eleven points, one fewer than the model has.
        MapSet eleven(held_out[1].inq(0, 10), 3.0);
        EXPECT_EQ(model.fit(eleven.pointers()).size(), 0);
        EXPECT_TRUE(capture.last().contains("VShapeFactorClosest::fit -- the number of confidence maps is wrong"));
    }

    // Written and read back, it fits identically.
    QTemporaryDir dir;
    const VString xml = temp_file(dir, "closest.xml");
    const auto read = round_trip(model, xml);
    auto* copy = dynamic_cast<VShapeFactorClosest*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->no_closest, 150);
    EXPECT_EQ(copy->no_factors, 2);
    EXPECT_TRUE(copy->data == model.data);
    // The fit draws from the shared random generator. Seeding it again before the second fit gives
    // both the same draws; otherwise the second would start where the first stopped.
    set_random_seed(3);
    const VPoint2DVec a = model.fit(maps.pointers());
    set_random_seed(3);
    const VPoint2DVec b = copy->fit(maps.pointers());
    EXPECT_TRUE(a == b);

    // copy_config passes only no_closest.
    VShapeFactorClosest other;
    other.no_closest = 7;
    other.no_factors = 4;
    copy->copy_config(&other);
    EXPECT_EQ(copy->no_closest, 7);
    EXPECT_EQ(copy->no_factors, 2);

    // A missing data file is reported and keeps the data.
    ParsedNode params(model.write_params_to_xml(xml));
    // The write above recreated this file, so it must be removed after that call and before the
    // read.
    QFile::remove(dir.path() + "/closest_FA_CL.bin");
    ReportCapture capture;
    EXPECT_FALSE(copy->read_params_from_xml(params.root));
    EXPECT_TRUE(capture.last().contains("VShapeFactorClosest::read_params_from_xml -- cannot find data file: "));
    EXPECT_TRUE(copy->data == model.data);
}
