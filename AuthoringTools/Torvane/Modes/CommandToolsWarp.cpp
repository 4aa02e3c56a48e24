#include "AuthoringTools/Torvane/Modes/CommandToolsWarp.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using BodySculpting::BodyModels;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

std::unique_ptr<BodySculpting::MeshBrushBase> make_brush(int tool, double r, const VPoint2D& c, const VPoint2D& previous,
                                                         const OrvixVisionLib::VRect& size, double s)
{
    using T = TorvaneModeEditTools;
    switch (tool) {
    case T::drag_tool: return std::make_unique<BodySculpting::MeshBrushWarpMove>(r, c, previous, size, s);
    case T::drag_rigid_tool: return std::make_unique<BodySculpting::MeshBrushWarpMoveRigid>(r, c, previous, size, s);
    case T::expand_tool: return std::make_unique<BodySculpting::MeshBrushWarpDilate>(r, c, size, s);
    case T::contract_tool: return std::make_unique<BodySculpting::MeshBrushWarpContract>(r, c, size, s);
    case T::repair_tool: return std::make_unique<BodySculpting::MeshBrushRigidRevert>(r, c, size, s);
    case T::revert_tool: return std::make_unique<BodySculpting::MeshBrushRevert>(r, c, size, s);
    default: return nullptr;
    }
}

// Closer than this (image pixels) a point has not moved.
constexpr double still_distance = 1e-3;

// Some point of the one list is not where it is in the other.
bool points_moved(const OrvixVisionLib::VPoint2DVec& a, const OrvixVisionLib::VPoint2DVec& b)
{
    if (a.size() != b.size())
        return true;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].valid != b[i].valid || (a[i].valid && !(a[i].inq_dist(b[i]) <= still_distance)))
            return true;
    return false;
}

// A bulge correction of one of the bodies changed (repair and revert lower them). The
// curves and joints a brush moves move the picture's mesh with them; those the dab only
// fits again, far from the brush, are not compared: their rounding to the stored form
// differs by a float's step at most.
bool corrections_changed(const BodyModels& a, const BodyModels& b)
{
    if (a.inq_no_body_models() != b.inq_no_body_models())
        return true;
    for (int i = 0; i < a.inq_no_body_models(); ++i) {
        BodySculpting::BodyModel* x = a.inq(static_cast<unsigned>(i));
        BodySculpting::BodyModel* y = b.inq(static_cast<unsigned>(i));
        if (x == nullptr || y == nullptr ? x != y : !x->inq_contours().equals(y->inq_contours()))
            return true;
    }
    return false;
}

} // namespace

