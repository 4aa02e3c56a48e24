#pragma once

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VArray;
class VImage;
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurveSetComputeStats;
class BodyModel;

// Places the body curves of a body model: lays out the default curves of the
// model's gender from the curve statistics around its skeleton, then fits
// every curve to its layer of the pose network's curve maps by the best
// smooth line of distances from the bone, handed to the curve set's
// positioner as image-point constraints.
class CurveEstimator
{
public:
    // Loads the male and female curve statistics from the data folder. The
    // setting and the double are kept for the owner.
    CurveEstimator(const OrvixVisionLib::VString& data_folder, unsigned setting_in, double value_in);
    ~CurveEstimator();

    // The owner's option byte, set before each estimate.
    void set_option(unsigned char option_in) { option = option_in; }
    unsigned char inq_option() const { return option; }
    // A floor the owner sets once after construction; kept, the fit does not
    // read it.
    void set_score_floor(double value) { score_floor = value; }
    double inq_score_floor() const { return score_floor; }

    // Replaces the model's curve sets by the default ones of its gender, laid
    // out from the statistics around the current skeleton.
    void set_statistics(std::shared_ptr<BodyModel> model);
    // Records the working scale, lays out the curves and fits them to the
    // curve maps (one layer per curve, counted over all sets).
    void estimate(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VArray& curve_maps,
                  const OrvixVisionLib::VRect& search_rect, std::shared_ptr<BodyModel> model);
    void fit_curves(const OrvixVisionLib::VArray& curve_maps, const OrvixVisionLib::VRect& search_rect,
                    std::shared_ptr<BodyModel> model);

private:
    std::shared_ptr<BodyCurveSetComputeStats> male_stats;
    std::shared_ptr<BodyCurveSetComputeStats> female_stats;
    unsigned setting = 0;
    double value = 0.0;
    double score_floor = 0.0;
    unsigned char option = 0;
};

} // namespace BodySculpting
