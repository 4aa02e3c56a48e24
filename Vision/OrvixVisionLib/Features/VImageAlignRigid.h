#pragma once

#include "Vision/OrvixVisionLib/Features/VImageAlignBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cstdint>

namespace OrvixVisionLib {

// An aligner with a linear transform (Euclidean, similarity, affine or
// projective, by type number 0 ... 3), fitted to all valid pairs or by
// RANSAC with the transform's own minimum sample. It starts with the
// identity Euclidean transform; reading its configuration or taking back
// its hyper-parameters makes a new identity of the chosen type.
class VImageAlignRigid : public VImageAlignBase
{
public:
    VImageAlignRigid();
    ~VImageAlignRigid() override;

    VString inq_component_sub_type() const override { return "VImageAlignRigid"; }
    // "no_ransac_iterations", "ransac_inlier_distance", "transform_type".
    unsigned int inq_no_opt_parameters() const override { return 3; }
    bool init_opt_parameters() override;
    bool update_fom_opt_parameters() override;
    // "image_align_rigid_config" with the iterations, the inlier distance and
    // the type's name.
    VXmlNode write_config_to_xml() const override;
    // A missing or unknown type name gives "Euclidean"; other values outside
    // their ranges are refused (reported, kept). True.
    bool read_config_from_xml(const VXmlNode& node) override;

    void compute(VPoint2DVec source, VPoint2DVec destination) override;
    double compute_ransac(const VPoint2DVec& source, const VPoint2DVec& destination,
                          const VTransform2DBase* prior = nullptr) override;
    VPoint2DVec inq_source_points() const override { return m_source_points; }
    VPoint2DVec inq_destination_points() const override { return m_destination_points; }

    int32_t m_no_ransac_iterations = 300;
    double m_ransac_inlier_distance = 1.0;
    int32_t m_transform_type = 0;
    VPoint2DVec m_source_points;
    VPoint2DVec m_destination_points;
};

} // namespace OrvixVisionLib
