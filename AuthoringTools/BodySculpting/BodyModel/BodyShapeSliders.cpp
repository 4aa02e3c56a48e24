#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/CurveWarpTransform.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonShapeEdits.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace BodySculpting {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

// Rows of the skeleton block and joints in it.
constexpr int skeleton_rows = BodyModelVectoriser::skeleton_rows;
constexpr int joint_count = skeleton_rows / 2;
// A row change below this is no change (image pixels or pixel distances).
constexpr double unchanged = 1e-9;
// A row the sliders change by this much or more is theirs; a row they change by less is
// blended from the warp's value towards theirs, so that a row at the edge of a slider's
// reach (changed by a trace after a rounding of the body) does not jump between the two.
constexpr double owned_row_change = 1e-3;

const std::vector<ShapeSkeletonComponent> skeleton_components = {
    {"stretch neck", skeleton_stretch_neck, 0.25},
    {"translate face", skeleton_translate_face, 0.25},
    {"widen shoulders", skeleton_widen_shoulders, 1.25},
    {"widen_shoulders_dummy", skeleton_widen_shoulders, 1.5},
    {"hip height", skeleton_raise_hips, 1.25},
    {"tilt hips", skeleton_tilt_hips, 0.5},
    {"stretch torso", skeleton_stretch_torso, 1.1},
    {"leg length", skeleton_lengthen_legs, 1.1},
    {"left elbow", skeleton_bend_left_elbow, 0.15},
    {"right elbow", skeleton_bend_right_elbow, 0.15},
};

// The spine runs from the chest (0) to the pelvis (1); its curves reach a little beyond
// both, over the shoulders and the hips.
const std::vector<ShapeSliderDefinition> slider_definitions = {
    // Both sets.
    {"arms", "", ShapeSliderSet::both, "", {}},
    {"upper arms", "arms", ShapeSliderSet::both, "",
     {{{"left_upper_arm", "right_upper_arm"}, 0.5, 0.0, 0.3}}},
    {"lower arms", "arms", ShapeSliderSet::both, "",
     {{{"left_lower_arm", "right_lower_arm"}, 0.5, 0.0, 0.3}}},
    {"legs", "", ShapeSliderSet::both, "", {}},
    {"thighs", "legs", ShapeSliderSet::both, "", {{{"left_upper_leg", "right_upper_leg"}, 0.5, 0.0, 0.3}}},
    {"calves", "legs", ShapeSliderSet::both, "", {{{"left_lower_leg", "right_lower_leg"}, 0.5, 0.0, 0.3}}},
    // The woman's torso.
    {"bust", "", ShapeSliderSet::female, "", {{{"spine"}, 0.2, 0.3, 0.25}}},
    {"waist", "", ShapeSliderSet::female, "", {{{"spine"}, 0.6, 0.3, 0.3}}},
    {"hips", "", ShapeSliderSet::female, "", {{{"spine"}, 1.0, 0.3, 0.3}}},
    // The man's torso. Build takes 0.3 of its shoulder component (which spreads the
    // shoulders by half their distance from the middle), so that the shoulders widen by
    // 15 % as the chest and the arms do: the whole component carried each shoulder out by
    // most of the upper arm's length while the outline beside it moved a few pixels,
    // squeezing the sleeve and leaving the joint at its end.
    {"built", "", ShapeSliderSet::male, "widen_shoulders_dummy",
     {{{"spine"}, 0.15, 0.3, 0.15}, {{"left_upper_arm", "right_upper_arm"}, 0.5, 0.0, 0.15}}, 0.3},
    {"belly", "", ShapeSliderSet::male, "", {{{"spine"}, 0.6, 0.3, 0.3}}},
    {"love handles", "", ShapeSliderSet::male, "", {{{"spine"}, 0.9, 0.2, 0.3}}},
    // Posture, both sets.
    {"stretch torso", "", ShapeSliderSet::both, "stretch torso", {}},
    {"leg length", "", ShapeSliderSet::both, "leg length", {}},
    {"hip height", "", ShapeSliderSet::both, "hip height", {}},
    {"tilt hips", "", ShapeSliderSet::both, "tilt hips", {}},
    {"widen shoulders", "", ShapeSliderSet::both, "widen shoulders", {}},
    {"stretch neck", "", ShapeSliderSet::both, "stretch neck", {}},
    {"translate face", "", ShapeSliderSet::both, "translate face", {}},
    {"elbows", "", ShapeSliderSet::both, "", {}},
    {"left elbow", "elbows", ShapeSliderSet::both, "left elbow", {}},
    {"right elbow", "elbows", ShapeSliderSet::both, "right elbow", {}},
};

