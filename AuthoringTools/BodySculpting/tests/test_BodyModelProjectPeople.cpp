// The project's people: adding a person from a face box or as a copy, curve
// priors from the statistics of each sex, copies of whole projects, and the
// mirror.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMoG.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "SkeletonTrainingSupport.h"

#include <QTemporaryDir>

#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

OrvixFaceLib::VFaceDetection face_at(double cx, double cy, double width, double height)
{
    OrvixFaceLib::VFaceDetection face;
    face.rect = VRect(VPoint2D(cx, cy), width, height, 0.0);
    face.yaw_class = 1;
    face.yaw = 0.25;
    face.score = 0.875;
    return face;
}

// A project in a data folder that holds nothing: no statistics, no
// positioner, no skin network.
class EmptyDataFolder : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QTemporaryDir folder;
    ScopedDataFolder data{folder.path()};
};

} // namespace

TEST_F(EmptyDataFolder, EachMissingFileIsReportedOnceAndFacesAddPeople)
{
    QStringList messages;
    std::unique_ptr<BodyModelProject> project;
    {
        ReportCapture reports;
        project = std::make_unique<BodyModelProject>(VImage(300, 400, 3));
        messages = reports.inq_messages();
    }
    // The photograph opens all the same.
    EXPECT_EQ(project->inq_status(), 0);
    EXPECT_TRUE(project->inq_image()->has_image());
    EXPECT_EQ(messages.filter("Cannot read data file").size(), 2) << messages.join("|").toStdString();
    EXPECT_EQ(messages.filter("Failed to load skeleton positioner").size(), 1);
    EXPECT_EQ(project->inq_skin_model(), nullptr);

    // Each box against the people already there; the first is 40 x 40 about
    // (100, 100). Overlap is the intersection over the union of the boxes.
    struct Case
    {
        const char* what;
        OrvixFaceLib::VFaceDetection face;
        bool added;
    };
    const Case cases[] = {
        {"first person", face_at(100, 100, 40, 40), true},
        {"overlap exactly one half", face_at(100, 90, 40, 20), true},
        {"overlap above one half", face_at(100, 100, 40, 24), false},
        {"no width", face_at(300, 100, 0, 30), false},
        {"no height", face_at(300, 100, 30, 0), false},
        {"apart", face_at(300, 100, 30, 30), true},
    };
    int people = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(project->add_body_model_for_face(c.face), c.added) << c.what;
        people += c.added ? 1 : 0;
        EXPECT_EQ(project->inq_no_body_models(), people) << c.what;
    }
    EXPECT_EQ(project->inq_no_target_body_models(), 0);

    // Without a positioner only forehead and chin are placed: the middles of
    // the box's top and bottom sides.
    const BodyModel* first = project->inq_body_model(0);
    const Skeleton& skeleton = first->inq_skeleton();
    EXPECT_EQ(skeleton.inq_vertex_position(0u).inq_dist(VPoint2D(100, 80)), 0.0);
    EXPECT_EQ(skeleton.inq_vertex_position(1u).inq_dist(VPoint2D(100, 120)), 0.0);
    EXPECT_TRUE(skeleton.inq_vertex(0u)->inq_pinned_flag());
    for (unsigned j = 2; j < 16; ++j)
        EXPECT_FALSE(skeleton.inq_vertex_position(j).valid) << j;
    EXPECT_FALSE(first->inq_belly_button().valid);
    EXPECT_EQ(first->inq_project(), project.get());

    // The whole detection record is kept.
    const OrvixFaceLib::VFaceDetection kept = first->inq_face()->inq_detection();
    EXPECT_EQ(kept.yaw_class, 1);
    EXPECT_EQ(kept.yaw, 0.25);
    EXPECT_EQ(kept.score, 0.875);
    EXPECT_EQ(kept.rect.width, 40.0);
}

