// Curve visibility from the depth order of the bones: a curve is hidden where
// it runs inside the region of a bone in front of its own, inside a limb
// junction or a face in front of it, or outside the photograph, and visible
// stretches too short to be of use are dropped.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <array>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

constexpr int bones_per_person = 15;

// The visibility the curve keeps after being hidden inside the region.
VPartition visibility_outside(const BodyCurve& curve, const VContour& region, double occluder_growth)
{
    const SkeletonEdge* bone = curve.inq_bone();
    if (bone == nullptr || !bone->is_valid())
        return VPartition(0);
    const VContour grown =
        occluder_growth > 0.0 && region.is_closed() ? region.inq_offset_outward(occluder_growth) : region;
    // A copy of the spline, so the curve can be read while it is probed.
    const VCubicSplineCurve2D spline = curve.inq_spline();
    return curve.inq_visibility().inq_intersection(spline.inq_outside_partition(grown));
}

// Four closed rectangles, each twice the image's size, touching one border
// of the image from outside: above, below, left and right.
std::array<VContour, 4> border_contours(const VRect& image_rect)
{
    const double w = image_rect.width;
    const double h = image_rect.height;
    const VPoint2D shifts[4] = {VPoint2D(0.0, -1.5 * h), VPoint2D(0.0, 1.5 * h), VPoint2D(-1.5 * w, 0.0),
                                VPoint2D(1.5 * w, 0.0)};
    std::array<VContour, 4> borders;
    for (int i = 0; i < 4; ++i)
        borders[static_cast<std::size_t>(i)] =
            VRect(image_rect.centre + shifts[i], 2.0 * w, 2.0 * h, image_rect.angle).to_contour();
    return borders;
}

// What one occlusion pass works on: the people (person p owns regions
// 15 p ... 15 p + 14), one region per bone slot, every curve, and the
// position of every slot in the back-to-front order (-1 when absent).
struct OcclusionScene {
    std::vector<BodyModel*> people;
    VContourVec regions;
    std::vector<BodyCurve*> curves;
    std::vector<int> positions;

    int region_count() const { return regions.size(); }
    int pos(int slot) const { return positions[static_cast<std::size_t>(slot)]; }
    BodyModel* person_of(int slot) const
    {
        const auto p = static_cast<std::size_t>(slot / bones_per_person);
        return p < people.size() ? people[p] : nullptr;
    }
    // Hides the curves of the slot's bone behind the region.
    void hide(int slot, const VContour& region, double occluder_growth) const
    {
        if (BodyModel* person = person_of(slot))
            person->occlude_bone_curves(slot % bones_per_person, region, occluder_growth);
    }
};

// Each slot's position in the order; a slot missing from it reports once.
// Without an order every position is -1, without reports.
std::vector<int> slot_positions(const std::vector<int>* order, int count)
{
    std::vector<int> positions(static_cast<std::size_t>(std::max(count, 0)), -1);
    if (order == nullptr)
        return positions;
    const VPriority priority(*order);
    for (int slot = 0; slot < count; ++slot)
        positions[static_cast<std::size_t>(slot)] = priority.inq_priority(slot);
    return positions;
}

void reset_visibility(const OcclusionScene& scene)
{
    for (BodyCurve* c : scene.curves)
        c->reset_visibility();
}

// Overlapping regions: the one further back loses its curves inside the
// other.
void hide_behind_overlapping_regions(const OcclusionScene& scene, double occluder_growth)
{
    const int count = scene.region_count();
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            if (!scene.regions[i].inq_overlaps(scene.regions[j]))
                continue;
            if (scene.pos(j) < scene.pos(i))
                scene.hide(j, scene.regions[i], occluder_growth);
            else
                scene.hide(i, scene.regions[j], occluder_growth);
        }
}

// An arm behind a torso is hidden inside that torso's region lengthened at
// its ends, which covers the shoulders and hips the bone region leaves out.
void hide_arms_behind_torsos(const OcclusionScene& scene, double occluder_growth)
{
    const int last = scene.region_count() - 2;
    // The first lengthened torso region of each spine slot's person; none
    // for a person without a torso set (the model reports it).
    std::vector<VContour> torsos(static_cast<std::size_t>(std::max(last + 1, 0)));
    std::vector<char> has_torso(torsos.size(), 0);
    for (int s = 0; s <= last; ++s) {
        if (s % bones_per_person != 8)
            continue;
        BodyModel* person = scene.person_of(s);
        const BodyCurveSet* torso = person ? person->inq_curve(2) : nullptr;
        if (torso == nullptr)
            continue;
        const VContourVec extended = torso->inq_extended_bone_regions();
        if (extended.size() == 0)
            continue;
        torsos[static_cast<std::size_t>(s)] = extended[0];
        has_torso[static_cast<std::size_t>(s)] = 1;
    }
    for (int a = 0; a <= last; ++a) {
        const int bone = a % bones_per_person;
        if (bone < 4 || bone > 7)
            continue;
        for (int s = 0; s <= last; ++s)
            if (has_torso[static_cast<std::size_t>(s)] && scene.pos(a) < scene.pos(s))
                scene.hide(a, torsos[static_cast<std::size_t>(s)], occluder_growth);
    }
}

