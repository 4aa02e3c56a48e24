#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

class B3MaskBoundary;
class MarkupData;
class MeshData;
class ZGeneralPixelMap;
class ZbData;
class ZString;
struct B3FacePointTables;
namespace OrvixVisionLib {
class VTriangulator;
}

// The engine's reshaping settings: 0 .. 9 blend weights of the ten point groups, 10 .. 20
// gains of displacement fields 10 .. 20, 21 the exaggeration of the target, 22 and 23 the
// gains of the optional fields, 24 a value the model keeps while reshaping is active.
struct B3ReshapeSettings
{
    static constexpr int COUNT = 25;
    double entries[COUNT] = {};
};

// The engine's model of the one face it retouches: the face's markup and a copy of the
// face kind's mesh, the face kind's statistical shape model (sample shapes and mean
// shape), the point tables of the facial features, the state of the last shape fit, and
// the deformation mesh through which the photograph is warped.
//
// Points are numbered in the markup's name order; a point vector holds 2P doubles, x and
// y of point i at 2i and 2i + 1, in pixels of the photograph.
//
// Installing a face kind is take_model_tables, then set_markup. The face editor then
// edits the markup and calls regularise_markup, which places the unset points with the
// shape model.
//
// Belongs to one engine; used from the engine's thread, and read (never changed) by its
// render passes while a render runs. Nothing here locks.
class B3FaceModel
{
public:
    static constexpr int GROUP_COUNT = 10;
    static constexpr int BORDER_POINT_COUNT = 40;

    B3FaceModel();
    ~B3FaceModel();
    B3FaceModel(const B3FaceModel&) = delete;
    B3FaceModel& operator=(const B3FaceModel&) = delete;

    // ---- face kind ------------------------------------------------------------------
    // Copies the face kind's numeric tables (side selector first), derives the mean
    // shape's spread and the per-point frames, and forgets the last fit. A model whose
    // per-point tables disagree with its sample matrix is reported and taken without its
    // shape model (no fit happens then).
    void take_model_tables(const ZbData& model);
    // A private copy of the face kind's mesh and markup; forgets the last fit and builds
    // the point tables (side selector from take_model_tables).
    void set_markup(const ZbData& model);
    void free_point_tables();
    // Stores the size of the face kind's two-channel template map, the frame of the
    // reference mesh points.
    void set_template_frame_size(int32_t width, int32_t height);

    // ---- markup -------------------------------------------------------------------
    // Absent before a face kind is set.
    const std::shared_ptr<MarkupData>& inq_markup() const { return markup; }
    const std::shared_ptr<MeshData>& inq_mesh() const { return mesh; }
    int32_t inq_point_count() const;
    // Index of the named point in point order; -1 without such a point or markup.
    int32_t inq_point_index(const ZString& name) const;
    // The point tables; null before set_markup and after free_point_tables.
    const B3FacePointTables* inq_point_tables() const { return tables.get(); }
    // Eye `eye`'s upper lid line: 5 point indices, the corners first and last; -1 entries
    // where the markup lacks a point. Null without point tables.
    const int32_t* inq_eye_group(int eye) const;

    // Distance between the points "##00489" and "##00345" divided by 25; 0 when either
    // is missing.
    double inq_scale_unit() const;

    // Completes the markup with the shape model: the unset points (and those the face
    // kind excludes from the fit) are placed where the sample shapes that best explain
    // the set points put them; set points keep their positions. Width and height are the
    // photograph's.
    void regularise_markup(int32_t width, int32_t height);
    // Places the automatic landmarks (y counted from the bottom row) into the markup as
    // set points (state 2) and regularises; `bounds` grows to hold them.
    void apply_landmarks(ZIntRect& bounds, const std::vector<ZDoublePoint>& landmarks, int32_t width,
                         int32_t height);
    // Writes all markup positions (2P values; another length is reported and changes
    // nothing), then runs update_mouth_state.
    void set_markup_positions(const ZVector& positions, bool mouth_closed);
    // Stores the flag; unless automatic mouth detection is off, decides from the markup
    // whether the mouth is closed; a closed mouth has its inner lips collapsed.
    void update_mouth_state(bool closed);
    // Every point unset; the last fit forgotten.
    void reset_markup();
    // The shape from which reshaping starts; the cached reshaping target is dropped.
    void set_current_shape(const ZVector& shape, bool flag);
    ZVector inq_markup_positions() const;