// Every photograph opened makes a project, starts a face finder, looks for the skin and makes
// the people's skin layers, and each looks for the data files again: a missing file is told
// once a run however many photographs look for it, and a file of another data folder is
// another file, told once in its turn.
TEST(BodyModelProjectPeople, AMissingDataFileIsToldOnceARun)
{
    constexpr int photographs = 3;
    QTemporaryDir folders[2];
    QStringList messages;
    {
        ReportCapture reports;
        for (const QTemporaryDir& folder : folders) {
            ASSERT_TRUE(folder.isValid());
            const ScopedDataFolder data(folder.path());
            for (int photograph = 0; photograph < photographs; ++photograph) {
                BodyModelProject project(VImage(300, 400, 3));
                EXPECT_EQ(project.inq_status(), 0);
                project.estimate_skin_maps(false);
                for (const bool female : {true, false})
                    const PhotometricManipulator torso(female);
                const auto finder = OrvixFaceLib::create_face_finder(ZUString(folder.path().toUtf8().constData()));
                EXPECT_EQ(finder->init(), 2);
            }
        }
        messages = reports.inq_messages();
    }
    const struct
    {
        const char* file;
        const char* text;
        int files_per_folder;
    } missing[] = {
        {"the male curve statistics",
         "BodyCurveSetComputeStats::BodyCurveSetComputeStats -- Cannot read data file body_models_male_array.bin\n", 1},
        {"the female curve statistics",
         "BodyCurveSetComputeStats::BodyCurveSetComputeStats -- Cannot read data file body_models_female_array.bin\n",
         1},
        {"the skeleton positioner", "Failed to load skeleton positioner\n", 1},
        {"the face finder's cascade", "cr/cr_refine_mp_jr_mr_er.bin.bin not found", 1},
        {"the skin network", "automatic skin detection is not available", 1},
        {"the torso templates of each sex", "are missing; the torso treatment is unavailable", 2},
    };
    for (const auto& m : missing)
        EXPECT_EQ(messages.filter(m.text).size(), 2 * m.files_per_folder)
            << m.file << ": " << messages.join("|").toStdString();
}

TEST_F(EmptyDataFolder, CurvesFromTheNeutralPriorAndNoSkinMaps)
{
    BodyModelProject project;
    EXPECT_FALSE(project.has_curve_statistics());
    project.add_body_model_for_face(face_at(100, 100, 40, 40));
    // A person without curve sets gives no statistics to ask.
    EXPECT_FALSE(project.has_curve_statistics());

    BodyModels people;
    people.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
    people.inq(0)->rebuild_curve_sets(nullptr);
    people.inq(0)->inq_face()->set_female(true);
    project.set_body_models(people);
    project.reset_target_body_models(true);
    ASSERT_EQ(project.inq_no_target_body_models(), 1);
    // Sets built without statistics hold no prior yet.
    EXPECT_FALSE(project.has_curve_statistics());

    project.update_curve_models(false);
    EXPECT_TRUE(project.has_curve_statistics());
    {
        // No skin network: said once, and the user paints the skin.
        ReportCapture reports;
        project.estimate_skin_maps(false);
        project.estimate_skin_maps(true);
        EXPECT_EQ(reports.inq_messages().filter("automatic skin detection is not available").size(), 1);
    }
    // With empty statistics of both sexes every set of both models takes the
    // neutral prior, a mean of ones over its knots, and its curves follow it.
    for (BodyModel* model : {project.inq_body_model(0), project.inq_target_body_model(0)}) {
        ASSERT_EQ(model->inq_no_curves(), 5);
        for (int s = 0; s < 5; ++s) {
            const BodyCurveSet* set = model->inq_curve(static_cast<unsigned>(s));
            const VArray mean = set->inq_positioner()->inq_gaussian().inq_mean();
            int knots = 0;
            for (int c = 0; c < set->inq_no_curves(); ++c)
                knots += set->inq_curve(static_cast<unsigned>(c))->inq_no_splines() + 1;
            ASSERT_EQ(mean.inq_length(), knots) << s;
            for (int k = 0; k < mean.inq_length(); ++k)
                EXPECT_EQ(mean(k), 1.0) << s << " " << k;
            for (int c = 0; c < set->inq_no_curves(); ++c) {
                const VArray distances = set->inq_curve(static_cast<unsigned>(c))->inq_knot_distances();
                for (int k = 0; k < distances.inq_length(); ++k)
                    EXPECT_NEAR(distances(k), 1.0, 1e-6) << s << " " << c << " " << k;
            }
        }
        EXPECT_FALSE(model->has_skin_map() && model->inq_skin_map().is_initialised());
    }

    {
        ReportCapture reports;
        project.update_body_model_curves(3, true);
        EXPECT_TRUE(reports.last().contains("BodyModels::inq -- index out of range"));
    }
}

