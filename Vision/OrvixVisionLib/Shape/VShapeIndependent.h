#pragma once

#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <vector>

namespace OrvixVisionLib {

// Independent Gaussians on every coordinate of the Procrustes-aligned
// training shapes. A fit optimises a similarity (image to model frame) and
// the landmark positions together, trading each landmark's log confidence
// against shape_data_ratio times the log densities of its aligned
// coordinates, from the completed map maxima and from every pair of
// landmarks placed on the mean shape, and keeps the candidate of lowest cost.
// Candidates whose cost is not finite are passed over; when none is finite
// the map maxima are returned.
class VShapeIndependent : public VShapeBase, public VOptNonLin
{
public:
    using VShapeBase::fit;
    using VShapeBase::train;

    VShapeIndependent() = default;
    ~VShapeIndependent() override;

    VString inq_component_sub_type() const override { return "VShapeIndependent"; }
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // An odd count, non-finite means or standard deviations that are not
    // positive and finite are refused (reported, false, model unchanged).
    bool read_params_from_xml(const VXmlNode& node) override;

    bool train(const VArray& data) override;
    VPoint2DVec complete_shape(const VPoint2DVec& shape) override;
    VPoint2DVec fit(const VConfidenceMaps& maps) override;
    void copy_config(const VShapeBase* other) override;
    int inq_model_points() const override { return static_cast<int>(prob_dists.size() / 2); }

    double inq_cost() override;

    VPoint2DVec inq_mean_shape() const;
    VPoint2DVec place_by_pair(const VPoint2DVec& shape, int a, int b);
    // The number of optimisations the last fit ran.
    int inq_no_optimisations() const { return no_optimisations; }

    std::vector<VProbModelGauss> prob_dists;
    VProcrustes procrustes;
    VTransform2DSim transform;
    double shape_data_ratio = 1.0;

private:
    VConfidenceMaps confidence_maps;
    int no_optimisations = 0;
};

} // namespace OrvixVisionLib