std::vector<double> to_vector(const VArray& a)
{
    std::vector<double> v(static_cast<std::size_t>(a.inq_no_elements()));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = a(static_cast<int>(i));
    return v;
}

VArray to_array(const std::vector<double>& v)
{
    VArray a(static_cast<int>(v.size()), 1);
    for (std::size_t i = 0; i < v.size(); ++i)
        a(static_cast<int>(i)) = v[i];
    return a;
}

void add_scaled(std::vector<double>& sum, const std::vector<double>& v, double scale)
{
    if (sum.size() < v.size())
        sum.resize(v.size(), 0.0);
    for (std::size_t i = 0; i < v.size(); ++i)
        sum[i] += scale * v[i];
}

// 1 at the centre falling linearly to 0 at half_width from it; 1 everywhere without a
// half width.
double tent(double s, double centre, double half_width)
{
    if (half_width <= 0.0)
        return 1.0;
    return std::max(0.0, 1.0 - std::abs(s - centre) / half_width);
}

// Where a point lies along a bone: its projection, 0 at the first joint, 1 at the second.
double along_bone(const BodyCurve& curve, const VPoint2D& p)
{
    const VPoint2D a = curve.inq_bone()->inq_vertex1_position();
    const VPoint2D b = curve.inq_bone()->inq_vertex2_position();
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 0.0))
        return 0.5;
    return ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
}

} // namespace

const std::vector<ShapeSkeletonComponent>& shape_skeleton_components()
{
    return skeleton_components;
}

const std::vector<ShapeSliderDefinition>& shape_slider_definitions()
{
    return slider_definitions;
}

int find_shape_slider(const std::string& name)
{
    for (std::size_t i = 0; i < slider_definitions.size(); ++i)
        if (name == slider_definitions[i].name)
            return static_cast<int>(i);
    return -1;
}

std::vector<int> shape_sub_sliders(int slider)
{
    std::vector<int> children;
    if (slider < 0 || slider >= static_cast<int>(slider_definitions.size()))
        return children;
    const char* name = slider_definitions[static_cast<std::size_t>(slider)].name;
    for (std::size_t i = 0; i < slider_definitions.size(); ++i)
        if (std::strcmp(slider_definitions[i].parent, name) == 0)
            children.push_back(static_cast<int>(i));
    return children;
}

