#pragma once

#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionNonLinear.h"

namespace OrvixVisionLib {

// The region that keeps the frame of the photograph filled: the mesh
// vertices on the image border, each moved by a local weighted affine fit
// corrected so that a vertex on the left or right edge never moves inwards
// horizontally, and one on the top or bottom edge never vertically. There is
// no global transformation. Its outline runs along the border through the
// mesh vertices there, built once from the mesh.
//
// A fit whose moment matrix is singular falls back to the translation of the
// weighted centre; a vertex at the weighted centre keeps its uncorrected row.
class VConstrainedWarpRegionBorders : public VConstrainedWarpRegionNonLinear
{
public:
    VConstrainedWarpRegionBorders(int width_in, int height_in, const VPoint2DVec& mesh_points);

    int inq_region_type() const override { return 2; }
    // Always empty: the image edges the region keeps are not reported.
    const std::vector<VLineSegment2D>& inq_line_segments() const override;
    bool write(VFile& file) const override;
    bool read(VFile& file) override;
    VString inq_transformation_type() const override { return "Borders"; }
    void write(ZWStream& stream) const override;
    // With the project's border defaults (initial values 1.0 and 0.001).
    void update_default_parameters(const VWarpConstraintSettings& settings) override;
    using VConstrainedWarpRegionBase::read;
    bool read_type_data(ZRStream& stream) override;
    void create_metric_calculator() override;
    VArray& calculate_local_transformation(VArray& matrix, const VPoint2DVec& sources, const VArray& weights,
                                           const VPoint2DVec& targets, const VPoint2D& p, VArray* log_linear_part,
                                           VArray& translation) override;
    bool calculate_global_transformation(const VPoint2DVec& sources, const VPoint2DVec& targets,
                                         const VArray& weights) override;
};

} // namespace OrvixVisionLib
