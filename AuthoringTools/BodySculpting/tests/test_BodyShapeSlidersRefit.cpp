// The body engine's shape sliders keep the last refit of a person's curve sets and reuse it
// while the person is the same: a reused refit gives the target bit for bit as a solved one, and a
// person changed anywhere the refit reads (a joint, a neighbouring bone, a curve's unit
// distance, the prior, a pinned point) is solved again. The reference is the same call made
// after the same sliders object last ran on another person, so that nothing of the first can
// be reused.
// A slider step copies no skin map: the target reads the person's own.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using BodySculpting::BodyCurve;
using BodySculpting::BodyModel;
using BodySculpting::BodyShapeSliders;
using BodySculpting::find_shape_slider;
using BodySculpting::shape_slider_definitions;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VPoint2D;

namespace {

void add(std::vector<double>& out, const VArray& a)
{
    out.push_back(a.inq_no_elements());
    for (int i = 0; i < a.inq_no_elements(); ++i)
        out.push_back(a(i));
}

// Everything of a target the sliders write, as numbers: the vectoriser's rows, every
// curve's spline and constrained points, every positioner's working prior and constraints.
std::vector<double> fingerprint(const BodyModel& m)
{
    std::vector<double> out;
    add(out, BodySculpting::BodyModelVectoriser().inq_vector(m));
    for (const BodySculpting::BodyCurveSet* set : m.inq_curve_sets()) {
        const auto& model = set->inq_positioner()->inq_model();
        add(out, model.inq_gauss().inq_mean());
        add(out, model.inq_gauss().inq_covariance());
        const OrvixVisionLib::VPoint2DVec constraints = model.inq_constraint_points();
        for (int k = 0; k < constraints.size(); ++k)
            out.insert(out.end(), {constraints[k].x, constraints[k].y});
        for (const BodyCurve* c : set->inq_curves()) {
            for (int j = 0; j <= c->inq_no_splines(); ++j) {
                const VPoint2D p = c->inq_spline_position(j);
                out.insert(out.end(), {p.x, p.y});
            }
            const OrvixVisionLib::VPoint2DVec& pinned = c->inq_constrained_points();
            out.push_back(pinned.size());
            for (int k = 0; k < pinned.size(); ++k)
                out.insert(out.end(), {pinned[k].x, pinned[k].y});
        }
    }
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The person: the standard model with points pinned on a torso and an arm curve (the
// refit takes them into the prior) and a prior value dragged on a leg.
std::unique_ptr<BodyModel> person()
{
    std::unique_ptr<BodyModel> m = fitted_model();
    for (const int set : {2, 0}) {
        BodySculpting::BodyCurveSet& s = *m->inq_curve(static_cast<unsigned>(set));
        const BodyCurve& c = *s.inq_curves()[0];
        const VPoint2D on = c.inq_spline_position(c.inq_no_splines() / 2);
        const VPoint2D a = c.inq_bone()->inq_vertex1_position(), b = c.inq_bone()->inq_vertex2_position();
        const VPoint2D out_of_bone = on + (on - (a + b) * 0.5) * 0.15;
        EXPECT_TRUE(s.inq_positioner()->set_image_point(out_of_bone, 0, 1, 0));
        s.inq_positioner()->update_curves();
    }
    BodySculpting::BodyCurveSetPositioner& leg = *m->inq_curve(3)->inq_positioner();
    VArray mean = leg.inq_gaussian().inq_mean();
    mean(2) *= 1.2;
    leg.set_mean(mean);
    leg.update_curves();
    return m;
}

// Someone else, different in every joint and every prior value: the sliders' last refit
// after this one is of no use to `person`.
const BodyModel& stranger()
{
    static const std::unique_ptr<BodyModel> m = [] {
        const OrvixVisionLib::VPoint2DVec joints = upright_skeleton().inq_vertex_position_vector();
        OrvixVisionLib::VPoint2DVec moved;
        for (int j = 0; j < joints.size(); ++j)
            moved.append_point(joints[j] * 1.1 + VPoint2D(7.0, 3.0));
        std::unique_ptr<BodyModel> model = fitted_model(BodySculpting::Skeleton::build_from_points(moved));
        for (BodySculpting::BodyCurveSet* set : model->inq_curve_sets()) {
            BodySculpting::BodyCurveSetPositioner& positioner = *set->inq_positioner();
            VArray mean = positioner.inq_gaussian().inq_mean();
            for (int k = 0; k < mean.inq_no_elements(); ++k)
                mean(k) *= 1.05;
            positioner.set_mean(mean);
            positioner.update_curves();
        }
        return model;
    }();
    return *m;
}

std::vector<double> values_with(const char* slider, double value)
{
    std::vector<double> v(shape_slider_definitions().size(), 0.0);
    v[static_cast<std::size_t>(find_shape_slider(slider))] = value;
    return v;
}

// The target of one sliders object on `original` after it ran on the `before` people in
// turn.
std::vector<double> target_after(const std::vector<const BodyModel*>& before, const BodyModel& original,
                                 const std::vector<double>& values)
{
    BodyShapeSliders sliders;
    for (const BodyModel* b : before) {
        BodyModel scratch;
        sliders.apply(*b, scratch, values_with("waist", 0.1));
    }
    BodyModel target;
    sliders.apply(original, target, values);
    return fingerprint(target);
}

TEST(BodyShapeSlidersRefit, SliderStepsOnOnePersonMakeTheTargetsOfFreshRefits)
{
    const std::unique_ptr<BodyModel> p = person();
    for (const auto& [slider, value] : std::vector<std::pair<const char*, double>>{
             {"waist", 0.3}, {"waist", 0.35}, {"hips", -0.6}, {"upper arms", 1.0}, {"leg length", 0.5}}) {
        SCOPED_TRACE(std::string(slider) + " " + std::to_string(value));
        const std::vector<double> values = values_with(slider, value);
        const std::vector<double> fresh = target_after({&stranger()}, *p, values);
        EXPECT_TRUE(same_bits(target_after({&stranger(), p.get()}, *p, values), fresh));
        // A copy of the person is the same person.
        const BodyModel copy(*p);
        EXPECT_TRUE(same_bits(target_after({&stranger(), p.get()}, copy, values), fresh));
    }
}

TEST(BodyShapeSlidersRefit, APersonChangedWhereTheRefitLooksIsRefittedAnew)
{
    using Change = std::function<void(BodyModel&)>;
    const auto curve = [](BodyModel& m, unsigned set) -> BodyCurve& { return *m.inq_curve(set)->inq_curves()[0]; };
    const std::vector<std::pair<std::string, Change>> changes = {
        {"right elbow nudged 1e-9 px",
         [](BodyModel& m) {
             const VPoint2D p = m.inq_skeleton().inq_vertex_position("right_elbow");
             m.inq_skeleton().update_vertex_position("right_elbow", p + VPoint2D(1e-9, 0.0));
         }},
        {"pelvis nudged 1e-9 px (the legs' and torso's frames)",
         [](BodyModel& m) {
             const VPoint2D p = m.inq_skeleton().inq_vertex_position("pelvis");
             m.inq_skeleton().update_vertex_position("pelvis", p + VPoint2D(0.0, 1e-9));
         }},
        {"torso curve's unit distance times 1 + 1e-12",
         [&curve](BodyModel& m) {
             BodyCurve& c = curve(m, 2);
             c.set_unit_distance(c.inq_unit_distance_from_bone() * (1.0 + 1e-12));
         }},
        {"arm prior value plus 1e-12",
         [](BodyModel& m) {
             BodySculpting::BodyCurveSetPositioner& arm = *m.inq_curve(1)->inq_positioner();
             VArray mean = arm.inq_gaussian().inq_mean();
             mean(1) += 1e-12;
             arm.set_mean(mean);
         }},
        {"a point pinned on the left leg",
         [&curve](BodyModel& m) {
             const BodyCurve& c = curve(m, 4);
             const VPoint2D on = c.inq_spline_position(1);
             EXPECT_TRUE(m.inq_curve(4)->inq_positioner()->set_image_point(on + VPoint2D(0.5, 0.0), 0, 1, 0));
         }},
    };
    const std::unique_ptr<BodyModel> p = person();
    const std::vector<double> values = values_with("waist", 0.3);
    const std::vector<double> unchanged = target_after({&stranger()}, *p, values);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        BodyModel changed(*p);
        change(changed);
        const std::vector<double> fresh = target_after({&stranger()}, changed, values);
        // The change reaches the target, so a refit wrongly reused would show.
        EXPECT_FALSE(same_bits(fresh, unchanged));
        EXPECT_TRUE(same_bits(target_after({&stranger(), p.get()}, changed, values), fresh));
    }
}

} // namespace

TEST(BodyShapeSlidersRefit, ASliderStepSharesTheSkinMapAndAnEditStaysWithTheTarget)
{
    const std::unique_ptr<BodyModel> p = person();
    OrvixVisionLib::VImage probability(40, 30);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 30; ++c)
            *probability.inq_ptr(r, c, 0) = static_cast<unsigned char>((r * 7 + c * 3) % 256);
    p->set_skin_map(BodySculpting::SkinMap(probability));
    p->inq_skin_map().set_threshold(100);
    const BodySculpting::SkinMap* shared = p->inq_shared_skin_map();
    BodyModel target;
    BodyShapeSliders sliders;
    for (const double value : {0.0, 0.2, 0.25}) {
        sliders.apply(*p, target, values_with("waist", value));
        EXPECT_EQ(target.inq_shared_skin_map(), shared) << value;
    }
    // The user then edits the target's skin: the person's map stays as it was.
    target.inq_skin_map().set_threshold(30);
    EXPECT_EQ(p->inq_shared_skin_map(), shared);
    EXPECT_EQ(shared->inq_threshold(), 100);
    EXPECT_EQ(target.inq_shared_skin_map()->inq_threshold(), 30);
}
