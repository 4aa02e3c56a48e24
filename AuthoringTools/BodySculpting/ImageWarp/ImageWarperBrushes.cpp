#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

int no_target_models(const BodyModelProject* project)
{
    const BodyModels* targets = project ? project->inq_target_body_models() : nullptr;
    return targets ? targets->inq_no_body_models() : 0;
}

// The brush offsets that put the final mesh at the given positions on top
// of the current warp mesh and face offsets.
void set_final_positions(ImageMeshes& meshes, const VPoint2DVec& positions)
{
    VPoint2DVec offsets = positions - meshes.inq_warp_mesh();
    if (const ImageWarperFace* face = meshes.inq_face_warper())
        offsets = offsets - face->inq_mesh_offsets();
    meshes.set_brush_offsets(offsets, true);
}

// The brush's new positions held to the photograph's frame, so that the warped
// picture still fills all of it: a vertex on the border (in the base mesh) keeps its
// place across that border and only slides along it, and a vertex that was inside the
// frame stays inside. Pulling the border in would leave a part of the frame that no
// triangle covers, drawn empty (black) on the screen and in every export.
void hold_to_frame(const VPoint2DVec& base, const VPoint2DVec& before, VPoint2DVec& after, double width,
                   double height)
{
    const int n = std::min({base.size(), before.size(), after.size()});
    for (int i = 0; i < n; ++i) {
        const VPoint2D& b = before[i];
        VPoint2D& a = after[i];
        if (!a.valid || !b.valid || a == b)
            continue;
        if (b.x >= 0.0 && b.x <= width)
            a.x = std::clamp(a.x, 0.0, width);
        if (b.y >= 0.0 && b.y <= height)
            a.y = std::clamp(a.y, 0.0, height);
        const VPoint2D& o = base[i];
        if (o.x == 0.0 || o.x == width)
            a.x = b.x;
        if (o.y == 0.0 || o.y == height)
            a.y = b.y;
    }
}

// A stretch of the revert brush's point lists that goes back into a target
// model: a curve set's Bezier points or a skeleton's joints.
struct RevertSlice {
    BodyCurveSet* curve_set = nullptr;
    Skeleton* skeleton = nullptr;
    int end = 0;
};

// Appends a pair of parallel lists; pairs of different lengths (a model
// whose original and target differ in structure) are left out.
bool append_pair(VPoint2DVec& originals, VPoint2DVec& currents, const VPoint2DVec& o, const VPoint2DVec& c)
{
    if (o.size() != c.size())
        return false;
    originals.append(o);
    currents.append(c);
    return true;
}

// Points [first, end) of a list.
VPoint2DVec slice_of(const VPoint2DVec& points, int first, int end)
{
    VPoint2DVec part;
    for (int i = first; i < end; ++i)
        part.append_point(points[i]);
    return part;
}

} // namespace

void ImageWarper::apply_mesh_brush(const MeshBrushBase& brush)
{
    // The brush works on the mesh as drawn; a mesh waiting for its rebuild
    // would change its vertices under the brush.
    if (is_warp_dirty())
        update_warp();

    const auto* rigid_move = dynamic_cast<const MeshBrushWarpMoveRigid*>(&brush);
    if (brush.has_warp_step()) {
        const MeshBrushWarpBase* warp_part =
            rigid_move ? rigid_move->inq_move_brush() : dynamic_cast<const MeshBrushWarpBase*>(&brush);
        if (warp_part)
            apply_warp_brush(*warp_part);
    }
    if (!brush.has_warp_step() || brush.inq_type() == 5) {
        const auto* revert_part = dynamic_cast<const MeshBrushRevert*>(&brush);
        if (!revert_part) {
            report_diagnostic("ImageWarper::apply_mesh_brush -- brush type %d has no revert step\n", brush.inq_type());
            return;
        }
        apply_revert_brush(*revert_part);
    }
}

void ImageWarper::apply_warp_brush(const MeshBrushWarpBase& brush)
{
    for (int i = 0; i < no_target_models(project); ++i) {
        apply_warp_brush_to_curves(i, brush);
        apply_warp_brush_to_skeleton(i, brush);
        refit_curve_sets(i, brush);
    }
    apply_warp_brush_to_mesh(brush);
}

