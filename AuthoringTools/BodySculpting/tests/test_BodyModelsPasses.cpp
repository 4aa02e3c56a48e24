#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveImageFitter.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "SkinNetworkTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A smooth Gaussian over d knots whose mean and spread depend on the tag, so
// that every curve set of every person gets its own.
VProbModelMVarGauss tagged_gaussian(int d, int tag)
{
    VProbModelMVarGauss g(d, 0.0, 0.2 + 0.01 * tag, 1.5 + 0.1 * tag, 0.05);
    VArray mean(d, 1);
    for (int k = 0; k < d; ++k)
        mean(k) = 0.7 + 0.013 * k + 0.1 * tag;
    g.set(mean);
    return g;
}

// Every curve set of the set takes a tagged Gaussian (tags from `first`) as
// its prior and reference; the Gaussians are returned in set order.
std::vector<VProbModelMVarGauss> install_tagged_gaussians(BodyModels& set, int first)
{
    std::vector<VProbModelMVarGauss> installed;
    int tag = first;
    for (BodyCurveSet* s : set.inq_curve_sets()) {
        installed.push_back(tagged_gaussian(s->inq_no_knots(), tag++));
        s->inq_positioner()->set_gaussian(installed.back());
        s->inq_positioner()->store_original();
    }
    return installed;
}

// Mean and covariance equal to the expected ones narrowed to 32-bit floats.
void expect_gaussian_as_float(const VProbModelMVarGauss& got, const VProbModelMVarGauss& expected, int index)
{
    ASSERT_EQ(got.inq_no_dims(), expected.inq_no_dims()) << index;
    const VArray& m = expected.inq_mean();
    const VArray& c = expected.inq_covariance();
    for (int r = 0; r < expected.inq_no_dims(); ++r) {
        EXPECT_EQ(got.inq_mean()(r), static_cast<double>(static_cast<float>(m(r)))) << index;
        for (int k = 0; k < expected.inq_no_dims(); ++k)
            EXPECT_EQ(got.inq_covariance()(r, k), static_cast<double>(static_cast<float>(c(r, k)))) << index;
    }
}

void expect_same_gaussian(const VProbModelMVarGauss& got, const VProbModelMVarGauss& expected, int index)
{
    ASSERT_EQ(got.inq_no_dims(), expected.inq_no_dims()) << index;
    EXPECT_TRUE(got.inq_mean().is_equal_within(expected.inq_mean(), 0.0)) << index;
    EXPECT_TRUE(got.inq_covariance().is_equal_within(expected.inq_covariance(), 0.0)) << index;
}

std::unique_ptr<BodyModels> two_people()
{
    auto set = std::make_unique<BodyModels>();
    set->add_body_model(fitted_model());
    set->add_body_model(fitted_model());
    return set;
}

ZByteBuffer written_positioner_models(const BodyModels& set)
{
    ZByteBuffer bytes;
    ZWMemory out(&bytes);
    set.write_positioner_models(out);
    return bytes;
}

VPoint2DVec contour_points(const BodyModel& model)
{
    VPoint2DVec points;
    const VContourVec contours = model.inq_curve_contours();
    for (int i = 0; i < contours.size(); ++i)
        for (int k = 0; k < contours[i].size(); ++k)
            points.append_point(contours[i].inq_point(k));
    return points;
}

class BodyModelsPassesTest : public TemporaryFolderTest
{
protected:
    ScopedDataFolder data_folder{dir.path()};
};

// A project on a blank 2400 x 1200 photograph, analysed at working level 2
// (600 x 300), on an empty data folder.
class WorkingLevelTwoTest : public BodyModelsPassesTest
{
protected:
    void SetUp() override
    {
        project = std::make_unique<BodyModelProject>(VImage(height, width, 3));
        ASSERT_EQ(project->inq_image()->inq_working_level(), 2);
    }
    BodyModels& set() { return *project->inq_body_models(); }

    static constexpr int width = 2400;
    static constexpr int height = 1200;
    std::unique_ptr<BodyModelProject> project;
};