bool shape_values_are_zero(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

ShapeSliderSpace::ShapeSliderSpace(const BodyModel& original_in)
    : original(original_in), original_vector(to_vector(BodyModelVectoriser().inq_vector(original_in)))
{
}

std::vector<double> ShapeSliderSpace::inq_skeleton_direction(const std::string& component) const
{
    for (const ShapeSkeletonComponent& c : skeleton_components) {
        if (component != c.name)
            continue;
        std::vector<double> direction(original_vector.size(), 0.0);
        const Skeleton& before = original.inq_skeleton();
        const Skeleton after = c.edit(before, c.k);
        const int joints = std::min(joint_count, static_cast<int>(before.inq_vertices().size()));
        for (int i = 0; i < joints && 2 * i + 1 < static_cast<int>(direction.size()); ++i) {
            const VPoint2D p = before.inq_vertex_position(static_cast<unsigned>(i));
            const VPoint2D q = after.inq_vertex_position(static_cast<unsigned>(i));
            direction[static_cast<std::size_t>(2 * i)] = q.x - p.x;
            direction[static_cast<std::size_t>(2 * i + 1)] = q.y - p.y;
        }
        return direction;
    }
    return {};
}

void ShapeSliderSpace::add_curve_part(std::vector<double>& direction, const ShapeCurvePart& part) const
{
    const BodyModelVectoriser vectoriser;
    for (const char* bone : part.bones)
        for (const bool left : {false, true}) {
            const BodyCurve* curve = original.inq_curve_by_bone_name(VString(bone), left);
            if (curve == nullptr || curve->inq_bone() == nullptr)
                continue;
            const int row = vectoriser.inq_position_in_vector(original, VString(bone), left, false);
            const int n = curve->inq_no_splines();
            if (row < 0 || row + n >= static_cast<int>(direction.size()))
                continue;
            for (int j = 0; j <= n; ++j) {
                const double s = along_bone(*curve, curve->inq_spline_position(j));
                const std::size_t r = static_cast<std::size_t>(row + j);
                direction[r] += part.factor * tent(s, part.centre, part.half_width) * original_vector[r];
            }
        }
}

std::vector<double> ShapeSliderSpace::inq_direction(int slider) const
{
    std::vector<double> direction(original_vector.size(), 0.0);
    if (slider < 0 || slider >= static_cast<int>(slider_definitions.size()))
        return direction;
    const ShapeSliderDefinition& d = slider_definitions[static_cast<std::size_t>(slider)];
    if (*d.skeleton == '\0' && d.parts.empty()) {
        for (int child : shape_sub_sliders(slider))
            add_scaled(direction, inq_direction(child), 1.0);
        return direction;
    }
    if (*d.skeleton != '\0')
        add_scaled(direction, inq_skeleton_direction(d.skeleton), d.skeleton_share);
    for (const ShapeCurvePart& part : d.parts)
        add_curve_part(direction, part);
    return direction;
}

std::vector<double> ShapeSliderSpace::inq_slider_vector(const std::vector<double>& values) const
{
    std::vector<double> sum(original_vector.size(), 0.0);
    const std::size_t n = std::min(values.size(), slider_definitions.size());
    for (std::size_t i = 0; i < n; ++i)
        if (values[i] != 0.0)
            add_scaled(sum, inq_direction(static_cast<int>(i)), values[i]);
    sum.resize(original_vector.size());
    return sum;
}

std::vector<std::string> ShapeSliderSpace::inq_moved_bones(const std::vector<double>& slider_vector) const
{
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    auto moved = [&slider_vector](int row) {
        return row < static_cast<int>(slider_vector.size()) &&
               std::abs(slider_vector[static_cast<std::size_t>(row)]) > unchanged;
    };

    const Skeleton& skeleton = original.inq_skeleton();
    const std::vector<SkeletonVertex*> joints = skeleton.inq_vertices();
    for (const SkeletonEdge* edge : skeleton.inq_edges())
        for (int i = 0; i < std::min(joint_count, static_cast<int>(joints.size())); ++i)
            if ((joints[static_cast<std::size_t>(i)] == edge->inq_vertex1() ||
                 joints[static_cast<std::size_t>(i)] == edge->inq_vertex2()) &&
                (moved(2 * i) || moved(2 * i + 1)))
                add(edge->inq_name().to_std_string());

    const BodyModelVectoriser vectoriser;
    const std::vector<BodyCurveSet*> sets = original.inq_curve_sets();
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::vector<BodyCurve*> curves = sets[s]->inq_curves();
        for (std::size_t c = 0; c < curves.size(); ++c) {
            if (curves[c]->inq_bone() == nullptr)
                continue;
            const int row = vectoriser.inq_position_in_vector(original, static_cast<int>(s), static_cast<int>(c));
            for (int j = 0; row >= 0 && j <= curves[c]->inq_no_splines(); ++j)
                if (moved(row + j)) {
                    add(curves[c]->inq_bone()->inq_name().to_std_string());
                    break;
                }
        }
    }
    if (std::find(names.begin(), names.end(), "spine") != names.end()) {
        add("left_lower_arm");
        add("right_lower_arm");
    }
    return names;
}

