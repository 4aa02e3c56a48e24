#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"

#include <QObject>

#include <memory>
#include <optional>

class ZGeneralPixelMap;
class ZPixelMapPyramid;

namespace OrvixVisionLib {
class VArray;
class VRect;
class VTransform2DBase;
class VTransform2DConstrainedMLSBase;
class VWarpConstraintSettings;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelProject;
class ImageWarpConstraintManagerInterface;
class MeshBrushBase;
class MeshBrushRevert;
class MeshBrushWarpBase;
class WarpParameterInterface;

// Turns the difference between a project's original and target body models
// into a warp of its photograph. Control points are the body contours'
// points, then every model's forehead and chin, then (when the constraint
// set has no Borders region) the image-border points; the source side uses
// the original models, the target side the target models. Preprocessing of
// the constrained transform is kept until the mesh or the constraints
// change (the two dirty flags), so a slider step only computes the output
// mesh.
//
// No lock: the GUI thread, or the mode initialiser thread while the GUI
// thread waits. The heavy loops run in parallel inside the callees.
class ImageWarper : public QObject
{
    Q_OBJECT

public:
    explicit ImageWarper(BodyModelProject* project);
    ~ImageWarper() override;
    ImageWarper(const ImageWarper&) = delete;
    ImageWarper& operator=(const ImageWarper&) = delete;

    // ---- ImageWarper.cpp --------------------------------------------------------
    BodyModelProject* inq_project() const { return project; }
    ImageMeshes* inq_image_meshes() { return &meshes; }
    ImageWarpConstraintManagerInterface* inq_constraint_manager_interface() const { return constraint_interface.get(); }
    // This project's constraint settings (outline spacing, default region
    // strengths), which its constraint interface shares.
    OrvixVisionLib::VWarpConstraintSettings& inq_constraint_settings() const { return *constraint_settings; }
    std::shared_ptr<WarpParameterInterface> inq_warp_parameter_interface() const { return parameter_interface; }
    // The transform when it is the constrained one, else empty.
    std::shared_ptr<OrvixVisionLib::VTransform2DConstrainedMLSBase> inq_constrained_transform() const;
    bool is_warp_dirty() const { return mesh_dirty || constraints_dirty; }
    bool is_mesh_dirty() const { return mesh_dirty; }
    bool is_constraints_dirty() const { return constraints_dirty; }
    void set_constraints_dirty() { constraints_dirty = true; }
    // Takes ownership; the old interface is deleted only after the
    // parameter interface, the signals and the transform use the new one.
    // The new interface takes this project's settings.
    void set_constraint_manager_interface(std::unique_ptr<ImageWarpConstraintManagerInterface> constraint_interface_in);
    // Rebuilds the meshes and gives the transform the base vertices; the
    // constraints are preprocessed again at the next update, as the
    // transform's mesh points no longer follow the bulge corrections.
    void update_mesh_preprocessing();
    // Brings the warp mesh (and so the final mesh) up to date with the
    // target models.
    void update_warp();

    // The four image corners, then points along the edges at the grid
    // spacing.
    OrvixVisionLib::VPoint2DVec inq_image_border_points() const;
    // Body-contour points (with the recorded mesh vertices) and every
    // model's forehead and chin, of the target or original models; no
    // border points.
    OrvixVisionLib::VPoint2DVec inq_body_control_points(bool use_target) const;
    // The warped mesh points (the transform's output for the mesh points)
    // within every person's head moved with the head as a whole, as the
    // targets that the transform last took place it, and blended into the
    // warp around it. update_warp applies it to the transform's output.
    void hold_heads(OrvixVisionLib::VPoint2DVec& warped, const OrvixVisionLib::VPoint2DVec& mesh_points) const;

    // update_warp, then the source through the base mesh onto the
    // vertices base (1 - t) + final t, the view mapping image coordinates
    // onto the destination. False when the mesh cannot be drawn (a vertex
    // not finite): the destination then shows the source unwarped.
    bool render_warped_image(ZPixelMapPyramid& source, ZGeneralPixelMap& destination,
                             const OrvixVisionLib::VRect& view, double t);
    bool render_current_warp(ZPixelMapPyramid& source, ZGeneralPixelMap& destination,
                             const OrvixVisionLib::VRect& view);
    bool render_interpolated_warp(ZPixelMapPyramid& source, ZGeneralPixelMap& destination,
                                  const OrvixVisionLib::VRect& view, double t);
    OrvixVisionLib::VArray& warp_array(OrvixVisionLib::VArray& destination, const OrvixVisionLib::VArray& source);
    OrvixVisionLib::VArray& warp_working_image(OrvixVisionLib::VArray& destination, double t);

    void set_constraints_off(bool off);
    void update_face_constraints();
    void initialise_constraints(bool force);

    bool has_folded_triangles();
    double inq_folded_area_percentage();

    // ---- ImageWarperBrushes.cpp -------------------------------------------------
    void apply_mesh_brush(const MeshBrushBase& brush);

public slots:
    void clear_warp_preprocessing();
    void set_mesh_dirty();

private:
    // ---- ImageWarper.cpp
    void run_mesh_preprocessing();
    void run_constraint_preprocessing();
    void connect_constraint_interface();
    // ---- ImageWarperBrushes.cpp
    void apply_warp_brush(const MeshBrushWarpBase& brush);
    void apply_warp_brush_to_curves(int model, const MeshBrushWarpBase& brush);
    void apply_warp_brush_to_skeleton(int model, const MeshBrushWarpBase& brush);
    void apply_warp_brush_to_mesh(const MeshBrushWarpBase& brush);
    void apply_revert_brush(const MeshBrushRevert& brush);
    // Refits every target curve set of the model to the brush circle and
    // rebuilds its curves.
    void refit_curve_sets(int model, const MeshBrushBase& brush);

    BodyModelProject* project;
    ImageMeshes meshes;
    std::shared_ptr<OrvixVisionLib::VTransform2DBase> transform;
    std::shared_ptr<OrvixVisionLib::VWarpConstraintSettings> constraint_settings;
    std::unique_ptr<ImageWarpConstraintManagerInterface> constraint_interface;
    std::shared_ptr<WarpParameterInterface> parameter_interface;
    bool mesh_dirty = true;
    bool constraints_dirty = true;
    // The number of source control points the transform holds, and the
    // target foreheads and chins of the last targets it took.
    int control_point_count = 0;
    OrvixVisionLib::VPoint2DVec held_face_lines;
    // While the regions are off the mesh is built without their lines, as if they had
    // never been drawn. The mesh with them and its brush offsets are kept meanwhile: on
    // again over the same mesh with nothing brushed while off, the offsets come back as
    // they were instead of remapped there and back.
    struct MeshWithRegions {
        OrvixVisionLib::VPoint2DVec vertices;
        OrvixVisionLib::VPoint2DVec offsets;
        OrvixVisionLib::VPoint2DVec offsets_while_off;
    };
    std::optional<MeshWithRegions> mesh_with_regions;
};

} // namespace BodySculpting
