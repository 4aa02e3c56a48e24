#pragma once

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintPatch.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

namespace OrvixVisionLib {

// A free-hand area painted as a constraint: a one-layer mask (255 where
// painted) and the outer contours of its connected areas in image
// coordinates (holes are not among them), rebuilt whenever the mask changes.
class ConstraintBrushPatch : public ConstraintPatch<ConstraintBrushPatch>
{
public:
    // Notifies nobody.
    explicit ConstraintBrushPatch(const VCharCompressedArray& mask_in);

    const VCharCompressedArray& inq_mask() const override { return mask; }
    // The mask's region of interest.
    VRect inq_bounding_rect() const override;
    const VContourVec& inq_contours() const override { return contours; }
    std::unique_ptr<ConstraintBrushPatch> clone() const override;
    // One unselected patch per contour, the area inside the contour filled
    // (a hole inside an area is filled in its piece).
    std::vector<std::unique_ptr<ConstraintBrushPatch>> split() const override;

    // The mask grows by the other (values add and saturate at 255; the
    // region of interest and the original box grow to cover both).
    void add_mask(const VCharCompressedArray& other);
    // Where the two overlap each value becomes max(this - other, 0).
    void subtract_mask(const VCharCompressedArray& other);
    void set_mask(const VCharCompressedArray& other);

private:
    void update_contours();

    VCharCompressedArray mask;
    VContourVec contours;
};

} // namespace OrvixVisionLib