    // Automatic mouth detection; on by default.
    void set_auto_mouth_detection(bool on) { auto_mouth_detection = on ? 1 : 0; }
    // How the eye lines of the markup are drawn; kept for the face editor (0 at start).
    uint8_t inq_eye_line_mode() const { return eye_line_mode; }
    void set_eye_line_mode(uint8_t mode) { eye_line_mode = mode; }

    // ---- queries ------------------------------------------------------------------
    ZDoublePoint inq_chin() const;
    ZDoublePoint inq_forehead_top() const;
    ZDoublePoint inq_nose_tip() const;
    // Midpoint of the two inner-lip middles in the deformed shape.
    ZDoublePoint inq_mouth_centre() const;
    // The same from the markup.
    ZDoublePoint inq_markup_mouth_centre() const;
    // Mean of the ten lid points of that eye (corners counted twice), from the markup.
    ZDoublePoint inq_markup_eye_centre(int eye) const;
    // The points "##00345" and "##00496", and an eye's lid mean, after the last fit.
    ZDoublePoint inq_fitted_chin() const;
    ZDoublePoint inq_fitted_forehead_top() const;
    ZDoublePoint inq_fitted_eye_centre(int eye) const;
    // "##00404" with no gap in the inner lips, "##00418" after a forward fill, else "##00420".
    ZDoublePoint inq_gap_point() const;
    // Around the markup points that are not hidden.
    ZIntRect inq_markup_rect() const;
    int inq_group_count() const { return GROUP_COUNT; }
    // Around the deformed inner-lip points, moved back by the mouth offset and grown by 2;
    // empty while the mouth is closed.
    ZIntRect inq_mouth_rect() const;
    // Distance between the inner-lip middles in scale units (0 without a scale unit).
    double inq_mouth_opening() const;
    // Whether the lower inner-lip middle lies on or beyond the upper one, or the opening
    // is below 0.3 units (0.45 when lenient).
    bool is_mouth_closed(bool lenient) const;
    bool inq_mouth_closed() const { return mouth_closed != 0; }
    // Current-shape positions of the face outline (24 or 28 points).
    ZVector inq_outline() const;
    void inq_mouth_offset(int32_t& dx, int32_t& dy) const
    {
        dx = mouth_offset[0];
        dy = mouth_offset[1];
    }
    // For each point k = 1 .. 5 of the upper inner lip, its position copied onto the lower
    // lip's point k and the mouth-interior point k - 1.
    void collapse_mouth(ZVector& positions) const;

    // ---- shape state ----------------------------------------------------------------
    const ZVector& inq_current_shape() const { return current_shape; }
    const ZVector& inq_deformed_shape() const { return deformed_shape; }
    const ZVector& inq_previous_positions() const { return previous_positions; }
    const ZVector& inq_mean_shape() const { return mean_shape; }
    const ZMatrix& inq_sample_matrix() const { return sample_matrix; }
    const ZMatrix& inq_fit_inverse() const { return fit_inverse; }
    // How many times a fit's pseudo-inverse was computed.
    int64_t inq_fit_inverse_builds() const { return fit_inverse_builds; }
    bool is_shape_changed() const { return shape_changed != 0; }
    double inq_mean_shape_spread() const { return mean_shape_spread; }
    // The per-point frames of the reshaping: row 0 and 1 of each frame and of its
    // inverse, two values per point.
    const ZVector& inq_point_frame(int k) const { return point_frames[k]; }
    uint8_t inq_any_gap_filled() const;
    uint8_t inq_forward_gap_filled() const;

