#pragma once

#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionNonLinear.h"

namespace OrvixVisionLib {

// A constraint region that may only stretch and shift along a direction.
// "VectorGlobal": one fit for the whole region, a stretch along the
// direction and a free shift. "Vector": a global fit stretching the region
// across the direction (along the second direction, the direction turned by
// +90 degrees) with a free shift, then at every point a local fit stretching
// and shifting it along the direction only.
//
// Both fits estimate one weighted least-squares scale x along a unit
// direction d (weights capped at 0.1) and take the moves of the weighted
// centres as the translation; the stretch is I + (x - 1) d d^T. A spread of
// zero along the direction gives the scale 1, and a zero direction (before
// set_direction) the identity.
class VConstrainedWarpRegionVector : public VConstrainedWarpRegionNonLinear
{
public:
    struct FromFamily {
    };
    static constexpr FromFamily from_family{};

    // "VectorGlobal", size -1 x -1: only for reading.
    VConstrainedWarpRegionVector();
    VConstrainedWarpRegionVector(int width_in, int height_in, bool global);
    VConstrainedWarpRegionVector(int width_in, int height_in, std::unique_ptr<ConstraintCompositePatch> patch_in,
                                 bool global);
    VConstrainedWarpRegionVector(const VConstrainedWarpRegionVector& other);
    // The other region's shape and parameters, "Vector", zero directions.
    VConstrainedWarpRegionVector(const VConstrainedWarpRegionBase& other, FromFamily);
    VConstrainedWarpRegionVector& operator=(const VConstrainedWarpRegionVector& other);

    int inq_region_type() const override { return 1; }
    bool write(VFile& file) const override;
    bool read(VFile& file) override;
    VString inq_transformation_type() const override;
    void write(ZWStream& stream) const override;
    using VConstrainedWarpRegionBase::read;
    bool read_type_data(ZRStream& stream) override;
    VPoint2DVec& calculate_warped_points(VPoint2DVec& out, const VPoint2DVec& sources, const VPoint2DVec& targets,
                                         const VPoint2DVec& points, const VArray& point_weights,
                                         const VArray& global_weights) override;
    void calculate_constrained_transformation_at_mesh_index(int vertex, VArray& log_linear_part,
                                                            VArray& translation) override;
    VArray& calculate_local_transformation(VArray& matrix, const VPoint2DVec& sources, const VArray& weights,
                                           const VPoint2DVec& targets, const VPoint2D& p, VArray* log_linear_part,
                                           VArray& translation) override;
    bool calculate_global_transformation(const VPoint2DVec& sources, const VPoint2DVec& targets,
                                         const VArray& weights) override;

    // "Vector" or "VectorGlobal"; other names are reported and change nothing.
    void set_vector_transformation_type(const VString& name);
    // Stored as given; the second direction follows the type. A direction
    // that is not a finite 2 x 1 array is reported and changes nothing.
    void set_direction(const VArray& d);
    VArray inq_direction() const { return direction; }
    VArray inq_second_direction() const { return second_direction; }
    double inq_global_scale() const { return global_scale; }
    bool is_global() const { return global; }

    // The weighted least-squares scale along d of the centred sources onto
    // the centred targets (1 when the sources have no spread along d).
    static double directional_scale(const VPoint2DVec& sources, const VArray& weights, const VPoint2DVec& targets,
                                    const VPoint2D& source_mean, const VPoint2D& target_mean, const VArray& d);

private:
    VArray direction;
    VArray second_direction;
    double global_scale = 1.0;
    bool global = false;
};

} // namespace OrvixVisionLib