namespace {

// Where a curve set lies in the vectoriser's rows, and which part of the body it outlines.
struct SetRows
{
    int first = -1;  // first row of its distance block; the spacing block follows
    int knots = 0;   // rows in each block
    bool torso = false;
    bool arm = false;
    std::vector<int> joints; // its bones' joints in bone order, each once (shoulder, elbow, wrist)
};

std::vector<SetRows> set_rows_of(const BodyModel& model)
{
    const BodyModelVectoriser vectoriser;
    const std::vector<SkeletonVertex*> vertices = model.inq_skeleton().inq_vertices();
    auto joint_of = [&vertices](const SkeletonVertex* v) {
        const auto it = std::find(vertices.begin(), vertices.end(), v);
        return it == vertices.end() ? -1 : static_cast<int>(it - vertices.begin());
    };
    std::vector<SetRows> sets;
    const std::vector<BodyCurveSet*> curve_sets = model.inq_curve_sets();
    for (std::size_t s = 0; s < curve_sets.size(); ++s) {
        SetRows rows;
        const std::vector<BodyCurve*> curves = curve_sets[s]->inq_curves();
        if (!curves.empty())
            rows.first = vectoriser.inq_position_in_vector(model, static_cast<int>(s), 0);
        // Upper bone first (the standard limb sets hold the lower bone's curves first).
        std::vector<const SkeletonEdge*> bones;
        for (const BodyCurve* c : curves) {
            rows.knots += c->inq_no_splines() + 1;
            const SkeletonEdge* bone = c->inq_bone();
            if (bone == nullptr)
                continue;
            const std::string name = bone->inq_name().to_std_string();
            rows.torso = rows.torso || name == "spine";
            rows.arm = rows.arm || name.find("_arm") != std::string::npos;
            if (std::find(bones.begin(), bones.end(), bone) == bones.end())
                bones.push_back(bone);
        }
        if (bones.size() == 2 && bones[1]->inq_vertex2() == bones[0]->inq_vertex1())
            std::swap(bones[0], bones[1]);
        for (const SkeletonEdge* bone : bones)
            for (const int j : {joint_of(bone->inq_vertex1()), joint_of(bone->inq_vertex2())})
                if (j >= 0 && j < joint_count && std::find(rows.joints.begin(), rows.joints.end(), j) == rows.joints.end())
                    rows.joints.push_back(j);
        sets.push_back(rows);
    }
    return sets;
}

bool rows_moved(const std::vector<double>& v, int first, int count)
{
    for (int r = std::max(first, 0); r < first + count && r < static_cast<int>(v.size()); ++r)
        if (std::abs(v[static_cast<std::size_t>(r)]) > unchanged)
            return true;
    return false;
}

// Copies the set's distance and spacing rows from `from`.
void copy_set_rows(std::vector<double>& to, const std::vector<double>& from, const SetRows& set)
{
    for (int r = set.first; set.first >= 0 && r < set.first + 2 * set.knots; ++r)
        if (r < static_cast<int>(to.size()) && r < static_cast<int>(from.size()))
            to[static_cast<std::size_t>(r)] = from[static_cast<std::size_t>(r)];
}

// The arm swung about its first joint (the shoulder) as a whole: by the angle that brings
// its other joints as near as it can to where `carried` has them; the arm's curves keep
// their distances and spacing, so its outline keeps its shape.
void swing_arm(std::vector<double>& result, const std::vector<double>& base, const SetRows& arm)
{
    if (arm.joints.size() < 2)
        return;
    const auto at = [](const std::vector<double>& v, int j) {
        return VPoint2D(v[static_cast<std::size_t>(2 * j)], v[static_cast<std::size_t>(2 * j + 1)]);
    };
    const VPoint2D pivot = at(base, arm.joints[0]);
    double cross = 0.0, dot = 0.0;
    for (std::size_t i = 1; i < arm.joints.size(); ++i) {
        const VPoint2D a = at(base, arm.joints[i]) - pivot;
        const VPoint2D b = at(result, arm.joints[i]) - pivot;
        cross += a.x * b.y - a.y * b.x;
        dot += a.x * b.x + a.y * b.y;
    }
    const double angle = dot > 0.0 ? std::atan2(cross, dot) : 0.0;
    const double c = std::cos(angle), s = std::sin(angle);
    for (std::size_t i = 0; i < arm.joints.size(); ++i) {
        const VPoint2D a = at(base, arm.joints[i]) - pivot;
        result[static_cast<std::size_t>(2 * arm.joints[i])] = pivot.x + c * a.x - s * a.y;
        result[static_cast<std::size_t>(2 * arm.joints[i] + 1)] = pivot.y + s * a.x + c * a.y;
    }
    copy_set_rows(result, base, arm);
}

// ---- the refit of the curve sets, kept between slider steps -----------------------------------

// A slider drag refits the same person's curve sets at every step. The refit
// (BodyCurveSet::apply_positioner) reads, per set, the positioner's working model (prior,
// constraints, fitted curves) and segment layout, and per curve its frame about the bone,
// its offsets and knot count; it writes the working model and every curve's spline, and
// clears the constrained points. Every value it reads (and every spline it may leave as it
// was) goes into a key, bit for bit; while the key is the same the refit's results are
// taken from the last one instead of solved again.
void add_array(std::vector<double>& key, const VArray& a)
{
    key.push_back(a.inq_no_rows());
    key.push_back(a.inq_no_cols());
    key.push_back(a.inq_no_elements());
    const double* d = a.inq_data_ptr();
    if (d != nullptr)
        key.insert(key.end(), d, d + a.inq_no_elements());
}

void add_spline(std::vector<double>& key, const OrvixVisionLib::VCubicSplineCurve1D& curve)
{
    key.push_back(curve.inq_no_splines());
    for (int k = 0; k < curve.inq_no_splines(); ++k) {
        const OrvixVisionLib::VCubicSpline1D s = curve.inq_spline(static_cast<unsigned>(k));
        key.insert(key.end(), {s.inq_a(), s.inq_b(), s.inq_c(), s.inq_d()});
    }
}

// The refit's inputs of the model's curve sets. Fits a stale working model first, as the
// refit would.
void refit_inputs(const BodyModel& model, std::vector<double>& key)
{
    key.clear();
    for (const BodyCurveSet* set : model.inq_curve_sets()) {
        const BodyCurveSetPositioner& positioner = *set->inq_positioner();
        const OrvixVisionLib::VCubicSplineMultCurve1DGauss& m = positioner.inq_model();
        key.push_back(positioner.inq_no_curve_params());
        for (int i = 0; i < positioner.inq_no_curve_params(); ++i)
            key.insert(key.end(), {double(positioner.inq_first_knot(i)), double(positioner.inq_no_spline_positions(i))});
        const OrvixVisionLib::VProbModelMVarGauss& g = m.inq_gauss();
        key.insert(key.end(), {m.inq_ridge(), double(g.inq_covariance_type()), g.inq_log_det()});
        for (const VArray* a : {&g.inq_mean(), &g.inq_covariance(), &g.inq_inverse_covariance(), &g.inq_cholesky()})
            add_array(key, *a);
        const int knots = m.inq_no_knots();
        for (int k = 0; k < knots; ++k)
            key.insert(key.end(), {double(m.inq_constraint_set(k)), m.inq_constraint_offset(k), m.inq_constraint(k)});
        m.fit();
        key.push_back(m.inq_no_curves());
        for (int c = 0; c < m.inq_no_curves(); ++c) {
            key.push_back(m.inq_no_segments(c));
            for (int k = 0; k < m.inq_no_segments(c); ++k) {
                const OrvixVisionLib::VCubicSpline1D s = m.inq_spline(c, k);
                key.insert(key.end(), {s.inq_a(), s.inq_b(), s.inq_c(), s.inq_d()});
            }
        }
        const std::vector<BodyCurve*> curves = set->inq_curves();
        key.push_back(static_cast<double>(curves.size()));
        for (const BodyCurve* c : curves) {
            key.insert(key.end(), {double(c->inq_bone() != nullptr), double(c->inq_no_splines())});
            add_array(key, c->inq_offsets());
            add_array(key, c->inq_frame_transform().inq_matrix());
            add_spline(key, c->inq_spline().inq_x());
            add_spline(key, c->inq_spline().inq_y());
        }
    }
}

// The refit's results: per set the working model, per curve the spline.
struct RefitResult
{
    std::vector<OrvixVisionLib::VCubicSplineMultCurve1DGauss> models;
    std::vector<std::vector<OrvixVisionLib::VCubicSplineCurve2D>> splines;
};

RefitResult refit_result_of(const BodyModel& model)
{
    RefitResult result;
    for (const BodyCurveSet* set : model.inq_curve_sets()) {
        result.models.push_back(set->inq_positioner()->inq_model());
        std::vector<OrvixVisionLib::VCubicSplineCurve2D> splines;
        for (const BodyCurve* c : set->inq_curves())
            splines.push_back(c->inq_spline());
        result.splines.push_back(std::move(splines));
    }
    return result;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

} // namespace

// The last refit, its key and a scratch key.
struct BodyShapeSliders::RefitCache
{
    std::vector<double> key;
    std::vector<double> scratch;
    RefitResult result;
    bool held = false;
};

BodyShapeSliders::BodyShapeSliders() : refit(std::make_unique<RefitCache>()), warp(std::make_unique<CurveWarpTransform>())
{
}

BodyShapeSliders::~BodyShapeSliders() = default;

void BodyShapeSliders::refit_curve_sets_kept(BodyModel& model)
{
    RefitCache& cache = *refit;
    refit_inputs(model, cache.scratch);
    if (cache.held && same_bits(cache.scratch, cache.key)) {
        const std::vector<BodyCurveSet*> sets = model.inq_curve_sets();
        for (std::size_t s = 0; s < sets.size(); ++s) {
            sets[s]->inq_positioner()->set_model(cache.result.models[s]);
            const std::vector<BodyCurve*> curves = sets[s]->inq_curves();
            for (std::size_t c = 0; c < curves.size(); ++c)
                curves[c]->set_spline(cache.result.splines[s][c]);
            sets[s]->clear_constrained_points();
        }
        return;
    }
    model.refit_curve_sets();
    std::swap(cache.key, cache.scratch);
    cache.result = refit_result_of(model);
    cache.held = true;
}

void apply_shape_sliders(const BodyModel& original, BodyModel& target, const std::vector<double>& values)
{
    BodyShapeSliders().apply(original, target, values);
}

void BodyShapeSliders::apply(const BodyModel& original, BodyModel& target, const std::vector<double>& values)
{
    if (shape_values_are_zero(values)) {
        target = original;
        return;
    }
    // The sliders scale the curves as they lie: points the user pinned during the markup
    // become part of each set's prior, which the sliders' rows are.
    const std::lock_guard<std::mutex> guard(lock);
    BodyModel base(original);
    refit_curve_sets_kept(base);
    const ShapeSliderSpace space(base);
    const std::vector<double> slider_vector = space.inq_slider_vector(values);
    const std::vector<double>& base_vector = space.inq_original_vector();
    std::vector<double> edited_vector = base_vector;
    add_scaled(edited_vector, slider_vector, 1.0);

    const BodyModelVectoriser vectoriser;
    BodyModel edited(base);
    vectoriser.apply_vector(edited, to_array(edited_vector));

    OrvixVisionLib::VStringVector bones;
    for (const std::string& name : space.inq_moved_bones(slider_vector))
        bones.add(VString(name));
    std::vector<int32_t> order = base.inq_curve_priority_list();
    if (order.empty())
        for (int i = 0; i < static_cast<int>(base.inq_skeleton().inq_edges().size()); ++i)
            order.push_back(i);

    // One warp for every step: a drag's steps warp the same bones of the same person, whose
    // warp weights are then worked out once (the warp compares its points bit for bit).
    const std::unique_ptr<BodyModel> carried = warp_body_model(*warp, base, edited, order, bones);
    // The rows the sliders set are theirs; the warp carried the rest of the body along. A
    // slider that moves joints owns the whole skeleton, so that it moves no joint but its
    // own.
    std::vector<double> result = to_vector(vectoriser.inq_vector(*carried));
    if (result.size() != edited_vector.size())
        return;
    const bool skeleton_set = rows_moved(slider_vector, 0, skeleton_rows);
    for (std::size_t r = 0; r < result.size(); ++r) {
        const double weight = std::min(1.0, std::abs(slider_vector[r]) / owned_row_change);
        if (weight >= 1.0 || (skeleton_set && r < static_cast<std::size_t>(skeleton_rows)))
            result[r] = edited_vector[r];
        else if (std::abs(slider_vector[r]) > unchanged)
            result[r] += weight * (edited_vector[r] - result[r]);
    }
    // A slider that moves joints leaves the outlines of body parts none of whose joints it
    // moves as they are: the warp that carries the moved bones' neighbours along would
    // otherwise shear an arm hanging beside the hips against its own unmoved joints.
    if (skeleton_set)
        for (const SetRows& set : set_rows_of(base)) {
            if (set.first < 0 || rows_moved(slider_vector, set.first, 2 * set.knots))
                continue;
            const bool joint_moved = std::any_of(set.joints.begin(), set.joints.end(),
                                                 [&](int j) { return rows_moved(slider_vector, 2 * j, 2); });
            if (!joint_moved)
                copy_set_rows(result, base_vector, set);
        }
    // Sliders that only reshape outlines keep the other body parts as they are: an arm the
    // warp pulled along swings as a whole instead of bending, and a limb's slider leaves the
    // torso and the other limbs alone (a torso slider lets the legs' tops follow the hips).
    if (!skeleton_set) {
        const std::vector<SetRows> sets = set_rows_of(base);
        const bool torso_moved = std::any_of(sets.begin(), sets.end(), [&](const SetRows& s) {
            return s.torso && rows_moved(slider_vector, s.first, 2 * s.knots);
        });
        for (const SetRows& set : sets) {
            if (set.first < 0 || rows_moved(slider_vector, set.first, 2 * set.knots))
                continue;
            if (set.arm)
                swing_arm(result, base_vector, set);
            else if (!torso_moved)
                copy_set_rows(result, base_vector, set);
        }
    }
    target = base;
    vectoriser.apply_vector(target, to_array(result));
}

} // namespace BodySculpting
