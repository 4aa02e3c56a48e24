// Folds of the reshaping on the test people, measured at the photograph's own scale (one
// image pixel a display pixel, the strictest the window shows): ordinary slider settings
// turn no visible part of the picture over (the folded area stays below what the note is
// shown for), while the settings that fold it are measured far above that.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/tests/BodyCurveTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <memory>
#include <string>
#include <vector>

using BodySculpting::apply_shape_sliders;
using BodySculpting::BodyModel;
using BodySculpting::find_shape_slider;
using BodySculpting::shape_slider_definitions;
using BodySculpting::Skeleton;
using OrvixVisionLib::VPoint2D;

namespace {

constexpr int photo_width = 420;
constexpr int photo_height = 720;

// A smooth photograph: the fold measure reads only the meshes.
OrvixVisionLib::VImage plain_photograph()
{
    std::vector<unsigned char> bytes(3 * photo_width * photo_height);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(100 + (i / 7) % 120);
    return OrvixVisionLib::VImage(bytes.data(), photo_height, photo_width, 3);
}

Skeleton skeleton_from(std::initializer_list<VPoint2D> joints)
{
    OrvixVisionLib::VPoint2DVec p;
    for (const VPoint2D& q : joints)
        p.append_point(q);
    return Skeleton::build_from_points(p);
}

struct Person
{
    const char* name;
    Skeleton skeleton;
};

// The test people: arms straight down at a distance from the torso, held away from it,
// hanging close beside it, and one elbow bent.
std::vector<Person> test_people()
{
    Skeleton bent = upright_skeleton();
    bend_right_elbow(bent, 70.0);
    return {
        {"upright", upright_skeleton()},
        {"arms away", skeleton_from({{200, 50}, {200, 100}, {200, 150}, {260, 150}, {270, 250}, {275, 350},
                                     {140, 150}, {130, 250}, {125, 350}, {200, 350}, {230, 350}, {235, 500},
                                     {235, 650}, {170, 350}, {165, 500}, {165, 650}})},
        {"arms close", skeleton_from({{200, 60}, {200, 110}, {200, 160}, {255, 165}, {272, 265}, {280, 360},
                                      {145, 165}, {128, 265}, {120, 360}, {200, 360}, {230, 365}, {235, 500},
                                      {240, 640}, {170, 365}, {165, 500}, {160, 640}})},
        {"elbow bent", bent},
    };
}

// One person on the photograph with a warper as the editing modes make it (the face
// constraints laid), reshaped by slider values.
class FoldScene
{
public:
    explicit FoldScene(const Skeleton& skeleton) : project(plain_photograph())
    {
        project.add_body_model_copy(*fitted_model(skeleton));
        project.reset_target_body_models(true);
        warper = std::make_unique<BodySculpting::ImageWarper>(&project);
        warper->initialise_constraints(true);
        warper->update_warp();
    }

    // Folded area in square image pixels of the final mesh for those slider values.
    double folded_area(const std::vector<double>& values)
    {
        apply_shape_sliders(*project.inq_body_model(0), *project.inq_target_body_model(0), values);
        warper->update_warp();
        return warper->inq_image_meshes()->inq_folded_final_area();
    }

private:
    BodySculpting::BodyModelProject project;
    std::unique_ptr<BodySculpting::ImageWarper> warper;
};

std::vector<double> one_slider(std::size_t slider, double value)
{
    std::vector<double> values(shape_slider_definitions().size(), 0.0);
    values[slider] = value;
    return values;
}

} // namespace

// Sliders that reshape without a visible fold over their whole range, on every test
// person; the others (the torso, arm and leg widths and the hip height) fold the outline
// near their ends and stay clear of it over the first quarter of their range either way.
TEST(WarpFoldSliders, OrdinarySliderSettingsFoldNothingVisible)
{
    const std::set<std::string> whole_range = {"upper arms",   "stretch torso",  "leg length", "tilt hips",
                                               "stretch neck", "translate face", "elbows",     "left elbow",
                                               "right elbow"};
    const auto& sliders = shape_slider_definitions();
    for (const Person& person : test_people()) {
        FoldScene scene(person.skeleton);
        EXPECT_EQ(scene.folded_area(std::vector<double>(sliders.size(), 0.0)), 0.0) << person.name;
        for (std::size_t s = 0; s < sliders.size(); ++s) {
            const bool all = whole_range.count(sliders[s].name) > 0;
            for (const double value : {-1.0, -0.75, -0.5, -0.25, -0.125, 0.125, 0.25, 0.5, 0.75, 1.0}) {
                if (!all && std::fabs(value) > 0.25)
                    continue;
                EXPECT_LT(scene.folded_area(one_slider(s, value)), BodySculpting::ImageManipulator::visible_fold_area)
                    << person.name << " / " << sliders[s].name << " at " << value;
            }
        }
    }
}

