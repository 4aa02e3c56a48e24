#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VConstrainedWarpRegionBase;
class VConstrainedWarpRegionBorders;
class VFile;
class VPoint2DVec;
class VWarpConstraintManagerContainer;
class VWarpConstraintSettings;
class VWarpConstraintWeightCache;

// The one object that holds a warp's constraint regions, the settings by
// which distances become weights, and the cache of everything computed from
// them. The constrained warp, the editing interfaces and the image warper
// share it through std::shared_ptr. List operations go to the container,
// weights and labels to the weight cache; the manager adds the settings and
// the two stored forms of the whole set.
//
// Weight settings: kind 0 inverse power or 1 Gaussian, exponent (also the
// Gaussian's width), distance scale, maximum distance (distances at or
// beyond it weigh 0), the through-regions flag (control-point distances may
// run through linear regions) and the maximum weight.
//
// Used by one thread at a time; the weight cache's computations run OpenMP
// loops inside.
class VWarpConstraintManager
{
public:
    using RegionPtr = std::shared_ptr<VConstrainedWarpRegionBase>;

    VWarpConstraintManager();
    ~VWarpConstraintManager();
    // The regions (cloned) and kind, exponent, scale and maximum distance;
    // the through-regions flag and the maximum weight are not taken over.
    // The copy gets a new, empty weight cache and shares the settings (it
    // belongs to the same project).
    VWarpConstraintManager(const VWarpConstraintManager& other);
    VWarpConstraintManager& operator=(const VWarpConstraintManager& other);

    // Takes over other's regions and every setting (the through-regions
    // flag and the maximum weight too); both start new weight caches and
    // other is left without regions. For readers that read into a manager
    // of their own and install it whole.
    void take_from(VWarpConstraintManager& other);

    // ---- settings -------------------------------------------------------------
    // Every setter refuses a value outside its range (reported; the setting
    // stays and the answer is false): the maximum weight, exponent, scale
    // and maximum distance are finite and above 0 also as 32-bit floats (the
    // stream form's), the kind is 0 or 1. The readers hold stored settings to
    // the same ranges, so what one stored form gives the other can hold.
    static bool is_valid_max_weight(double value);
    static bool is_valid_weight_kind(int kind) { return kind == 0 || kind == 1; }
    static bool is_valid_weight_exponent(double exponent);
    static bool is_valid_weight_scale(double scale);
    static bool is_valid_max_distance(double distance);

    // Drops the weight cache's linear and non-linear caches.
    bool set_max_weight(double value);
    double inq_max_weight() const { return max_weight; }
    // Each drops the control-point weight matrix.
    bool set_weight_kind(int kind);
    int inq_weight_kind() const { return weight_kind; }
    bool set_weight_exponent(double exponent);
    double inq_weight_exponent() const { return weight_exponent; }
    // Stored only: the holder sets it right after set_weight_exponent, whose
    // drop of the weight matrix covers it.
    bool set_weight_scale(double scale);
    double inq_weight_scale() const { return weight_scale; }
    // Each drops every cache that depends on control-point distances.
    bool set_max_distance(double distance);
    double inq_max_distance() const { return max_distance; }
    void set_distance_through_regions(bool flag);
    bool inq_distance_through_regions() const { return distance_through_regions; }
    // Every region takes the project's defaults where it still holds the
    // initial values, in list order.
    void update_default_parameters();

    // ---- the project's settings ---------------------------------------------------
    // One settings object per project, shared by the project's managers (a
    // new manager makes its own). A region entering the list takes the
    // outline spacing, and (added, inserted or replaced, not read) the
    // default strength and stickiness; set_settings gives every listed
    // region the new spacing.
    VWarpConstraintSettings& inq_settings() const { return *settings; }
    const std::shared_ptr<VWarpConstraintSettings>& inq_shared_settings() const { return settings; }
    void set_settings(std::shared_ptr<VWarpConstraintSettings> shared);
    // The region takes the spacing and, with defaults, the default
    // parameters; the caches that depend on its outline are dropped.
    void apply_settings(VConstrainedWarpRegionBase& region, bool defaults) const;

