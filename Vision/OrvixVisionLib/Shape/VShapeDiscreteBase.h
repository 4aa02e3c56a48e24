#pragma once

#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VTransform2DSim;

// The shared part of the discrete shape models: every confidence map offers
// candidate estimates, and the fit picks one per landmark so that the joint
// choice is most probable under 4-D Gaussians over the aligned coordinates of
// linked landmark pairs. The candidates enter the model frame through the
// similarity fitted from the current shape onto the mean shape; the choice is
// repeated while its log probability improves (a step that is not a finite
// improvement ends the fit).
//
// Parameters: "mean_shape" in the XML and the pair Gaussians in the side
// file named after the XML file with "_probs.bin" for its final ".xml".
class VShapeDiscreteBase : public VShapeBase
{
public:
    using VShapeBase::fit;
    using VShapeBase::train;

    ~VShapeDiscreteBase() override;

    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // An unopenable or malformed side file, or Gaussians that do not fit the
    // mean shape, are refused (reported, false, model unchanged).
    bool read_params_from_xml(const VXmlNode& node) override;

    bool train(const VArray& data) override;
    VPoint2DVec complete_shape(const VPoint2DVec& shape) override;
    VPoint2DVec fit(const VConfidenceMaps& maps) override;
    void copy_config(const VShapeBase* other) override;
    int inq_model_points() const override { return mean_shape.size(); }

    // The fit's log probabilities of each step (after the discrete choice).
    const std::vector<double>& inq_step_log_probs() const { return step_log_probs; }

    VPoint2DVec mean_shape;
    VProcrustes procrustes;
    double shape_data_ratio = 1.0;
    int32_t no_shape_fit_iterations = 3;

protected:
    VShapeDiscreteBase() = default;

    // The pair statistics from the aligned data (2N x M).
    virtual void train_pairs(const VArray& aligned) = 0;
    virtual bool write_pairs(const VString& file_name) const = 0;
    // Reads into the given storage; false on a malformed file.
    virtual bool read_pairs(const VString& file_name, int no_landmarks) = 0;
    // The best choice of candidates under t and its log probability; the
    // independent choice's log probability in before.
    virtual std::vector<int> choose(const VConfidenceMaps& maps, const VTransform2DSim& t, double& log_prob,
                                    double& before) = 0;

    // The 4-D log density of candidates j of map a and k of map b under t.
    static double pair_log_density(const VProbModelMVarGauss& gauss, const VConfidenceMapBase* a, int j,
                                   const VConfidenceMapBase* b, int k, const VTransform2DSim& t);
    // log of the value at every candidate of the map.
    static std::vector<double> unary_terms(const VConfidenceMapBase* map);

private:
    std::vector<double> step_log_probs;
};

} // namespace OrvixVisionLib
