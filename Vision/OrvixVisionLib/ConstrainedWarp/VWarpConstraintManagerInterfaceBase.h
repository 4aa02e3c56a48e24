#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VCharCompressedArray;
class VConstrainedWarpRegionBase;
class VContour;
class VContourVec;
class VImage;
class VPoint2DVec;
class VWarpConstraintManager;
class VWarpConstraintParameterInterface;

// The editing front of a set of constraint regions: the constraint tools
// add, change, retype, merge and remove regions through it. It keeps, next
// to the regions, the mesh line segments the mesh builder must respect
// (every region's outline groups, in the order the regions were added). It
// does not own the regions: the subclass supplies the current manager and
// turns the notifications into whatever its owners listen to:
//   constraints_updated   the regions changed (the warp drops its
//                         preprocessing and output)
//   constraint_changed    one region was added or changed
//   mesh_lines_updated    the mesh line segments changed (the mesh is rebuilt)
//   prepare_constraint_addition  before a region is added or inserted; may
//                         be called several times for one addition
// Region masks made here have the image rectangle's size (truncated).
// Every operation that takes a region index checks it through the region
// list's one checked accessor: an index outside the list is reported, naming
// the operation, and the operation does nothing and sends nothing (queries
// answer an empty or neutral value).
class VWarpConstraintManagerInterfaceBase
{
public:
    using RegionPtr = std::shared_ptr<VConstrainedWarpRegionBase>;

    VWarpConstraintManagerInterfaceBase();
    virtual ~VWarpConstraintManagerInterfaceBase();
    VWarpConstraintManagerInterfaceBase(const VWarpConstraintManagerInterfaceBase&) = delete;
    VWarpConstraintManagerInterfaceBase& operator=(const VWarpConstraintManagerInterfaceBase&) = delete;

    virtual std::shared_ptr<VWarpConstraintManager> inq_warp_constraint_manager() = 0;
    virtual void constraints_updated() = 0;
    // Calls constraints_updated.
    virtual void constraint_changed(int index);
    virtual void mesh_lines_updated() = 0;
    // region: the region about to be added (null while it is being made).
    virtual void prepare_constraint_addition(const VConstrainedWarpRegionBase* region) = 0;

    // ---- adding (each returns the new region's index) -----------------------
    int add_constraint(const RegionPtr& region);
    // A new "Translation" region of the image's size with the mask.
    int add_constraint_from_mask(const VCharCompressedArray& mask);
    // Filled with 255 as a closed polygon; the outermost rows and columns
    // are cleared, so the region never touches the image edge.
    int add_constraint_from_contour(const VContour& contour);
    // The points as an open contour.
    int add_constraint_from_points(const VPoint2DVec& points);
    // -1 (nothing added) when no point lies inside the image rectangle.
    int add_constraint_from_contours(const VContourVec& contours);
    int add_constraint_from_image(const VImage& mask);
    // Nothing when a borders region exists.
    void add_borders_constraint(const VPoint2DVec& mesh_points);
    int insert_constraint(int index, const RegionPtr& region);

    // ---- changing -------------------------------------------------------------------
    // Rebuilds the region's mask and outlines; when the outlines changed, the
    // mesh lines follow and every notification is sent.
    void update_constraint(int index);
    // As update_constraint with the region's drawn mask replaced by this one.
    void set_constraint_mask(int index, const VCharCompressedArray& mask);
    void set_constraint_line_segments(int index, const std::vector<VLineSegment2D>& segments);
    // After a strength or stickiness change: the weight cache is told, and
    // with notify constraints_updated.
    void constraint_parameters_changed(int index, bool notify);
    // Vector regions only: direction (cos a, -sin a). An index out of range
    // is reported.
    void set_constrained_vector_angle(int index, double angle);
    // Converts between the linear and the vector family when needed.
    void set_constraint_transformation_type(int index, const VString& name);
    void replace_constraint(int index, const RegionPtr& region);

    // ---- removing ---------------------------------------------------------------------
    void remove_constraint(int index);
    // The index of the removed borders region; -1 (no notification) when none.
    int remove_borders_constraint();
    void remove_constraint_lines(int index);
    void add_constraint_mesh_lines(int index);
    void clear_weight_caches();

    // ---- queries ------------------------------------------------------------------------
    RegionPtr inq_constraint(int index);
    // Empty for the borders region.
    RegionPtr inq_constraint_copy(int index);
    int inq_constraint_count();
    bool has_borders_constraint();
    std::vector<RegionPtr> inq_constraints_without_borders();
    VString inq_constraint_type_name(int index);
    static std::vector<VString> inq_constraint_type_names();
    std::vector<VLineSegment2D> inq_constraint_line_segments(int index);
    VCharCompressedArray inq_constraint_patch_mask(int index);
    // False for an index out of range.
    bool is_constraint_mergeable(int index);
    // atan2(d.y, d.x) of a vector region's direction, 0.0 for others: the
    // opposite sign of set_constrained_vector_angle.
    double inq_constrained_vector_angle(int index);
    VArray inq_detected_line_indices();
    VArray inq_unmergeable_indices();
    const VArray& inq_pixel_labels();
    std::vector<VLineSegment2D>& inq_mesh_line_segments() { return mesh_line_segments; }
    RegionPtr inq_merged_constraint(const VArray& indices);
    // The merge with its drawn mask united with the given one.
    RegionPtr inq_merged_constraint(const VArray& indices, const VCharCompressedArray& mask);
    VWarpConstraintParameterInterface* inq_parameter_interface() const { return parameter_interface.get(); }
    void set_parameter_interface(std::shared_ptr<VWarpConstraintParameterInterface> parameters);
    const VRect& inq_image_rect() const { return image_rect; }
    // The contour filled with 255 (as a closed polygon, also when it is
    // open) into an image-sized mask whose outermost rows and columns stay
    // empty: the mask add_constraint_from_contour uses.
    VCharCompressedArray inq_contour_mask(const VContour& contour) const;
    // The photograph's rectangle; one that is not finite, or whose sides are
    // negative or beyond the largest image, is refused (reported).
    void set_image_rect(const VRect& rect);

protected:
    // The region at index of the current manager; an empty pointer, reported
    // as `operation`'s, for an index outside the list.
    RegionPtr inq_checked_constraint(int index, const char* operation);
    // The image rectangle's width and height, truncated.
    int inq_mask_width() const;
    int inq_mask_height() const;
    // The outline groups of a region taken out of the mesh line segments
    // (from each group's first segment, at most to the end of the list).
    void erase_groups(const std::vector<std::vector<VLineSegment2D>>& groups, bool report);
    void finish_shape_change(int index, const std::vector<std::vector<VLineSegment2D>>& old_groups);

    std::shared_ptr<VWarpConstraintParameterInterface> parameter_interface;
    std::vector<VLineSegment2D> mesh_line_segments;
    VRect image_rect;
};

} // namespace OrvixVisionLib
