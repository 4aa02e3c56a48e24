/*
 * Holds the body models of several people and answers questions across all of them. Most queries
 * walk the models in order and join each person's results into one list, so a position in such a
 * list depends on the order of people and on how much each one contributes. Bones are the
 * exception, with a fixed 15 slots per person that the overlap test and the curve priorities
 * share. The pointers handed out belong to the models and last only as long as those do, so
 * removing, clearing or assigning invalidates them.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <optional>

using namespace OrvixVisionLib;

namespace BodySculpting {

BodyModels::BodyModels(BodyModelProject* project_in)
    : project(project_in)
{
}

BodyModels::~BodyModels() = default;

BodyModels& BodyModels::operator=(const BodyModels& other)
{
    // Compares the model pointers, not the contents. Since each model has a single owner, a match
    // means self-assignment or two empty sets; without the test, self-assignment would replace
    // every model and leave outside pointers dangling.
    const bool same = body_models.size() == other.body_models.size() &&
                      std::equal(body_models.begin(), body_models.end(), other.body_models.begin(),
                                 [](const auto& a, const auto& b) { return a.get() == b.get(); });
    if (!same) {
        // The copies are gathered apart from the set, so if copying throws, the old models are
        // still in place. The move then destroys them.
        std::vector<std::unique_ptr<BodyModel>> copies;
        copies.reserve(other.body_models.size());
        for (const auto& model : other.body_models)
            copies.push_back(std::make_unique<BodyModel>(*model));
        body_models = std::move(copies);
    }
    // Only the set's own pointer changes here; bind_to_project is the call that also passes a
    // project on to the models.
    project = other.project;
    return *this;
}

std::unique_ptr<BodyModels> BodyModels::clone() const
{
    // Uses each model's own clone rather than the copy constructor that assignment uses, which is
    // why the two kinds of copy differ in what they carry.
    auto copy = std::make_unique<BodyModels>(project);
    for (const auto& model : body_models)
        copy->body_models.push_back(model->clone());
    return copy;
}

void BodyModels::bind_to_project(BodyModelProject* p)
{
    project = p;
    for (const auto& model : body_models)
        model->set_project(p);
}

void BodyModels::add_body_model(std::unique_ptr<BodyModel> model)
{
    // Null is dropped here because the other methods dereference every entry without checking it.
    if (model)
        body_models.push_back(std::move(model));
}

void BodyModels::remove_last_body_model()
{
    if (!body_models.empty())
        body_models.pop_back();
}

void BodyModels::remove_body_model(int index)
{
    // Later people move down by one, and their bone slots with them: after person 1 is removed,
    // the former person 2 has slots 15 to 29 instead of 30 to 44. Indices kept by callers have to
    // be renewed.
    if (index >= 0 && index < inq_no_body_models())
        body_models.erase(body_models.begin() + index);
}

void BodyModels::clear()
{
    body_models.clear();
}

BodyModel* BodyModels::inq(unsigned index) const
{
    // A negative int converted to unsigned becomes a huge value, so this one comparison rejects it
    // too.
    if (index >= body_models.size()) {
        report_diagnostic("BodyModels::inq -- index out of range\n");
        return nullptr;
    }
    return body_models[index].get();
}

std::vector<BodyCurve*> BodyModels::inq_curves() const
{
    std::vector<BodyCurve*> curves;
    for (const auto& model : body_models) {
        const std::vector<BodyCurve*> own = model->collect_curves();
        curves.insert(curves.end(), own.begin(), own.end());
    }
    return curves;
}

std::vector<BodyCurveSet*> BodyModels::inq_curve_sets() const
{
    std::vector<BodyCurveSet*> sets;
    for (const auto& model : body_models) {
        const std::vector<BodyCurveSet*> own = model->inq_curve_sets();
        sets.insert(sets.end(), own.begin(), own.end());
    }
    return sets;
}

std::vector<BodyCurveSet*> BodyModels::inq_curve_sets_at(unsigned j) const
{
    // A null from a model is kept in the list, so that entry i still belongs to person i.
    std::vector<BodyCurveSet*> sets;
    for (const auto& model : body_models)
        sets.push_back(model->inq_curve(j));
    return sets;
}

std::vector<SkeletonEdge*> BodyModels::inq_bones() const
{
    std::vector<SkeletonEdge*> bones;
    for (const auto& model : body_models) {
        const std::vector<SkeletonEdge*> own = model->inq_skeleton().inq_edges();
        bones.insert(bones.end(), own.begin(), own.end());
    }
    return bones;
}

std::vector<SkeletonVertex*> BodyModels::inq_vertices() const
{
    std::vector<SkeletonVertex*> vertices;
    for (const auto& model : body_models) {
        const std::vector<SkeletonVertex*> own = model->inq_skeleton().inq_vertices();
        vertices.insert(vertices.end(), own.begin(), own.end());
    }
    return vertices;
}

std::vector<Skeleton*> BodyModels::inq_skeletons() const
{
    std::vector<Skeleton*> skeletons;
    for (const auto& model : body_models)
        skeletons.push_back(&model->inq_skeleton());
    return skeletons;
}

VPoint2DVec BodyModels::inq_face_lines() const
{
    // The points run on without separators, so person boundaries can be found only from the number
    // of points each face line has.
    VPoint2DVec points;
    for (const auto& model : body_models) {
        const VPoint2DVec line = model->inq_face_line();
        for (int i = 0; i < line.size(); ++i)
            points.push_back(line[i]);
    }
    return points;
}

std::vector<VRect> BodyModels::inq_face_rects() const
{
    std::vector<VRect> rects;
    for (const auto& model : body_models)
        rects.push_back(model->inq_face()->inq_face_rect());
    return rects;
}

VContourVec BodyModels::inq_bone_contours() const
{
    // Each person contributes 15 entries whatever bones the skeleton has, because
    // inq_has_overlapping_bones works out person and bone from the position alone.
    VContourVec contours;
    for (const auto& model : body_models)
        for (int bone = 0; bone < 15; ++bone)
            contours.append_contour(model->inq_bone_contour(bone, false, false));
    return contours;
}

VContourVec BodyModels::inq_warp_contours(const BodyModels* other, std::vector<int>* starts) const
{
    // Per person the side contours come first and the further warp contours after them. Both are
    // computed against the person with the same index in the other set, so the two sets must list
    // people in the same order.
    VContourVec contours;
    const auto append = [&contours](const VContourVec& more) {
        for (int k = 0; k < more.size(); ++k)
            contours.append_contour(more[k]);
    };
    if (starts)
        starts->clear();
    for (int i = 0; i < inq_no_body_models(); ++i) {
        // Noted before this person's contours are appended: if person 0 yields 12 contours, starts
        // begins with 0, 12. A person with no contours gets the same start as the next one.
        if (starts)
            starts->push_back(contours.size());
        // A person the other set lacks counts as none (after its report).
        const BodyModel* counterpart = other ? other->inq(static_cast<unsigned>(i)) : nullptr;
        const BodyModel& model = *body_models[static_cast<std::size_t>(i)];
        append(model.inq_side_contours(counterpart ? &counterpart->inq_skeleton() : nullptr));
        append(model.inq_further_warp_contours(counterpart));
    }
    return contours;
}

std::vector<VContourVec> BodyModels::inq_region_contours() const
{
    std::vector<VContourVec> regions;
    for (const auto& model : body_models)
        regions.push_back(model->inq_region_contours());
    return regions;
}

bool BodyModels::inq_has_overlapping_bones() const
{
    // Contour 37, for example, is bone 7 of person 2, as 37 / 15 is 2 and 37 % 15 is 7.
    const VContourVec contours = inq_bone_contours();
    // Contour k is bone k % 15 of person k / 15.
    const auto bone_of = [this](int k) -> const SkeletonEdge* {
        const Skeleton& skeleton = body_models[static_cast<std::size_t>(k / 15)]->inq_skeleton();
        // A skeleton may have fewer than 15 edges; its unused slots give null and are skipped
        // below rather than looked up out of range.
        return k % 15 < skeleton.inq_no_edges() ? skeleton.inq_edge(static_cast<unsigned>(k % 15)) : nullptr;
    };
    // Only overlaps that reach into the project's photograph count; without
    // a photograph every overlap does.
    std::optional<VContour> image_area;
    // Left unset when there is no project, no image object or no loaded image, which turns the
    // area test below off.
    if (const BodyModelProjectImage* image = project ? project->inq_image() : nullptr; image && image->has_image())
        image_area = VContour(VRect(VPoint2D(0, 0), VPoint2D(image->inq_image_width(), image->inq_image_height())));
    for (int a = 0; a < contours.size(); ++a) {
        const SkeletonEdge* bone = bone_of(a);
        if (contours[a].empty() || bone == nullptr || !bone->is_valid())
            continue;
        if (image_area && !contours[a].inq_overlaps(*image_area))
            continue;
        // The bone and image tests above apply to contour a alone. Running b over the whole list,
        // not just the entries after a, gives each pair a turn in both orders, so it is enough
        // that one of the two passes them.
        for (int b = 0; b < contours.size(); ++b)
            if (b != a && contours[a].inq_intersects(contours[b]))
                return true;
    }
    return false;
}

std::vector<BodyContours*> BodyModels::inq_contours() const
{
    std::vector<BodyContours*> records;
    for (const auto& model : body_models)
        records.push_back(&model->inq_contours());
    return records;
}

std::vector<BodyContours> BodyModels::inq_contours_copies() const
{
    std::vector<BodyContours> copies;
    for (const auto& model : body_models)
        copies.push_back(model->inq_contours());
    return copies;
}

std::vector<std::vector<VArray>> BodyModels::inq_warp_proportions() const
{
    // Indexed by person, then by contour. This is the shape set_warp_proportions expects, so a
    // result can be handed back as long as the people and their contour counts have not changed.
    std::vector<std::vector<VArray>> proportions;
    for (const auto& model : body_models) {
        const BodyContours& record = model->inq_contours();
        std::vector<VArray> own;
        for (int k = 0; k < record.inq_no_contours(); ++k)
            own.push_back(record.inq_proportions(k));
        proportions.push_back(std::move(own));
    }
    return proportions;
}

void BodyModels::set_warp_proportions(const std::vector<std::vector<VArray>>& proportions)
{
    // A wrong number of people refuses the whole call before anything is changed, since the
    // entries could not be matched to people.
    if (proportions.size() != body_models.size()) {
        report_diagnostic("BodyModels::set_warp_proportions -- size of vectors don't match\n");
        return;
    }
    for (std::size_t i = 0; i < body_models.size(); ++i) {
        BodyContours& record = body_models[i]->inq_contours();
        const std::vector<VArray>& entry = proportions[i];
        // The record keeps one proportion array per contour.
        if (static_cast<int>(entry.size()) != record.inq_no_contours()) {
            report_diagnostic("BodyModels::set_warp_proportions -- %d arrays for %d contours of person %d\n",
                              static_cast<int>(entry.size()), record.inq_no_contours(), static_cast<int>(i));
            // A wrong array count skips this person only; the others are still set, so the call
            // can take effect in part.
            continue;
        }
        for (std::size_t k = 0; k < entry.size(); ++k)
            record.set_proportions(static_cast<int>(k), entry[k]);
    }
}

void BodyModels::set_bulges(std::vector<BodyContours> records)
{
    // The records replace the present ones whole, contours included, so only the number of people
    // has to agree and no contour counts are compared.
    if (records.size() != body_models.size()) {
        report_diagnostic("BodyModels::set_bulges -- size of vectors don't match\n");
        return;
    }
    // The vector was taken by value, so its records can be moved out. The assignment goes into the
    // existing record object, and pointers from inq_contours keep pointing at it.
    for (std::size_t i = 0; i < body_models.size(); ++i)
        body_models[i]->inq_contours() = std::move(records[i]);
}

VContourVec BodyModels::inq_curve_contours() const
{
    VContourVec contours;
    for (const auto& model : body_models) {
        const VContourVec own = model->inq_curve_contours();
        for (int i = 0; i < own.size(); ++i)
            contours.append_contour(own[i]);
    }
    return contours;
}

int BodyModels::inq_no_constrained_points() const
{
    int count = 0;
    for (BodyCurve* curve : inq_curves())
        count += curve->inq_constrained_points().size();
    return count;
}

double BodyModels::inq_longest_bone() const
{
    // Starting from zero makes this the result for a set without bones.
    double longest = 0.0;
    for (SkeletonEdge* bone : inq_bones())
        longest = std::max(longest, bone->inq_length());
    return longest;
}

bool BodyModels::inq_all_have_curve_sets() const
{
    // An empty set also gives true, so a caller that needs at least one person must check the
    // count itself.
    return std::all_of(body_models.begin(), body_models.end(),
                       [](const auto& model) { return model->inq_no_curves() > 0; });
}

int BodyModels::inq_body_model_index(const BodyCurveSet* set) const
{
    // Sets are matched by address, so a copy of a set with equal contents is not found.
    for (int i = 0; i < inq_no_body_models(); ++i)
        for (int j = 0; j < body_models[i]->inq_no_curves(); ++j)
            if (body_models[i]->inq_curve(j) == set)
                return i;
    report_diagnostic("BodyModels::inq_body_model_index -- curve set not found\n");
    return -1;
}

// Gives the position within its own person, not in the joined list of inq_curve_sets; together
// with inq_body_model_index it locates a set. Unlike that method, it returns -1 without a report.
int BodyModels::inq_curve_set_index(const BodyCurveSet* set) const
{
    for (const auto& model : body_models)
        for (int j = 0; j < model->inq_no_curves(); ++j)
            if (model->inq_curve(j) == set)
                return j;
    return -1;
}

BodyCurveSet* BodyModels::inq_curve_set(const BodyCurve* curve) const
{
    // Also a search by address, over every set of every person until the curve turns up.
    for (BodyCurveSet* set : inq_curve_sets())
        for (int k = 0; k < set->inq_no_curves(); ++k)
            if (set->inq_curve(k) == curve)
                return set;
    report_diagnostic("BodyModels::inq_curve_set() -- cannot find curve set\n");
    return nullptr;
}

int BodyModels::inq_curve_priority(int index) const
{
    const std::vector<BodyCurve*> curves = inq_curves();
    if (index < 0 || index >= static_cast<int>(curves.size())) {
        report_diagnostic("BodyModels::inq_curve_priority -- index out of range\n");
        return -1;
    }
    // A curve's slot comes from its bone, so curves that share a bone share a priority. The bone
    // is looked up by address in each person's edge list.
    const SkeletonEdge* bone = curves[index]->inq_bone();
    for (int i = 0; i < inq_no_body_models(); ++i) {
        const std::vector<SkeletonEdge*> own = body_models[i]->inq_skeleton().inq_edges();
        // Stops at 15 edges because a further one would run into the next person's slots: edge 15
        // of person 0 would get slot 15, which is bone 0 of person 1. Edge 4 of person 2 gives 2 *
        // 15 + 4 = 34.
        for (int j = 0; j < std::min(15, static_cast<int>(own.size())); ++j)
            if (own[j] == bone)
                return i * 15 + j;
    }
    // Reached when the bone is not among the first 15 edges of any person. This returns the same
    // -1 as a bad index, but without a report.
    return -1;
}

} // namespace BodySculpting
