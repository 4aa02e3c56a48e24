#pragma once

#include "Vision/OrvixVisionLib/Features/VImageAlignBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cstdint>

namespace OrvixVisionLib {

// An aligner with a moving-least-squares warp (type 4 Euclidean, 5 affine,
// 6 similarity), fitted to the valid pairs or by RANSAC on samples of
// m_no_ransac_points pairs, and applied to images through a regular mesh of
// m_mesh_grid_x x m_mesh_grid_y points (plus, when asked, the matched source
// points). It has no transform until it has estimated one.
class VImageAlignNonRigid : public VImageAlignBase
{
public:
    VImageAlignNonRigid();
    // The defaults with the given type, then compute.
    VImageAlignNonRigid(const VPoint2DVec& source, const VPoint2DVec& destination, int transform_type);
    ~VImageAlignNonRigid() override;

    VString inq_component_sub_type() const override { return "VImageAlignNonRigid"; }
    unsigned int inq_no_opt_parameters() const override { return 7; }
    bool init_opt_parameters() override;
    bool update_fom_opt_parameters() override;
    // "image_align_nonrigid_config" with the seven settings.
    VXmlNode write_config_to_xml() const override;
    // A missing or unknown type name gives "Euclidean" (0); other values
    // outside their ranges are refused (reported, kept). No transform is
    // made. True.
    bool read_config_from_xml(const VXmlNode& node) override;

    // Pairs of lists of different lengths are refused (reported, nothing
    // changes); otherwise the pairs with both points valid are kept and fitted.
    void compute(VPoint2DVec source, VPoint2DVec destination) override;
    double compute_ransac(const VPoint2DVec& source, const VPoint2DVec& destination,
                          const VTransform2DBase* prior = nullptr) override;
    VPoint2DVec inq_source_points() const override { return m_source_points; }
    VPoint2DVec inq_destination_points() const override { return m_destination_points; }

    // The mesh warp over the image's own rectangle; the clip mode is not used.
    VArray apply(const VArrayBase& image, int clip_mode) override;
    // The same mesh warp into the given rectangle.
    VArray apply_in_rect(const VArrayBase& image, const VRect& rect);

    int32_t m_no_ransac_iterations = 300;
    double m_ransac_inlier_distance = 1.0;
    int32_t m_transform_type = 4;
    int32_t m_no_ransac_points = 8;
    VPoint2DVec m_source_points;
    VPoint2DVec m_destination_points;
    int32_t m_mesh_grid_x = 20;
    int32_t m_mesh_grid_y = 20;
    bool m_mesh_include_source_points = false;
};

} // namespace OrvixVisionLib