    // ---- reshaping --------------------------------------------------------------------
    // Turns the reshaping settings into the deformed shape: the current shape blended per
    // point group towards a target shape built from the face kind's samples that resemble
    // the face, plus the displacement fields scaled by their gains. With `quality` fewer
    // samples are used; `quick_basis` takes the quick pose basis. All settings 0, or not
    // `enabled`, keep the current shape.
    void reshape(bool quality, const B3ReshapeSettings& settings, bool& reshaped, bool enabled,
                 bool honour_blend_exemptions, bool quick_basis);
    // The sample columns seen in the current face's pose: one column per sample column
    // (all but the last, which is the current face), 2P rows. False when the 3-D
    // extraction fails (out unchanged).
    bool build_pose_basis(const ZMatrix& columns, ZMatrix& out, bool full);
    // The displacement fields, fitted to the face from the face kind's shapes.
    void adapt_displacement_fields();
    // Inner-lip points that moved farther from the lips' middle than they were are put
    // back at their current place moved by the mouth offset.
    void clamp_inner_lips(ZVector& shape) const;
    void set_lip_clamp_off(bool off) { lip_clamp_off = off ? 1 : 0; }
    const ZVector& inq_target_shape() const { return target_shape; }
    const ZMatrix& inq_pose_basis() const { return pose_basis; }
    // Field k (10 .. 20, 22, 23); empty when absent.
    const ZVector& inq_displacement_field(int k) const;
    double inq_reshape_value() const { return reshape_value; }

    // ---- deformation mesh -------------------------------------------------------------
    // Rebuilds the mesh points and triangles when the mesh is dirty, then recomputes the
    // deformed mesh points.
    void build_mesh_points();
    // Triangulates the mesh points with the face outline (and, unless `free_mouth`, the
    // inner lips) as constraints; false when the triangulator made more vertices than
    // there are mesh points.
    bool triangulate_mesh(bool free_mouth);
    bool triangulate_mesh_with_fallback();
    void add_mouth_constraints(OrvixVisionLib::VTriangulator& triangulator, bool free_mouth);
    void mark_mesh_dirty() { mesh_dirty = 1; }
    // 40 border points, the face points in the mesh, then the mask boundary points.
    const ZVector& inq_mesh_points() const { return mesh_points; }
    const ZVector& inq_deformed_mesh_points() const { return deformed_mesh_points; }
    // The same layout in the face kind's template frame (set_template_frame_size) with the
    // mean shape as the face points; empty without a frame size or shape model.
    const ZVector& inq_reference_mesh_points() const { return reference_mesh_points; }
    // Three mesh point indices per triangle.
    const ZIntVector& inq_mesh_triangles() const { return mesh_triangles; }
    // Per face point its mesh point index, or -1 for a point the face kind hides.
    const ZShortVector& inq_mesh_vertex_map() const { return mesh_vertex_map; }
    // The triangles of the face kind's mesh over the markup's points (three markup point
    // indices each, in the order of the markup's points); a triangle with a point the
    // markup lacks is left out. Empty without a markup or mesh.
    ZIntVector inq_markup_triangles() const;
    // State bytes: the free mouth form directly, the inner lips collapsed before meshing,
    // and the mouth left out of the constraints and the strip.
    void set_mesh_switches(bool free_mouth_only, bool collapse_before_mesh, bool without_mouth);
    // The mask boundary takes part in the mesh while the boundary switch is clear and
    // reshaping slider 15 is not 0; a change marks the mesh dirty and rebuilds it.
    void update_boundary_switch(const B3ReshapeSettings& settings);
    void set_boundary_switch_off(bool off) { boundary_switch_off = off ? 1 : 0; }
    bool is_boundary_in_mesh() const { return boundary_in_mesh != 0; }
    // The amount, in scale units, by which the boundary points are moved.
    void set_boundary_amount(double amount) { boundary_amount = amount; }
    // Samples the outline of the mask (the hair mask) around the face; nothing without a
    // mask.
    void set_boundary_mask(const ZGeneralPixelMap* mask);
    const B3MaskBoundary& inq_boundary() const { return *boundary; }
    bool is_boundary_changed() const { return boundary_changed != 0; }

private:
    friend class B3FaceModelTest;

