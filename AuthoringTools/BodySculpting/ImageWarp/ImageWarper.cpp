#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BodyContourMeshHelpers.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The type number of the constrained moving-least-squares transform.
constexpr int constrained_transform_type = 7;

// Every person's head is held as a whole by the warp. With the forehead and
// chin alone to hold it, the head followed the reshaped outlines far below
// it: a belly pulled in moved it down and shortened the face, since every
// control point, near or far, has the same say in the linear part of the
// moving-least-squares fit. The head is measured in the face square (its top
// side centred on the forehead, its bottom side on the chin, side h): in the
// square's own frame, x across with the forehead-chin line at 0.5 and y from
// the forehead (0) to the chin (1), it reaches from 1.2 h above the forehead
// (the crown and the hair) to 0.25 h below the chin and 0.5 h beyond the
// square's sides. It follows the person's head as a whole: the similarity that
// takes the original forehead and chin onto the target ones, so it moves only
// where a slider moves the head.
struct HeadFrames
{
    static constexpr double left = -0.5, right = 1.5, top = -1.2, bottom = 1.25;
    // The mesh around the head (within this many h of it) blends from the
    // head's own movement into the warp's.
    static constexpr double margin = 0.75;

    struct Head
    {
        VTransform2DSim place;  // the square's frame onto the original head
        VTransform2DSim follow; // the original head onto the target head
        double size;            // h
    };
    std::vector<Head> heads;

    // From the forehead and chin of every person, originals and targets (two
    // points a person, as BodyModels::inq_face_lines gives them); a person
    // whose target head is missing keeps the original one.
    HeadFrames(const VPoint2DVec& originals, const VPoint2DVec& targets)
    {
        const auto apart = [](const VPoint2D& a, const VPoint2D& b) {
            return a.valid && b.valid && a.inq_dist(b) > 0.0;
        };
        for (int i = 0; i + 1 < originals.size(); i += 2) {
            const VPoint2D& forehead = originals[i];
            const VPoint2D& chin = originals[i + 1];
            if (!apart(forehead, chin))
                continue;
            const bool moved = i + 1 < targets.size() && apart(targets[i], targets[i + 1]);
            heads.push_back({VTransform2DSim(VPoint2D(0.5, 0.0), VPoint2D(0.5, 1.0), forehead, chin),
                             moved ? VTransform2DSim(forehead, chin, targets[i], targets[i + 1]) : VTransform2DSim(),
                             forehead.inq_dist(chin)});
        }
    }

    // The warped mesh points within a head moved with the head as a whole,
    // those around it blended smoothly from that into the warp's own. Near
    // the picture's border the blend fades out, so the border stays where
    // the warp keeps it.
    void hold(VPoint2DVec& warped, const VPoint2DVec& mesh, const VRect& picture) const
    {
        const int n = std::min(warped.size(), mesh.size());
        for (const Head& head : heads) {
            const VTransform2DSim frame = head.place.inq_inverse();
            const double fade = margin * head.size;
            for (int i = 0; i < n; ++i) {
                const VPoint2D& v = mesh[i];
                const VPoint2D u = frame.apply(v);
                const double dx = std::max({0.0, left - u.x, u.x - right});
                const double dy = std::max({0.0, top - u.y, u.y - bottom});
                const double t = std::hypot(dx, dy) / margin;
                if (!(t < 1.0))
                    continue;
                const double edge = std::min({v.x - picture.inq_leftmost(), picture.inq_rightmost() - v.x,
                                              v.y - picture.inq_topmost(), picture.inq_bottommost() - v.y});
                const double f = (1.0 - t * t * (3.0 - 2.0 * t)) * std::clamp(edge / fade, 0.0, 1.0);
                const VPoint2D held = head.follow.apply(v);
                warped[i] = VPoint2D(warped[i].x + f * (held.x - warped[i].x), warped[i].y + f * (held.y - warped[i].y));
            }
        }
    }
};

} // namespace

ImageWarper::ImageWarper(BodyModelProject* project_in) : project(project_in), meshes(project_in)
{
    const VRect image_rect = project->inq_image()->inq_image_size();
    // Region outlines are cut into pieces of one mesh cell, so that the
    // metric sees them at the resolution the mesh samples the warp. The
    // spacing is this project's: another warper has its own.
    constraint_settings = std::make_shared<VWarpConstraintSettings>();
    constraint_settings->set_outline_spacing(std::min(image_rect.width, image_rect.height) /
                                             ImageMeshes::inq_grid_density());
    constraint_interface = std::make_unique<ImageWarpConstraintManagerInterface>(image_rect);
    constraint_interface->set_settings(constraint_settings);
    parameter_interface = std::make_shared<WarpParameterInterface>(project, this);
    parameter_interface->set_mls_weight_parameter(1.0);
    constraint_interface->set_parameter_interface(parameter_interface);
}

ImageWarper::~ImageWarper()
{
    constraint_interface.reset();
    parameter_interface.reset();
    transform.reset();
}

