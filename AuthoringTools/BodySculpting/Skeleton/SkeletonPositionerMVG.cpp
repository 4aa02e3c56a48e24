/*
 * Models the training vectors with one full-covariance Gaussian and answers every query by
 * conditioning it on the entries already given. Construction sets the representation before
 * training, because the training skeletons are encoded through it. Prediction and sampling then
 * only read the fitted Gaussian.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMVG.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

SkeletonPositionerMVG::SkeletonPositionerMVG(const VString& representation_name)
{
    set_representation(representation_name);
    train_from_skeletons();
}

// The base is default-constructed, so joint order and feature cost also return to their defaults
// in a copy or clone.
SkeletonPositionerMVG::SkeletonPositionerMVG(const SkeletonPositionerMVG& other)
    : SkeletonPositionerBase(), gaussian(other.gaussian)
{
}

std::shared_ptr<SkeletonPositionerBase> SkeletonPositionerMVG::clone() const
{
    return std::make_shared<SkeletonPositionerMVG>(*this);
}

void SkeletonPositionerMVG::train_from_skeletons()
{
    const VArray data = read_training_skeletons(data_file_path("skeletons.bin"));
    // Reset before the empty check, so that retraining without data drops the old fit and
    // predict_missing sees zero dimensions.
    gaussian = VProbModelMVarGauss();
    if (data.is_empty())
        return;
    gaussian.fit_ml(data, VProbModelMVarGauss::full, 0.0);
}

VArray SkeletonPositionerMVG::predict_missing(const VArray& vector, const VArray& missing) const
{
    if (!any_set(missing))
        return vector;
    // A positioner without training data predicts nothing; the skeleton stays
    // as it is.
    if (gaussian.inq_no_dims() == 0)
        return VArray();
    return gaussian.predict_missing(vector, missing);
}

VArray SkeletonPositionerMVG::inq_conditional_samples(const VArray& vector, const VArray& known_mask,
                                                      const VArray& selection_mask, int count,
                                                      VArray* log_probs) const
{
    const VProbModelMVarGauss conditional = gaussian.inq_conditional_distribution(known_mask, vector, false);
    VProbModelMVarGauss marginal =
        conditional.inq_marginal_distribution(unknown_selection(known_mask, selection_mask));
    // Tested before the cast, since -1 would turn into a huge unsigned count; log_probs stays
    // untouched on this path.
    if (count <= 0 || marginal.inq_no_dims() == 0)
        return VArray();
    VArray samples = marginal.inq_samples(static_cast<unsigned>(count));
    if (log_probs)
        *log_probs = marginal.inq_log_prob(samples);
    return samples;
}

} // namespace BodySculpting
