#pragma once

#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

namespace BodySculpting {

// The skeleton positioner of a body-model project: a Gaussian mixture over
// the model vectors, read from "skeleton_positioner.bin" (the mixture's own
// binary form and nothing else) or trained from "skeletons.bin". Missing
// joints come from the conditional mixture's highest mode.
class SkeletonPositionerMoG : public SkeletonPositionerBase
{
public:
    // Untrained: no components (no_components -1); predicts nothing until a
    // mixture is read.
    SkeletonPositionerMoG();
    // Trains a mixture of the given size through the named representation. A
    // training file that cannot be opened throws VException.
    SkeletonPositionerMoG(const OrvixVisionLib::VString& representation_name, int components);
    // The other's mixture with the default "rotated_x_y" representation: the
    // stored mixture never carries its representation.
    SkeletonPositionerMoG(const SkeletonPositionerMoG& other);

    std::shared_ptr<SkeletonPositionerBase> clone() const override;
    OrvixVisionLib::VArray predict_missing(const OrvixVisionLib::VArray& vector,
                                           const OrvixVisionLib::VArray& missing) const override;
    std::vector<OrvixVisionLib::VArray> inq_component_predictions(const OrvixVisionLib::VArray& vector,
                                                                   const OrvixVisionLib::VArray& missing) const override;
    // "MoG_" and the component count.
    OrvixVisionLib::VString inq_name() const override;
    OrvixVisionLib::VArray inq_conditional_samples(const OrvixVisionLib::VArray& vector,
                                                   const OrvixVisionLib::VArray& known_mask,
                                                   const OrvixVisionLib::VArray& selection_mask, int count,
                                                   OrvixVisionLib::VArray* log_probs) const override;
    double inq_conditional_log_prob(const OrvixVisionLib::VArray& vector, const OrvixVisionLib::VArray& known_mask,
                                    const OrvixVisionLib::VArray& selection_mask) const override;

    // Fits the mixture by EM (full covariances) to the vectors of
    // "skeletons.bin" in the data folder.
    void train_from_skeletons();
    // The mixture's binary form. A file that cannot be opened throws
    // VException; a short or malformed file answers false and keeps the
    // mixture. no_components follows the mixture held afterwards.
    bool read(const OrvixVisionLib::VString& file_name);
    bool write(const OrvixVisionLib::VString& file_name) const;

    int inq_no_components() const { return no_components; }
    const OrvixVisionLib::VProbModelMixGauss& inq_mixture() const { return mixture; }

private:
    OrvixVisionLib::VProbModelMixGauss mixture;
    int no_components = -1;
};

} // namespace BodySculpting
