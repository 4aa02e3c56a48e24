/*
 * Keeps the ordered list of regions in which a region's position is its index, and does the work
 * behind the manager's list operations. An entering region first takes the manager's settings,
 * then joins the list, and the weight cache is usually told whether a linear or a non-linear
 * region changed. Type code 0 marks linear, 1 vector and 2 borders regions, and the casts here
 * depend on these codes. A container without a manager applies no settings and signals nobody,
 * which lets the readers use one as a temporary list until adopt_constraints hands its regions
 * over.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerContainer.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintWeightCache.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Utility/Streams/ZRStream.h"

#include <algorithm>
#include <functional>

namespace OrvixVisionLib {

namespace {

// The indices (a column) of the regions the test accepts.
VArray indices_where(const std::vector<VWarpConstraintManagerContainer::RegionPtr>& list,
                     const std::function<bool(const VConstrainedWarpRegionBase&)>& accept)
{
    // Indices come out in ascending order, stored as doubles for the array. Elements are
    // dereferenced without a test because empty pointers are kept out of the list: the adding
    // methods ignore them, copying skips them and the readers fail on them.
    std::vector<double> found;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (accept(*list[i]))
            found.push_back(static_cast<double>(i));
    VArray column(static_cast<int>(found.size()), 1);
    for (std::size_t i = 0; i < found.size(); ++i)
        column(static_cast<int>(i)) = found[i];
    return column;
}

// Borders regions are copied through their own copy constructor, the others through the base
// class's clone.
VWarpConstraintManagerContainer::RegionPtr copy_region(const VConstrainedWarpRegionBase& region)
{
    if (region.inq_region_type() == 2)
        return std::make_shared<VConstrainedWarpRegionBorders>(static_cast<const VConstrainedWarpRegionBorders&>(region));
    return VConstrainedWarpRegionBase::clone(region);
}

} // namespace

VWarpConstraintManagerContainer::VWarpConstraintManagerContainer(VWarpConstraintManager* manager_in)
    : manager(manager_in)
{
}

// The manager is set first and the assignment leaves it alone, so the copy belongs to the new
// manager while its regions are clones of the other's.
VWarpConstraintManagerContainer::VWarpConstraintManagerContainer(const VWarpConstraintManagerContainer& other,
                                                                 VWarpConstraintManager* manager_in)
    : manager(manager_in)
{
    *this = other;
}

VWarpConstraintManagerContainer::~VWarpConstraintManagerContainer() = default;

const VWarpConstraintManagerContainer::RegionPtr& VWarpConstraintManagerContainer::inq(int index,
                                                                                     const char* caller) const
{
    // The method returns a reference, so the empty answer needs an object that outlives the call.
    static const RegionPtr none;
    if (!is_index(index)) {
        report_diagnostic("%s -- constraint index %d outside valid range\n", caller, index);
        return none;
    }
    return constraints[static_cast<std::size_t>(index)];
}

void VWarpConstraintManagerContainer::adopt_constraints(VWarpConstraintManagerContainer& other)
{
    // The regions change hands without being cloned. The explicit clear is needed because a
    // moved-from vector is not guaranteed to be empty.
    constraints = std::move(other.constraints);
    other.constraints.clear();
    // The regions take the outline spacing of their new manager but keep their own strength and
    // stickiness, hence false.
    if (manager)
        for (const RegionPtr& region : constraints)
            manager->apply_settings(*region, false);
}

VWarpConstraintManagerContainer& VWarpConstraintManagerContainer::operator=(const VWarpConstraintManagerContainer& other)
{
    if (&other == this)
        return *this;
    // The clones are collected before the old list is replaced, so an exception while copying
    // leaves it intact. The cache is not notified here; the manager's assignment renews it.
    std::vector<RegionPtr> copies;
    for (const RegionPtr& region : other.constraints)
        if (RegionPtr copy = region ? copy_region(*region) : nullptr)
            copies.push_back(std::move(copy));
    constraints = std::move(copies);
    return *this;
}

// The bool overload says directly which kind changed, while the int overload takes a type code and
// translates it. An argument's type picks the overload, so keep type codes as int and flags as
// bool.
void VWarpConstraintManagerContainer::signal_change(bool linear) const
{
    if (!manager)
        return;
    if (linear)
        manager->inq_weight_cache().on_linear_constraints_changed();
    else
        manager->inq_weight_cache().on_nonlinear_constraints_changed();
}

void VWarpConstraintManagerContainer::signal_change(int type_code) const
{
    // Only code 0 counts as linear; 1 and 2 go out as non-linear.
    signal_change(type_code == 0);
}

void VWarpConstraintManagerContainer::add_constraint(const RegionPtr& region)
{
    if (!region)
        return;
    // The list shares the caller's object instead of copying it, so the caller sees the changed
    // spacing and defaults too.
    if (manager)
        manager->apply_settings(*region, true);
    constraints.push_back(region);
    // Sent after the region is in the list, so whoever reacts to the signal sees the new state.
    signal_change(region->inq_region_type());
}

void VWarpConstraintManagerContainer::prepend_constraint(const RegionPtr& region)
{
    // Each region already listed moves up by one index.
    insert_constraint(0, region);
}

void VWarpConstraintManagerContainer::insert_constraint(int index, const RegionPtr& region)
{
    if (!region)
        return;
    // An index equal to the count is allowed and appends: with three regions, 0 to 3 are accepted.
    if (index < 0 || index > inq_count()) {
        report_diagnostic("VWarpConstraintManagerContainer::insert_constraint -- constraint index %d outside valid "
                          "range\n",
                          index);
        return;
    }
    if (manager)
        manager->apply_settings(*region, true);
    constraints.insert(constraints.begin() + index, region);
    signal_change(region->inq_region_type());
}

void VWarpConstraintManagerContainer::replace_constraint(int index, const RegionPtr& region)
{
    if (!region)
        return;
    if (index < 0) {
        report_diagnostic("VWarpConstraintManagerContainer::replace_constraint -- constraint index %d outside valid "
                          "range\n",
                          index);
        return;
    }
    if (manager)
        manager->apply_settings(*region, true);
    // An index inside the list replaces in place, so the other regions keep their positions.
    // Anything larger falls through to the append below: with three regions, index 8 puts the new
    // one at position 3.
    if (index < inq_count()) {
        constraints[static_cast<std::size_t>(index)] = region;
        return;
    }
    constraints.push_back(region);
    report_diagnostic("VWarpConstraintManagerContainer::replace_constraint: index exceeds size of vector");
}

void VWarpConstraintManagerContainer::remove_constraint(int index)
{
    // An index out of range is reported by inq, which then returns an empty pointer.
    if (!inq(index, "VWarpConstraintManagerContainer::remove_constraint"))
        return;
    // The type is read before the erase, since the list may hold the last reference to the region.
    const int type_code = constraints[static_cast<std::size_t>(index)]->inq_region_type();
    constraints.erase(constraints.begin() + index);
    signal_change(type_code);
}

void VWarpConstraintManagerContainer::remove_all_constraints()
{
    // The types have to be looked at before the list is cleared. One linear region is enough for
    // the linear signal.
    bool any_linear = false;
    for (const RegionPtr& region : constraints)
        any_linear = any_linear || region->inq_region_type() == 0;
    constraints.clear();
    signal_change(any_linear);
}

void VWarpConstraintManagerContainer::remove_detected_line_constraints()
{
    bool any_linear = false;
    // User-made regions stay in their old order, but their indices close up over the removed ones.
    std::vector<RegionPtr> kept;
    for (const RegionPtr& region : constraints) {
        if (region->is_user_made())
            kept.push_back(region);
        else
            any_linear = any_linear || region->inq_region_type() == 0;
    }
    constraints = std::move(kept);
    signal_change(any_linear);
}

void VWarpConstraintManagerContainer::add_borders_constraint(int width, int height, const VPoint2DVec& mesh_points)
{
    // A borders region already in the list is kept as it is, and the size and mesh points passed
    // in are then not used. The signal is sent in both cases.
    if (inq_borders_index() < 0) {
        auto borders = std::make_shared<VConstrainedWarpRegionBorders>(width, height, mesh_points);
        if (manager)
            manager->apply_settings(*borders, true);
        constraints.push_back(std::move(borders));
    }
    signal_change(false);
}

void VWarpConstraintManagerContainer::remove_borders_constraint()
{
    // A missing borders region is not an error and is not reported.
    const int index = inq_borders_index();
    if (index >= 0)
        constraints.erase(constraints.begin() + index);
    signal_change(false);
}

int VWarpConstraintManagerContainer::inq_borders_index() const
{
    // The search stops at the first region of type 2.
    for (std::size_t i = 0; i < constraints.size(); ++i)
        if (constraints[i]->inq_region_type() == 2)
            return static_cast<int>(i);
    return -1;
}

VArray VWarpConstraintManagerContainer::inq_linear_indices() const
{
    return indices_where(constraints, [](const VConstrainedWarpRegionBase& r) { return r.inq_region_type() == 0; });
}

VArray VWarpConstraintManagerContainer::inq_nonlinear_indices() const
{
    // Asks the region itself through is_linear, whereas inq_linear_indices goes by the type code.
    return indices_where(constraints, [](const VConstrainedWarpRegionBase& r) { return !r.is_linear(); });
}

VArray VWarpConstraintManagerContainer::inq_detected_line_indices() const
{
    return indices_where(constraints, [](const VConstrainedWarpRegionBase& r) { return !r.is_user_made(); });
}

VArray VWarpConstraintManagerContainer::inq_unmergeable_indices() const
{
    return indices_where(constraints, [](const VConstrainedWarpRegionBase& r) { return !r.is_mergeable(); });
}

VPoint2DVec VWarpConstraintManagerContainer::inq_linear_offsets() const
{
    // Uses the same test and order as inq_linear_indices and inq_linear_matrices, so entry k of
    // all three belongs to the same region. With types 0, 2, 0 there are two entries, for regions
    // 0 and 2.
    VPoint2DVec offsets;
    for (const RegionPtr& region : constraints)
        if (region->inq_region_type() == 0)
            offsets.append_point(static_cast<const VConstrainedWarpRegionLinear&>(*region).inq_offset());
    return offsets;
}

std::vector<VArray> VWarpConstraintManagerContainer::inq_linear_matrices() const
{
    std::vector<VArray> matrices;
    for (const RegionPtr& region : constraints)
        if (region->inq_region_type() == 0)
            matrices.push_back(static_cast<const VConstrainedWarpRegionLinear&>(*region).inq_linear_part());
    return matrices;
}

VPoint2DVec VWarpConstraintManagerContainer::inq_vector_offsets() const
{
    VPoint2DVec offsets;
    for (const RegionPtr& region : constraints)
        if (region->inq_region_type() == 1)
            offsets.append_point(static_cast<const VConstrainedWarpRegionVector&>(*region).inq_global_offset());
    return offsets;
}

// Measures the distance between each pair of mergeable regions, collects regions connected by
// touching into groups, and merges each group into one region. Touching is followed through
// neighbours: if A touches B and B touches C, all three are merged even when A and C are far
// apart.
void VWarpConstraintManagerContainer::merge_touching_constraints()
{
    const int n = inq_count();
    const double exponent = manager ? manager->inq_weight_exponent() : 1.0;
    const double max_weight = manager ? manager->inq_max_weight() : 10.0;
    // Distances between mergeable regions only: the others never join a group.
    std::vector<double> d(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    // The matrix is stored row by row: with four regions, the pair (1, 2) lies at 1 * 4 + 2 = 6.
    // Pairs that are not measured stay at 0, which is why the visit below must test is_mergeable
    // before it trusts a distance.
    const auto at = [&](int i, int j) -> double& { return d[static_cast<std::size_t>(i) * n + j]; };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (constraints[static_cast<std::size_t>(i)]->is_mergeable() &&
                constraints[static_cast<std::size_t>(j)]->is_mergeable())
                at(i, j) = at(j, i) = constraints[static_cast<std::size_t>(i)]->inq_metric_calculator()->inq_region_distance(
                    *constraints[static_cast<std::size_t>(j)], exponent, max_weight);

    std::vector<char> visited(static_cast<std::size_t>(n), 0);
    std::vector<std::vector<RegionPtr>> groups;
    // A depth-first search that adds region i and then each unvisited neighbour closer than the
    // touching distance. It is held in a std::function because the lambda has to call itself by
    // name. The mark is set before going deeper, so no region is entered twice.
    std::function<void(int, std::vector<RegionPtr>&)> visit = [&](int i, std::vector<RegionPtr>& group) {
        visited[static_cast<std::size_t>(i)] = 1;
        group.push_back(constraints[static_cast<std::size_t>(i)]);
        for (int k = 0; k < n; ++k)
            if (k != i && !visited[static_cast<std::size_t>(k)] &&
                constraints[static_cast<std::size_t>(k)]->is_mergeable() &&
                at(i, k) < VConstrainedWarpRegionMetricCalculator::touching_distance)
                visit(k, group);
    };
    for (int i = 0; i < n; ++i) {
        std::vector<RegionPtr> group;
        if (!visited[static_cast<std::size_t>(i)] && constraints[static_cast<std::size_t>(i)]->is_mergeable())
            visit(i, group);
        // A region that touches no other forms a group of one and stays in the list untouched.
        if (group.size() >= 2)
            groups.push_back(std::move(group));
    }
    // Merging waits until all groups are known, because the search works with indices and each
    // merge shifts them. The groups hold pointers, which stay valid.
    for (const std::vector<RegionPtr>& group : groups)
        merge_constraints(group);
}

// Replaces the listed regions of the group by a single merged one. Regions are matched by pointer,
// and those not in the list are skipped.
void VWarpConstraintManagerContainer::merge_constraints(const std::vector<RegionPtr>& group)
{
    std::vector<int> indices;
    for (const RegionPtr& region : group) {
        const auto found = std::find(constraints.begin(), constraints.end(), region);
        if (found != constraints.end())
            indices.push_back(static_cast<int>(found - constraints.begin()));
    }
    // The column keeps the group's order, which merge_regions follows.
    VArray column(static_cast<int>(indices.size()), 1);
    for (std::size_t i = 0; i < indices.size(); ++i)
        column(static_cast<int>(i)) = indices[i];
    // The merged region is made before anything is removed, so when there is no manager or nothing
    // can be merged, the list stays as it was.
    RegionPtr merged = manager ? manager->merge_regions(column) : nullptr;
    if (!merged)
        return;
    // Removal runs from the highest index down so that the remaining indices stay right. For 1 and
    // 3, taking out 3 first leaves 1 where it was; the other way round, region 3 would have moved
    // to 2.
    std::sort(indices.begin(), indices.end());
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        remove_constraint(*it);
    // The merged region goes to the end of the list, not to the place of the regions it replaces,
    // and takes the manager's settings like any added region.
    add_constraint(merged);
}

bool VWarpConstraintManagerContainer::read(VFile& file)
{
    int count = 0;
    // A count greater than the number of bytes left is refused before the loop starts: with 10
    // bytes left, a count of 11 fails.
    if (!file.read(count) || count < 0 || count > file.inq_bytes_left())
        return false;
    std::vector<RegionPtr> list;
    for (int i = 0; i < count; ++i) {
        // Regions gather in a local list, so one that cannot be read leaves the present list
        // unchanged.
        RegionPtr region = VConstrainedWarpRegionBase::read_region(file);
        if (!region)
            return false;
        list.push_back(std::move(region));
    }
    // No settings are applied and no signal is sent here; the manager does its part when it adopts
    // the list.
    constraints = std::move(list);
    return true;
}

bool VWarpConstraintManagerContainer::read(ZRStream& stream, const VPoint2DVec& mesh_points, int version)
{
    uint32_t count = 0;
    if (!stream.read_uint32(count))
        return false;
    std::vector<RegionPtr> list;
    for (uint32_t i = 0; i < count; ++i) {
        // The mesh points and the version are passed through to the region reader. The first
        // region that cannot be read ends the whole read.
        RegionPtr region = VConstrainedWarpRegionBase::read_region(stream, mesh_points, version);
        if (!region)
            return false;
        list.push_back(std::move(region));
    }
    // Reached only when all regions were read. As in the VFile form, the regions get the manager's
    // spacing later, on adoption.
    constraints = std::move(list);
    return true;
}

} // namespace OrvixVisionLib
