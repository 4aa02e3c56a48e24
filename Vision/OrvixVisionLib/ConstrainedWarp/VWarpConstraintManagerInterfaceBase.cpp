/*
 * Edits a list of warp constraints and keeps the flat outline list mesh_line_segments, the weight
 * caches and the update notifications in step with it. Additions from points, contours and images
 * are turned into a mask, which becomes a linear region that add_constraint appends. An in-place
 * shape edit records the region's old outlines, alters the region and leaves finish_shape_change
 * to swap the segments. Removals erase the segments first, while the region can still be found by
 * index. The manager holding the regions is fetched through inq_warp_constraint_manager when
 * needed, not stored here.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerInterfaceBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerContainer.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintParameterInterface.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

// The parameter interface receives this pointer while the object is still under construction.
// Virtual calls made through it at that moment would not reach a derived class.
VWarpConstraintManagerInterfaceBase::VWarpConstraintManagerInterfaceBase()
    : parameter_interface(std::make_shared<VWarpConstraintParameterInterface>(this))
{
}

VWarpConstraintManagerInterfaceBase::~VWarpConstraintManagerInterfaceBase() = default;

// The index is ignored here: a change to one constraint is announced as a change to the whole set.
void VWarpConstraintManagerInterfaceBase::constraint_changed(int)
{
    constraints_updated();
}

// Shared index check of the editing and query methods. A bad index is reported under the
// operation's name and gives an empty pointer, so callers test the result instead of the range.
// The pointer is returned by value, so the caller's region stays alive even if it is taken off the
// list meanwhile.
VWarpConstraintManagerInterfaceBase::RegionPtr VWarpConstraintManagerInterfaceBase::inq_checked_constraint(
    int index, const char* operation)
{
    return inq_warp_constraint_manager()->inq_container().inq(index, operation);
}

void VWarpConstraintManagerInterfaceBase::set_image_rect(const VRect& rect)
{
    const double values[] = {rect.centre.x, rect.centre.y, rect.width, rect.height, rect.angle};
    const double side = VConstrainedWarpRegionBase::max_side;
    // The finite test has to stand beside the range tests: a NaN width is neither below 0 nor
    // above side, so the comparisons alone would let it through. A refused rectangle leaves the
    // previous image_rect in force.
    const bool finite = std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
    if (!finite || rect.width < 0.0 || rect.height < 0.0 || rect.width > side || rect.height > side) {
        report_diagnostic("VWarpConstraintManagerInterfaceBase::set_image_rect -- rectangle refused\n");
        return;
    }
    image_rect = rect;
}

// The fraction is cut off, so a width of 640.9 gives 640 columns and 0.5 gives none. The limits
// kept by set_image_rect bound the value that is cast.
int VWarpConstraintManagerInterfaceBase::inq_mask_width() const
{
    return image_rect.width > 0.0 ? static_cast<int>(image_rect.width) : 0;
}

int VWarpConstraintManagerInterfaceBase::inq_mask_height() const
{
    return image_rect.height > 0.0 ? static_cast<int>(image_rect.height) : 0;
}

// ---- adding -------------------------------------------------------------------------

int VWarpConstraintManagerInterfaceBase::add_constraint(const RegionPtr& region)
{
    // Preparation comes before the manager is fetched and the list grows. A null region is passed
    // by the callers that have not built theirs yet, so one addition can run the preparation
    // several times: from a contour it runs twice with null and once with the region.
    prepare_constraint_addition(region.get());
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    manager->add_constraint(region);
    // The region was appended, so its index is the new count less one.
    const int index = manager->inq_constraint_count() - 1;
    constraint_changed(index);
    add_constraint_mesh_lines(index);
    return index;
}

// Builds a linear region of the image rectangle's size and hands it to add_constraint. The region
// is new, so set_mask has no earlier mask that it would keep in place of this one.
int VWarpConstraintManagerInterfaceBase::add_constraint_from_mask(const VCharCompressedArray& mask)
{
    prepare_constraint_addition(nullptr);
    auto region = std::make_shared<VConstrainedWarpRegionLinear>(inq_mask_width(), inq_mask_height(), 1);
    region->set_mask(mask, true);
    return add_constraint(region);
}

// Rasterises the outline at the size of the image rectangle, then blanks the outermost pixel on
// each side. A contour covering a mask 5 wide and 4 high therefore keeps just the inner 3 by 2
// pixels, and a mask only 1 or 2 pixels wide or high ends up blank.
VCharCompressedArray VWarpConstraintManagerInterfaceBase::inq_contour_mask(const VContour& contour) const
{
    const int w = inq_mask_width(), h = inq_mask_height();
    // The image takes rows first, then columns, hence height before width; the set calls below
    // follow the same order.
    VImage image(h, w);
    // An open outline (a point list, a face outline) is filled as the
    // polygon it encloses.
    VContour(contour.inq_points(), true).fill_image(image, 255);
    // With a zero width or height there is no edge to blank, and h - 1 or w - 1 would be -1.
    if (w > 0 && h > 0) {
        for (int c = 0; c < w; ++c) {
            image.set(0, c, 0);
            image.set(h - 1, c, 0);
        }
        for (int r = 0; r < h; ++r) {
            image.set(r, 0, 0);
            image.set(r, w - 1, 0);
        }
    }
    return VCharCompressedArray(image);
}

int VWarpConstraintManagerInterfaceBase::add_constraint_from_contour(const VContour& contour)
{
    prepare_constraint_addition(nullptr);
    return add_constraint_from_mask(inq_contour_mask(contour));
}

// The contour is passed on as open; inq_contour_mask closes it before filling, so the caller need
// not repeat the first point at the end.
int VWarpConstraintManagerInterfaceBase::add_constraint_from_points(const VPoint2DVec& points)
{
    return add_constraint_from_contour(VContour(points, false));
}

// Fills the contours together into one mask, giving one region. At least one contour point must
// lie inside image_rect; otherwise, as with an empty set, nothing is added and the answer is -1.
// The contours are filled as they come, without the closing and edge blanking of inq_contour_mask.
int VWarpConstraintManagerInterfaceBase::add_constraint_from_contours(const VContourVec& contours)
{
    bool inside = false;
    // The inside flag is part of both loop conditions, so the first point found inside ends the
    // whole search.
    for (int i = 0; i < contours.size() && !inside; ++i)
        for (int k = 0; k < contours[i].size() && !inside; ++k)
            inside = image_rect.inq_contains_point(contours[i].inq_point(static_cast<unsigned>(k)));
    if (!inside)
        return -1;
    VImage image(inq_mask_height(), inq_mask_width());
    contours.fill_image(image, 255);
    return add_constraint_from_mask(VCharCompressedArray(image));
}

int VWarpConstraintManagerInterfaceBase::add_constraint_from_image(const VImage& mask)
{
    return add_constraint_from_mask(VCharCompressedArray(mask));
}

// Does nothing when a borders region is already listed, so repeated calls add neither a second
// region nor a second set of its mesh lines.
void VWarpConstraintManagerInterfaceBase::add_borders_constraint(const VPoint2DVec& mesh_points)
{
    if (has_borders_constraint())
        return;
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    manager->add_borders_constraint(inq_mask_width(), inq_mask_height(), mesh_points);
    add_constraint_mesh_lines(manager->inq_constraint_count() - 1);
    constraints_updated();
}

int VWarpConstraintManagerInterfaceBase::insert_constraint(int index, const RegionPtr& region)
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    // An index equal to the count is allowed and appends: with 3 regions, 0 to 3 are accepted and
    // 4 is refused. The check runs before the preparation, so a refused call has no side effects
    // beyond the report.
    if (!region || index < 0 || index > manager->inq_constraint_count()) {
        report_diagnostic("VWarpConstraintManagerInterfaceBase::insert_constraint -- constraint index %d outside "
                          "valid range\n",
                          index);
        return -1;
    }
    prepare_constraint_addition(region.get());
    // The manager is fetched again, so the insertion goes to the one that is current after the
    // preparation. Regions from this index on move up by one, which makes indices held by a caller
    // stale.
    inq_warp_constraint_manager()->insert_constraint(index, region);
    constraint_changed(index);
    add_constraint_mesh_lines(index);
    return index;
}

// ---- changing -----------------------------------------------------------------------

void VWarpConstraintManagerInterfaceBase::erase_groups(const std::vector<std::vector<VLineSegment2D>>& groups,
                                                       bool report)
{
    for (const std::vector<VLineSegment2D>& group : groups) {
        if (group.empty())
            continue;
        // Only the group's first segment is searched for. The others are taken to follow it
        // directly, because groups are appended whole and in order; code that reorders
        // mesh_line_segments would break this.
        const auto found = std::find(mesh_line_segments.begin(), mesh_line_segments.end(), group.front());
        if (found == mesh_line_segments.end())
            continue;
        const std::size_t from = static_cast<std::size_t>(found - mesh_line_segments.begin());
        std::size_t count = group.size();
        // Keeps the erase range inside the vector. With 10 stored segments and a group of 4 found
        // at position 8, 8 + 4 exceeds 10, so count drops to 2.
        if (from + count > mesh_line_segments.size()) {
            if (report)
                report_diagnostic("VWarpConstraintManagerInterfaceBase::remove_constraint_lines - trying to remove "
                                  "more line segments than are stored in the vector");
            count = mesh_line_segments.size() - from;
        }
        mesh_line_segments.erase(mesh_line_segments.begin() + static_cast<std::ptrdiff_t>(from),
                                 mesh_line_segments.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
}

// Second half of an in-place shape edit. The caller passes the outlines read before its edit,
// since those are the segments still held in mesh_line_segments and could not be recovered from
// the changed region.
void VWarpConstraintManagerInterfaceBase::finish_shape_change(
    int index, const std::vector<std::vector<VLineSegment2D>>& old_groups)
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    const RegionPtr region = manager->inq_constraint(index);
    if (!region)
        return;
    const std::vector<std::vector<VLineSegment2D>> new_groups = region->inq_outlines();
    // Equal outlines end the work here: no segments are swapped, no cache is dropped and nothing
    // is announced.
    if (new_groups == old_groups)
        return;
    erase_groups(old_groups, false);
    for (const std::vector<VLineSegment2D>& group : new_groups)
        mesh_line_segments.insert(mesh_line_segments.end(), group.begin(), group.end());
    // The container signals the weight cache when regions are added or removed, but an in-place
    // edit does not pass through it, so the matching family is marked stale here. This comes
    // before the notifications, so that whoever reacts to them does not read old weights.
    if (region->is_linear())
        manager->on_linear_constraints_changed();
    else
        manager->on_nonlinear_constraints_changed();
    constraint_changed(index);
    constraints_updated();
    mesh_lines_updated();
}

// For a region altered from outside through its shared pointer. The outlines are read before the
// metric cache is cleared and again in finish_shape_change, and the difference between the two
// readings decides whether anything is updated.
void VWarpConstraintManagerInterfaceBase::update_constraint(int index)
{
    const RegionPtr region = inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::update_constraint");
    if (!region)
        return;
    const std::vector<std::vector<VLineSegment2D>> old_groups = region->inq_outlines();
    region->clear_metric_cache(true);
    finish_shape_change(index, old_groups);
}

void VWarpConstraintManagerInterfaceBase::set_constraint_mask(int index, const VCharCompressedArray& mask)
{
    const RegionPtr region =
        inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::set_constraint_mask");
    if (!region)
        return;
    const std::vector<std::vector<VLineSegment2D>> old_groups = region->inq_outlines();
    // The drawn mask is replaced whatever the patch already holds; the
    // region's own set_mask would keep the first mask it was given.
    if (ConstraintCompositePatch* patch = region->inq_patch())
        patch->set_brush_mask(mask);
    region->clear_metric_cache(true);
    finish_shape_change(index, old_groups);
}

void VWarpConstraintManagerInterfaceBase::set_constraint_line_segments(int index,
                                                                       const std::vector<VLineSegment2D>& segments)
{
    const RegionPtr region =
        inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::set_constraint_line_segments");
    // A false answer from set_line_segments ends the call without any notification.
    if (!region || !region->set_line_segments(segments))
        return;
    constraint_changed(index);
    mesh_lines_updated();
}

// For parameter edits that leave the outline alone: just the weight cache of the region's family
// is dropped. With notify false the announcement is left to the caller, which can then change
// several constraints and announce them once.
void VWarpConstraintManagerInterfaceBase::constraint_parameters_changed(int index, bool notify)
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    const RegionPtr region =
        inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::constraint_parameters_changed");
    if (!region)
        return;
    if (region->is_linear())
        manager->on_linear_constraints_changed();
    else
        manager->on_nonlinear_constraints_changed();
    if (notify)
        constraints_updated();
}

void VWarpConstraintManagerInterfaceBase::set_constrained_vector_angle(int index, double angle)
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    if (index < 0 || index >= manager->inq_constraint_count()) {
        report_diagnostic("VWarpConstraintManagerInterfaceBase::set_constrained_vector_angle Constraint index "
                          "outside valid range");
        return;
    }
    const RegionPtr region = manager->inq_constraint(index);
    // Type code 1 must be established before the static_cast below, which checks nothing at run
    // time.
    if (region->inq_region_type() != 1)
        return;
    VArray direction(2, 1);
    direction(0) = std::cos(angle);
    direction(1) = -std::sin(angle);
    static_cast<VConstrainedWarpRegionVector&>(*region).set_direction(direction);
    constraints_updated();
}

// Renames the transformation within its family, or first converts the region when the name belongs
// to the other one (vector or linear). The converted region takes over the same index, so indices
// held elsewhere remain valid. A borders region keeps its type, and a failed conversion leaves the
// list untouched.
void VWarpConstraintManagerInterfaceBase::set_constraint_transformation_type(int index, const VString& name)
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    RegionPtr region =
        inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::set_constraint_transformation_type");
    if (!region)
        return;
    const VString current = region->inq_transformation_type();
    if (current == "Borders")
        return;
    const bool to_vector = VConstrainedWarpRegionBase::is_vector_transformation_type(name);
    if (VConstrainedWarpRegionBase::is_vector_transformation_type(current) != to_vector) {
        RegionPtr converted = VConstrainedWarpRegionBase::convert_family(*region);
        if (!converted)
            return;
        manager->replace_constraint(index, converted);
        // The old region leaves one family and the new one joins the other, so both caches are
        // stale. The container's replace_constraint does not signal this itself.
        manager->on_linear_constraints_changed();
        manager->on_nonlinear_constraints_changed();
        // The casts below must see the converted object; the old region is of the wrong class for
        // them.
        region = converted;
    }
    if (to_vector) {
        static_cast<VConstrainedWarpRegionVector&>(*region).set_vector_transformation_type(name);
        manager->on_nonlinear_constraints_changed();
    } else {
        static_cast<VConstrainedWarpRegionLinear&>(*region).set_linear_transformation_type(name);
        manager->on_linear_constraints_changed();
    }
    // The change is reported for this index only when the region covers some pixels; the general
    // update below goes out in either case.
    if (!region->inq_raster_mask().inq_cropped_data().is_empty())
        constraint_changed(index);
    constraints_updated();
}

// Swaps the region only. Mesh lines and notifications are not handled here, so a caller that needs
// them has to see to both.
void VWarpConstraintManagerInterfaceBase::replace_constraint(int index, const RegionPtr& region)
{
    inq_warp_constraint_manager()->replace_constraint(index, region);
}

// ---- removing ---------------------------------------------------------------------------

void VWarpConstraintManagerInterfaceBase::remove_constraint(int index)
{
    if (!inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::remove_constraint"))
        return;
    // The lines must go first: they are found through the region's outlines, and after the removal
    // this index would name the next region or none.
    remove_constraint_lines(index);
    inq_warp_constraint_manager()->remove_constraint(index);
    constraints_updated();
}

// Answers the index the borders region had, or -1 if there was none, so the caller can correct its
// own indices. If it was at 2 of 5 regions, those at 3 and 4 are now at 2 and 3.
int VWarpConstraintManagerInterfaceBase::remove_borders_constraint()
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    const int index = manager->inq_borders_index();
    if (index < 0)
        return -1;
    remove_constraint_lines(index);
    manager->remove_borders_constraint();
    constraints_updated();
    return index;
}

void VWarpConstraintManagerInterfaceBase::remove_constraint_lines(int index)
{
    const RegionPtr region =
        inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::remove_constraint_lines");
    if (!region)
        return;
    // Here a group running past the end of the stored segments is reported, unlike in
    // finish_shape_change, which shortens it silently.
    erase_groups(region->inq_outlines(), true);
    mesh_lines_updated();
}

void VWarpConstraintManagerInterfaceBase::add_constraint_mesh_lines(int index)
{
    const RegionPtr region =
        inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::add_constraint_mesh_lines");
    if (!region)
        return;
    // Segments go to the end whatever the constraint's index, so the order of mesh_line_segments
    // follows the history of edits and not the constraint list.
    for (const std::vector<VLineSegment2D>& group : region->inq_outlines())
        mesh_line_segments.insert(mesh_line_segments.end(), group.begin(), group.end());
    mesh_lines_updated();
}

// Drops the caches of both families and the mesh caches, without announcing anything.
void VWarpConstraintManagerInterfaceBase::clear_weight_caches()
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    manager->on_linear_constraints_changed();
    manager->on_nonlinear_constraints_changed();
    manager->clear_mesh_caches();
}

// ---- queries --------------------------------------------------------------------------------

VWarpConstraintManagerInterfaceBase::RegionPtr VWarpConstraintManagerInterfaceBase::inq_constraint(int index)
{
    return inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::inq_constraint");
}

VWarpConstraintManagerInterfaceBase::RegionPtr VWarpConstraintManagerInterfaceBase::inq_constraint_copy(int index)
{
    const RegionPtr region =
        inq_checked_constraint(index, "VWarpConstraintManagerInterfaceBase::inq_constraint_copy");
    return region ? VConstrainedWarpRegionBase::clone(*region) : nullptr;
}

int VWarpConstraintManagerInterfaceBase::inq_constraint_count()
{
    return inq_warp_constraint_manager()->inq_constraint_count();
}

bool VWarpConstraintManagerInterfaceBase::has_borders_constraint()
{
    return inq_warp_constraint_manager()->inq_borders_index() >= 0;
}

// Positions in the result are not constraint indices once a borders region (type code 2) has been
// skipped: with borders at 1 of 3 regions, element 1 of the result is constraint 2.
std::vector<VWarpConstraintManagerInterfaceBase::RegionPtr>
VWarpConstraintManagerInterfaceBase::inq_constraints_without_borders()
{
    std::vector<RegionPtr> out;
    for (const RegionPtr& region : inq_warp_constraint_manager()->inq_constraints())
        if (region->inq_region_type() != 2)
            out.push_back(region);
    return out;
}

VString VWarpConstraintManagerInterfaceBase::inq_constraint_type_name(int index)
{
    const RegionPtr region = inq_constraint(index);
    return region ? region->inq_transformation_type() : VString();
}

std::vector<VString> VWarpConstraintManagerInterfaceBase::inq_constraint_type_names()
{
    return VConstrainedWarpRegionBase::inq_transformation_type_names();
}

std::vector<VLineSegment2D> VWarpConstraintManagerInterfaceBase::inq_constraint_line_segments(int index)
{
    const RegionPtr region = inq_constraint(index);
    return region ? region->inq_line_segments() : std::vector<VLineSegment2D>();
}

VCharCompressedArray VWarpConstraintManagerInterfaceBase::inq_constraint_patch_mask(int index)
{
    const RegionPtr region = inq_constraint(index);
    const ConstraintCompositePatch* patch = region ? region->inq_patch() : nullptr;
    return patch ? patch->inq_mask() : VCharCompressedArray();
}

bool VWarpConstraintManagerInterfaceBase::is_constraint_mergeable(int index)
{
    // Tested here and not left to inq_constraint, so an index outside the list answers false
    // without a report, and the pointer used below is not empty.
    if (index < 0 || index >= inq_constraint_count())
        return false;
    return inq_constraint(index)->is_mergeable();
}

// An angle in radians from -pi to pi. A bad index, a region that is not a vector or a direction
// with fewer than two components gives 0.0, which a caller cannot tell from a real angle of zero.
double VWarpConstraintManagerInterfaceBase::inq_constrained_vector_angle(int index)
{
    const RegionPtr region = inq_constraint(index);
    if (!region || region->inq_region_type() != 1)
        return 0.0;
    const VArray d = static_cast<const VConstrainedWarpRegionVector&>(*region).inq_direction();
    if (d.inq_length() < 2)
        return 0.0;
    return std::atan2(d(1), d(0));
}

VArray VWarpConstraintManagerInterfaceBase::inq_detected_line_indices()
{
    return inq_warp_constraint_manager()->inq_detected_line_indices();
}

VArray VWarpConstraintManagerInterfaceBase::inq_unmergeable_indices()
{
    return inq_warp_constraint_manager()->inq_unmergeable_indices();
}

const VArray& VWarpConstraintManagerInterfaceBase::inq_pixel_labels()
{
    return inq_warp_constraint_manager()->inq_pixel_labels();
}

VWarpConstraintManagerInterfaceBase::RegionPtr VWarpConstraintManagerInterfaceBase::inq_merged_constraint(
    const VArray& indices)
{
    return inq_warp_constraint_manager()->merge_regions(indices);
}

// Merges the regions as above, then joins the given mask to the merged patch. A merge that gives
// no region, or one without a patch, is returned as it is and the mask is not used.
VWarpConstraintManagerInterfaceBase::RegionPtr VWarpConstraintManagerInterfaceBase::inq_merged_constraint(
    const VArray& indices, const VCharCompressedArray& mask)
{
    RegionPtr merged = inq_merged_constraint(indices);
    if (!merged || !merged->inq_patch())
        return merged;
    ConstraintCompositePatch& patch = *merged->inq_patch();
    VCharCompressedArray combined = patch.inq_mask();
    // An empty patch mask is replaced by the given one; otherwise the given mask is added to what
    // the merge produced.
    if (combined.inq_cropped_data().is_empty())
        combined = mask;
    else
        combined.add(mask, false);
    patch.set_brush_mask(combined);
    // The metric cache has to be cleared after the new brush mask is in place, or it could still
    // describe the mask from before.
    merged->clear_metric_cache(false);
    return merged;
}

// Replaces the interface made in the constructor, which is released here unless someone else still
// shares it.
void VWarpConstraintManagerInterfaceBase::set_parameter_interface(
    std::shared_ptr<VWarpConstraintParameterInterface> parameters)
{
    parameter_interface = std::move(parameters);
}

} // namespace OrvixVisionLib
