#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactor.h"

#include <cstdint>

namespace OrvixVisionLib {

// A VShapeFactor whose factor analyser is retrained for every shape on the
// no_closest aligned training shapes nearest to the evidence (the map maxima,
// or the valid points of a partial shape). It keeps all aligned training
// shapes and their mean.
class VShapeFactorClosest : public VShapeFactor
{
public:
    using VShapeFactor::fit;
    using VShapeFactor::train;

    VShapeFactorClosest() = default;
    // Settings, then the aligned shapes read from a binary array file.
    VShapeFactorClosest(const VString& data_file_name, int max_rand_starts_in, bool project_to_subspace_after_in,
                        bool constrain_to_subspace_flag_in, double shape_data_ratio_in, int no_closest_in);
    ~VShapeFactorClosest() override;

    VString inq_component_sub_type() const override { return "VShapeFactorClosest"; }
    VXmlNode write_config_to_xml() const override;
    // "data_filename": the XML name with "_FA_CL.bin" for its final ".xml".
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // A missing or unreadable file, an odd row count or values that are not
    // finite are refused (reported, false, data unchanged).
    bool read_params_from_xml(const VXmlNode& node) override;

    bool train(const VArray& data) override;
    VPoint2DVec complete_shape(const VPoint2DVec& shape) override;
    VPoint2DVec fit(const VPoint2DVec& initial_shape, const VConfidenceMaps& maps) override;
    VPoint2DVec fit(const VConfidenceMaps& maps) override;
    void copy_config(const VShapeBase* other) override;
    int inq_model_points() const override { return data_mean.inq_no_rows() / 2; }

    VArray data;
    VArray data_mean;
    int32_t no_closest = 100;

private:
    // Reads the shapes; false (reported) when the file cannot give them.
    bool read_data(const VString& file_name);
    // Retrains the factor analyser on the shapes nearest to the map maxima.
    bool retrain_on_maxima(const VConfidenceMaps& maps);
};

} // namespace OrvixVisionLib