    // ---- the region list --------------------------------------------------------
    void add_constraint(const RegionPtr& region);
    void insert_constraint(int index, const RegionPtr& region);
    void replace_constraint(int index, const RegionPtr& region);
    void remove_constraint(int index);
    void remove_all_constraints();
    void remove_detected_line_constraints();
    void add_borders_constraint(int width, int height, const VPoint2DVec& mesh_points);
    void remove_borders_constraint();
    void merge_constraints(const std::vector<RegionPtr>& group);
    void merge_touching_constraints();
    // An empty pointer (reported) for an index outside the list; so are the
    // other operations that take a region index checked.
    RegionPtr inq_constraint(int index) const;
    const std::vector<RegionPtr>& inq_constraints() const;
    int inq_constraint_count() const;
    int inq_borders_index() const;
    std::shared_ptr<VConstrainedWarpRegionBorders> inq_borders_constraint() const;
    // False for an index outside the list.
    bool is_linear_constraint(int index) const;
    VArray inq_linear_indices() const;
    VArray inq_nonlinear_indices() const;
    VArray inq_detected_line_indices() const;
    VArray inq_unmergeable_indices() const;
    std::vector<VArray> inq_linear_matrices() const;
    VPoint2DVec inq_linear_offsets() const;
    VArray inq_region_limits() const;
    // The regions at these indices (in the order given) merged into one new
    // region; the list is not changed. Empty when nothing can be merged.
    RegionPtr merge_regions(const VArray& indices) const;
    // The non-linear region's transformation at a mesh vertex (log of the
    // linear part, 2 x 2, and translation, 2 x 1); nothing is written for a
    // linear region.
    void calculate_constrained_transformation_at_mesh_index(int vertex, int region, VArray& log_linear_part,
                                                            VArray& translation) const;

    // ---- weights and labels (the weight cache) -----------------------------------
    const VArray& inq_weight_matrix(const VPoint2DVec& control_points, const VPoint2DVec& mesh_points,
                                    bool include_regions);
    const VArray& inq_free_vertex_flags(const VPoint2DVec& mesh_points);
    // -1.0 when no fixity is cached.
    double inq_vertex_fixity(int vertex) const;
    // The cached label truncated to int; -1 when none is cached.
    int inq_vertex_label(int vertex) const;
    const VArray& inq_pixel_labels();
    VArray inq_region_weights(const VPoint2DVec& points);
    VArray calculate_weights(const VArray& distances) const;
    void calculate_region_vertices(const VPoint2DVec& control_points, const VPoint2DVec& target_points,
                                   const VPoint2DVec& mesh_points, VPoint2DVec& output_mesh);
    void clear_control_point_caches();
    // Drops the mesh caches and the weight matrix.
    void clear_mesh_caches();
    void on_linear_constraints_changed();
    void on_nonlinear_constraints_changed();
    VWarpConstraintWeightCache& inq_weight_cache() { return *weight_cache; }
    VWarpConstraintManagerContainer& inq_container() { return *regions; }

    // ---- stored forms ---------------------------------------------------------------
    // VFile form: region count, regions, kind, exponent, maximum distance,
    // through-regions flag (int32) and a reserved 0.0. The scale and the
    // maximum weight are not stored.
    bool write(VFile& file) const;
    // All or nothing: the regions and settings are read and checked first;
    // only a whole record replaces them (with a new weight cache), and a
    // refused one leaves the manager as it was.
    bool read(VFile& file);
    // Stream form: maximum weight, kind, exponent, scale, maximum distance
    // (floats but the kind), the flag, region count and regions.
    void write(ZWStream& stream) const;
    // Versions above 8449 read the form above; 8449 and below the older one
    // that kept strength and stickiness once for every region and once for
    // the borders region. Borders regions are rebuilt for the mesh points.
    // False on a stream that ends early, an unknown region kind or a bad
    // record: the manager then keeps its regions and settings.
    bool read(ZRStream& stream, const VPoint2DVec& mesh_points, int version);

    static constexpr int older_stream_version = 8449;

private:
    std::shared_ptr<VWarpConstraintSettings> settings;
    std::unique_ptr<VWarpConstraintWeightCache> weight_cache;
    std::unique_ptr<VWarpConstraintManagerContainer> regions;
    int32_t weight_kind = 0;
    double weight_exponent = 1.0;
    double weight_scale = 1.0;
    double max_distance = 1000000.0;
    bool distance_through_regions = false;
    double max_weight = 10.0;
};

} // namespace OrvixVisionLib