// A mixture positioner trained on figures in 1000-1300 x 1400-1700 images
// completes a person added from a face box in a photograph of that size.
TEST(BodyModelProjectPeople, FacePersonIsCompletedAndGetsItsBellyButton)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    write_file(folder.filePath("skeletons.bin"), training_file_bytes(make_training_set(60, 5)));
    ScopedDataFolder data(folder.path());
    {
        ReportCapture reports;
        const SkeletonPositionerMoG trained("rotated_x_y", 1);
        ASSERT_TRUE(trained.write(folder.filePath("skeleton_positioner.bin")));
    }
    ReportCapture reports;
    BodyModelProject project(VImage(1500, 1150, 3));
    ASSERT_EQ(project.inq_status(), 0);
    ASSERT_TRUE(project.add_body_model_for_face(face_at(520, 150, 100, 100)));
    const BodyModel* person = project.inq_body_model(0);
    const Skeleton& skeleton = person->inq_skeleton();
    for (unsigned j = 2; j < 16; ++j) {
        EXPECT_TRUE(skeleton.inq_vertex_position(j).valid) << j;
        EXPECT_FALSE(skeleton.inq_vertex(j)->inq_pinned_flag()) << j;
    }
    const VPoint2D pelvis = skeleton.inq_vertex_position(9u);
    const VPoint2D chest = skeleton.inq_vertex_position(2u);
    ASSERT_GT(pelvis.inq_dist(chest), 100.0);
    const VPoint2D belly = person->inq_belly_button();
    EXPECT_NEAR(belly.x, pelvis.x + 0.25 * (chest.x - pelvis.x), 1e-9);
    EXPECT_NEAR(belly.y, pelvis.y + 0.25 * (chest.y - pelvis.y), 1e-9);
    EXPECT_FALSE(belly.valid);
}

TEST(BodyModelProjectPeople, CopiedPeopleTakeTheDefaultDepthOrder)
{
    ReportCapture reports;
    BodyModelProject project;
    Skeleton moved = upright_skeleton();
    moved.set_vertex_position(0u, VPoint2D(210, 20));
    const std::unique_ptr<BodyModel> source = fitted_model(moved);
    source->inq_face()->set_face_rect(VRect(VPoint2D(5, 5), 2, 2, 0));
    project.add_body_model_copy(*source);
    ASSERT_EQ(project.inq_no_body_models(), 1);
    const BodyModel* copy = project.inq_body_model(0);
    EXPECT_EQ(copy->inq_project(), &project);
    EXPECT_NE(copy, source.get());
    // The face box comes from the copy's own forehead and chin.
    const VRect box = copy->inq_face()->inq_face_rect();
    const VRect expected = moved.inq_face_rect();
    EXPECT_NEAR(box.centre.inq_dist(expected.centre), 0.0, 1e-9);
    EXPECT_NEAR(box.width, expected.width, 1e-9);

    // One person: spine (bone 8) at the rear, the others in bone order.
    const std::vector<int> order{8, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(project.inq_curve_priorities()->inq_priorities(), order);
    const std::vector<std::int32_t> own = copy->inq_curve_priority_list();
    EXPECT_EQ(std::vector<int>(own.begin(), own.end()), order);
}

TEST(BodyModelProjectPeople, CopiesAreIndependent)
{
    ReportCapture reports;
    BodyModelProject project(VImage(400, 300, 3));
    project.add_body_model_copy(*fitted_model());
    project.add_body_model_for_face(face_at(60, 40, 20, 20));
    project.reset_target_body_models(true);

    const std::vector<int> order = project.inq_curve_priorities()->inq_priorities();
    BodyModelProject copy(project);
    BodyModelProject assigned;
    assigned = project;
    for (const BodyModelProject* other : {&copy, &assigned}) {
        ASSERT_EQ(other->inq_no_body_models(), 2);
        ASSERT_EQ(other->inq_no_target_body_models(), 2);
        EXPECT_EQ(other->inq_status(), project.inq_status());
        EXPECT_EQ(other->inq_image()->inq_image_width(), 300);
        EXPECT_EQ(other->inq_curve_priorities()->inq_priorities(), order);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_NE(other->inq_body_model(i), project.inq_body_model(i));
            EXPECT_EQ(other->inq_body_model(i)->inq_project(), other);
            EXPECT_EQ(other->inq_target_body_model(i)->inq_project(), other);
        }
        EXPECT_EQ(other->inq_curve_priorities()->inq_project(), other);
        EXPECT_EQ(other->inq_image()->inq_project(), other);
        EXPECT_NE(other->inq_skeleton_positioner(), project.inq_skeleton_positioner());
        // The statistics are shared, never copied.
        EXPECT_EQ(other->inq_male_curve_stats(), project.inq_male_curve_stats());
    }

    // Changes to the source reach neither copy.
    const VPoint2D chin = copy.inq_body_model(0)->inq_skeleton().inq_vertex_position(1u);
    project.inq_body_model(0)->inq_skeleton().set_vertex_position(1u, VPoint2D(1, 1));
    project.inq_target_body_models()->clear();
    project.inq_curve_priorities()->set_priorities(std::vector<int>(order.rbegin(), order.rend()), false);
    for (const BodyModelProject* other : {&copy, &assigned}) {
        EXPECT_EQ(other->inq_body_model(0)->inq_skeleton().inq_vertex_position(1u).inq_dist(chin), 0.0);
        EXPECT_EQ(other->inq_no_target_body_models(), 2);
        EXPECT_EQ(other->inq_curve_priorities()->inq_priorities(), order);
    }

    // Assigning a project to itself changes nothing.
    BodyModel* before = copy.inq_body_model(0);
    const BodyModelProject& same = copy;
    copy = same;
    EXPECT_EQ(copy.inq_body_model(0), before);
}

