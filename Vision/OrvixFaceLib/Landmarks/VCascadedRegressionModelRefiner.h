#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"

namespace OrvixVisionLib {
class VArrayInt;
}

namespace OrvixFaceLib {

// A frontal cascade that re-fits one landmark group of a 49- or 51-point
// shape in a patch of its own: 0 left eye, 1 right eye, 2 mouth, 3 left
// eyebrow, 4 right eyebrow, 5 jaw, 6 nose.
class VCascadedRegressionModelRefiner : public VCascadedRegressionModelFrontal
{
public:
    VCascadedRegressionModelRefiner() = default;

    // Fits the group's points of the full state and writes them back.
    VFeatureStatePtr fit(const VCascadeState& state, const OrvixVisionLib::VImage& patch,
                         int max_stages) const override;
    // Reported; an empty state.
    VCascadeState init_average_face_points_from_face_detection(const VFaceDetection& detection) const override;
    // The frontal body, then refiner_type; a type without points, or a mean
    // shape that is not one point per group index, is refused.
    bool read(OrvixVisionLib::VFile& file) override;
    OrvixVisionLib::VString inq_type_name() const override;
    // The group's square region, from the full shape; the eyebrows (no
    // region) and a shape too short give the empty rectangle.
    OrvixVisionLib::VRect inq_face_rect(const VCascadedRegressionResult& state) const override;
    bool is_ten_point_model() const override { return false; }

    OrvixVisionLib::VArrayInt inq_point_indices() const;
    static std::vector<int> inq_point_indices(int type);
    // The full shape's point I[k] becomes the group's point k.
    void set_group_points(OrvixVisionLib::VPoint2DVec& shape, const OrvixVisionLib::VPoint2DVec& group) const;

    int refiner_type = 2;
};

} // namespace OrvixFaceLib
