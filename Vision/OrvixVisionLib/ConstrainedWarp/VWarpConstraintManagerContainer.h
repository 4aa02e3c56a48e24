#pragma once

#include <memory>
#include <vector>

class ZRStream;

namespace OrvixVisionLib {

class VArray;
class VConstrainedWarpRegionBase;
class VFile;
class VPoint2DVec;
class VWarpConstraintManager;

// The ordered list of constraint regions of one constraint manager. A
// region's position in the list is its constraint index everywhere else:
// vertex and pixel labels, rows of the weight cache's arrays, the indices the
// editing tools pass. After every structural change the list tells its
// manager's weight cache which caches are stale: a linear region (type code
// 0) added or removed drops the linear caches, any other kind the non-linear
// ones. replace_constraint, assignment and the readers tell nothing.
//
// Index lists come back as one-column arrays of indices, in list order.
// Every index that comes in is checked here, at the list's boundary: one
// outside the list is reported (naming the operation) and the operation
// does nothing (inq answers an empty pointer).
class VWarpConstraintManagerContainer
{
public:
    using RegionPtr = std::shared_ptr<VConstrainedWarpRegionBase>;

    explicit VWarpConstraintManagerContainer(VWarpConstraintManager* manager_in);
    // The list of other, copied deeply, for the manager that owns the copy.
    VWarpConstraintManagerContainer(const VWarpConstraintManagerContainer& other, VWarpConstraintManager* manager_in);
    // Every region of other cloned in order (the borders region, which has
    // no clone, through its copy constructor); the manager stays.
    VWarpConstraintManagerContainer& operator=(const VWarpConstraintManagerContainer& other);
    ~VWarpConstraintManagerContainer();

    int inq_count() const { return static_cast<int>(constraints.size()); }
    bool is_index(int index) const { return index >= 0 && index < inq_count(); }
    // The region at index; an empty pointer (reported as the caller's) for
    // an index outside the list.
    const RegionPtr& inq(int index, const char* caller = "VWarpConstraintManagerContainer::inq") const;
    const std::vector<RegionPtr>& inq_constraints() const { return constraints; }

    void add_constraint(const RegionPtr& region);
    void prepend_constraint(const RegionPtr& region);
    // Before index (0 ... count).
    void insert_constraint(int index, const RegionPtr& region);
    // At or past the end the region is appended and that is reported; a
    // negative index is refused.
    void replace_constraint(int index, const RegionPtr& region);
    void remove_constraint(int index);
    void remove_all_constraints();
    // The regions made from detected lines (user-made flag clear).
    void remove_detected_line_constraints();
    // Appends an image-border region unless one is listed.
    void add_borders_constraint(int width, int height, const VPoint2DVec& mesh_points);
    void remove_borders_constraint();
    int inq_borders_index() const;

    VArray inq_linear_indices() const;
    VArray inq_nonlinear_indices() const;
    VArray inq_detected_line_indices() const;
    VArray inq_unmergeable_indices() const;
    VPoint2DVec inq_linear_offsets() const;
    std::vector<VArray> inq_linear_matrices() const;
    VPoint2DVec inq_vector_offsets() const;

    // Groups of mergeable regions that touch (region distance below sqrt 2,
    // directly or through other members) each become one region, appended.
    void merge_touching_constraints();
    // The group's regions (found by identity) replaced by their merge,
    // appended last; nothing changes when no merge results.
    void merge_constraints(const std::vector<RegionPtr>& group);

    // The file form: a 32-bit count and the regions. The list is replaced
    // only when every region was read; otherwise it stays as it was and the
    // answer is false.
    bool read(VFile& file);
    // The stream form: an unsigned 32-bit count and the regions (borders
    // regions rebuilt for the mesh points). Regions are read one by one, so
    // a count the stream does not hold fails at its end; an unknown region
    // kind or a bad record fails too. The list is replaced only on success.
    bool read(ZRStream& stream, const VPoint2DVec& mesh_points, int version);
    // Takes over other's regions (other is left empty), each given the
    // manager's outline spacing; nothing is signalled: the owner starts a new
    // weight cache.
    void adopt_constraints(VWarpConstraintManagerContainer& other);

private:
    // Tells the weight cache about a region of this type code.
    void signal_change(int type_code) const;
    void signal_change(bool linear) const;

    VWarpConstraintManager* manager;
    std::vector<RegionPtr> constraints;
};

} // namespace OrvixVisionLib
