/*
 * Flattens a body model into one column vector and writes such a vector back. The skeleton's joint
 * coordinates come first, then for each curve set a block of curve distances followed by an
 * equally long block of knot spacings. layout_of works out these rows from the model on each call,
 * and reading, writing, row lookups, masks and influences go by it, so a vector or mask belongs to
 * one curve structure. inq_vector and apply_vector are counterparts, while the masks pick out rows
 * by bone, by kind or by image region.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <algorithm>
#include <cmath>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

constexpr int skeleton_joints = BodyModelVectoriser::skeleton_rows / 2;

// Where one curve's values lie in the vector.
struct CurveRows {
    BodyCurve* curve = nullptr;
    // Number of splines; the curve takes n + 1 rows in each block, one per knot.
    int n = 0;
    int distance_row = 0;
    int spacing_row = 0;
};

// Where one curve set's blocks lie: the distance block starts at
// distance_row, the spacing block knots rows further down.
struct SetRows {
    BodyCurveSet* set = nullptr;
    int distance_row = 0;
    int knots = 0;
    std::vector<CurveRows> curves;
};

// The sets hold plain pointers into the model, so a Layout is good only while the model keeps its
// curves.
struct Layout {
    std::vector<SetRows> sets;
    int length = BodyModelVectoriser::skeleton_rows;
};

// Example, with R for skeleton_rows: a first set of 9 knots with curves of 3 and 4 splines has
// distances from row R and spacings from R + 9. The second curve's offset is 3 + 1 = 4, so it lies
// at R + 4 and R + 13, and the next set starts at R + 18. The blocks fit only if inq_no_knots is
// the sum of n + 1 over the set's curves.
Layout layout_of(const BodyModel& model)
{
    Layout layout;
    for (BodyCurveSet* set : model.inq_curve_sets()) {
        SetRows s;
        s.set = set;
        s.distance_row = layout.length;
        s.knots = set->inq_no_knots();
        int offset = 0;
        for (BodyCurve* curve : set->inq_curves()) {
            const int n = curve->inq_no_splines();
            s.curves.push_back({curve, n, s.distance_row + offset, s.distance_row + s.knots + offset});
            offset += n + 1;
        }
        layout.length += 2 * s.knots;
        layout.sets.push_back(std::move(s));
    }
    return layout;
}

// The first curve on the named bone on the given side.
const CurveRows* find_curve(const Layout& layout, const VString& bone_name, bool left_of_bone)
{
    for (const SetRows& s : layout.sets)
        for (const CurveRows& c : s.curves)
            if (c.curve->is_on_bone(bone_name) && c.curve->is_left_of_bone() == left_of_bone)
                return &c;
    return nullptr;
}

void set_ones(VArray& mask, int first, int count)
{
    for (int i = first; i < first + count; ++i)
        mask(i) = 1.0;
}

// The absolute values of the n rows from `first`.
VArray segment_changes(const VArray& vector, int first, int n)
{
    VArray a(n, 1);
    for (int k = 0; k < n; ++k)
        a(k) = std::abs(vector(first + k));
    return a;
}

// The result serves as a divisor: when every value is 0 it is 1, so that the division yields zeros
// and not NaN.
double largest(const std::vector<VArray>& arrays)
{
    double m = 0.0;
    for (const VArray& a : arrays)
        for (int k = 0; k < a.inq_no_elements(); ++k)
            m = std::max(m, a(k));
    return m == 0.0 ? 1.0 : m;
}

} // namespace

unsigned BodyModelVectoriser::inq_vector_length(const BodyModel& model) const
{
    vector_length = static_cast<unsigned>(layout_of(model).length);
    return vector_length;
}

// Distances come from the mean of each set's prior, not from the curves themselves; spacings come
// from each curve's offset deviations. A set whose prior does not have one dimension per knot is
// reported and its distance rows are left unwritten, while its spacings are still filled in.
VArray BodyModelVectoriser::inq_vector(const BodyModel& model) const
{
    const Layout layout = layout_of(model);
    vector_length = static_cast<unsigned>(layout.length);
    VArray v(layout.length, 1);
    const Skeleton& skeleton = model.inq_skeleton();
    const int joints = std::min(skeleton_joints, skeleton.inq_no_vertices());
    for (int j = 0; j < joints; ++j) {
        const VPoint2D p = skeleton.inq_vertex_position(static_cast<unsigned>(j));
        v(2 * j) = p.x;
        v(2 * j + 1) = p.y;
    }
    for (std::size_t s = 0; s < layout.sets.size(); ++s) {
        const SetRows& set = layout.sets[s];
        const VProbModelMVarGauss& prior = set.set->inq_positioner()->inq_model().inq_gauss();
        if (prior.inq_no_dims() == set.knots) {
            const VArray& mean = prior.inq_mean();
            for (int k = 0; k < set.knots; ++k)
                v(set.distance_row + k) = mean(k);
        } else {
            report_diagnostic("BodyModelVectoriser::inq_vector() -- curve set %d has no prior over its %d knots\n",
                              static_cast<int>(s), set.knots);
        }
        for (const CurveRows& c : set.curves) {
            const VArray d = c.curve->inq_offset_deviations();
            for (int k = 0; k <= c.n && k < d.inq_no_elements(); ++k)
                v(c.spacing_row + k) = d(k);
        }
    }
    return v;
}

// Writes the joints, then the face, which is derived from the moved skeleton, then for each set
// the distances as the prior's new mean and the spacings as curve offsets. update_curves comes
// last in a set, once both are stored. A vector that fails a check is reported and the model stays
// as it was.
void BodyModelVectoriser::apply_vector(BodyModel& model, const VArray& vector) const
{
    const Layout layout = layout_of(model);
    vector_length = static_cast<unsigned>(layout.length);
    // Every block is measured before anything changes: a vector laid out for
    // another structure would otherwise be read past its end or into the
    // wrong blocks.
    if (vector.inq_no_elements() != layout.length) {
        report_diagnostic("BodyModelVectoriser::apply_vector() -- vector has %d rows, the model needs %d\n",
                          vector.inq_no_elements(), layout.length);
        return;
    }
    for (std::size_t s = 0; s < layout.sets.size(); ++s)
        if (layout.sets[s].set->inq_positioner()->inq_model().inq_gauss().inq_no_dims() != layout.sets[s].knots) {
            report_diagnostic("BodyModelVectoriser::apply_vector() -- curve set %d has no prior over its %d knots\n",
                              static_cast<int>(s), layout.sets[s].knots);
            return;
        }

    Skeleton& skeleton = model.inq_skeleton();
    VPoint2DVec joints;
    for (int j = 0; j < skeleton_joints; ++j) {
        VPoint2D p(vector(2 * j), vector(2 * j + 1));
        // A joint that was never placed stays unplaced: the vector holds
        // coordinates only.
        if (j < skeleton.inq_no_vertices())
            p.valid = skeleton.inq_vertex_position(static_cast<unsigned>(j)).valid;
        joints.append_point(p);
    }
    skeleton.set_vertex_position_vector(joints);
    if (BodyModelFace* face = model.inq_face())
        face->set_from_skeleton(skeleton);

    for (const SetRows& set : layout.sets) {
        BodyCurveSetPositioner* positioner = set.set->inq_positioner();
        VArray mean(set.knots, 1);
        for (int k = 0; k < set.knots; ++k)
            mean(k) = vector(set.distance_row + k);
        // The prior with the new mean; the covariance and its factors stay where they are.
        if (positioner->is_set_up()) {
            positioner->set_mean(mean);
        } else {
            VProbModelMVarGauss prior = positioner->inq_gaussian();
            prior.set(mean);
            positioner->set_gaussian(prior);
        }
        for (const CurveRows& c : set.curves) {
            // A single value comes as a one-row array, which the curve flags
            // on standard output and takes.
            VArray offsets(c.n + 1, 1);
            // The vector holds deviations from even spacing, where knot k sits at k: a value of
            // 0.2 for knot 3 gives the offset 3.2.
            for (int k = 0; k <= c.n; ++k)
                offsets(k) = vector(c.spacing_row + k) + k;
            c.curve->set_offsets(offsets);
        }
        positioner->update_curves();
    }
}

// The layout is taken after the copy, so vector has to fit source, not what model was before. A
// refused vector leaves model as a plain copy of source.
void BodyModelVectoriser::apply_vector_to_copy(BodyModel& model, const BodyModel& source, const VArray& vector) const
{
    model = source;
    apply_vector(model, vector);
}

int BodyModelVectoriser::inq_position_in_vector(const BodyModel& model, int set_index, int curve_index) const
{
    const Layout layout = layout_of(model);
    if (set_index < 0 || set_index >= static_cast<int>(layout.sets.size()) || curve_index < 0 ||
        curve_index >= static_cast<int>(layout.sets[static_cast<std::size_t>(set_index)].curves.size())) {
        report_diagnostic("BodyModelVectoriser::inq_position_in_vector() -- could not find body curve\n");
        return -1;
    }
    return layout.sets[static_cast<std::size_t>(set_index)].curves[static_cast<std::size_t>(curve_index)].distance_row;
}

int BodyModelVectoriser::inq_position_in_vector(const BodyModel& model, const VString& bone_name, bool left_of_bone,
                                                bool spacing) const
{
    const Layout layout = layout_of(model);
    const CurveRows* c = find_curve(layout, bone_name, left_of_bone);
    if (c == nullptr) {
        report_diagnostic("BodyModelVectoriser::inq_position_in_vector() -- could not find body curve\n");
        return -1;
    }
    return spacing ? c->spacing_row : c->distance_row;
}

// Sets the n + 1 rows of one curve; an unknown bone or side gives an empty array, not a column of
// zeros.
VArray BodyModelVectoriser::inq_array_mask(const BodyModel& model, const VString& bone_name, bool left_of_bone,
                                           bool spacing) const
{
    const Layout layout = layout_of(model);
    const CurveRows* c = find_curve(layout, bone_name, left_of_bone);
    if (c == nullptr) {
        report_diagnostic("BodyModelVectoriser::inq_array_mask() -- could not find body curve\n");
        return VArray();
    }
    VArray mask(layout.length, 1);
    set_ones(mask, spacing ? c->spacing_row : c->distance_row, c->n + 1);
    return mask;
}

// Here || joins two arrays, so unlike the built-in operator it evaluates both sides even when the
// first has ones, and each side without a curve is reported.
VArray BodyModelVectoriser::inq_bone_mask(const BodyModel& model, const VString& bone_name, bool spacing) const
{
    return inq_array_mask(model, bone_name, false, spacing) || inq_array_mask(model, bone_name, true, spacing);
}

// An empty list selects every row of the kind asked for. The name "all_mask" counts only when it
// stands alone, and then covers the skeleton rows too; in a longer list it is looked up as a bone
// name.
VArray BodyModelVectoriser::inq_mask(const BodyModel& model, const VStringVector& bone_names, bool spacing) const
{
    if (bone_names.inq_size() == 0)
        return spacing ? inq_spacing_mask(model) : inq_distance_mask(model);
    const int length = static_cast<int>(inq_vector_length(model));
    if (bone_names.inq_size() == 1 && bone_names.inq_item(0) == "all_mask")
        return VArray::ones_array(length, 1, 1);
    VArray mask(length, 1);
    for (const VString& name : bone_names.inq_strings())
        mask = mask || inq_bone_mask(model, name, spacing);
    // When the names select no row, the distance mask takes over in place of a mask of zeros.
    if (mask.inq_sum() == 0.0)
        return inq_distance_mask(model);
    return mask;
}

VArray BodyModelVectoriser::inq_skeleton_mask(const BodyModel& model) const
{
    VArray mask(static_cast<int>(inq_vector_length(model)), 1);
    set_ones(mask, 0, skeleton_rows);
    return mask;
}

VArray BodyModelVectoriser::inq_distance_mask(const BodyModel& model) const
{
    const Layout layout = layout_of(model);
    VArray mask(layout.length, 1);
    for (const SetRows& s : layout.sets)
        set_ones(mask, s.distance_row, s.knots);
    return mask;
}

VArray BodyModelVectoriser::inq_spacing_mask(const BodyModel& model) const
{
    const Layout layout = layout_of(model);
    VArray mask(layout.length, 1);
    for (const SetRows& s : layout.sets)
        set_ones(mask, s.distance_row + s.knots, s.knots);
    return mask;
}

// Selects what can be seen inside rect: joints with a valid edge, and visible curve knots whose
// bone is valid. A chosen joint sets both its rows, a chosen knot its distance row and its spacing
// row.
VArray BodyModelVectoriser::inq_region_mask(const BodyModel& model, const VRect& rect) const
{
    const Layout layout = layout_of(model);
    VArray mask(layout.length, 1);
    const Skeleton& skeleton = model.inq_skeleton();
    const int joints = std::min(skeleton_joints, skeleton.inq_no_vertices());
    for (int j = 0; j < joints; ++j) {
        const SkeletonVertex* v = skeleton.inq_vertex(static_cast<unsigned>(j));
        if (rect.inq_contains_point(v->inq_position()) && v->has_valid_edge())
            set_ones(mask, 2 * j, 2);
    }
    for (const SetRows& s : layout.sets)
        for (const CurveRows& c : s.curves) {
            const SkeletonEdge* bone = c.curve->inq_bone();
            if (bone == nullptr || !bone->is_valid())
                continue;
            // For the last knot, visibility is asked for slightly before the curve's end: with n =
            // 4, knot 4 is looked up at 3.99, inside the last spline. The position is still taken
            // at k itself.
            for (int k = 0; k <= c.n; ++k)
                if (c.curve->inq_visibility().inq_value(std::min<double>(k, c.n - 0.01)) &&
                    rect.inq_contains_point(c.curve->inq_spline_position(k))) {
                    mask(c.distance_row + k) = 1.0;
                    mask(c.spacing_row + k) = 1.0;
                }
        }
    return mask;
}

// Gives one array per curve, in layout order across the sets, with a value from 0 to 1 for each of
// its n segments: the size of the vector's distance or spacing entry there, whichever is
// relatively larger.
std::vector<VArray> BodyModelVectoriser::inq_curve_influences(const BodyModel& model, const VArray& vector) const
{
    const Layout layout = layout_of(model);
    if (vector.inq_no_elements() != layout.length) {
        report_diagnostic("BodyModelVectoriser::inq_curve_influences() -- vector has %d rows, the model needs %d\n",
                          vector.inq_no_elements(), layout.length);
        return {};
    }
    std::vector<VArray> distances;
    std::vector<VArray> spacings;
    for (const SetRows& s : layout.sets)
        for (const CurveRows& c : s.curves) {
            distances.push_back(segment_changes(vector, c.distance_row, c.n));
            spacings.push_back(segment_changes(vector, c.spacing_row, c.n));
        }
    // Each kind is scaled by its own maximum over the whole model, so curves stay comparable. A
    // distance of 2 with a maximum of 4 gives 0.5, a spacing of 0.3 with a maximum of 0.4 gives
    // 0.75, and the segment's influence is 0.75.
    const double max_distance = largest(distances);
    const double max_spacing = largest(spacings);
    std::vector<VArray> influences;
    influences.reserve(distances.size());
    for (std::size_t i = 0; i < distances.size(); ++i) {
        VArray a = distances[i] / max_distance;
        a.pointwise_maximum(spacings[i] / max_spacing);
        influences.push_back(std::move(a));
    }
    return influences;
}

} // namespace BodySculpting