// Every byte of the pixel map equal to the value.
bool all_bytes(const ZGeneralPixelMap* map, int value)
{
    if (!map)
        return false;
    for (int y = 0; y < map->height; ++y)
        for (int x = 0; x < map->width; ++x)
            if (map->row(y)[x] != value)
                return false;
    return true;
}

int count_containing(const ReportCapture& capture, const char* text)
{
    int n = 0;
    for (const QString& m : capture.inq_messages())
        n += m.contains(text) ? 1 : 0;
    return n;
}

} // namespace

// Two people with ten distinct Gaussians: the stream holds the reference
// Gaussians in set order, and reading it into another pair gives every
// positioner that Gaussian (at 32-bit precision) as its reference, consuming
// the stream exactly.
TEST(BodyModelsPasses, PositionerModelsRoundTripForTwoPeople)
{
    auto source = two_people();
    const std::vector<VProbModelMVarGauss> installed = install_tagged_gaussians(*source, 0);
    ASSERT_EQ(installed.size(), 10u);
    ZByteBuffer bytes = written_positioner_models(*source);

    auto target = two_people();
    ZRMemory in(&bytes);
    ASSERT_TRUE(target->read_positioner_models(in));
    EXPECT_EQ(in.remaining(), 0);
    const std::vector<BodyCurveSet*> sets = target->inq_curve_sets();
    ASSERT_EQ(sets.size(), installed.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        expect_gaussian_as_float(sets[i]->inq_positioner()->inq_original_gaussian(), installed[i],
                                 static_cast<int>(i));
        // The working model keeps the read covariance.
        EXPECT_TRUE(sets[i]->inq_positioner()->inq_gaussian().inq_covariance().is_equal_within(
            sets[i]->inq_positioner()->inq_original_gaussian().inq_covariance(), 0.0))
            << i;
    }

    // Writing the read set again gives the same bytes.
    const ZByteBuffer again = written_positioner_models(*target);
    EXPECT_EQ(again.to_qbytearray(), bytes.to_qbytearray());
}

// Every stream that ends before the last Gaussian is refused and leaves all
// positioners as they were; so is a Gaussian of the wrong size.
TEST(BodyModelsPasses, ShortOrMismatchedPositionerStreamChangesNothing)
{
    auto source = two_people();
    install_tagged_gaussians(*source, 0);
    const QByteArray stored = written_positioner_models(*source).to_qbytearray();

    auto target = two_people();
    const std::vector<VProbModelMVarGauss> kept = install_tagged_gaussians(*target, 50);
    const std::vector<BodyCurveSet*> sets = target->inq_curve_sets();
    for (const int n : {0, 1, stored.size() / 3, stored.size() / 2, stored.size() - 4, stored.size() - 1}) {
        ZByteBuffer part(stored.left(n));
        ZRMemory in(&part);
        ReportCapture capture;
        EXPECT_FALSE(target->read_positioner_models(in)) << n;
        EXPECT_TRUE(capture.last().contains("BodyModels::read_positioner_models")) << n;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            expect_same_gaussian(sets[i]->inq_positioner()->inq_original_gaussian(), kept[i], static_cast<int>(i));
            expect_same_gaussian(sets[i]->inq_positioner()->inq_gaussian(), kept[i], static_cast<int>(i));
        }
    }

    // The torso set (index 2) given a Gaussian of one knot too many.
    ZByteBuffer mismatched;
    {
        ZWMemory out(&mismatched);
        for (std::size_t i = 0; i < sets.size(); ++i)
            tagged_gaussian(sets[i]->inq_no_knots() + (i == 2 ? 1 : 0), 0).Write(out);
    }
    ZRMemory in(&mismatched);
    EXPECT_FALSE(target->read_positioner_models(in));
    for (std::size_t i = 0; i < sets.size(); ++i)
        expect_same_gaussian(sets[i]->inq_positioner()->inq_original_gaussian(), kept[i], static_cast<int>(i));
}

// People without curve sets read nothing and write nothing.
TEST(BodyModelsPasses, PositionerModelsOfPeopleWithoutCurveSets)
{
    BodyModels set;
    set.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
    set.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
    EXPECT_EQ(written_positioner_models(set).size, 0);

    ZByteBuffer bytes = written_positioner_models(*two_people());
    const int64_t size = bytes.size;
    ZRMemory in(&bytes);
    EXPECT_TRUE(set.read_positioner_models(in));
    EXPECT_EQ(in.remaining(), size);
}

