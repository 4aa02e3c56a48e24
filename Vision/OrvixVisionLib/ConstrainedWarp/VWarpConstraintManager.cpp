/*
 * Keeps a warp's constraint regions, weight settings and cached weights in step with each other.
 * List operations are forwarded to the container, which applies the project settings to entering
 * regions and reports changes to the weight cache through its pointer back to the manager. Weight
 * and label queries go to the cache, and a setter checks its value, stores it and then drops the
 * results that depended on it. Both readers fill local variables and a separate container first,
 * and install them only after every check has passed. Whenever the whole list is exchanged, the
 * cache is replaced as the last step.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionNonLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerContainer.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintWeightCache.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// Finite and above 0, in the side file's doubles and in the stream's floats
// alike: a setting one form holds is written back readable by the other.
bool finite_positive(double v)
{
    // The float test matters for values that only a double can hold: 1e300 is finite and positive
    // here but lies beyond the float range, and 1e-60 would become 0 as a float. NaN already fails
    // the first test.
    return std::isfinite(v) && v > 0.0 && fits_float_positive(v);
}

// The answer is false in every case, so a setter can return this call directly. The name completes
// the setter's name in the report, and an int kind is converted to double for %g, so kind 7 is
// printed as 7.
bool refuse(const char* what, double value)
{
    report_diagnostic("VWarpConstraintManager::set_%s -- %g refused, not changed\n", what, value);
    return false;
}

} // namespace

// The cache and the container receive this before the weight settings, which are declared after
// them, have their initial values. Their constructors must therefore not read those settings. The
// shared settings object is declared first and already exists.
VWarpConstraintManager::VWarpConstraintManager()
    : settings(std::make_shared<VWarpConstraintSettings>()),
      weight_cache(std::make_unique<VWarpConstraintWeightCache>(this)),
      regions(std::make_unique<VWarpConstraintManagerContainer>(this))
{
}

// The regions go before the cache, while the settings members still exist. Both helpers were built
// with a pointer to this manager, so neither may outlive it.
VWarpConstraintManager::~VWarpConstraintManager()
{
    regions.reset();
    weight_cache.reset();
}

// No outline spacing has to be applied to the cloned regions, because both managers share one
// settings object. The through-regions flag and the maximum weight start at their initial values,
// false and 10.0.
VWarpConstraintManager::VWarpConstraintManager(const VWarpConstraintManager& other)
    : settings(other.settings), weight_cache(std::make_unique<VWarpConstraintWeightCache>(this)),
      regions(std::make_unique<VWarpConstraintManagerContainer>(*other.regions, this)),
      weight_kind(other.weight_kind), weight_exponent(other.weight_exponent), weight_scale(other.weight_scale),
      max_distance(other.max_distance)
{
}

// Unlike the copy constructor, assignment keeps this manager's own settings object. The regions
// are cloned by the container's assignment, which neither applies settings nor signals the cache,
// so both are done here.
VWarpConstraintManager& VWarpConstraintManager::operator=(const VWarpConstraintManager& other)
{
    // Without this test, assigning a manager to itself would needlessly throw away its weight
    // cache.
    if (&other == this)
        return *this;
    *regions = *other.regions;
    // The clones carry the spacing of the other manager's project. It is set directly rather than
    // through apply_settings, since the cache is replaced below and needs no separate notice.
    for (const RegionPtr& region : regions->inq_constraints())
        region->set_outline_spacing(settings->inq_outline_spacing());
    weight_kind = other.weight_kind;
    weight_exponent = other.weight_exponent;
    weight_scale = other.weight_scale;
    max_distance = other.max_distance;
    // Everything cached so far was computed from the previous regions and settings.
    weight_cache = std::make_unique<VWarpConstraintWeightCache>(this);
    return *this;
}

// The region pointers are moved, not cloned, and take this manager's outline spacing on the way.
// The shared settings object itself stays with each manager.
void VWarpConstraintManager::take_from(VWarpConstraintManager& other)
{
    // Adopting its own list would end by clearing it, so the manager would lose its regions.
    if (&other == this)
        return;
    regions->adopt_constraints(*other.regions);
    weight_kind = other.weight_kind;
    weight_exponent = other.weight_exponent;
    weight_scale = other.weight_scale;
    max_distance = other.max_distance;
    distance_through_regions = other.distance_through_regions;
    max_weight = other.max_weight;
    weight_cache = std::make_unique<VWarpConstraintWeightCache>(this);
    // The other manager no longer has the regions its cache was computed from.
    other.weight_cache = std::make_unique<VWarpConstraintWeightCache>(&other);
}

// ---- settings -----------------------------------------------------------------

bool VWarpConstraintManager::is_valid_max_weight(double value)
{
    // The four range checks are static and change nothing, which lets the readers test stored
    // values before any member is touched.
    return finite_positive(value);
}

bool VWarpConstraintManager::is_valid_weight_exponent(double exponent)
{
    return finite_positive(exponent);
}

bool VWarpConstraintManager::is_valid_weight_scale(double scale)
{
    return finite_positive(scale);
}

bool VWarpConstraintManager::is_valid_max_distance(double distance)
{
    return finite_positive(distance);
}

// A refused value returns before the assignment, so neither the setting nor the cache is affected.
// The other checked setters follow the same pattern.
bool VWarpConstraintManager::set_max_weight(double value)
{
    if (!is_valid_max_weight(value))
        return refuse("max_weight", value);
    max_weight = value;
    // The cap can affect results for both kinds of region, so both notices are sent.
    weight_cache->on_nonlinear_constraints_changed();
    weight_cache->on_linear_constraints_changed();
    return true;
}

bool VWarpConstraintManager::set_weight_kind(int kind)
{
    if (!is_valid_weight_kind(kind))
        return refuse("weight_kind", kind);
    weight_kind = kind;
    // The kind decides how a distance is turned into a weight, so only the matrix of finished
    // weights is dropped.
    weight_cache->clear_weight_matrix();
    return true;
}

bool VWarpConstraintManager::set_weight_exponent(double exponent)
{
    if (!is_valid_weight_exponent(exponent))
        return refuse("weight_exponent", exponent);
    weight_exponent = exponent;
    weight_cache->clear_weight_matrix();
    return true;
}

bool VWarpConstraintManager::set_weight_scale(double scale)
{
    if (!is_valid_weight_scale(scale))
        return refuse("weight_scale", scale);
    weight_scale = scale;
    return true;
}

bool VWarpConstraintManager::set_max_distance(double distance)
{
    if (!is_valid_max_distance(distance))
        return refuse("max_distance", distance);
    max_distance = distance;
    // Distances at or beyond the maximum weigh 0, so lowering it from 1000000 to 50 turns the
    // weight of a point at distance 60 into 0.
    weight_cache->clear_control_point_caches();
    return true;
}

void VWarpConstraintManager::set_distance_through_regions(bool flag)
{
    distance_through_regions = flag;
    // The flag decides whether control-point distances may run through linear regions, so both the
    // results tied to linear regions and those tied to control points are dropped.
    weight_cache->on_linear_constraints_changed();
    weight_cache->clear_control_point_caches();
}

void VWarpConstraintManager::update_default_parameters()
{
    for (const RegionPtr& region : regions->inq_constraints())
        region->update_default_parameters(*settings);
}

void VWarpConstraintManager::set_settings(std::shared_ptr<VWarpConstraintSettings> shared)
{
    // Refusing an empty pointer keeps the settings member set at all times, which inq_settings
    // relies on when it dereferences it.
    if (!shared || shared == settings)
        return;
    // The member has to be exchanged before the loop, because apply_settings reads the spacing
    // from it. Passing false leaves each region's strength and stickiness alone.
    settings = std::move(shared);
    for (const RegionPtr& region : regions->inq_constraints())
        apply_settings(*region, false);
}

// Can be const because it changes the region passed in and the cache behind a pointer, not the
// manager's own members.
void VWarpConstraintManager::apply_settings(VConstrainedWarpRegionBase& region, bool defaults) const
{
    const double before = region.inq_outline_spacing();
    region.set_outline_spacing(settings->inq_outline_spacing());
    if (defaults)
        region.update_default_parameters(*settings);
    // The old spacing is compared with the one read back from the region. If it stays at 5 the
    // caches survive; if it goes from 5 to 8, both kinds are dropped.
    if (region.inq_outline_spacing() != before) {
        weight_cache->on_linear_constraints_changed();
        weight_cache->on_nonlinear_constraints_changed();
    }
}

// ---- the region list ------------------------------------------------------------

void VWarpConstraintManager::add_constraint(const RegionPtr& region)
{
    // The container applies the settings to the region and tells the weight cache, so nothing has
    // to be dropped here.
    regions->add_constraint(region);
}

void VWarpConstraintManager::insert_constraint(int index, const RegionPtr& region)
{
    regions->insert_constraint(index, region);
}

void VWarpConstraintManager::replace_constraint(int index, const RegionPtr& region)
{
    // Only a negative index is refused. An index at or past the end appends the region, with a
    // report.
    regions->replace_constraint(index, region);
}

void VWarpConstraintManager::remove_constraint(int index)
{
    regions->remove_constraint(index);
}

void VWarpConstraintManager::remove_all_constraints()
{
    regions->remove_all_constraints();
}

void VWarpConstraintManager::remove_detected_line_constraints()
{
    regions->remove_detected_line_constraints();
}

void VWarpConstraintManager::add_borders_constraint(int width, int height, const VPoint2DVec& mesh_points)
{
    regions->add_borders_constraint(width, height, mesh_points);
}

void VWarpConstraintManager::remove_borders_constraint()
{
    regions->remove_borders_constraint();
}

void VWarpConstraintManager::merge_constraints(const std::vector<RegionPtr>& group)
{
    regions->merge_constraints(group);
}

void VWarpConstraintManager::merge_touching_constraints()
{
    regions->merge_touching_constraints();
}

VWarpConstraintManager::RegionPtr VWarpConstraintManager::inq_constraint(int index) const
{
    // The name is passed along so that the report shows the method the caller used.
    return regions->inq(index, "VWarpConstraintManager::inq_constraint");
}

const std::vector<VWarpConstraintManager::RegionPtr>& VWarpConstraintManager::inq_constraints() const
{
    // This is the live list, not a copy. Adding or removing a region while iterating over it
    // invalidates the iterators.
    return regions->inq_constraints();
}

int VWarpConstraintManager::inq_constraint_count() const
{
    return regions->inq_count();
}

int VWarpConstraintManager::inq_borders_index() const
{
    return regions->inq_borders_index();
}

std::shared_ptr<VConstrainedWarpRegionBorders> VWarpConstraintManager::inq_borders_constraint() const
{
    const int index = regions->inq_borders_index();
    if (index < 0)
        return nullptr;
    // The cast holds because the index was found by type code 2, which the container uses for
    // borders regions.
    return std::static_pointer_cast<VConstrainedWarpRegionBorders>(regions->inq(index));
}

bool VWarpConstraintManager::is_linear_constraint(int index) const
{
    const RegionPtr& region = regions->inq(index, "VWarpConstraintManager::is_linear_constraint");
    // The pointer is empty for an index outside the list, so it is tested before the type code is
    // read.
    return region && region->inq_region_type() == 0;
}

VArray VWarpConstraintManager::inq_linear_indices() const
{
    return regions->inq_linear_indices();
}

VArray VWarpConstraintManager::inq_nonlinear_indices() const
{
    return regions->inq_nonlinear_indices();
}

VArray VWarpConstraintManager::inq_detected_line_indices() const
{
    return regions->inq_detected_line_indices();
}

VArray VWarpConstraintManager::inq_unmergeable_indices() const
{
    return regions->inq_unmergeable_indices();
}

std::vector<VArray> VWarpConstraintManager::inq_linear_matrices() const
{
    return regions->inq_linear_matrices();
}

VPoint2DVec VWarpConstraintManager::inq_linear_offsets() const
{
    return regions->inq_linear_offsets();
}

VArray VWarpConstraintManager::inq_region_limits() const
{
    // The result is a column with one row for each region, in list order, so row i belongs to
    // region i. An empty list gives a column without rows.
    const int n = regions->inq_count();
    VArray limits(n, 1);
    for (int i = 0; i < n; ++i)
        limits(i) = regions->inq(i)->inq_influence_limit();
    return limits;
}

VWarpConstraintManager::RegionPtr VWarpConstraintManager::merge_regions(const VArray& indices) const
{
    // Indices outside the list are skipped without a report. With three regions, the indices 2, 0,
    // 9 give a group of region 2 followed by region 0.
    std::vector<RegionPtr> group;
    for (int i = 0; i < indices.inq_length(); ++i) {
        const int index = static_cast<int>(indices(i));
        if (index >= 0 && index < regions->inq_count())
            group.push_back(regions->inq(index));
    }
    return VConstrainedWarpRegionBase::merge_regions(group);
}

void VWarpConstraintManager::calculate_constrained_transformation_at_mesh_index(int vertex, int region,
                                                                                VArray& log_linear_part,
                                                                                VArray& translation) const
{
    // The type test comes before the cast to the non-linear class. For an index outside the list,
    // as for a linear region, both outputs keep what the caller put in them.
    const RegionPtr& r = regions->inq(region, "VWarpConstraintManager::calculate_constrained_transformation_at_mesh_index");
    if (!r || r->is_linear())
        return;
    static_cast<VConstrainedWarpRegionNonLinear&>(*r).calculate_constrained_transformation_at_mesh_index(
        vertex, log_linear_part, translation);
}

// ---- weights and labels -------------------------------------------------------------

const VArray& VWarpConstraintManager::inq_weight_matrix(const VPoint2DVec& control_points,
                                                        const VPoint2DVec& mesh_points, bool include_regions)
{
    // The reference comes from the current weight cache. Assignment, take_from and read replace
    // that cache, so do not hold the reference across them.
    return weight_cache->inq_weight_matrix(control_points, mesh_points, include_regions);
}

const VArray& VWarpConstraintManager::inq_free_vertex_flags(const VPoint2DVec& mesh_points)
{
    return weight_cache->inq_free_vertex_flags(mesh_points);
}

double VWarpConstraintManager::inq_vertex_fixity(int vertex) const
{
    // This only looks at what is already cached and computes nothing. A vertex out of range also
    // gives -1.0: with 100 entries, vertex 100 is the first one refused.
    const VArray* fixity = weight_cache->inq_vertex_fixity();
    if (!fixity || vertex < 0 || vertex >= fixity->inq_length())
        return -1.0;
    return (*fixity)(vertex);
}

int VWarpConstraintManager::inq_vertex_label(int vertex) const
{
    // The pointer is empty while no labels are cached, so it is tested before the length. The
    // caller cannot tell that case from a vertex out of range.
    const VArray* labels = weight_cache->inq_vertex_labels();
    if (!labels || vertex < 0 || vertex >= labels->inq_length())
        return -1;
    return static_cast<int>((*labels)(vertex));
}

const VArray& VWarpConstraintManager::inq_pixel_labels()
{
    return weight_cache->inq_pixel_labels();
}

VArray VWarpConstraintManager::inq_region_weights(const VPoint2DVec& points)
{
    // Two steps: the cache first measures the points against the regions, then turns those metrics
    // into weights under the current settings.
    VArray weights;
    weight_cache->calculate_weights(weights, weight_cache->inq_region_metrics(points));
    return weights;
}

VArray VWarpConstraintManager::calculate_weights(const VArray& distances) const
{
    // The second step of inq_region_weights on its own, for distances the caller already has.
    VArray weights;
    weight_cache->calculate_weights(weights, distances);
    return weights;
}

void VWarpConstraintManager::calculate_region_vertices(const VPoint2DVec& control_points,
                                                       const VPoint2DVec& target_points,
                                                       const VPoint2DVec& mesh_points, VPoint2DVec& output_mesh)
{
    weight_cache->calculate_region_vertices(control_points, target_points, mesh_points, output_mesh);
}

void VWarpConstraintManager::clear_control_point_caches()
{
    weight_cache->clear_control_point_caches();
}

void VWarpConstraintManager::clear_mesh_caches()
{
    weight_cache->clear_mesh_caches(true);
}

void VWarpConstraintManager::on_linear_constraints_changed()
{
    weight_cache->on_linear_constraints_changed();
}

void VWarpConstraintManager::on_nonlinear_constraints_changed()
{
    weight_cache->on_nonlinear_constraints_changed();
}

// ---- stored forms -------------------------------------------------------------------

bool VWarpConstraintManager::write(VFile& file) const
{
    // The count goes first because the reader needs it to know how many regions follow. A failed
    // write stops at once and can leave a partial record in the file.
    if (!file.write(regions->inq_count()))
        return false;
    for (const RegionPtr& region : regions->inq_constraints())
        if (!region->write(file))
            return false;
    // The order and types must match those in the VFile read. The chain stops at the first value
    // that cannot be written.
    return file.write(static_cast<int>(weight_kind)) && file.write(weight_exponent) && file.write(max_distance) &&
           file.write(static_cast<int>(distance_through_regions ? 1 : 0)) && file.write(0.0);
}

bool VWarpConstraintManager::read(VFile& file)
{
    // The list is read into a container of its own and the settings checked
    // before anything is taken over.
    VWarpConstraintManagerContainer list(nullptr);
    // The local container has no manager, so reading into it cannot reach this manager's settings
    // or cache.
    if (!list.read(file))
        return false;
    int kind = 0, through = 0;
    double exponent = 0.0, distance = 0.0, reserved = 0.0;
    const bool ok = file.read(kind) && file.read(exponent) && file.read(distance) && file.read(through) &&
                    file.read(reserved);
    // The flag must be exactly 0 or 1. The reserved number has to be read to move past it, but its
    // value is not examined.
    if (!ok || !is_valid_weight_kind(kind) || !is_valid_weight_exponent(exponent) ||
        !is_valid_max_distance(distance) || (through != 0 && through != 1))
        return false;
    // From here on nothing is refused. Scale and maximum weight keep their present values, since
    // this form does not carry them.
    weight_kind = kind;
    weight_exponent = exponent;
    max_distance = distance;
    distance_through_regions = through != 0;
    // Adopting gives the regions this manager's spacing and may notify the cache, so the old cache
    // must still exist here and is replaced only afterwards.
    regions->adopt_constraints(list);
    weight_cache = std::make_unique<VWarpConstraintWeightCache>(this);
    return true;
}

void VWarpConstraintManager::write(ZWStream& stream) const
{
    // The casts stay in range because the setters and both readers accept only values that fit a
    // float. The order must match the newer branch of the stream read.
    stream.write_float(static_cast<float>(max_weight));
    stream.write_int32(weight_kind);
    stream.write_float(static_cast<float>(weight_exponent));
    stream.write_float(static_cast<float>(weight_scale));
    stream.write_float(static_cast<float>(max_distance));
    stream.write_bool(distance_through_regions);
    stream.write_uint32(static_cast<unsigned>(regions->inq_count()));
    for (const RegionPtr& region : regions->inq_constraints())
        region->write(stream);
}

bool VWarpConstraintManager::read(ZRStream& stream, const VPoint2DVec& mesh_points, int version)
{
    float weight = 0, exponent = 0, scale = 0, distance = 0;
    float region_strength = 0, border_strength = 0, border_stickiness = 0, region_stickiness = 0;
    int32_t kind = 0;
    bool through = false;
    // The limit is inclusive: version 8449 takes the older layout and 8450 the newer one.
    const bool older = version <= older_stream_version;
    bool ok = true;
    // In the older layout the maximum weight is the second of five floats, and the borders
    // stickiness comes before the one for the other regions. From the kind onwards both layouts
    // agree.
    if (older)
        ok = stream.read_float(region_strength) && stream.read_float(weight) && stream.read_float(border_strength) &&
             stream.read_float(border_stickiness) && stream.read_float(region_stickiness);
    else
        ok = stream.read_float(weight);
    // Once ok is false, the remaining reads and checks are short-circuited.
    ok = ok && stream.read_int32(kind) && stream.read_float(exponent) && stream.read_float(scale) &&
         stream.read_float(distance) && stream.read_bool(through);
    // The list is read into a container of its own, so that a failure
    // leaves this manager as it was.
    ok = ok && is_valid_max_weight(weight) && is_valid_weight_kind(kind) && is_valid_weight_exponent(exponent) &&
         is_valid_weight_scale(scale) && is_valid_max_distance(distance);
    // These four values were read only in the older layout, so they are checked only there.
    if (older)
        ok = ok && VConstrainedWarpRegionBase::is_valid_strength(region_strength) &&
             VConstrainedWarpRegionBase::is_valid_strength(border_strength) &&
             VConstrainedWarpRegionBase::is_valid_stickiness(region_stickiness) &&
             VConstrainedWarpRegionBase::is_valid_stickiness(border_stickiness);
    VWarpConstraintManagerContainer list(nullptr);
    // The settings are judged before the list is read, so a bad setting ends the read without
    // building any region.
    if (!ok || !list.read(stream, mesh_points, version))
        return false;

    // The shared values are spread over the regions while these are still in the local list. With
    // a region strength of 1 and a borders strength of 3, the region of type 2 gets 3 and the
    // others get 1.
    if (older) {
        for (const RegionPtr& region : list.inq_constraints()) {
            const bool border = region->inq_region_type() == 2;
            region->set_strength(border ? border_strength : region_strength);
            region->set_stickiness(border ? border_stickiness : region_stickiness);
        }
    }
    max_weight = weight;
    weight_kind = kind;
    weight_exponent = exponent;
    weight_scale = scale;
    max_distance = distance;
    distance_through_regions = through;
    // As in the VFile read, the list is adopted while the old cache still exists, and the new
    // cache comes last.
    regions->adopt_constraints(list);
    weight_cache = std::make_unique<VWarpConstraintWeightCache>(this);
    return true;
}

} // namespace OrvixVisionLib
