/*
 * Holds a Gaussian mixture that is either fitted by EM or read from a binary file, and conditions
 * it on the known entries to predict, sample or score the others. Sampling and scoring share one
 * path: condition on the known entries, then reduce to the selected ones. The component count is
 * kept beside the mixture and supplies the name, so reading a file can change the name.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMoG.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The log-density floor of a component weight.
constexpr double weight_floor = 1e-10;

} // namespace

SkeletonPositionerMoG::SkeletonPositionerMoG() = default;

SkeletonPositionerMoG::SkeletonPositionerMoG(const VString& representation_name, int components)
    : no_components(components)
{
    set_representation(representation_name);
    train_from_skeletons();
}

// Joint order and feature cost are not taken over; the base starts them from its defaults.
SkeletonPositionerMoG::SkeletonPositionerMoG(const SkeletonPositionerMoG& other)
    : SkeletonPositionerBase(), mixture(other.mixture), no_components(other.no_components)
{
}

std::shared_ptr<SkeletonPositionerBase> SkeletonPositionerMoG::clone() const
{
    return std::make_shared<SkeletonPositionerMoG>(*this);
}

VString SkeletonPositionerMoG::inq_name() const
{
    return VString::format("MoG_%d", no_components);
}

void SkeletonPositionerMoG::train_from_skeletons()
{
    const VArray data = read_training_skeletons(data_file_path("skeletons.bin"));
    // Checked before the cast to unsigned below. This return and the one for empty data both leave
    // the current mixture in place.
    if (no_components < 1) {
        report_diagnostic("SkeletonPositionerMoG::train_from_skeletons -- %d components cannot be fitted\n",
                          no_components);
        return;
    }
    if (data.is_empty())
        return;
    mixture.fit_em(data, static_cast<unsigned>(no_components), VProbModelMVarGauss::full);
}

bool SkeletonPositionerMoG::read(const VString& file_name)
{
    VFile file(file_name, VFile::binary_read);
    const bool ok = mixture.Read(file);
    file.close();
    // Taken from the mixture even when reading failed, so the count and the name describe what is
    // actually held.
    no_components = mixture.inq_no_gaussians();
    return ok;
}

// The representation is not stored, so whoever reads the file must set the one the mixture was
// trained with.
bool SkeletonPositionerMoG::write(const VString& file_name) const
{
    VFile file(file_name, VFile::binary_write);
    const bool ok = mixture.Write(file);
    file.close();
    return ok;
}

VArray SkeletonPositionerMoG::predict_missing(const VArray& vector, const VArray& missing) const
{
    if (!any_set(missing))
        return vector;
    // A positioner without a mixture predicts nothing; the skeleton stays as
    // it is.
    if (mixture.inq_no_gaussians() == 0)
        return VArray();
    return mixture.predict_missing(vector, missing);
}

std::vector<VArray> SkeletonPositionerMoG::inq_component_predictions(const VArray& vector, const VArray& missing) const
{
    // With nothing missing the list holds the unchanged vector once, whatever the number of
    // components.
    if (!any_set(missing))
        return {vector};
    std::vector<VArray> predictions;
    // Each Gaussian predicts on its own and the mixture weights play no part; the list follows
    // component order, and is empty without a mixture.
    for (int i = 0; i < mixture.inq_no_gaussians(); ++i)
        predictions.push_back(mixture.inq_gaussian(static_cast<unsigned>(i)).predict_missing(vector, missing));
    return predictions;
}

VArray SkeletonPositionerMoG::inq_conditional_samples(const VArray& vector, const VArray& known_mask,
                                                      const VArray& selection_mask, int count,
                                                      VArray* log_probs) const
{
    // Conditioning removes the known dimensions, so the selection is shortened to match: known
    // 1,0,0 with selection 0,0,1 becomes 0,1 over the two dimensions left.
    const VProbModelMixGauss marginal = mixture.inq_conditional_distribution(known_mask, vector)
                                            .inq_marginal_distribution(unknown_selection(known_mask, selection_mask));
    const VArray samples = marginal.inq_sample(count);
    if (log_probs)
        *log_probs = marginal.inq_log_prob(samples);
    return samples;
}

double SkeletonPositionerMoG::inq_conditional_log_prob(const VArray& vector, const VArray& known_mask,
                                                       const VArray& selection_mask) const
{
    const VProbModelMixGauss marginal = mixture.inq_conditional_distribution(known_mask, vector)
                                            .inq_marginal_distribution(unknown_selection(known_mask, selection_mask));
    // Collects the selected values in vector order, the order of the marginal's dimensions. The
    // selection must not overlap the known mask, because the marginal has no dimension for a known
    // entry. With vector 5,7,9, known 1,0,0 and selection 0,0,1, the value 9 is scored against a
    // one-dimensional marginal.
    std::vector<double> selected;
    for (int i = 0; i < selection_mask.inq_no_elements() && i < vector.inq_no_elements(); ++i)
        if (selection_mask(i) == 1.0)
            selected.push_back(vector(i));
    return marginal.inq_one_log_prob(VArray(selected), weight_floor);
}

} // namespace BodySculpting