CommandToolsWarp::CommandToolsWarp(TorvaneModeEditTools* mode_in, bool new_stroke_in, const VPoint2D& previous)
    : mode(mode_in), new_stroke(new_stroke_in), stroke(mode_in->inq_warp_stroke()), tool(mode_in->inq_current_tool()),
      section_was_on(mode_in->inq_section_on()), warper(mode_in->inq_image_warper())
{
    setText(QObject::tr("warp tool"));
    const TorvaneModeEditShape* shape = mode->inq_shape_mode();
    shape_section_was_on = shape == nullptr || shape->inq_section_on();
    if (shape != nullptr)
        carried.before = shape->inq_carried_edits();
    BodySculpting::BodyModelProject* project = mode->inq_project();
    const BodyModels* targets = project != nullptr ? project->inq_target_body_models() : nullptr;
    models_before = targets != nullptr ? targets->clone() : std::make_unique<BodyModels>(project);
    if (warper == nullptr || project == nullptr || project->inq_image() == nullptr) {
        models_after = models_before->clone();
        return;
    }
    // The brush works on the mesh as drawn: the state before is the one brought up to date.
    if (warper->is_warp_dirty())
        warper->update_warp();
    BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
    offsets_before = meshes.inq_brush_offsets();
    mesh_before = meshes.inq_warp_mesh();
    const OrvixVisionLib::VPoint2DVec final_before = meshes.inq_final_vertices();

    const TorvaneDrawCircleCursor& cursor = *mode->inq_circle_cursor();
    const double r = cursor.inq_radius();
    const VPoint2D c = cursor.inq_centre();
    const std::unique_ptr<BodySculpting::MeshBrushBase> brush =
        make_brush(tool, r, c, previous, project->inq_image()->inq_image_size(), mode->inq_tool_strength());
    if (brush) {
        warper->apply_mesh_brush(*brush);
        // The dab ends with the bodies and the offsets as the project file keeps them, and
        // the warp made again from those: the picture shown is the one a save and a
        // reopening give back.
        BodySculpting::round_to_stored_form(*project->inq_target_body_models());
        OrvixVisionLib::VPoint2DVec offsets = meshes.inq_brush_offsets();
        for (int i = 0; i < offsets.size(); ++i) {
            offsets[i].x = static_cast<float>(offsets[i].x);
            offsets[i].y = static_cast<float>(offsets[i].y);
        }
        meshes.set_brush_offsets(offsets, false);
        warper->update_warp();
    }

    offsets_after = meshes.inq_brush_offsets();
    models_after = project->inq_target_body_models()->clone();
    mesh_after = meshes.inq_warp_mesh();
    // Repair and revert also take back the bulge corrections they pass over.
    if (brush && !brush->has_warp_step()) {
        for (int i = 0; i < models_after->inq_no_body_models(); ++i)
            static_cast<const BodySculpting::MeshBrushRevert&>(*brush).revert_warp_proportions(
                models_after->inq(static_cast<unsigned>(i))->inq_contours());
        BodySculpting::round_to_stored_form(*models_after);
    }

    // The picture's mesh did not move, no bulge correction changed and the sections were
    // on: the step is taken back (the rounding to the stored form included) and is no change.
    unchanged = section_was_on && shape_section_was_on && !points_moved(final_before, meshes.inq_final_vertices()) &&
                !corrections_changed(*models_before, *models_after);
    if (unchanged) {
        *project->inq_target_body_models() = *models_before;
        meshes.set_brush_offsets(offsets_before, false);
        meshes.set_warp_mesh(mesh_before, true);
    } else if (TorvaneSession* session = mode->inq_session()) {
        session->set_modified(true);
    }
    TorvaneSessionInfo* info = mode->inq_session_info();
    if (new_stroke && info != nullptr) {
        if (tool == TorvaneModeEditTools::drag_tool || tool == TorvaneModeEditTools::drag_rigid_tool)
            info->add_event(VString("WarpTool"), VString("ToolNo"), static_cast<double>(tool), VString("x"), c.x,
                            VString("y"), c.y, VString("radius"), r, VString("prev_x"), previous.x, VString("prev_y"),
                            previous.y);
        else
            info->add_event(VString("WarpTool"), VString("ToolNo"), static_cast<double>(tool), VString("x"), c.x,
                            VString("y"), c.y, VString("radius"), r);
    }
}

CommandToolsWarp::~CommandToolsWarp() = default;

void CommandToolsWarp::apply(const BodyModels& models, const OrvixVisionLib::VPoint2DVec& offsets,
                             const OrvixVisionLib::VPoint2DVec& mesh)
{
    BodySculpting::BodyModelProject* project = mode->inq_project();
    if (project == nullptr || warper == nullptr || project->inq_target_body_models() == nullptr)
        return;
    // The shape section takes the change into the body its sliders reshape, so a later
    // rebuild from the sliders keeps it.
    if (TorvaneModeEditShape* shape = mode->inq_shape_mode())
        shape->carry_tools_step(carried, *models_before, *models_after, &models == models_after.get());
    *project->inq_target_body_models() = models;
    BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
    meshes.set_brush_offsets(offsets, false);
    meshes.set_warp_mesh(mesh, true);
    // Changed bulge corrections move the warp's control points.
    for (int i = 0; i < models_after->inq_no_body_models() && i < models_before->inq_no_body_models(); ++i)
        if (!models_after->inq(static_cast<unsigned>(i))
                 ->inq_contours()
                 .equals(models_before->inq(static_cast<unsigned>(i))->inq_contours())) {
            warper->set_mesh_dirty();
            break;
        }
    mode->show_new_targets();
}

// The sections are switched before the bodies are put in place: switching the shape
// section rebuilds the targets from its sliders.
void CommandToolsWarp::redo()
{
    mode->set_section_on(true);
    mode->set_shape_section_on(true);
    apply(*models_after, offsets_after, mesh_after);
}

void CommandToolsWarp::undo()
{
    mode->set_section_on(section_was_on);
    mode->set_shape_section_on(shape_section_was_on);
    apply(*models_before, offsets_before, mesh_before);
}

bool CommandToolsWarp::mergeWith(const QUndoCommand* other)
{
    const auto* step = dynamic_cast<const CommandToolsWarp*>(other);
    if (other->id() != command_id || step == nullptr || step->new_stroke || step->stroke != stroke)
        return false;
    offsets_after = step->offsets_after;
    models_after = step->models_after->clone();
    // The warp mesh after the last step too, or a redo would pair it with the first's.
    mesh_after = step->mesh_after;
    carried.after = step->carried.after;
    return true;
}
