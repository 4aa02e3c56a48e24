#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

namespace OrvixVisionLib {

// A constraint region that does not move as one body: an optional global
// transformation of the whole region (a linear part and a translation), then
// a local transformation fitted at every point it moves. The local fits at
// the outline vertices are kept (as the matrix logarithm of the linear part
// and the translation, so that they blend linearly); the transformation at
// any mesh vertex is their blend with the vertex weights of the region's
// non-linear metric calculator.
class VConstrainedWarpRegionNonLinear : public VConstrainedWarpRegionBase
{
public:
    struct OutlineTransform {
        VArray log_linear_part; // 2 x 2
        VArray translation;     // 2 x 1
    };

    bool is_linear() const override { return false; }

    // Moves the points: the global fit (when the class has one) on the
    // global weights, then at every point a local fit on its row of point
    // weights. Records the outline vertices' transformations.
    virtual VPoint2DVec& calculate_warped_points(VPoint2DVec& out, const VPoint2DVec& sources,
                                                 const VPoint2DVec& targets, const VPoint2DVec& points,
                                                 const VArray& point_weights, const VArray& global_weights);
    // The blend of the outline records at a mesh vertex (zeros, reported,
    // when the vertex weights do not fit).
    virtual void calculate_constrained_transformation_at_mesh_index(int vertex, VArray& log_linear_part,
                                                                    VArray& translation);
    // A new non-linear calculator for the region.
    virtual void create_metric_calculator();
    // One local fit at point p: the 2 x 2 matrix (returned in matrix), its
    // logarithm (when log_linear_part is given) and the translation.
    virtual VArray& calculate_local_transformation(VArray& matrix, const VPoint2DVec& sources, const VArray& weights,
                                                   const VPoint2DVec& targets, const VPoint2D& p,
                                                   VArray* log_linear_part, VArray& translation) = 0;
    // Fits and stores the global transformation; false when the class has none.
    virtual bool calculate_global_transformation(const VPoint2DVec& sources, const VPoint2DVec& targets,
                                                 const VArray& weights) = 0;

    VPoint2D inq_global_offset() const { return global_offset; }
    const VArray& inq_global_linear_part() const { return global_linear_part; }
    const VArray& inq_global_log_linear_part() const { return global_log_linear_part; }
    const std::vector<OutlineTransform>& inq_outline_transforms() const { return outline_transforms; }
    // The index, over all outlines in order, of the first outline segment
    // whose first point has the point's x and y; -1 when none has.
    int inq_outline_vertex_index(const VPoint2D& p);

protected:
    VConstrainedWarpRegionNonLinear(int width_in, int height_in);
    VConstrainedWarpRegionNonLinear(int width_in, int height_in, std::unique_ptr<ConstraintCompositePatch> patch_in);
    VConstrainedWarpRegionNonLinear(const VConstrainedWarpRegionNonLinear& other);
    // The conversion from any region: zero global transformation, no records.
    struct FromAny {
    };
    VConstrainedWarpRegionNonLinear(const VConstrainedWarpRegionBase& other, FromAny);
    void assign_non_linear(const VConstrainedWarpRegionNonLinear& other);

    std::vector<OutlineTransform> outline_transforms;
    VPoint2D global_offset;
    VArray global_linear_part;
    VArray global_log_linear_part;
};

} // namespace OrvixVisionLib