// Sets that have no prior yet write an empty one, which reads back as none,
// so a project saved before its people had priors opens again.
TEST(BodyModelsPasses, PositionerModelsWithoutPriorsReadBack)
{
    BodyModels set;
    set.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
    set.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
    set.build_missing_curve_sets(nullptr);
    ZByteBuffer bytes = written_positioner_models(set);
    ASSERT_GT(bytes.size, 0);

    BodyModels copy;
    copy = set;
    ZRMemory in(&bytes);
    EXPECT_TRUE(copy.read_positioner_models(in));
    EXPECT_EQ(in.remaining(), 0);
    for (const BodyCurveSet* s : copy.inq_curve_sets())
        EXPECT_FALSE(s->inq_positioner()->is_set_up());
}

// Set i takes a copy of the working Gaussian of the other's set i, for the
// sets both hold; the rest keep theirs.
TEST(BodyModelsPasses, CopyPositionerModels)
{
    auto target = two_people();
    const std::vector<VProbModelMVarGauss> own = install_tagged_gaussians(*target, 0);

    BodyModels one;
    one.add_body_model(fitted_model());
    const std::vector<VProbModelMVarGauss> theirs = install_tagged_gaussians(one, 20);
    // The other's working models move away from their references.
    for (BodyCurveSet* s : one.inq_curve_sets()) {
        VArray mean = s->inq_positioner()->inq_gaussian().inq_mean();
        mean(0) += 0.5;
        s->inq_positioner()->set_mean(mean);
    }

    target->copy_positioner_models(one);
    const std::vector<BodyCurveSet*> sets = target->inq_curve_sets();
    const std::vector<BodyCurveSet*> others = one.inq_curve_sets();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const VProbModelMVarGauss got = sets[i]->inq_positioner()->inq_gaussian();
        if (i < others.size()) {
            expect_same_gaussian(got, others[i]->inq_positioner()->inq_gaussian(), static_cast<int>(i));
            EXPECT_EQ(got.inq_mean()(0), theirs[i].inq_mean()(0) + 0.5);
        } else {
            expect_same_gaussian(got, own[i], static_cast<int>(i));
        }
    }
}

// Only people without curve sets get them. Without a project they get the
// five standard sets and no prior; with a project (whose data folder holds no
// statistics) the neutral prior. The fitter is run on the new sets: on a
// blank photograph it finds no edge, and the curves stay where the prior laid
// them out.
TEST_F(BodyModelsPassesTest, BuildMissingCurveSets)
{
    const int expected_curves[] = {4, 4, 2, 4, 4};
    {
        BodyModels set;
        set.add_body_model(fitted_model());
        set.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
        BodyModel& done = *set.inq(0);
        install_tagged_gaussians(set, 0);
        const VPoint2DVec before = contour_points(done);
        const VProbModelMVarGauss prior = done.inq_curve(2)->inq_positioner()->inq_gaussian();

        set.build_missing_curve_sets(nullptr);
        EXPECT_EQ(contour_points(done), before);
        expect_same_gaussian(done.inq_curve(2)->inq_positioner()->inq_gaussian(), prior, 2);
        const BodyModel& built = *set.inq(1);
        ASSERT_EQ(built.inq_no_curves(), 5);
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(built.inq_curve(j)->inq_no_curves(), expected_curves[j]) << j;
            EXPECT_FALSE(built.inq_curve(j)->inq_positioner()->is_set_up()) << j;
        }
    }
    {
        BodyModelProject project(VImage(700, 400, 3));
        BodyModels& set = *project.inq_body_models();
        set.add_body_model(fitted_model());
        set.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), &project));
        BodyCurveImageFitter fitter(&project, 100.0, 200.0, 0.8);
        ReportCapture capture;
        set.build_missing_curve_sets(&fitter);
        EXPECT_EQ(count_containing(capture, "BodyCurveImageFitter::fit_curve_set()"), 0);
        const BodyModel& built = *set.inq(1);
        ASSERT_EQ(built.inq_no_curves(), 5);
        int knots = 0;
        for (const BodyCurveSet* curves : built.inq_curve_sets())
            for (const BodyCurve* curve : curves->inq_curves()) {
                if (!curve->is_valid())
                    continue;
                const VArray distances = curve->inq_knot_distances();
                for (int i = 0; i < distances.inq_no_elements(); ++i, ++knots)
                    EXPECT_NEAR(distances(i), 1.0, 1e-3) << knots;
            }
        EXPECT_GT(knots, 40);
        for (int j = 0; j < 5; ++j) {
            const VProbModelMVarGauss prior = built.inq_curve(j)->inq_positioner()->inq_gaussian();
            ASSERT_EQ(prior.inq_no_dims(), built.inq_curve(j)->inq_no_knots()) << j;
            EXPECT_NEAR(prior.inq_mean()(0), 1.0, 1e-4) << j;
        }
    }
}