// A bone behind any bone of a curve set is hidden inside the set's junction
// region (the elbow or knee between its four curves).
void hide_behind_junctions(const OcclusionScene& scene, double occluder_growth)
{
    struct Junction {
        int top = 0;
        VContour region;
    };
    std::vector<Junction> junctions;
    for (std::size_t m = 0; m < scene.people.size(); ++m) {
        const BodyModel* person = scene.people[m];
        for (int j = 0; j < person->inq_no_curves(); ++j) {
            const BodyCurveSet* set = person->inq_curve(static_cast<unsigned>(j));
            Junction junction;
            bool first = true;
            for (const BodyCurve* c : set->inq_curves()) {
                const int b = person->inq_skeleton().inq_edge_index(c->inq_params().bone_name);
                const int slot = static_cast<int>(m) * bones_per_person + b;
                if (b < 0 || b >= bones_per_person || slot >= scene.region_count())
                    continue;
                junction.top = first ? scene.pos(slot) : std::max(junction.top, scene.pos(slot));
                first = false;
            }
            junction.region = set->inq_junction_region();
            junctions.push_back(std::move(junction));
        }
    }
    for (int k = 0; k < scene.region_count(); ++k)
        for (const Junction& junction : junctions)
            if (scene.pos(k) < junction.top)
                scene.hide(k, junction.region, occluder_growth);
}

void hide_behind_faces(const OcclusionScene& scene, double occluder_growth)
{
    std::vector<VContour> faces;
    for (const BodyModel* person : scene.people)
        if (const BodyModelFace* face = person->inq_face())
            faces.push_back(face->inq_face_contour());
    for (int k = 0; k < scene.region_count(); ++k)
        for (const VContour& face : faces)
            if (scene.regions[k].inq_overlaps(face))
                scene.hide(k, face, occluder_growth);
}

void remove_short_stretches(const OcclusionScene& scene, double min_visible_fraction)
{
    for (BodyCurve* c : scene.curves) {
        double shortest = c->inq_no_splines() * min_visible_fraction;
        // The spine's curves are long; a shorter piece of them still helps.
        if (c->is_on_bone("spine"))
            shortest *= 0.25;
        c->remove_short_intervals(shortest);
    }
}

// Curves are hidden outside the photograph. This comes after the short
// stretches are dropped, so a stretch cut by the border is kept.
void hide_outside_image(const OcclusionScene& scene, const VRect& image_rect)
{
    const std::array<VContour, 4> borders = border_contours(image_rect);
    for (int k = 0; k < scene.region_count(); ++k)
        for (const VContour& border : borders)
            if (scene.regions[k].inq_overlaps(border) || (k == 0 && scene.regions[k].empty()))
                scene.hide(k, border, 0.0);
}

void run_occlusion(const OcclusionScene& scene, const VRect& image_rect, double min_visible_fraction,
                   double occluder_growth)
{
    reset_visibility(scene);
    hide_behind_overlapping_regions(scene, occluder_growth);
    hide_arms_behind_torsos(scene, occluder_growth);
    hide_behind_junctions(scene, occluder_growth);
    hide_behind_faces(scene, occluder_growth);
    remove_short_stretches(scene, min_visible_fraction);
    hide_outside_image(scene, image_rect);
}

OcclusionScene model_scene(BodyModel& model, const std::vector<int>* order)
{
    OcclusionScene scene;
    scene.people.push_back(&model);
    scene.regions = model.inq_bone_contours();
    scene.curves = model.collect_curves();
    scene.positions = slot_positions(order, scene.region_count());
    return scene;
}

OcclusionScene set_scene(const BodyModels& set, const std::vector<int>* order)
{
    OcclusionScene scene;
    for (int i = 0; i < set.inq_no_body_models(); ++i)
        scene.people.push_back(set.inq(static_cast<unsigned>(i)));
    scene.regions = set.inq_bone_contours();
    scene.curves = set.inq_curves();
    scene.positions = slot_positions(order, scene.region_count());
    return scene;
}

} // namespace

// ---- one curve -------------------------------------------------------------------------------

void BodyCurve::occlude(const VContour& region, double occluder_growth)
{
    visibility = visibility_outside(*this, region, occluder_growth);
}

VPartition BodyCurve::inq_visibility_outside_rect(const VRect& rect) const
{
    return visibility_outside(*this, rect.to_contour(), 0.0);
}

VPartition BodyCurve::inq_visibility_outside_circle(const VPoint2D& centre, double radius) const
{
    return visibility_outside(*this, VCircle(centre, radius).inq_polygon(36), 0.0);
}

// ---- one person ------------------------------------------------------------------------------

void BodyModel::occlude_bone_curves(int bone, const VContour& region, double occluder_growth)
{
    for (BodyCurve* c : inq_curves_on_bone(bone, true))
        c->occlude(region, occluder_growth);
}

void BodyModel::apply_curve_priorities(const VRect& image_rect, double min_visible_fraction, double occluder_growth)
{
    run_occlusion(model_scene(*this, &curve_priorities), image_rect, min_visible_fraction, occluder_growth);
}

void BodyModel::apply_image_border_occlusion(const VRect& image_rect)
{
    const OcclusionScene scene = model_scene(*this, nullptr);
    reset_visibility(scene);
    hide_outside_image(scene, image_rect);
}

// ---- every person of a set -------------------------------------------------------------------

void BodyModels::apply_curve_priorities(const std::vector<int>& order, const VRect& image_rect,
                                        double min_visible_fraction, double occluder_growth)
{
    run_occlusion(set_scene(*this, &order), image_rect, min_visible_fraction, occluder_growth);
}

void BodyModels::apply_image_border_occlusion(const VRect& image_rect)
{
    const OcclusionScene scene = set_scene(*this, nullptr);
    reset_visibility(scene);
    hide_outside_image(scene, image_rect);
}

} // namespace BodySculpting