std::shared_ptr<VTransform2DConstrainedMLSBase> ImageWarper::inq_constrained_transform() const
{
    if (!transform || transform->inq_type() != constrained_transform_type)
        return {};
    return std::static_pointer_cast<VTransform2DConstrainedMLSBase>(transform);
}

void ImageWarper::set_constraint_manager_interface(
    std::unique_ptr<ImageWarpConstraintManagerInterface> constraint_interface_in)
{
    if (!constraint_interface_in) {
        report_diagnostic("ImageWarper::set_constraint_manager_interface -- no constraint interface given\n");
        return;
    }
    if (constraint_interface_in == constraint_interface)
        return;
    // Everything that reaches the regions through the interface moves to the
    // new one before the old one goes, so nothing is left pointing at it.
    std::unique_ptr<ImageWarpConstraintManagerInterface> old = std::move(constraint_interface);
    constraint_interface = std::move(constraint_interface_in);
    constraint_interface->set_settings(constraint_settings);
    parameter_interface->set_owner(constraint_interface.get());
    constraint_interface->set_parameter_interface(parameter_interface);
    if (old)
        old->disconnect(this);
    connect_constraint_interface();
    if (const auto constrained = inq_constrained_transform()) {
        constrained->set_constraint_manager(constraint_interface->inq_warp_constraint_manager());
        constraint_interface->set_detector_transform(constrained);
    }
    mesh_dirty = true;
    constraints_dirty = true;
    old.reset();
}

void ImageWarper::update_mesh_preprocessing()
{
    run_mesh_preprocessing();
}

void ImageWarper::update_warp()
{
    if (mesh_dirty)
        run_mesh_preprocessing();
    if (constraints_dirty)
        run_constraint_preprocessing();
    const auto constrained = inq_constrained_transform();
    if (!constrained)
        return;
    VPoint2DVec targets = inq_body_control_points(true);
    if (!constraint_interface->has_borders_constraint())
        targets.append(inq_image_border_points());
    // A count other than the source's is reported by the transform, which
    // keeps its previous output control points.
    constrained->set_output_control_points(targets);
    // The heads held where the targets the transform took put them.
    if (targets.size() == control_point_count) {
        const BodyModels* models = project->inq_target_body_models();
        held_face_lines = models ? models->inq_face_lines() : VPoint2DVec();
    }
    VPoint2DVec warped = *constrained->calculate_output_mesh();
    hold_heads(warped, constrained->inq_mesh_points());
    meshes.set_warp_mesh(warped, true);
}

void ImageWarper::hold_heads(VPoint2DVec& warped, const VPoint2DVec& mesh_points) const
{
    if (const BodyModels* originals = project->inq_body_models())
        HeadFrames(originals->inq_face_lines(), held_face_lines)
            .hold(warped, mesh_points, project->inq_image()->inq_image_size());
}

VPoint2DVec ImageWarper::inq_image_border_points() const
{
    return VPoint2D::border_grid_vector(project->inq_image()->inq_image_size(),
                                        static_cast<unsigned>(ImageMeshes::inq_grid_density()));
}

VPoint2DVec ImageWarper::inq_body_control_points(bool use_target) const
{
    VPoint2DVec points = meshes.inq_warp_contours(use_target).inq_points();
    const BodyModels* models = use_target ? project->inq_target_body_models() : project->inq_body_models();
    if (models)
        points.append(models->inq_face_lines());
    return points;
}

// ---- rendering -----------------------------------------------------------------------------------

bool ImageWarper::render_warped_image(ZPixelMapPyramid& source, ZGeneralPixelMap& destination, const VRect& view,
                                      double t)
{
    update_warp();
    return render_interpolated_warp(source, destination, view, t);
}

bool ImageWarper::render_current_warp(ZPixelMapPyramid& source, ZGeneralPixelMap& destination, const VRect& view)
{
    return VWarpImage::render_mesh_warp(source, destination, view, meshes.inq_base_mesh(),
                                        meshes.inq_final_vertices());
}

bool ImageWarper::render_interpolated_warp(ZPixelMapPyramid& source, ZGeneralPixelMap& destination,
                                           const VRect& view, double t)
{
    if (t == 1.0)
        return render_current_warp(source, destination, view);
    return VWarpImage::render_mesh_warp(source, destination, view, meshes.inq_base_mesh(),
                                        meshes.inq_interpolated_vertices(t));
}

VArray& ImageWarper::warp_array(VArray& destination, const VArray& source)
{
    update_warp();
    destination =
        VArray(VWarpImage::non_linear_warp(source, meshes.inq_base_mesh(), meshes.inq_final_vertices(), VRect(source)));
    return destination;
}

VArray& ImageWarper::warp_working_image(VArray& destination, double t)
{
    update_warp();
    // The adjusted image is the picture the warp draws; before the
    // manipulator first makes it, that is the photograph itself.
    const BodyModelProjectImage* image = project->inq_image();
    VImage working = image->inq_adjusted_vimage();
    if (working.is_empty())
        working = image->inq_original_vimage();
    destination = VArray(
        VWarpImage::non_linear_warp(working, meshes.inq_base_mesh(), meshes.inq_interpolated_vertices(t), VRect(working)));
    return destination;
}