// The mirrored copies follow all the people present, in their order; a copy
// mirrored once more for the same width is the person again.
TEST(BodyModelsPasses, MirroredCopiesMirroredAgainAreTheOriginals)
{
    Skeleton shifted = upright_skeleton();
    for (unsigned j = 0; j < shifted.inq_vertices().size(); ++j)
        shifted.update_vertex_position(j, shifted.inq_vertex_position(j) + VPoint2D(130, 20));
    BodyModels set;
    set.add_body_model(fitted_model());
    set.add_body_model(fitted_model(shifted));

    set.append_mirrored_copies();
    ASSERT_EQ(set.inq_no_body_models(), 4);
    for (int i = 0; i < 2; ++i) {
        const BodyModel& original = *set.inq(i);
        BodyModel twice(*set.inq(i + 2));
        // Mirroring for the 800-pixel width maps x to a fixed sum.
        const double sum0 = original.inq_skeleton().inq_vertex_position(0).x +
                            twice.inq_skeleton().inq_vertex_position(0).x;
        EXPECT_NEAR(sum0, set.inq(0)->inq_skeleton().inq_vertex_position(0).x +
                              set.inq(2)->inq_skeleton().inq_vertex_position(0).x,
                    1e-9);
        twice.mirror(800);
        for (unsigned j = 0; j < original.inq_skeleton().inq_vertices().size(); ++j) {
            EXPECT_NEAR(twice.inq_skeleton().inq_vertex_position(j).x,
                        original.inq_skeleton().inq_vertex_position(j).x, 1e-9);
            EXPECT_NEAR(twice.inq_skeleton().inq_vertex_position(j).y,
                        original.inq_skeleton().inq_vertex_position(j).y, 1e-9);
        }
        const VPoint2DVec a = contour_points(original);
        const VPoint2DVec b = contour_points(twice);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 0);
        for (int k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(a[k].x, b[k].x, 1e-9) << k;
            EXPECT_NEAR(a[k].y, b[k].y, 1e-9) << k;
        }
    }
}

// At working level 2 the regions come from the person scaled by 1/4, their
// points scaled back by 4 (so the regions reach 60 photograph pixels beyond
// the limbs); a record already initialised and a person without curve sets
// are left alone.
TEST_F(WorkingLevelTwoTest, HandsAndFeetAtTheWorkingLevel)
{
    set().add_body_model(fitted_model());
    set().add_body_model(fitted_model());
    set().add_body_model(std::make_unique<BodyModel>(upright_skeleton(), project.get()));
    const HandsFeet done(VContourVec(VContour(VPoint2D(1, 2), VPoint2D(3, 4), true)));
    set().inq(1)->inq_hands_feet() = done;

    set().compute_hands_feet();

    BodyModel quarter(*set().inq(0));
    quarter.scale(0.25);
    const VContourVec expected = quarter.compute_hand_foot_contours();
    const HandsFeet& record = set().inq(0)->inq_hands_feet();
    ASSERT_TRUE(record.inq_initialised());
    const bool left[] = {true, false, true, false};
    const bool hand[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i) {
        const VContourVec part = record.inq_part(left[i], hand[i]);
        ASSERT_EQ(part.size(), 1) << i;
        ASSERT_EQ(part[0].size(), 4) << i;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(part[0].inq_point(k).x, expected[i].inq_point(k).x * 4, 1e-9) << i;
            EXPECT_NEAR(part[0].inq_point(k).y, expected[i].inq_point(k).y * 4, 1e-9) << i;
        }
        EXPECT_NEAR((part[0].inq_point(1) - part[0].inq_point(0)).inq_norm(), 60.0, 1e-6) << i;
    }
    EXPECT_EQ(set().inq(1)->inq_hands_feet().inq_no_lists(), 1);
    EXPECT_EQ(set().inq(1)->inq_hands_feet().inq_part(true, true)[0].inq_point(1), VPoint2D(3, 4));
    EXPECT_FALSE(set().inq(2)->inq_hands_feet().inq_initialised());
}

