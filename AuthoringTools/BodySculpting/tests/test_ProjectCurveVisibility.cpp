// The project's passes over curve visibility and bone validity.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimate.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A project on an empty data folder with a photograph of the given size and
// the upright person (see BodyCurveTestSupport.h), originals and targets.
class ProjectCurveVisibilityTest : public TemporaryFolderTest
{
protected:
    void open(int width, int height, int people = 1)
    {
        project = std::make_unique<BodyModelProject>(VImage(height, width, 3));
        for (int i = 0; i < people; ++i)
            project->inq_body_models()->add_body_model(fitted_model(shifted(VPoint2D(60.0 * i, 0))));
        project->reset_target_body_models(true);
    }
    static Skeleton shifted(const VPoint2D& d)
    {
        Skeleton s = upright_skeleton();
        for (unsigned i = 0; i < 16; ++i)
            s.update_vertex_position(i, s.inq_vertex_position(i) + d);
        return s;
    }
    // A scale estimate that the passes keep (its scale is not 0): every bone
    // at full length but the listed ones.
    static void set_foreshortening(Skeleton& s, const std::vector<std::pair<int, double>>& values)
    {
        SkeletonScaleEstimate e;
        e.scale = 1000.0;
        e.props = VArray(15, 1);
        e.foreshortening = VArray(15, 1);
        for (int b = 0; b < 15; ++b) {
            e.props(b) = 1.0 / 15;
            e.foreshortening(b) = 1.0;
        }
        for (const auto& [bone, value] : values)
            e.foreshortening(bone) = value;
        s.set_scale_estimate(e);
    }
    std::vector<bool> original_bone_flags() const
    {
        std::vector<bool> flags;
        for (const SkeletonEdge* b : project->inq_body_models()->inq_bones())
            flags.push_back(b->is_valid());
        return flags;
    }
    std::vector<bool> target_bone_flags() const
    {
        std::vector<bool> flags;
        for (const SkeletonEdge* b : project->inq_target_body_models()->inq_bones())
            flags.push_back(b->is_valid());
        return flags;
    }

    ScopedDataFolder data_folder{dir.path()};
    std::unique_ptr<BodyModelProject> project;
};

} // namespace

TEST_F(ProjectCurveVisibilityTest, PrioritiesApplyToTheOriginalsAndTheTargetsFollow)
{
    open(400, 420, 2);
    // Without an order nothing is touched.
    VPartition marked(1);
    marked.set_negative_region(2.0, 3.0);
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        for (BodyCurve* c : set->inq_curves())
            c->set_visibility(marked);
    project->apply_curve_priorities(0.3, 0.0);
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        for (const BodyCurve* c : set->inq_curves())
            EXPECT_EQ(c->inq_visibility(), marked);

    // The same computation on a copy of the originals, with the photograph's
    // rectangle (the legs run out of it).
    project->inq_curve_priorities()->build_default();
    const std::vector<int> order = project->inq_curve_priorities()->inq_priorities();
    BodyModels reference;
    reference = *project->inq_body_models();
    reference.apply_curve_priorities(order, VRect(400, 420), 0.3, 0.0);
    // The targets are edited: their curves move, their visibility does not
    // follow their own geometry.
    project->inq_target_body_model(1)->scale(1.5);
    project->apply_curve_priorities(0.3, 0.0);

    const std::vector<BodyCurve*> expected = reference.inq_curves();
    const std::vector<BodyCurve*> originals = project->inq_body_models()->inq_curves();
    const std::vector<BodyCurve*> targets = project->inq_target_body_models()->inq_curves();
    ASSERT_EQ(originals.size(), expected.size());
    ASSERT_EQ(targets.size(), expected.size());
    int cut = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(originals[i]->inq_visibility(), expected[i]->inq_visibility()) << i;
        EXPECT_EQ(targets[i]->inq_visibility(), expected[i]->inq_visibility()) << i;
        cut += expected[i]->inq_visibility() == marked ? 0 : 1;
    }
    EXPECT_GT(cut, 0);
}

TEST_F(ProjectCurveVisibilityTest, ForeshortenedAndOutsideBonesLoseTheirFlagAndTargetsFollow)
{
    open(500, 700);
    Skeleton& s = project->inq_body_model(0)->inq_skeleton();
    // Exactly 0.3 is enough; just below is not; an invalid bone at full
    // length stays invalid.
    set_foreshortening(s, {{4, 0.3}, {5, 0.29999999}, {6, 1.0}});
    s.inq_edge(6)->set_valid(false);
    project->update_edge_validity(VRect(500, 700), 0.0);
    std::vector<bool> expected(15, true);
    expected[5] = false;
    expected[6] = false;
    EXPECT_EQ(original_bone_flags(), expected);
    EXPECT_EQ(target_bone_flags(), expected);

    // A photograph that ends above the knees: the lower legs have both ends
    // outside it.
    open(500, 480);
    set_foreshortening(project->inq_body_model(0)->inq_skeleton(), {});
    project->update_edge_validity(VRect(500, 480), 0.0);
    expected.assign(15, true);
    expected[13] = expected[14] = false;
    EXPECT_EQ(original_bone_flags(), expected);
    EXPECT_EQ(target_bone_flags(), expected);
}

TEST_F(ProjectCurveVisibilityTest, InImageBonesNeedAnEndAndHalfTheirRegionInsideButTheSpineStays)
{
    // The right lower arm runs from the elbow at y = 250 to the wrist at
    // y = 350 and its region from y = 260 to 350; the upper legs' regions
    // lie below y = 365.
    const struct {
        int height;
        int bone;
        bool valid;
    } cases[] = {
        {330, 7, true},   // elbow inside, most of the region inside
        {280, 7, false},  // elbow inside, most of the region outside
        {240, 7, false},  // both ends outside
        {360, 12, false}, // hip inside, the region wholly outside
        {600, 12, true},
        {240, 8, true},   // the spine, whatever its region shows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " bone " << c.bone);
        open(500, c.height);
        // The spine is foreshortened too much: it is made valid all the same.
        set_foreshortening(project->inq_body_model(0)->inq_skeleton(), {{8, 0.1}});
        project->update_edge_validity_in_image();
        EXPECT_EQ(project->inq_body_model(0)->inq_skeleton().inq_edge(static_cast<unsigned>(c.bone))->is_valid(),
                  c.valid);
        EXPECT_EQ(target_bone_flags(), original_bone_flags());
    }
}

TEST_F(ProjectCurveVisibilityTest, CurveValidityFollowsTheBonesInBothSets)
{
    open(500, 700);
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        set->inq(0)->inq_skeleton().find_edge("left_upper_leg")->set_valid(false);
    project->update_curve_validity();
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        for (const BodyCurve* c : set->inq_curves())
            EXPECT_EQ(c->is_valid(), !c->is_on_bone("left_upper_leg"));

    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        set->inq(0)->inq_skeleton().find_edge("left_upper_leg")->set_valid(true);
    project->update_curve_validity();
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        for (const BodyCurve* c : set->inq_curves())
            EXPECT_TRUE(c->is_valid());
}
