#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VConstrainedWarpRegionBase;
class VFile;
class VPoint2D;
class VPoint2DVec;
class VTransform2DConstrainedMLSBase;

// Turns the detected straight lines that the constrained warp bends into
// automatic "Translation" regions of its constraint manager, so that the
// pixels along them move together and the lines stay straight. A line is a
// candidate until its bending score exceeds the threshold; it is then cut
// into the pieces the mask leaves free, and the pieces, as one group, join
// the nearest region (within merge_distance) or become a new automatic
// region (user flag cleared). update_constraints repeats this three rounds,
// recomputing the warp after each.
//
// The bending score compares the warp's local linear parts (weighted means
// of the per-vertex log matrices) sampled every 5 pixels along a line.
class VLineConstraintBuilder
{
public:
    VLineConstraintBuilder();
    VLineConstraintBuilder(const std::vector<VLineSegment2D>& lines, const VArray& mask,
                           std::shared_ptr<VTransform2DConstrainedMLSBase> transform_in);
    VLineConstraintBuilder(const VLineConstraintBuilder& other);
    VLineConstraintBuilder& operator=(const VLineConstraintBuilder& other);
    ~VLineConstraintBuilder();

    // ---- state ---------------------------------------------------------------
    // New candidates; the groups are forgotten.
    void set_candidate_lines(const std::vector<VLineSegment2D>& lines);
    const std::vector<VLineSegment2D>& inq_candidate_lines() const { return candidate_lines; }
    void set_mask(const VArray& array);
    VArray inq_mask() const;
    // The picture's size, used while the mask is empty: every pixel of the
    // picture is then free (an owner need not keep a picture-sized array of
    // zeros). A mask that is set takes precedence.
    void set_image_size(int width, int height);
    int inq_image_width() const;
    int inq_image_height() const;
    void set_transform(std::shared_ptr<VTransform2DConstrainedMLSBase> transform_in);
    std::shared_ptr<VTransform2DConstrainedMLSBase> inq_transform() const { return transform; }
    std::vector<std::vector<VLineSegment2D>> inq_constrained_groups() const { return constrained_groups; }
    // Every line becomes a group of its own (no region is made here).
    void add_single_line_groups(const std::vector<VLineSegment2D>& lines);
    // Every segment equal to one of the lines leaves its group; empty groups
    // go.
    void remove_lines(const std::vector<VLineSegment2D>& lines);
    // Each group returns to the candidates as one segment from its first
    // piece's start to its last piece's end; the groups are cleared.
    void release_groups();

    // ---- the rounds ------------------------------------------------------------
    // Output mesh, three rounds of constrain_bent_lines each followed by a
    // fresh output mesh; the last output mesh (empty without a transform).
    VPoint2DVec update_constraints();
    void constrain_bent_lines();
    void add_line_group(const std::vector<VLineSegment2D>& group);

    // ---- measures ------------------------------------------------------------------
    // 2 x 2: the weighted mean of the per-vertex log matrices of the last
    // output mesh (vertices without a finite matrix left out); zero without
    // a transform or mesh.
    VArray inq_local_matrix(const VPoint2D& point) const;
    // 100 sum (ln lambda)^2 over the positive eigenvalues of expm(a - b).
    double inq_matrix_distance(const VArray& a, const VArray& b) const;
    double inq_bending_score(const VLineSegment2D& segment) const;
    double inq_line_set_distance(const std::vector<VLineSegment2D>& a, const std::vector<VLineSegment2D>& b) const;
    double inq_region_distance(VConstrainedWarpRegionBase& region, const std::vector<VLineSegment2D>& group) const;
    std::vector<VLineSegment2D> inq_bridging_segments(const std::vector<VLineSegment2D>& a,
                                                      const std::vector<VLineSegment2D>& b) const;
    // N x 1: 1 for points further from the segment than 0.7 of the largest
    // distance, else 0.
    VArray inq_far_point_mask(const VLineSegment2D& segment, const VPoint2DVec& points) const;
    // The pieces of a line the mask leaves free, longer than 10 pixels.
    std::vector<VLineSegment2D> inq_free_pieces(const VLineSegment2D& line) const;

    // ---- persistence (little-endian) -------------------------------------------
    // The mask, the groups, the candidates and the threshold.
    bool write(VFile& file) const;
    // All four or nothing: counts and sizes are checked against the bytes
    // left before anything is allocated, and a refused read leaves the
    // builder as it was.
    bool read(VFile& file);
    // The project stream's form (big-endian): the groups (a count, then each
    // group's segments), the candidates and the threshold as a float. The
    // mask is not part of it: the owner sets it again from the people.
    void write_lines(ZWStream& stream) const;
    // All three or nothing: a negative count, a damaged or empty group, a
    // segment that is not finite or a threshold that is not finite and above
    // 0 is refused and leaves the builder as it was. Groups and segments are
    // kept as they arrive, so a false count claims no memory.
    bool read_lines(ZRStream& stream);

    double auto_constraint_threshold = 10.0;
    double angle_weight = 10000.0;
    double merge_distance = 25.0;

private:
    bool inside_mask_rect(const VPoint2D& q) const;
    // The mask value at (trunc x, trunc y); -1 outside the array.
    double mask_value(const VPoint2D& q) const;

    std::vector<VLineSegment2D> candidate_lines;
    std::vector<std::vector<VLineSegment2D>> constrained_groups;
    std::unique_ptr<VArray> mask;
    std::shared_ptr<VTransform2DConstrainedMLSBase> transform;
    int image_width = 0;
    int image_height = 0;
};

} // namespace OrvixVisionLib