// The network's map is stored at the photograph's size: an existing edit map
// keeps its strokes, a new one is neutral (64); initialised maps and people
// without curve sets are left alone. The whole-image map is computed once
// for all; the person's region is found on the quarter-size working image.
TEST_F(WorkingLevelTwoTest, NetworkSkinMapsStoredAtPhotographSize)
{
    for (int i = 0; i < 3; ++i)
        set().add_body_model(fitted_model());
    set().add_body_model(std::make_unique<BodyModel>(upright_skeleton(), project.get()));

    SkinMap painted(VImage(height, width));
    VImage strokes(10, 10);
    strokes.fill(230);
    painted.add_skin(VCharCompressedArray(strokes, VRect(ZIntRect(100, 50, 110, 60)), VRect(width, height)));
    set().inq(0)->set_skin_map(painted);
    // Cleared to force a new estimate.
    set().inq(0)->inq_skin_map().set_initialised(false);
    const ZGeneralPixelMap painted_edits(*set().inq(0)->inq_skin_map().inq_edit_map());

    SkinMap finished(VImage(4, 4));
    set().inq(2)->set_skin_map(finished);

    FakeSkinNetwork network;
    set().estimate_skin_maps(&network, true);
    ASSERT_EQ(network.rects.size(), 1u);
    EXPECT_EQ(network.image_sizes[0], VPoint2D(width / 4, height / 4));
    for (int i : {0, 1}) {
        const SkinMap& map = set().inq(i)->inq_skin_map();
        EXPECT_TRUE(map.is_initialised()) << i;
        ASSERT_NE(map.inq_probability_map(), nullptr);
        EXPECT_EQ(map.inq_probability_map()->width, width) << i;
        EXPECT_EQ(map.inq_probability_map()->height, height) << i;
        EXPECT_TRUE(all_bytes(map.inq_probability_map(), FakeSkinNetwork::whole_value)) << i;
    }
    const ZGeneralPixelMap* kept = set().inq(0)->inq_skin_map().inq_edit_map();
    ASSERT_NE(kept, nullptr);
    for (int y = 0; y < height; ++y)
        ASSERT_TRUE(std::equal(kept->row(y), kept->row(y) + width, painted_edits.row(y))) << y;
    EXPECT_FALSE(all_bytes(kept, SkinMap::neutral_edit_value));
    EXPECT_TRUE(all_bytes(set().inq(1)->inq_skin_map().inq_edit_map(), SkinMap::neutral_edit_value));
    EXPECT_EQ(set().inq(2)->inq_skin_map().inq_probability_map()->width, 4);
    EXPECT_FALSE(set().inq(3)->inq_skin_map().is_initialised());

    // Person 1 again, by its region: the box of its quarter-size copy.
    set().inq(1)->inq_skin_map().set_initialised(false);
    set().estimate_skin_maps(&network, false);
    ASSERT_EQ(network.rects.size(), 2u);
    BodyModel quarter(*set().inq(1));
    quarter.scale(0.25);
    VRect box(quarter.inq_bone_contours());
    const VRect& region = network.rects[1];
    EXPECT_NEAR(region.centre.x, box.centre.x, 2.0);
    EXPECT_GT(region.width, box.width);
    EXPECT_LE(region.inq_rightmost(), width / 4.0);
    EXPECT_LE(region.inq_bottommost(), height / 4.0);
    EXPECT_TRUE(set().inq(1)->inq_skin_map().is_initialised());
}