    bool has_shape_model() const;
    ZDoublePoint point_position(const ZVector& positions, int32_t index) const;
    ZDoublePoint markup_position(const char* name) const;
    ZDoublePoint fitted_position(const char* name) const;
    // Drops the fit's pseudo-inverse, set states and positions.
    void forget_fit();
    void constrain_outline_drag(ZVector& positions, const ZVector& previous, const ZIntVector& states,
                                const ZDoublePoint& centroid) const;
    const ZVector& mesh_face_points() const;

    std::shared_ptr<MeshData> mesh;
    std::shared_ptr<MarkupData> markup;
    std::unique_ptr<B3FacePointTables> tables;

    // From the face kind.
    int32_t side_selector = 0;
    ZShortVector point_visibility;
    ZShortVector group_masks[GROUP_COUNT];
    ZShortVector fit_exclusion_flags;
    ZShortVector blend_exempt_flags;
    ZShortVector basis_column_masks[2];
    ZMatrix sample_matrix;
    ZVector mean_shape;
    ZVector model_shapes[10];
    ZVector pose_variants[3];
    ZVector further_vectors[5];
    ZVector direction_vectors;
    double mean_shape_spread = 0.0;
    ZVector point_frames[4];
    int32_t template_width = 0;
    int32_t template_height = 0;

    // The last fit.
    ZMatrix fit_inverse;
    ZIntVector previous_set_states;
    ZVector previous_positions;
    int64_t fit_inverse_builds = 0;
    int32_t image_width = 0;
    int32_t image_height = 0;
    uint8_t shape_changed = 0;
    uint8_t mouth_closed = 0;
    uint8_t mouth_closed_request = 0;
    uint8_t auto_mouth_detection = 1;
    uint8_t eye_line_mode = 0;
    uint8_t fit_state = 0;

    // Reshaping.
    ZVector current_shape;
    ZVector deformed_shape;
    ZVector target_shape;
    uint8_t reshape_recompute = 0;
    uint8_t reshape_recompute_second = 0;
    uint8_t lip_clamp_off = 0;
    double reshape_value = 0.0;
    // The selected samples' original columns, the pose basis, the 3-D shape of the last
    // extraction (which settles the mirror ambiguity of the next) and the fields by number.
    std::vector<int> selected_columns;
    ZMatrix pose_basis;
    ZMatrix prior_3d;
    ZVector fields[24];
    ZVector extra_field_source;
    int32_t mouth_offset[2] = {0, 0};

    // Deformation mesh.
    ZVector mesh_points;
    ZVector deformed_mesh_points;
    ZVector reference_mesh_points;
    ZShortVector mesh_vertex_map;
    ZIntVector mesh_triangles;
    uint8_t mesh_dirty = 1;
    uint8_t free_mouth_only = 0;
    uint8_t collapse_before_mesh = 0;
    uint8_t mesh_without_mouth = 0;
    std::unique_ptr<B3MaskBoundary> boundary;
    uint8_t boundary_in_mesh = 0;
    uint8_t boundary_switch_off = 0;
    uint8_t boundary_changed = 0;
    double boundary_amount = 0.0;
};

// The shape of the mesh triangle p, q, r seen from its side pq: 1 (stout) when |pq| divided
// by the distance from r to the segment pq is below 1.6, 2 (a sliver) when it is above 60,
// else 0. A triangle whose three corners coincide has no shape at all and counts as a
// sliver (2).
int classify_triangle_shape(const ZDoublePoint& p, const ZDoublePoint& q, const ZDoublePoint& r);

// The program-wide switch of the hair features (on at process start; the application
// turns it off at start-up). It gates the hair switches, the hair mask and the hair steps.
void set_hair_features_enabled(uint8_t on);
uint8_t inq_hair_features_enabled();
// The process-wide switch that lets a dragged outline point slide only along the ray from
// the markup's centroid through its previous place (off at process start).
void set_constrain_outline_drag(bool on);
bool inq_constrain_outline_drag();