TEST(BodyModelProjectPeople, MirrorFlipsPeopleDepthOrderAndPhotograph)
{
    ReportCapture reports;
    VImage photo(60, 80, 3);
    for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 80; ++c)
            for (int l = 0; l < 3; ++l)
                *photo.inq_ptr(r, c, l) = static_cast<unsigned char>((3 * c + 7 * r + 50 * l) % 256);
    BodyModelProject project(photo);
    project.add_body_model_copy(*fitted_model());
    project.reset_target_body_models(true);
    std::vector<int> order{4, 8, 0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14};
    project.inq_curve_priorities()->set_priorities(order, false);
    const Skeleton before = project.inq_body_model(0)->inq_skeleton();
    const VImage image_before = project.inq_image()->inq_original_vimage();

    project.mirror();

    // Joints: x -> 80 - x, left and right exchanged (3 ... 5 with 6 ... 8,
    // 10 ... 12 with 13 ... 15).
    const int twin_joint[16] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 9, 13, 14, 15, 10, 11, 12};
    for (const BodyModel* model : {project.inq_body_model(0), project.inq_target_body_model(0)}) {
        for (unsigned j = 0; j < 16; ++j) {
            const VPoint2D was = before.inq_vertex_position(static_cast<unsigned>(twin_joint[j]));
            EXPECT_NEAR(model->inq_skeleton().inq_vertex_position(j).inq_dist(VPoint2D(80 - was.x, was.y)), 0.0, 1e-9)
                << j;
        }
    }
    // Every bone's item becomes its twin's.
    const int twin_bone[15] = {0, 1, 3, 2, 5, 4, 7, 6, 8, 10, 9, 12, 11, 14, 13};
    std::vector<int> mirrored;
    for (int item : order)
        mirrored.push_back(twin_bone[item]);
    EXPECT_EQ(project.inq_curve_priorities()->inq_priorities(), mirrored);
    // The photograph reads right to left.
    const VImage image_after = project.inq_image()->inq_original_vimage();
    ASSERT_EQ(image_after.inq_no_cols(), 80);
    for (int r = 0; r < 60; r += 7)
        for (int c = 0; c < 80; c += 3)
            for (int l = 0; l < 3; ++l)
                EXPECT_EQ(image_after.inq(r, c, l), image_before.inq(r, 79 - c, l)) << r << " " << c;
}
