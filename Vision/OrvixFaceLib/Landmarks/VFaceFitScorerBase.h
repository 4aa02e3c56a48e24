#pragma once

namespace OrvixFaceLib {

class VCascadedRegressionModelBase;
class VCascadedRegressionResult;
class VPoseIndexedFeaturesStateBase;

// Judges how well a landmark fit sits on the face. The face-finding session
// asks it twice per fit, once plainly and once on the mirrored face, and
// takes the mean of the two scores as the fit's quality: fits of quality
// below 0.01 give no face. Without a scorer every fit has quality 1.0.
class VFaceFitScorerBase
{
public:
    virtual ~VFaceFitScorerBase() = default;

    // The score of the fit (image coordinates) made by the model, whose last
    // stage left the feature state (null when the fit ran no stage).
    virtual double score(const VCascadedRegressionModelBase& model, const VPoseIndexedFeaturesStateBase* features_state,
                         const VCascadedRegressionResult& fit, bool mirrored) const = 0;

protected:
    VFaceFitScorerBase() = default;
    VFaceFitScorerBase(const VFaceFitScorerBase&) = default;
    VFaceFitScorerBase& operator=(const VFaceFitScorerBase&) = default;
};

} // namespace OrvixFaceLib