// The Gaussian pass hands the quarter-size working image and the person
// scaled by 1/4 to the installed estimate and stores its map at full size;
// without one it says once that the estimate is unavailable and leaves the
// maps uninitialised.
TEST_F(WorkingLevelTwoTest, GaussianSkinMapsThroughTheInstalledEstimate)
{
    set().add_body_model(fitted_model());
    const VPoint2D chest = set().inq(0)->inq_skeleton().inq_vertex_position("chest");

    std::vector<VPoint2D> sizes;
    std::vector<VPoint2D> chests;
    // The estimator installed at start-up comes back afterwards for the tests that follow.
    const SkinMapEstimator::GaussianSkinMap installed = SkinMapEstimator::acquire_gaussian_skin_map();
    SkinMapEstimator::install_gaussian_skin_map([&](const VImage& image, const BodyModel& model) {
        sizes.push_back(VPoint2D(image.inq_no_cols(), image.inq_no_rows()));
        chests.push_back(model.inq_skeleton().inq_vertex_position("chest"));
        VImage map(image.inq_no_rows(), image.inq_no_cols());
        map.fill(90);
        return map;
    });
    set().compute_skin_maps_gaussian();
    SkinMapEstimator::install_gaussian_skin_map({});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], VPoint2D(width / 4, height / 4));
    EXPECT_NEAR(chests[0].x, chest.x / 4, 1e-9);
    EXPECT_NEAR(chests[0].y, chest.y / 4, 1e-9);
    const SkinMap& map = set().inq(0)->inq_skin_map();
    EXPECT_TRUE(map.is_initialised());
    EXPECT_EQ(map.inq_probability_map()->width, width);
    EXPECT_TRUE(all_bytes(map.inq_probability_map(), 90));

    set().inq(0)->inq_skin_map().set_initialised(false);
    ReportCapture capture;
    set().compute_skin_maps_gaussian();
    set().compute_skin_maps_gaussian();
    EXPECT_EQ(count_containing(capture, "the Gaussian skin estimate is not available"), 1);
    EXPECT_FALSE(set().inq(0)->inq_skin_map().is_initialised());
    SkinMapEstimator::install_gaussian_skin_map(installed);
}

// A project without a skin network says once that automatic skin detection
// is unavailable and leaves the skin maps for the user to paint.
TEST_F(WorkingLevelTwoTest, ProjectWithoutSkinNetworkReportsOnce)
{
    set().add_body_model(fitted_model());
    ASSERT_EQ(project->inq_skin_model(), nullptr);
    ReportCapture capture;
    project->estimate_skin_maps(true);
    project->estimate_skin_maps(false);
    EXPECT_EQ(count_containing(capture, "automatic skin detection is not available"), 1);
    EXPECT_FALSE(set().inq(0)->inq_skin_map().is_initialised());
}

// Without a project the statistics pass reports and changes nothing; with
// one (whose data folder holds no statistics) every person gets the neutral
// prior over each set's knots.
TEST_F(BodyModelsPassesTest, CurveStatisticsNeedAProject)
{
    auto alone = two_people();
    const std::vector<VProbModelMVarGauss> kept = install_tagged_gaussians(*alone, 0);
    {
        ReportCapture capture;
        alone->compute_curve_stats();
        EXPECT_TRUE(capture.last().contains("BodyModels::compute_curve_stats -- project not specified"));
    }
    const std::vector<BodyCurveSet*> sets = alone->inq_curve_sets();
    for (std::size_t i = 0; i < sets.size(); ++i)
        expect_same_gaussian(sets[i]->inq_positioner()->inq_gaussian(), kept[i], static_cast<int>(i));

    BodyModelProject project;
    project.inq_body_models()->add_body_model(fitted_model());
    install_tagged_gaussians(*project.inq_body_models(), 0);
    project.inq_body_models()->compute_curve_stats();
    for (BodyCurveSet* s : project.inq_body_models()->inq_curve_sets()) {
        const VProbModelMVarGauss prior = s->inq_positioner()->inq_gaussian();
        for (int k = 0; k < prior.inq_no_dims(); ++k)
            EXPECT_EQ(prior.inq_mean()(k), 1.0);
    }
}