void ImageWarper::apply_warp_brush_to_curves(int model, const MeshBrushWarpBase& brush)
{
    const BodyModel* target = project->inq_target_body_model(static_cast<unsigned>(model));
    if (!target)
        return;
    for (int k = 0; k < target->inq_no_curves(); ++k) {
        BodyCurveSet* set = target->inq_curve(static_cast<unsigned>(k));
        set->set_bezier_points(brush.apply_warp(set->inq_bezier_points()));
    }
}

void ImageWarper::apply_warp_brush_to_skeleton(int model, const MeshBrushWarpBase& brush)
{
    BodyModel* target = project->inq_target_body_model(static_cast<unsigned>(model));
    if (!target)
        return;
    Skeleton& skeleton = target->inq_skeleton();
    skeleton.set_vertex_position_vector(brush.apply_warp(skeleton.inq_vertex_position_vector()));
}

void ImageWarper::apply_warp_brush_to_mesh(const MeshBrushWarpBase& brush)
{
    // The final mesh moves exactly by the brush; what the new target models
    // change in the warp mesh is taken back out of the brush offsets.
    const VPoint2DVec& before = meshes.inq_final_vertices();
    VPoint2DVec positions = brush.apply_warp(before);
    const VRect frame = project->inq_image()->inq_image_size();
    hold_to_frame(meshes.inq_base_vertices(), before, positions, frame.width, frame.height);
    update_warp();
    set_final_positions(meshes, positions);
}

void ImageWarper::apply_revert_brush(const MeshBrushRevert& brush)
{
    VPoint2DVec originals;
    VPoint2DVec currents;
    std::vector<RevertSlice> slices;
    const int n = no_target_models(project);
    for (int i = 0; i < n; ++i) {
        BodyModel* original = project->inq_body_model(static_cast<unsigned>(i));
        BodyModel* target = project->inq_target_body_model(static_cast<unsigned>(i));
        if (!original || !target)
            continue;
        for (int k = 0; k < target->inq_no_curves() && k < original->inq_no_curves(); ++k) {
            BodyCurveSet* set = target->inq_curve(static_cast<unsigned>(k));
            if (append_pair(originals, currents, original->inq_curve(static_cast<unsigned>(k))->inq_bezier_points(),
                            set->inq_bezier_points()))
                slices.push_back({set, nullptr, currents.size()});
        }
        if (append_pair(originals, currents, original->inq_skeleton().inq_vertex_position_vector(),
                        target->inq_skeleton().inq_vertex_position_vector()))
            slices.push_back({nullptr, &target->inq_skeleton(), currents.size()});
    }
    const int mesh_start = currents.size();
    if (!append_pair(originals, currents, meshes.inq_base_vertices(), meshes.inq_final_vertices())) {
        report_diagnostic("ImageWarper::apply_revert_brush -- the base and final meshes differ in size\n");
        return;
    }

    const VPoint2DVec reverted = brush.revert_points(originals, currents);
    int start = 0;
    for (const RevertSlice& slice : slices) {
        const VPoint2DVec part = slice_of(reverted, start, slice.end);
        if (slice.curve_set)
            slice.curve_set->set_bezier_points(part);
        else
            slice.skeleton->set_vertex_position_vector(part);
        start = slice.end;
    }
    for (int i = 0; i < n; ++i)
        refit_curve_sets(i, brush);

    update_warp();
    set_final_positions(meshes, slice_of(reverted, mesh_start, reverted.size()));
}

void ImageWarper::refit_curve_sets(int model, const MeshBrushBase& brush)
{
    const BodyModel* target = project->inq_target_body_model(static_cast<unsigned>(model));
    if (!target)
        return;
    const VCircle circle(brush.inq_centre(), brush.inq_radius());
    for (int k = 0; k < target->inq_no_curves(); ++k) {
        BodyCurveSet* set = target->inq_curve(static_cast<unsigned>(k));
        set->recentre_positioner(circle);
        set->inq_positioner()->update_curves();
    }
}

} // namespace BodySculpting
