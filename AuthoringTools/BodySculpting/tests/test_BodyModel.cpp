/*
 * Checks a body model through its public calls: its default state, copying, curve lookups, priors,
 * mirroring, similarity transforms and attached records. Most tests start from a fitted person of
 * five curve sets hanging on the bones of a skeleton, take knot points as a snapshot, act on the
 * model or a copy, and compare. The curves refer to bones of their own model's skeleton, so copies
 * are checked for pointers as well as for positions. The skin map is the one record shown to be
 * shared between copies, and it separates when a model asks for it to change it. Tests of priors
 * run without statistics files and expect a neutral prior of unit means and variances.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"


#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

class BodyModelStatistics : public TemporaryFolderTest
{
protected:
    // The base class is constructed before this member, so `dir` already exists when its path is
    // taken, and the member is destroyed before the folder is.
    ScopedDataFolder data_folder{dir.path()};
};

} // namespace

TEST(BodyModel, DefaultsAndSmallMembers)
{
    BodyModel m;
    EXPECT_EQ(m.inq_no_curves(), 0);
    {
        ReportCapture capture;
        // An index outside the range is reported and answered with null. The capture lives in its
        // own block, so it ends before the remaining checks.
        EXPECT_EQ(m.inq_curve(0), nullptr);
        EXPECT_TRUE(capture.last().contains("BodyModel::inq_curve -- curve index is not valid"));
    }
    ASSERT_NE(m.inq_face(), nullptr);
    EXPECT_FALSE(m.inq_belly_button().valid);
    EXPECT_TRUE(m.inq_curve_priority_list().empty());
    // A skeleton without joints gives two invalid zero points.
    const VPoint2DVec none = m.inq_face_line();
    // ASSERT stops the test here if the size is wrong, as the next lines index both points.
    ASSERT_EQ(none.size(), 2);
    EXPECT_FALSE(none[0].valid);
    EXPECT_FALSE(none[1].valid);

    // The position is stored even when it is marked invalid. The flag alone tells whether the
    // belly button counts.
    m.set_belly_button(VPoint2D(12, 34), false);
    EXPECT_EQ(m.inq_belly_button().x, 12.0);
    EXPECT_EQ(m.inq_belly_button().y, 34.0);
    EXPECT_FALSE(m.inq_belly_button().valid);

    BodyModel s(upright_skeleton(), nullptr);
    // A short list with a repeated entry goes in, and the reset replaces it as a whole by the
    // fifteen entries 0 to 14 in order.
    s.set_curve_priority_list({7, 7, 3});
    s.reset_curve_priority_list();
    const std::vector<int32_t> order = s.inq_curve_priority_list();
    ASSERT_EQ(order.size(), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    const VPoint2DVec line = s.inq_face_line();
    // The line runs from forehead to chin, here from y 50 to y 100, which is also where the face
    // height of 50 below comes from.
    EXPECT_EQ(line[0].y, 50.0);
    EXPECT_EQ(line[1].y, 100.0);
    EXPECT_TRUE(line[1].valid);
    // The face record comes from the skeleton's forehead and chin.
    EXPECT_NEAR(s.inq_face()->inq_face_rect().height, 50.0, 1e-9);
    // Two calls must give the same object, so a reference held by a caller stays the model's own
    // contours.
    BodyContours& c = s.inq_contours();
    EXPECT_EQ(&s.inq_contours(), &c);
}

TEST(BodyModel, CopiesAreIndependentAndAttachedToTheirOwnSkeleton)
{
    auto source = fitted_model();
    source->set_belly_button(VPoint2D(205, 300), true);
    source->set_curve_priority_list({14, 13, 12});
    source->inq_contours().set_bulges(VContourVec(VContour(VPoint2D(0, 0), VPoint2D(1, 1), false)),
                                      VContourVec(VContour(VPoint2D(0, 1), VPoint2D(1, 2), false)), {}, {});
    // This snapshot is compared later with a tolerance of zero, so the copies must reproduce the
    // knots bit for bit.
    const std::vector<VPoint2D> before = knot_points(*source);

    // Three routes to a copy are held to the same rules: the copy constructor, clone, and
    // copy_into an existing empty model.
    BodyModel copy(*source);
    auto cloned = source->clone();
    BodyModel stored;
    source->copy_into(stored);
    for (BodyModel* m : {&copy, cloned.get(), &stored}) {
        ASSERT_EQ(m->inq_no_curves(), 5);
        EXPECT_EQ(m->inq_curve_priority_list(), source->inq_curve_priority_list());
        EXPECT_TRUE(m->inq_belly_button().valid);
        EXPECT_TRUE(m->inq_contours().equals(source->inq_contours()));
        EXPECT_NE(m->inq_face(), source->inq_face());
        // The face and the curve sets point back to their model. After a copy these pointers must
        // name the copy, or an edit of the copy would reach into the source.
        EXPECT_EQ(m->inq_face()->inq_owner(), m);
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(m->inq_curve(static_cast<unsigned>(s))->inq_body_model(), m);
        // Every curve hangs on the copy's own bone of its name.
        for (const BodyCurve* c : m->collect_curves()) {
            ASSERT_NE(c->inq_bone(), nullptr);
            EXPECT_EQ(c->inq_bone(), m->inq_skeleton().find_edge(c->inq_params().bone_name));
        }
        expect_near_points(knot_points(*m), before, 0.0);
    }
    // Moving a joint of the copy and rebuilding its curves leaves the source.
    copy.inq_skeleton().update_vertex_position("right_wrist", VPoint2D(100, 400));
    // Moving a joint is followed by an explicit rebuild, so that the curves take up the new bone
    // position before they are compared.
    copy.update_all_curves();
    expect_near_points(knot_points(*source), before, 0.0);
    // The first knot belongs to set 0, the right arm, so moving the right wrist must shift it.
    EXPECT_NE(knot_points(copy)[0].x, before[0].x);

    // Assigning a model to itself changes nothing; assignment copies.
    BodyModel& same = copy;
    // Self-assignment goes through a reference to the same object. An assignment that cleared its
    // target before reading the source would lose the five sets here.
    copy = same;
    EXPECT_EQ(copy.inq_no_curves(), 5);
    BodyModel assigned;
    assigned = *source;
    expect_near_points(knot_points(assigned), before, 0.0);
}

TEST(BodyModel, CurveQueries)
{
    auto m = fitted_model();
    // The sets hold 4, 4, 2, 4 and 4 curves, 18 together, and there is one contour per curve.
    EXPECT_EQ(m->collect_curves().size(), 18u);
    EXPECT_EQ(m->inq_curve_contours().size(), 18);
    const BodyCurve* c = m->inq_curve_by_bone_name("left_upper_leg", false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, m->inq_curve(4)->inq_curve(3));
    // A bone that carries no curve gives null for the lookup by name.
    EXPECT_EQ(m->inq_curve_by_bone_name("neck", true), nullptr);
    const std::vector<BodyCurve*> pairs = m->inq_curve_pairs_by_bone_names({"spine", "face"});
    // Two slots are returned per name, in the order asked. The spine fills slots 0 and 1, while
    // the face has no curves and still takes slots 2 and 3, so callers can index by twice the
    // name's position but must check for null.
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], m->inq_curve(2)->inq_curve(0));
    EXPECT_EQ(pairs[1], m->inq_curve(2)->inq_curve(1));
    EXPECT_EQ(pairs[2], nullptr);
    EXPECT_EQ(m->inq_curve_bone_index(*c), m->inq_skeleton().inq_edge_index("left_upper_leg"));
    const int spine = m->inq_skeleton().inq_edge_index("spine");
    EXPECT_EQ(m->inq_curve_set_of_bone(spine), m->inq_curve(2));
    // Bone 0 exists but no set lies on it, which gives null. The index 99 below is out of range
    // and gives an empty list instead.
    EXPECT_EQ(m->inq_curve_set_of_bone(0), nullptr);
    EXPECT_EQ(m->inq_curves_on_bone(spine, true).size(), 2u);
    EXPECT_TRUE(m->inq_curves_on_bone(99, true).empty());
    // The left elbow (joint 4) lies on the left arm's bones only.
    EXPECT_EQ(m->inq_curve_set_at_joint(4), m->inq_curve(1));
    EXPECT_EQ(m->inq_curves_on_bones({m->inq_skeleton().find_edge("right_lower_leg")}).size(), 2u);

    // A set is found by its bone names; a set of other bones is reported.
    EXPECT_EQ(m->inq_curve_set_index(*m->inq_curve(3)), 3);
    // This set has no model and a single curve for the neck, a bone that none of the person's sets
    // uses, so its names match nothing and the index is -1.
    BodyCurveSet other(nullptr);
    other.inq_positioner()->add_curve(nullptr, curve_params("neck", true, 3, 0));
    ReportCapture capture;
    EXPECT_EQ(m->inq_curve_set_index(other), -1);
    EXPECT_TRUE(capture.last().contains("BodyModel::inq_curve_set_index -- the index cannot be found"));
}

TEST(BodyModel, NeutralPriorWithoutStatistics)
{
    // A set of curves with 3, 3, 2 and 2 segments: the prior runs over every
    // knot, 4 + 4 + 3 + 3.
    BodyModel m(upright_skeleton(), nullptr);
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    sets.push_back(std::make_unique<BodyCurveSet>(nullptr));
    // A curve of n segments has n + 1 knots, so these four curves bring 4, 4, 3 and 3 dimensions
    // to the prior. All of them may hang on the spine, since the layout depends on the segment
    // counts.
    for (const int n : {3, 3, 2, 2})
        sets.back()->inq_positioner()->add_curve(m.inq_skeleton().find_edge("spine"), curve_params("spine", true, n, 0));
    m.set_curve_sets(std::move(sets));
    // A null statistics pointer is a valid argument and selects the neutral prior.
    m.set_curve_statistics(nullptr);
    const VProbModelMVarGauss g = m.inq_curve(0)->inq_positioner()->inq_gaussian();
    ASSERT_EQ(g.inq_no_dims(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(g.inq_mean()(i), 1.0);
    // Unit variances; knots of different curves uncorrelated.
    const VArray k = g.inq_full_covariance();
    ASSERT_EQ(k.inq_no_elements(), 14 * 14);
    // Maps a dimension of the prior to its curve. Knots 0 to 3 belong to curve 0, for example, and
    // knot 8 is the first of curve 2.
    const int curve_of[14] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    for (int i = 0; i < 14; ++i) {
        EXPECT_DOUBLE_EQ(k(i, i), 1.0);
        // Pairs within one curve are passed over, because neighbouring knots of a curve may be
        // correlated. Between curves the covariance has to be exactly zero.
        for (int j = 0; j < 14; ++j)
            if (curve_of[i] != curve_of[j])
                EXPECT_EQ(k(i, j), 0.0) << i << " " << j;
    }
    // The original prior must be replaced along with the current one, or the two would differ in
    // dimension.
    EXPECT_EQ(m.inq_curve(0)->inq_positioner()->inq_original_gaussian().inq_no_dims(), 14);
}

TEST_F(BodyModelStatistics, WithoutDataFilesEveryModelGetsTheNeutralPrior)
{
    // The capture has to stand before the statistics are constructed, as the missing files are
    // reported from their constructors.
    ReportCapture capture;
    BodyCurveSetComputeStats male(BodyCurveSetComputeStats::inq_data_file(true), true);
    BodyCurveSetComputeStats female(BodyCurveSetComputeStats::inq_data_file(false), false);
    // One report per missing file, naming it.
    const QStringList messages = capture.inq_messages();
    for (const char* file : {"body_models_male_array.bin", "body_models_female_array.bin"})
        EXPECT_EQ(messages.count(QStringLiteral("BodyCurveSetComputeStats::BodyCurveSetComputeStats -- Cannot read "
                                                "data file %1\n")
                                     .arg(QLatin1String(file))),
                  1)
            << file << ": " << messages.join("|").toStdString();
    // A missing file leaves the object usable: it is empty but keeps its gender, decay and weight
    // scale.
    EXPECT_TRUE(male.is_empty());
    EXPECT_TRUE(female.is_empty());
    EXPECT_TRUE(male.is_male());
    EXPECT_FALSE(female.is_male());
    EXPECT_EQ(male.inq_decay(), 1.25);
    EXPECT_EQ(male.inq_weight_scale(), 0.5);
    EXPECT_TRUE(BodyCurveSetComputeStats::inq_data_file(true).contains("body_models_male_array.bin"));

    BodyModel m(upright_skeleton(), nullptr);
    // The sets are built even from empty statistics. The gender switch is then applied with both
    // objects empty, so whichever is chosen leads to the same neutral prior.
    m.rebuild_curve_sets(&male);
    m.inq_face()->set_female(true);
    m.apply_gender_statistics(false, &male, &female);
    // Arms and legs have four curves of 16 knots, which makes 64. The trunk has two curves of 26
    // knots, which makes 52.
    const int knots[5] = {64, 64, 52, 64, 64};
    for (unsigned s = 0; s < 5; ++s) {
        const VProbModelMVarGauss g = m.inq_curve(s)->inq_positioner()->inq_gaussian();
        ASSERT_EQ(g.inq_no_dims(), knots[s]) << s;
        // With a mean of 1 in each dimension, the sum equals the number of dimensions.
        EXPECT_EQ(g.inq_mean().inq_sum(), knots[s]);
        EXPECT_EQ(g.inq_covariance()(0), 1.0);
    }
    // The curves stand at one unit distance from their bones.
    const BodyCurve* c = m.inq_curve(2)->inq_curve(0);
    EXPECT_NEAR(c->inq_distance_at(3.0), 1.0, 1e-9);

    // A file that is not an array: reported, still empty. (Another file than the one found
    // missing above, whose words are not told twice in a run.)
    const VString not_an_array = path("not_an_array.bin");
    // A single byte cannot hold an array, so the file is found and opened but its content is
    // refused.
    put_bytes(not_an_array, "x");
    ReportCapture second;
    BodyCurveSetComputeStats present(not_an_array, true);
    EXPECT_TRUE(present.is_empty());
    // Filtering by the class name ignores reports from other code, which may also complain about
    // the bad file.
    EXPECT_EQ(second.inq_messages().filter("BodyCurveSetComputeStats::").size(), 1);
}

TEST(TemplateBodyModel, StandardSkeletonAndCurveSets)
{
    // The path does not exist, so the constructor reports it. The capture takes that report, and
    // the template model must be there all the same.
    ReportCapture capture;
    BodyCurveSetComputeStats stats(VString("/nonexistent/body_models_female_array.bin"), false);
    const BodyModel* t = stats.inq_template_model();
    ASSERT_NE(t, nullptr);
    // The template stands alone and belongs to no project.
    EXPECT_EQ(t->inq_project(), nullptr);
    const VPoint2D forehead = t->inq_skeleton().inq_vertex_position("forehead");
    const VPoint2D chin = t->inq_skeleton().inq_vertex_position("chin");
    // Forehead and chin lie on the vertical line x = 100, 12.5 above and below y = 100, so the
    // face line is 25 long.
    EXPECT_NEAR(forehead.x, 100.0, 1e-12);
    EXPECT_NEAR(forehead.y, 87.5, 1e-12);
    EXPECT_NEAR(chin.x, 100.0, 1e-12);
    EXPECT_NEAR(chin.y, 112.5, 1e-12);
    // The template's priorities are fifteen zeros, unlike the ascending order 0 to 14 that a reset
    // gives.
    EXPECT_EQ(t->inq_curve_priority_list(), std::vector<int32_t>(15, 0));
    ASSERT_EQ(t->inq_no_curves(), 5);
    const int curves[5] = {4, 4, 2, 4, 4};
    for (unsigned s = 0; s < 5; ++s)
        EXPECT_EQ(t->inq_curve(s)->inq_no_curves(), curves[s]);
    // The sets must hang on the template's own skeleton, each curve on the edge that its
    // parameters name.
    for (const BodyCurve* c : t->collect_curves())
        EXPECT_EQ(c->inq_bone(), t->inq_skeleton().find_edge(c->inq_params().bone_name));
}

TEST(BodyModel, MirroringExchangesSidesAndTwiceRestores)
{
    const double width = 400.0;
    auto m = fitted_model();
    m->set_belly_button(VPoint2D(210, 300), true);
    // A distinct prior on the right arm and a placed point on one of its
    // curves show the exchange of curves and knots.
    BodyCurveSetPositioner* arm = m->inq_curve(0)->inq_positioner();
    // A neutral prior would look the same after any exchange of knots. Distinct values make a
    // wrongly moved block visible.
    arm->set_gaussian(distinct_prior(64, 5));
    // Stores the new prior as the original too, so that both agree before the mirroring.
    arm->store_original();
    BodyCurve* placed = m->inq_curve(0)->inq_curve(2);
    // The point is built in the curve's own coordinates, 7 along and 1.4 out, and turned into an
    // image position before it is placed.
    ASSERT_TRUE(arm->set_image_point(placed->inq_point_at(VPoint2D(7, 1.4)), placed, 1, 2, 0.0));
    m->update_curves(false);
    // The snapshots come after the update, so they include the effect of the placed point.
    const std::vector<VPoint2D> before = knot_points(*m);
    const VProbModelMVarGauss prior = arm->inq_gaussian();

    BodyModel mirrored(*m);
    mirrored.mirror(width);
    // The left arm's set now holds the old right arm's curves: curve k takes
    // the old curve on the same bone and the other side, flipped.
    const BodyCurveSet* left = mirrored.inq_curve(1);
    // The exchange is its own inverse: curves 0 and 1 swap, as do 2 and 3. That is why mirroring
    // twice can restore the model.
    const int swap_of[4] = {1, 0, 3, 2};
    for (unsigned k = 0; k < 4; ++k) {
        const BodyCurve* now = left->inq_curve(k);
        const BodyCurve* was = m->inq_curve(0)->inq_curve(static_cast<unsigned>(swap_of[k]));
        // Even curves lie left of their bone and odd ones right. A reflection turns left into
        // right, so the curves must swap places to keep this order.
        EXPECT_EQ(now->inq_params().left_of_bone, k % 2 == 0);
        EXPECT_EQ(now->inq_params().bone_name, k < 2 ? VString("left_lower_arm") : VString("left_upper_arm"));
        EXPECT_EQ(now->inq_bone(), mirrored.inq_skeleton().find_edge(now->inq_params().bone_name));
        for (int t = 0; t <= 15; ++t) {
            // Mirroring sends x to width - x and keeps y. The positions are compared at the 16
            // knot parameters, 0 to 15.
            EXPECT_NEAR(now->inq_spline_position(t).x, width - was->inq_spline_position(t).x, 1e-9);
            EXPECT_NEAR(now->inq_spline_position(t).y, was->inq_spline_position(t).y, 1e-9);
        }
    }
    // The prior's knot blocks follow their curves (blocks of 16 knots).
    const VProbModelMVarGauss moved = left->inq_positioner()->inq_gaussian();
    // Rows and columns are permuted in the same way. For k = 2 and a = 3, row 35 comes from old
    // row 16 * 3 + 3 = 51, and column 20 comes from old column 4, since block 1 takes block 0.
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 16; ++a) {
            EXPECT_EQ(moved.inq_mean()(16 * k + a), prior.inq_mean()(16 * swap_of[k] + a));
            for (int b = 0; b < 64; ++b)
                EXPECT_EQ(moved.inq_covariance()(16 * k + a, b),
                          prior.inq_covariance()(16 * swap_of[k] + a, 16 * swap_of[b / 16] + b % 16));
        }
    // The point was placed on curve 2 of the right arm, and curve 3 of the left arm takes that
    // curve over, so it must bring the point along.
    EXPECT_EQ(left->inq_curve(3)->inq_constrained_points().size(), 1);
    // The belly button moves from 210 to 400 - 210 = 190. The joint now named left wrist is the
    // old right one, reflected to 260.
    EXPECT_NEAR(mirrored.inq_belly_button().x, 190.0, 1e-12);
    EXPECT_NEAR(mirrored.inq_skeleton().inq_vertex_position("left_wrist").x, 260.0, 1e-12);

    mirrored.mirror(width);
    // Positions are reflected by subtraction, which can round, so they get a small tolerance.
    expect_near_points(knot_points(mirrored), before, 1e-9);
    for (unsigned s = 0; s < 5; ++s) {
        const BodyCurveSet* a = m->inq_curve(s);
        const BodyCurveSet* b = mirrored.inq_curve(s);
        ASSERT_EQ(a->inq_no_curves(), b->inq_no_curves());
        for (unsigned k = 0; k < static_cast<unsigned>(a->inq_no_curves()); ++k) {
            EXPECT_TRUE(a->inq_curve(k)->inq_params() == b->inq_curve(k)->inq_params()) << s << " " << k;
            EXPECT_EQ(a->inq_curve(k)->inq_constrained_points().size(), b->inq_curve(k)->inq_constrained_points().size());
            // Offsets, means and covariances merely change places, so after two mirrorings they
            // must match exactly.
            expect_same_array(a->inq_curve(k)->inq_offsets(), b->inq_curve(k)->inq_offsets(), 0.0);
        }
        expect_same_array(a->inq_positioner()->inq_gaussian().inq_mean(),
                          b->inq_positioner()->inq_gaussian().inq_mean(), 0.0);
        expect_same_array(a->inq_positioner()->inq_gaussian().inq_covariance(),
                          b->inq_positioner()->inq_gaussian().inq_covariance(), 0.0);
    }
    // Names are compared index by index, so a joint must end up in its old slot with its old name
    // and not just at the right position.
    for (unsigned j = 0; j < 16; ++j) {
        EXPECT_NEAR(mirrored.inq_skeleton().inq_vertex_position(j).x, m->inq_skeleton().inq_vertex_position(j).x, 1e-12);
        EXPECT_EQ(mirrored.inq_skeleton().inq_vertex(j)->inq_name(), m->inq_skeleton().inq_vertex(j)->inq_name());
    }
    EXPECT_NEAR(mirrored.inq_belly_button().x, 210.0, 1e-12);
    const VRect a = m->inq_face()->inq_face_rect();
    const VRect b = mirrored.inq_face()->inq_face_rect();
    EXPECT_NEAR(a.centre.x, b.centre.x, 1e-12);
    // Comparing sines accepts an angle that comes back changed by a full turn, which is the same
    // direction.
    EXPECT_NEAR(std::sin(a.angle), std::sin(b.angle), 1e-12);
}

TEST(BodyModel, ScaleAndSimilarity)
{
    auto m = fitted_model();
    BodyCurve* c = m->inq_curve(2)->inq_curve(0);
    const std::vector<VPoint2D> knots = knot_points(*m);
    // The unit distance converts the curve's offsets into image lengths, so it must grow with the
    // scale while shifts and turns leave it alone.
    const double unit = c->inq_unit_distance_from_bone();
    const VPoint2D wrist = m->inq_skeleton().inq_vertex_position("left_wrist");
    struct Case {
        const char* name;
        VTransform2DSim sim;
        bool by_scale;
    };
    // The first two cases go through scale(), the others through transform(). Scale 1 checks that
    // nothing moves when nothing is asked.
    const Case cases[] = {
        {"scale 1", VTransform2DSim(1.0), true},
        {"scale 2", VTransform2DSim(2.0), true},
        {"shift", VTransform2DSim(0.0, 1.0, 7.0, -3.0), false},
        {"turn and grow", VTransform2DSim(0.3, 1.5, 4.0, 2.0), false},
    };
    for (const Case& k : cases) {
        // A new copy for each case keeps the transforms from adding up across cases.
        BodyModel copy(*m);
        // An unset belly button stays unset and where it was.
        copy.set_belly_button(VPoint2D(3, 4), false);
        if (k.by_scale)
            copy.scale(k.sim.scale);
        else
            copy.transform(k.sim);
        EXPECT_EQ(copy.inq_belly_button().x, 3.0) << k.name;
        EXPECT_FALSE(copy.inq_belly_button().valid);
        const VPoint2D w = copy.inq_skeleton().inq_vertex_position("left_wrist");
        const VPoint2D expected = k.sim.apply(wrist);
        EXPECT_NEAR(w.x, expected.x, 1e-9) << k.name;
        EXPECT_NEAR(w.y, expected.y, 1e-9) << k.name;
        // At scale 2 the unit distance doubles, while a pure shift keeps it.
        EXPECT_NEAR(copy.inq_curve(2)->inq_curve(0)->inq_unit_distance_from_bone(), unit * k.sim.scale, 1e-12);
        // Every knot point moves with the similarity.
        const std::vector<VPoint2D> moved = knot_points(copy);
        ASSERT_EQ(moved.size(), knots.size());
        // Taking one knot in seven still reaches curves of different sets and keeps the number of
        // checks small.
        for (std::size_t i = 0; i < knots.size(); i += 7) {
            const VPoint2D q = k.sim.apply(knots[i]);
            EXPECT_NEAR(moved[i].x, q.x, 1e-6) << k.name << " " << i;
            EXPECT_NEAR(moved[i].y, q.y, 1e-6) << k.name << " " << i;
        }
        // A placed belly button moves too.
        copy.set_belly_button(VPoint2D(10, 20), true);
        if (k.by_scale)
            copy.scale(k.sim.scale);
        else
            copy.transform(k.sim);
        EXPECT_NEAR(copy.inq_belly_button().x, k.sim.apply(VPoint2D(10, 20)).x, 1e-9);
    }
}

namespace {

// The bytes of a grey map, row by row.
std::vector<uint8_t> bytes_of(const ZGeneralPixelMap& map)
{
    // Copying row by row takes width bytes from each row, which is right for one byte per pixel
    // and leaves out any padding at the row ends.
    std::vector<uint8_t> out;
    for (int i = 0; i < map.height; ++i)
        out.insert(out.end(), map.row(i), map.row(i) + map.width);
    return out;
}

// Everything of a skin map an edit can reach: threshold, ellipse, both maps and the
// levels of both pyramids.
std::vector<uint8_t> skin_state(const SkinMap& map)
{
    // The state is flattened into one byte vector, so two maps can be compared with a single
    // EXPECT_EQ or EXPECT_NE.
    std::vector<uint8_t> out{static_cast<uint8_t>(map.inq_threshold()), map.is_initialised() ? uint8_t(1) : uint8_t(0)};
    const OrvixVisionLib::VEllipse& e = map.inq_exclusion_ellipse();
    // Centre and size are rounded to whole numbers and stored as bytes. That is enough to notice
    // the ellipse set below.
    for (const double v : {e.centre.x, e.centre.y, e.width, e.height})
        out.push_back(static_cast<uint8_t>(std::lround(v)));
    for (const ZGeneralPixelMap* m : {map.inq_probability_map(), map.inq_edit_map()}) {
        const std::vector<uint8_t> b = bytes_of(*m);
        out.insert(out.end(), b.begin(), b.end());
    }
    // The pyramid levels are derived from the maps. Including them catches an edit that changes a
    // map but leaves a level stale, and a level of another model that was changed by mistake.
    for (ZPixelMapPyramid* p : {map.inq_first_pyramid(), map.inq_second_pyramid()})
        for (int level = 0; level < p->inq_level_count(); ++level) {
            const std::vector<uint8_t> b = bytes_of(p->inq_level(level));
            out.insert(out.end(), b.begin(), b.end());
        }
    return out;
}

} // namespace

// Copies of a person share the skin map (nothing of it is copied or rebuilt) until one of
// them changes it; the change is then that model's alone, whichever side makes it and
// however the copy was made.
TEST(BodyModel, CopiesShareTheSkinMapUntilOneOfThemChangesIt)
{
    // A fixed seed gives the same picture in each run, so a failure can be repeated.
    std::mt19937 random(5);
    OrvixVisionLib::VImage probability(48, 64);
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 64; ++c)
            *probability.inq_ptr(r, c, 0) = static_cast<unsigned char>(random() % 256);
    ZGeneralPixelMap stroke(20, 12, ZGeneralPixelMap::Alpha8);
    for (int i = 0; i < stroke.height; ++i)
        std::fill(stroke.row(i), stroke.row(i) + stroke.width, uint8_t(200));
    // The rectangle spans 30 - 10 = 20 columns and 20 - 8 = 12 rows, the size of the stroke.
    const ZIntRect stroke_rect(10, 8, 30, 20);

    using Edit = std::function<void(SkinMap&)>;
    // The paste edit captures the stroke and its rectangle by reference, so both must outlive this
    // table.
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"threshold", [](SkinMap& m) { m.set_threshold(9); }},
        {"edit region pasted", [&](SkinMap& m) { m.paste_edit_region(stroke, stroke_rect); }},
        {"exclusion ellipse",
         [](SkinMap& m) { m.set_exclusion_ellipse(OrvixVisionLib::VEllipse(VPoint2D(30, 20), 20, 14, 0.3)); }},
    };
    using Copy = std::function<std::unique_ptr<BodyModel>(const BodyModel&)>;
    // The copy_to entry passes true to take the skin map along. With false the target gets none,
    // as a later test shows.
    const std::vector<std::pair<const char*, Copy>> copies = {
        {"copy constructor", [](const BodyModel& m) { return std::make_unique<BodyModel>(m); }},
        {"assignment",
         [](const BodyModel& m) {
             auto t = std::make_unique<BodyModel>();
             *t = m;
             return t;
         }},
        {"copy_to with the skin map",
         [](const BodyModel& m) {
             auto t = std::make_unique<BodyModel>();
             m.copy_to(*t, true);
             return t;
         }},
    };
    // Three ways of copying, three edits and two sides make 18 combinations, each starting from a
    // new person.
    for (const auto& [copy_name, make_copy] : copies)
        for (const auto& [edit_name, edit] : edits)
            for (const bool edit_the_copy : {true, false}) {
                SCOPED_TRACE(std::string(copy_name) + ", " + edit_name + (edit_the_copy ? ", copy" : ", source"));
                auto source = fitted_model();
                source->set_skin_map(SkinMap(probability));
                // inq_shared_skin_map looks at the map without separating it. Using inq_skin_map
                // here would ask for a map to change, which is the step under test.
                const SkinMap* shared = source->inq_shared_skin_map();
                const std::vector<uint8_t> before = skin_state(*shared);
                const std::unique_ptr<BodyModel> copy = make_copy(*source);
                // A third holder shows that the change stays with the edited model and does not
                // reach other sharers that took no part.
                const std::unique_ptr<BodyModel> bystander = make_copy(*source);
                EXPECT_EQ(copy->inq_shared_skin_map(), shared);
                EXPECT_EQ(bystander->inq_shared_skin_map(), shared);

                BodyModel& edited = edit_the_copy ? *copy : *source;
                const BodyModel& other = edit_the_copy ? *source : *copy;
                // Asking for the map through inq_skin_map is what gives the edited model its own
                // one. The edit then works on that and leaves the shared map alone.
                edit(edited.inq_skin_map());
                const std::vector<uint8_t> after = skin_state(*edited.inq_shared_skin_map());
                // If an edit had no effect, the checks on the other models would pass without
                // meaning, so a visible change is demanded first.
                EXPECT_NE(after, before);
                EXPECT_EQ(skin_state(*other.inq_shared_skin_map()), before);
                EXPECT_EQ(skin_state(*bystander->inq_shared_skin_map()), before);
                // Different contents could not show on their own that the two models hold separate
                // objects, so the addresses are compared as well.
                EXPECT_NE(edited.inq_shared_skin_map(), other.inq_shared_skin_map());
                // A map made of the edited one from scratch is what the edit left.
                EXPECT_EQ(skin_state(SkinMap(*edited.inq_shared_skin_map())), after);
            }
}

// The last model holding a skin map changes it where it lies.
TEST(BodyModel, ASkinMapNoLongerSharedIsChangedInPlace)
{
    auto source = fitted_model();
    // The first request creates the map. From then on the source is its sole holder until the copy
    // is made.
    source->inq_skin_map().set_threshold(40);
    const SkinMap* own = source->inq_shared_skin_map();
    {
        // The copy ends with this block and gives up its share, which leaves the source as the
        // last holder.
        const BodyModel copy(*source);
        EXPECT_EQ(copy.inq_shared_skin_map(), own);
    }
    // With no other holder there is nothing to protect, so asking for the map to change it must
    // return the same object and not a new one.
    EXPECT_EQ(&source->inq_skin_map(), own);
    // A model that was never asked for a skin map has none, and looking for a shared one does not
    // create it.
    EXPECT_EQ(BodyModel().inq_shared_skin_map(), nullptr);
    // A copy without the skin map shares nothing.
    EXPECT_EQ(source->clone()->inq_shared_skin_map(), nullptr);
}

TEST(BodyModel, AttachedRecordsAndTheirCopies)
{
    auto source = fitted_model();
    // The map is made on demand: has_skin_map is false until inq_skin_map is called, and later
    // calls return the same object, with the default threshold of 128.
    EXPECT_FALSE(source->has_skin_map());
    SkinMap& map = source->inq_skin_map();
    EXPECT_EQ(&source->inq_skin_map(), &map);
    EXPECT_EQ(map.inq_threshold(), 128);
    EXPECT_FALSE(map.is_initialised());
    map.set_threshold(77);
    // Calling the accessor creates this record and later calls return it again, which is why the
    // copies below report having one.
    EXPECT_EQ(&source->inq_hands_feet(), &source->inq_hands_feet());
    source->inq_photometric_parameters().tuck_belly = 0.5;

    // A copy-constructed model has its own skin map and default photometric
    // parameters.
    BodyModel copy(*source);
    ASSERT_TRUE(copy.has_skin_map());
    // Asking the copy for its map separates it from the source's, so the addresses differ while
    // the threshold of 77 is carried over.
    EXPECT_NE(&copy.inq_skin_map(), &map);
    EXPECT_EQ(copy.inq_skin_map().inq_threshold(), 77);
    EXPECT_TRUE(copy.has_hands_feet());
    EXPECT_EQ(copy.inq_photometric_parameters().tuck_belly, 0.0);
    // Clones and stored copies have no skin map.
    EXPECT_FALSE(source->clone()->has_skin_map());
    BodyModel stored;
    // A value other than the default is put in first, so the check below shows that copy_into
    // resets it to 0 and does not merely leave it untouched.
    stored.inq_photometric_parameters().tuck_belly = 0.25;
    source->copy_into(stored);
    EXPECT_FALSE(stored.has_skin_map());
    EXPECT_TRUE(stored.has_hands_feet());
    EXPECT_EQ(stored.inq_photometric_parameters().tuck_belly, 0.0);
    // Copying into a model keeps the target's photometric parameters.
    BodyModel target;
    target.inq_photometric_parameters().tuck_belly = 0.75;
    source->copy_to(target, false);
    EXPECT_FALSE(target.has_skin_map());
    EXPECT_EQ(target.inq_photometric_parameters().tuck_belly, 0.75);
    // Assignment brings the skin map along but, like copy_to, leaves the target's photometric
    // parameters at 0.75.
    target = *source;
    EXPECT_TRUE(target.has_skin_map());
    EXPECT_EQ(target.inq_photometric_parameters().tuck_belly, 0.75);
    source->free_members();
    EXPECT_FALSE(source->has_skin_map());
    // Freeing also drops the face record, so inq_face can return null from here on, although a
    // newly made model has a face.
    EXPECT_EQ(source->inq_face(), nullptr);
}
