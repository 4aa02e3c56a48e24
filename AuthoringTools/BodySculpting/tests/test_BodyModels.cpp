/*
 * Checks a container of people against small sets built by hand: what it answers when empty, how
 * its flattened lists of curves, curve sets and bones are indexed across people, and what its
 * copies share or drop. The last test moves on to a project, which holds the people and a second
 * set of target copies made from them. Each test builds its own set, so none depends on another
 * having run.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A project opened on an empty data folder: no statistics, no positioner.
class BodyModelsTest : public TemporaryFolderTest
{
protected:
    // Takes its path from the base class's dir, which is constructed before this member and
    // destroyed after it.
    ScopedDataFolder data_folder{dir.path()};
};

} // namespace

TEST_F(BodyModelsTest, EmptySetAnswersEmptyAndReportsOutOfRange)
{
    BodyModels set;
    ReportCapture capture;
    EXPECT_EQ(set.inq(0), nullptr);
    EXPECT_TRUE(capture.last().contains("BodyModels::inq -- index out of range"));
    EXPECT_TRUE(set.inq_curves().empty());
    EXPECT_TRUE(set.inq_curve_sets().empty());
    EXPECT_EQ(set.inq_bone_contours().size(), 0);
    // With no people the condition holds vacuously, so an empty set answers true.
    EXPECT_TRUE(set.inq_all_have_curve_sets());
    EXPECT_EQ(set.inq_longest_bone(), 0.0);
    EXPECT_EQ(set.inq_curve_priority(0), -1);
}

TEST_F(BodyModelsTest, TwoPeopleIndexCurvesSetsAndBoneSlots)
{
    BodyModels set;
    set.add_body_model(fitted_model());
    set.add_body_model(fitted_model());
    // This person has a skeleton but no curve sets, which is enough to make the answer below false
    // until it is removed.
    set.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
    EXPECT_FALSE(set.inq_all_have_curve_sets());
    set.remove_last_body_model();
    ASSERT_EQ(set.inq_no_body_models(), 2);
    EXPECT_TRUE(set.inq_all_have_curve_sets());

    const std::vector<BodyCurveSet*> sets = set.inq_curve_sets();
    ASSERT_EQ(sets.size(), 10u);
    // Five sets per person, so entry 7 is 5 + 2: set 2 of person 1. The set index counts within
    // the person, not across the list.
    EXPECT_EQ(set.inq_curve_set_index(sets[7]), 2);
    EXPECT_EQ(set.inq_body_model_index(sets[7]), 1);
    EXPECT_EQ(set.inq_bones().size(), 30u);
    EXPECT_EQ(set.inq_vertices().size(), 32u);
    EXPECT_EQ(set.inq_face_lines().size(), 4);
    EXPECT_EQ(set.inq_bone_contours().size(), 30);

    // The first curve of the second person's torso lies on its spine, bone 8.
    const std::vector<BodyCurve*> curves = set.inq_curves();
    const BodyCurve* spine_curve = sets[7]->inq_curve(0);
    const int index = static_cast<int>(std::find(curves.begin(), curves.end(), spine_curve) - curves.begin());
    // Bone slots run on from person to person, 15 each, so the second person's bone 8 is 15 + 8 =
    // 23. Had the search failed, index would equal curves.size(), which answers -1.
    EXPECT_EQ(set.inq_curve_priority(index), 23);
    EXPECT_EQ(set.inq_curve_set(spine_curve), sets[7]);

    BodyCurveSet stray(nullptr);
    ReportCapture capture;
    EXPECT_EQ(set.inq_curve_set_index(&stray), -1);
    EXPECT_EQ(set.inq_body_model_index(&stray), -1);
    EXPECT_EQ(set.inq_curve_priority(-1), -1);
    EXPECT_EQ(set.inq_curve_priority(static_cast<int>(curves.size())), -1);
}

TEST_F(BodyModelsTest, CopiesAreDeepAndSelfAssignmentKeepsModels)
{
    BodyModels set;
    set.add_body_model(fitted_model());
    // The result is discarded; the call is there so that the source has a skin map for the copy
    // checks below.
    set.inq(0)->inq_skin_map();
    BodyModel* first = set.inq(0);
    set = set;
    EXPECT_EQ(set.inq(0), first);

    BodyModels copy;
    copy = set;
    ASSERT_EQ(copy.inq_no_body_models(), 1);
    EXPECT_NE(copy.inq(0), first);
    EXPECT_TRUE(copy.inq(0)->has_skin_map());
    const std::unique_ptr<BodyModels> cloned = set.clone();
    // Assignment carries the skin map over, while clone() leaves it out but keeps the five curve
    // sets.
    EXPECT_FALSE(cloned->inq(0)->has_skin_map());
    EXPECT_EQ(cloned->inq(0)->inq_no_curves(), 5);
}

TEST_F(BodyModelsTest, ProjectTargetsFollowTheOriginalsOnlyWhenAskedTo)
{
    // Must exist before the project, whose constructor already issues the message checked below.
    ReportCapture capture;
    BodyModelProject project;
    EXPECT_TRUE(capture.inq_messages().join("\n").contains("Failed to load skeleton positioner"));
    EXPECT_EQ(project.inq_status(), 1);
    EXPECT_EQ(project.inq_skin_model(), nullptr);

    BodyModels source;
    source.add_body_model(fitted_model());
    project.set_body_models(source);
    EXPECT_EQ(project.inq_body_model(0)->inq_project(), &project);
    project.reset_target_body_models(false);
    ASSERT_EQ(project.inq_no_target_body_models(), 1);
    BodyModel* target = project.inq_target_body_model(0);
    EXPECT_EQ(target->inq_project(), &project);

    // Passing false creates targets when there are none, as above, but keeps existing ones; true
    // rebuilds them.
    project.reset_target_body_models(false);
    EXPECT_EQ(project.inq_target_body_model(0), target);
    project.reset_target_body_models(true);
    EXPECT_NE(project.inq_target_body_model(0), target);

    project.replace_body_models(*fitted_model());
    // One person was already present, so a count of 1 shows replacement rather than appending.
    EXPECT_EQ(project.inq_no_body_models(), 1);
    EXPECT_EQ(project.inq_body_model(1), nullptr);
}