// The hip height pushed to its top end folds the hips over the thighs on every test
// person, well past what the note is shown for; so do all the sliders pushed together
// past their range.
TEST(WarpFoldSliders, FoldingSettingsAreMeasured)
{
    const auto& sliders = shape_slider_definitions();
    const int hips = find_shape_slider("hip height");
    ASSERT_GE(hips, 0);
    for (const Person& person : test_people()) {
        FoldScene scene(person.skeleton);
        EXPECT_GT(scene.folded_area(one_slider(static_cast<std::size_t>(hips), 1.0)),
                  10 * BodySculpting::ImageManipulator::visible_fold_area)
            << person.name;
        EXPECT_GT(scene.folded_area(std::vector<double>(sliders.size(), 2.0)),
                  100 * BodySculpting::ImageManipulator::visible_fold_area)
            << person.name;
        // Back to the body as it was: nothing folded.
        EXPECT_EQ(scene.folded_area(std::vector<double>(sliders.size(), 0.0)), 0.0) << person.name;
    }
}

// The sliders that move the hips move exactly the joints their edit moves, by the edit's
// amount times the slider value, and leave the outlines of the arms, none of whose joints
// they move, where they were (the hands of the test people hang beside the hips, where
// the warp of the hips would otherwise shear the forearms by up to 35 px).
TEST(WarpFoldSliders, HipSlidersLeaveTheArmsInPlace)
{
    const auto arm_knots = [](const BodyModel& m) {
        std::vector<VPoint2D> points;
        for (const BodySculpting::BodyCurve* c : m.collect_curves())
            if (c->inq_bone() != nullptr && c->inq_bone()->inq_name().to_std_string().find("_arm") != std::string::npos)
                for (int k = 0; k <= c->inq_no_splines(); ++k)
                    points.push_back(c->inq_spline_position(k));
        return points;
    };
    for (const Person& person : test_people()) {
        const std::unique_ptr<BodyModel> original = fitted_model(person.skeleton);
        const std::vector<VPoint2D> arms_before = arm_knots(*original);
        ASSERT_FALSE(arms_before.empty());
        for (const char* slider : {"hip height", "tilt hips"})
            for (const double value : {-1.0, -0.5, 0.5, 1.0}) {
                const int s = find_shape_slider(slider);
                ASSERT_GE(s, 0);
                BodyModel target(*original);
                apply_shape_sliders(*original, target, one_slider(static_cast<std::size_t>(s), value));
                const std::vector<VPoint2D> arms_after = arm_knots(target);
                ASSERT_EQ(arms_after.size(), arms_before.size());
                for (std::size_t k = 0; k < arms_before.size(); ++k)
                    ASSERT_LT((arms_after[k] - arms_before[k]).inq_norm(), 1e-6)
                        << person.name << " / " << slider << " at " << value << ", arm knot " << k;
                // Hip height: both hips rise by a quarter of the chest-to-pelvis distance
                // times the value, the pelvis by nine tenths of that, the knees stay.
                if (std::string(slider) != "hip height")
                    continue;
                const Skeleton& a = original->inq_skeleton();
                const Skeleton& b = target.inq_skeleton();
                const VPoint2D rise = (a.inq_vertex_position(2) - a.inq_vertex_position(9)) * (0.25 * value);
                for (const unsigned hip : {10u, 13u})
                    EXPECT_LT((b.inq_vertex_position(hip) - a.inq_vertex_position(hip) - rise).inq_norm(), 1e-9) << person.name;
                EXPECT_LT((b.inq_vertex_position(9) - a.inq_vertex_position(9) - rise * 0.9).inq_norm(), 1e-9) << person.name;
                for (const unsigned knee : {11u, 14u})
                    EXPECT_LT((b.inq_vertex_position(knee) - a.inq_vertex_position(knee)).inq_norm(), 1e-9) << person.name;
            }
    }
}
