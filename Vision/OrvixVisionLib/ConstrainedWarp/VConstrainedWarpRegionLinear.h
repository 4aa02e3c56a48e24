#pragma once

#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"

namespace OrvixVisionLib {

class VArray;
class VPoint2D;
class VTransform2DLinearBase;

// A constraint region that moves as one body by a single linear
// transformation fitted by weighted least squares to where the warp's
// control points want to go. Types: 0 "Fixed" (the identity), 1
// "Translation" (the move of the weighted centre), 2 "Rigid", 3
// "Similarity", 4 "Affine". The fitted transformation stays until the next
// fit; the warp reads its linear part and translation.
class VConstrainedWarpRegionLinear : public VConstrainedWarpRegionBase
{
public:
    // Tag of the constructor that converts a region of the other family.
    struct FromFamily {
    };
    static constexpr FromFamily from_family{};

    // "Fixed", size -1 x -1: only for reading.
    VConstrainedWarpRegionLinear();
    VConstrainedWarpRegionLinear(int width_in, int height_in, int type_code);
    VConstrainedWarpRegionLinear(int width_in, int height_in, std::unique_ptr<ConstraintCompositePatch> patch_in,
                                 int type_code);
    VConstrainedWarpRegionLinear(const VConstrainedWarpRegionLinear& other);
    // The other region's shape and parameters, a new calculator, "Rigid".
    VConstrainedWarpRegionLinear(const VConstrainedWarpRegionBase& other, FromFamily);
    ~VConstrainedWarpRegionLinear() override;
    VConstrainedWarpRegionLinear& operator=(const VConstrainedWarpRegionLinear& other);

    int inq_region_type() const override { return 0; }
    bool write(VFile& file) const override;
    bool read(VFile& file) override;
    VString inq_transformation_type() const override;
    bool is_linear() const override { return true; }
    void write(ZWStream& stream) const override;
    using VConstrainedWarpRegionBase::read;
    bool read_type_data(ZRStream& stream) override;

    int inq_transformation_type_code() const { return transformation_type; }
    // Names compared exactly; an unknown name is reported and changes nothing.
    void set_linear_transformation_type(const VString& name);
    // Fits the transformation of the current type (none for "Fixed").
    void calculate_transformation(const VPoint2DVec& sources, const VPoint2DVec& targets, const VArray& weights);
    // Fits (the identity for "Fixed") and moves the points; hard flags and
    // weight rows are not used by linear regions.
    VPoint2DVec& calculate_warped_points(VPoint2DVec& out, const VPoint2DVec& sources, const VPoint2DVec& targets,
                                         const VArray& weights, const VArray& hard_flags,
                                         const VPoint2DVec& points, const VArray& weight_rows);
    // The fitted linear part (the identity for "Fixed", "Translation" or
    // before a fit).
    VArray inq_linear_part() const;
    // The fitted translation; (0, 0) invalid for "Fixed" or before a fit.
    VPoint2D inq_offset() const;

private:
    int32_t transformation_type = 0;
    std::unique_ptr<VTransform2DLinearBase> transformation;
};

} // namespace OrvixVisionLib
