/*
 * Splits a mouth image into colour regions along the lip lines and answers questions about their
 * areas, colours and boundaries. Each constructor runs build to make the contour colour model,
 * then either installs given mixtures or has models fitted from the frame. Lines are numbered from
 * the top, so region r lies between lines r - 1 and r, and four_lines decides which numbers mean
 * what. The updates work downwards: replacing line k prepares the maps of regions k + 1 and k + 2,
 * the pair that the next line's boundary query reads.
 */
#include "Vision/OrvixFaceLib/Mouth/VLipRegionObservation.h"

#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Colour/VColorModelGMM.h"
#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// RGB to CIE L*a*b* (OpenCV's conversion code).
constexpr int rgb_to_lab = 13;

} // namespace

// Reads four_lines and margin, so a constructor must set both in its initialiser list before
// calling this. The order of the append calls fixes the region numbers used everywhere else;
// swapping two lines would attach colours to the wrong regions.
void VLipRegionObservation::build(const VArrayBase& frame, const VPoint2DVec& landmarks)
{
    VContourVec lines;
    lines.append_contour(VContour(inq_outer_upper_lip_points(landmarks), false));
    if (four_lines) {
        lines.append_contour(VContour(inq_inner_upper_lip_points(landmarks), false));
        lines.append_contour(VContour(inq_inner_lower_lip_points(landmarks), false));
    }
    lines.append_contour(VContour(inq_outer_lower_lip_points(landmarks), false));
    const double band = margin;
    model = std::make_unique<VContourColorModelGlobal>(frame, lines, band, rgb_to_lab);
}

VLipRegionObservation::VLipRegionObservation(const VArrayBase& frame, const VPoint2DVec& landmarks,
                                             const VProbModelMixGauss& lip, const VProbModelMixGauss& opening,
                                             const VProbModelMixGauss& skin)
    : four_lines(true), margin(10)
{
    build(frame, landmarks);
    // One lip mixture serves both lips and one skin mixture both outer regions. The models must be
    // in place before the likelihoods are computed from them below.
    const VColorModelGMM skin_model(skin), lip_model(lip), opening_model(opening);
    model->set_region_model(0, skin_model);
    model->set_region_model(1, lip_model);
    model->set_region_model(3, lip_model);
    model->set_region_model(2, opening_model);
    model->set_region_model(4, skin_model);
    model->compute_all_log_likelihoods();
}

VLipRegionObservation::VLipRegionObservation(const VArrayBase& frame, const VPoint2DVec& landmarks,
                                             const VProbModelMixGauss& lip, const VProbModelMixGauss& skin)
    : four_lines(false), margin(10)
{
    build(frame, landmarks);
    const VColorModelGMM skin_model(skin), lip_model(lip);
    model->set_region_model(0, skin_model);
    model->set_region_model(1, lip_model);
    model->set_region_model(2, skin_model);
    model->compute_all_log_likelihoods();
}

VLipRegionObservation::VLipRegionObservation(const VArrayBase& frame, const VPoint2DVec& landmarks,
                                             std::int32_t margin_in, bool four_lines_in, int /*kind*/,
                                             int min_region_size, bool maps_now)
    : four_lines(four_lines_in), margin(margin_in)
{
    build(frame, landmarks);
    // The minimum size has to be known before either branch, because both fit models and a region
    // below it gets none.
    model->set_min_training_pixels(min_region_size);
    if (maps_now)
        model->compute_pair_log_likelihoods(0);
    else
        model->train_all_region_models();
}

// Defined here because the header only forward declares the colour model, and unique_ptr needs the
// complete type to delete it.
VLipRegionObservation::~VLipRegionObservation() = default;

int VLipRegionObservation::inq_no_regions() const
{
    return model->inq_no_regions();
}

bool VLipRegionObservation::is_region_fitted(int region) const
{
    // The range tests come first, so the model is never asked about a region number it does not
    // have.
    return region >= 0 && region < model->inq_no_regions() && model->inq_trained(region);
}

double VLipRegionObservation::region_area(int region) const
{
    return model->inq_region_mask(region).inq_sum();
}

VArray VLipRegionObservation::region_colour(int region) const
{
    // The result has a fixed size whatever the region's state: for three channels 6 entries, three
    // means and then three deviations. A region without a model, or one whose parameters have
    // another length, gives the blank column of that size.
    const int channels = model->inq_features().inq_no_layers();
    if (!is_region_fitted(region))
        return VArray(2 * channels, 1);
    VArray statistics = model->inq_region_model_parameters(region);
    if (statistics.inq_no_elements() != 2 * channels)
        return VArray(2 * channels, 1);
    return statistics;
}

double VLipRegionObservation::inq_opening_separability() const
{
    // The contrast evaluates the neighbours' models on the region's pixels;
    // it fits nothing that is not fitted already, so a copy keeps the
    // observation as it is.
    if (!four_lines)
        return 0.0;
    VContourColorModelGlobal scratch(*model);
    return scratch.inq_region_contrast(2);
}

double VLipRegionObservation::inq_opening_area() const
{
    return four_lines ? region_area(2) : 0.0;
}

double VLipRegionObservation::inq_lip_area() const
{
    return four_lines ? region_area(3) + region_area(1) : region_area(1);
}

VArray VLipRegionObservation::inq_upper_lip_colour() const
{
    return four_lines ? region_colour(1) : VArray();
}

VArray VLipRegionObservation::inq_opening_colour() const
{
    return four_lines ? region_colour(2) : VArray();
}

VArray VLipRegionObservation::inq_lower_lip_colour() const
{
    return four_lines ? region_colour(3) : VArray();
}

VArray VLipRegionObservation::inq_outer_upper_boundary() const
{
    return model->inq_boundary_costs(0, 1, true);
}

VArray VLipRegionObservation::inq_inner_upper_boundary() const
{
    return model->inq_boundary_costs(1, 2, true);
}

VArray VLipRegionObservation::inq_inner_lower_boundary() const
{
    return model->inq_boundary_costs(2, 3, true);
}

VArray VLipRegionObservation::inq_outer_lower_boundary() const
{
    // The last line separates regions 3 and 4 when there are four lines, but 1 and 2 when there
    // are two.
    return four_lines ? model->inq_boundary_costs(3, 4, true) : model->inq_boundary_costs(1, 2, true);
}

// Afterwards regions 1 and 2 are mapped, which serves the inner upper boundary with four lines and
// the outer lower one with two.
void VLipRegionObservation::update_outer_upper(const VPoint2DVec& points)
{
    model->set_curve(0, VContour(points, false));
    model->compute_pair_log_likelihoods(1);
}

void VLipRegionObservation::update_inner_upper(const VPoint2DVec& points)
{
    if (!four_lines)
        return;
    model->set_curve(1, VContour(points, false));
    // Merging comes before mapping, so that region 3 is mapped with the colours of the joint lip
    // region.
    model->merge_regions(1, 3);
    model->compute_pair_log_likelihoods(2);
}

void VLipRegionObservation::update_inner_lower(const VPoint2DVec& points)
{
    if (!four_lines)
        return;
    model->set_curve(2, VContour(points, false));
    // As above, the skin regions are joined first, so the map of region 4 also draws on the skin
    // above the mouth.
    model->merge_regions(0, 4);
    model->compute_pair_log_likelihoods(3);
}

} // namespace OrvixFaceLib