// ---- constraint control ---------------------------------------------------------------------------

void ImageWarper::set_constraints_off(bool off)
{
    // The regions' lines shape the mesh: it follows the switch.
    if (off != constraint_interface->inq_constraints_off())
        mesh_dirty = true;
    constraint_interface->set_constraints_off(off);
    if (const auto constrained = inq_constrained_transform())
        constrained->set_constraint_manager(constraint_interface->inq_warp_constraint_manager());
    constraints_dirty = true;
}

void ImageWarper::update_face_constraints()
{
    if (const BodyModels* models = project->inq_body_models())
        constraint_interface->update_face_constraints(*models);
}

void ImageWarper::initialise_constraints(bool force)
{
    if (!force && constraint_interface->inq_constraint_count() > 0)
        return;
    update_face_constraints();
    mesh_dirty = true;
    constraints_dirty = true;
    parameter_interface->update_parameter_defaults();
}

bool ImageWarper::has_folded_triangles()
{
    update_warp();
    return meshes.has_folded_triangles();
}

double ImageWarper::inq_folded_area_percentage()
{
    update_warp();
    return meshes.inq_folded_area_percentage();
}

// ---- slots ----------------------------------------------------------------------------------------

void ImageWarper::clear_warp_preprocessing()
{
    if (const auto constrained = inq_constrained_transform()) {
        constrained->clear_preprocessing();
        constrained->clear_output_mesh();
    }
}

void ImageWarper::set_mesh_dirty()
{
    mesh_dirty = true;
    constraints_dirty = true;
}

// ---- preprocessing --------------------------------------------------------------------------------

void ImageWarper::run_mesh_preprocessing()
{
    static const std::vector<VLineSegment2D> no_lines;
    const bool off = constraint_interface->inq_constraints_off();
    // Brushed since the last rebuild while off: the brushing stands, and the offsets as
    // they are now become the ones to give back when switching on unbrushed.
    if (off && mesh_with_regions && !(meshes.inq_brush_offsets() == mesh_with_regions->offsets_while_off))
        mesh_with_regions.reset();
    if (off && !mesh_with_regions)
        mesh_with_regions = MeshWithRegions{meshes.inq_base_vertices(), meshes.inq_brush_offsets(), {}};
    const bool unbrushed_while_off =
        !off && mesh_with_regions && meshes.inq_brush_offsets() == mesh_with_regions->offsets_while_off;
    meshes.rebuild_meshes(off ? no_lines : constraint_interface->inq_mesh_line_segments());
    if (off) {
        mesh_with_regions->offsets_while_off = meshes.inq_brush_offsets();
    } else if (mesh_with_regions) {
        if (unbrushed_while_off && meshes.inq_base_vertices() == mesh_with_regions->vertices &&
            mesh_with_regions->offsets.size() == meshes.inq_brush_offsets().size())
            meshes.set_brush_offsets(mesh_with_regions->offsets, false);
        mesh_with_regions.reset();
    }
    if (const auto constrained = inq_constrained_transform())
        constrained->set_mesh_points(meshes.inq_base_vertices());
    mesh_dirty = false;
    // The transform now holds the bare base vertices; the bulge-corrected
    // mesh points and the weights for them come from the constraint
    // preprocessing.
    constraints_dirty = true;
}

void ImageWarper::run_constraint_preprocessing()
{
    if (!inq_constrained_transform()) {
        transform = std::make_shared<VTransform2DConstrainedMLSAff>(constraint_interface->inq_warp_constraint_manager());
        connect_constraint_interface();
        constraint_interface->set_detector_transform(inq_constrained_transform());
        parameter_interface->update_parameter_defaults();
    }
    const auto constrained = inq_constrained_transform();
    VPoint2DVec sources = inq_body_control_points(false);
    VPoint2DVec mesh_points;
    if (const BodyModels* targets = project->inq_target_body_models())
        mesh_points = warp_mesh_points_by_proportions(sources, meshes.inq_base_vertices(), *targets);
    else
        mesh_points = meshes.inq_base_vertices();
    if (!constraint_interface->has_borders_constraint())
        sources.append(inq_image_border_points());
    constrained->set_control_points(sources);
    control_point_count = sources.size();
    if (const BodyModels* targets = project->inq_target_body_models(); targets && held_face_lines.empty())
        held_face_lines = targets->inq_face_lines();
    constrained->set_mesh_points(mesh_points);
    constrained->preprocess();
    constraints_dirty = false;
}

void ImageWarper::connect_constraint_interface()
{
    // Unique: the interface is wired when the transform is made and again
    // when an interface is handed over; one connection each.
    connect(constraint_interface.get(), &ImageWarpConstraintManagerInterface::constraints_updated, this,
            &ImageWarper::clear_warp_preprocessing,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    connect(constraint_interface.get(), &ImageWarpConstraintManagerInterface::mesh_lines_updated, this,
            &ImageWarper::set_mesh_dirty, static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
}

} // namespace BodySculpting
