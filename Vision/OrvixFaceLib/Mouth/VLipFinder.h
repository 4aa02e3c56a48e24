#pragma once

#include "Vision/OrvixFaceLib/Analysis/VLipFinderBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Inference/VChainPathFinder.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VArrayInt;
class VContourVec;
class VImage;
class VLipCornerSearch;
class VPoint2DVec;
class VString;
class VTransform2DAff;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VLipPointPlacer;
class VLipRegionObservation;
class VLipShapeModels;

// Re-estimates the eighteen mouth landmarks (59 ... 76) of a fitted 77-point
// face shape. The mouth is warped into a W x H mouth frame (100 x 80 here),
// the lip lines are traced across the frame column by column with chain
// path finders (the outer line of the upper lip, the line or lines between
// the lips, the outer line of the lower lip), the landmarks are placed on
// the traced lines, the two corners are refined, and the shape is mapped
// back into the photograph. A closed and an open mouth have their own
// chains, weights and models.
//
// Chain index: closed 0 outer upper, 1 outer lower, 2 where the lips meet;
// open 0 outer upper, 1 outer lower, 2 inner upper, 3 inner lower.
//
// Models come from a model folder (init). After init the finder is only
// read: find_lips works on copies of its prepared chains, so several
// threads may call it at once.
class VLipFinder : public VLipFinderBase
{
public:
    VLipFinder(int mouth_width_in, int mouth_height_in);
    ~VLipFinder() override;
    VLipFinder(const VLipFinder&) = delete;
    VLipFinder& operator=(const VLipFinder&) = delete;

    // Reads, from the folder: the four lip shape mixtures; the transition
    // arrays of the open chains ("lip_transition_prob_W_H_open.bin") and then
    // of the closed ones ("lip_transition_prob_W_H.bin"), one array per chain
    // with W - 1 rows of 2 w + 1 row-change costs (band half-width w); the
    // three colour mixtures of "lip_color_models.bin" (lip, mouth opening,
    // skin); and the mixed transitions of
    // "lip_transition_prob_mix_100_80_open.bin" (per chain, one array per
    // open shape component). True when everything was read and fits
    // together; a finder whose init failed answers find_lips with its input.
    bool init(const OrvixVisionLib::VString& folder) override;
    bool is_ready() const { return ready; }

    // The landmarks with 59 ... 76 re-estimated for an open or closed mouth.
    // The input comes back as it is when the finder is not ready, the shape
    // has fewer than 77 points or no mouth frame can be made from it.
    OrvixVisionLib::VPoint2DVec find_lips(const OrvixVisionLib::VImage& image,
                                          const OrvixVisionLib::VPoint2DVec& landmarks, bool mouth_open) override;

    // ---- the stages -----------------------------------------------------------------------
    // The mouth frame (grey when the photograph's mouth shows no colour), the
    // landmarks in it and the transform into it; false without a frame.
    bool normalise_mouth(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2DVec& landmarks,
                         OrvixVisionLib::VImage& frame, OrvixVisionLib::VPoint2DVec& frame_points,
                         OrvixVisionLib::VTransform2DAff& transform) const;
    // Given colour mixtures for a colour frame, fitted grey models otherwise.
    std::unique_ptr<VLipRegionObservation> build_observation(const OrvixVisionLib::VImage& frame,
                                                             const OrvixVisionLib::VPoint2DVec& frame_points,
                                                             bool open) const;
    OrvixVisionLib::VArrayInt find_outer_upper(const OrvixVisionLib::VImage& frame,
                                               const OrvixVisionLib::VPoint2DVec& frame_points,
                                               const VLipRegionObservation& observation, bool open) const;
    OrvixVisionLib::VArrayInt find_inner_upper(const OrvixVisionLib::VImage& frame,
                                               const OrvixVisionLib::VPoint2DVec& frame_points,
                                               const OrvixVisionLib::VArrayInt& previous,
                                               const VLipRegionObservation& observation) const;
    OrvixVisionLib::VArrayInt find_inner_lower(const OrvixVisionLib::VImage& frame,
                                               const OrvixVisionLib::VPoint2DVec& frame_points,
                                               const OrvixVisionLib::VArrayInt& previous,
                                               const VLipRegionObservation& observation) const;
    OrvixVisionLib::VArrayInt find_inner_closed(const OrvixVisionLib::VImage& frame,
                                                const OrvixVisionLib::VPoint2DVec& frame_points,
                                                const OrvixVisionLib::VArrayInt& previous) const;
    OrvixVisionLib::VArrayInt find_outer_lower(const OrvixVisionLib::VImage& frame,
                                               const OrvixVisionLib::VPoint2DVec& frame_points,
                                               const OrvixVisionLib::VArrayInt& previous,
                                               const VLipRegionObservation& observation, bool open) const;
    // Forbids, between 5 % and 95 % of the width, the previous line's row and
    // the 5 rows above it, and between 20 % and 80 % also the 5 rows below.
    void block_near_line(const OrvixVisionLib::VArrayInt& previous, OrvixVisionLib::VArray& override_costs) const;
    // Each traced line as an open contour through (x, row) of every column.
    static OrvixVisionLib::VContourVec lines_to_contours(const std::vector<OrvixVisionLib::VArrayInt>& lines);
    // [left, right]: the first grid point near every contour in a small
    // rectangle around each end of the lines, else the ends' mean.
    static OrvixVisionLib::VPoint2DVec estimate_mouth_corners(const OrvixVisionLib::VContourVec& contours);
    // The mixed transition array of an inner chain (2 or 3) for the shape's
    // component responsibilities (weights of 0.001 or less left out).
    OrvixVisionLib::VArray inq_mixed_transitions(int chain, const OrvixVisionLib::VArray& responsibilities) const;

    const VLipShapeModels& inq_lip_models() const { return *lip_models; }
    const VLipPointPlacer& inq_point_placer() const { return *point_placer; }
    const OrvixVisionLib::VChainPathFinder& inq_chain(bool open, int k) const;

    // ---- settings ------------------------------------------------------------------------------
    std::vector<OrvixVisionLib::VChainPathFinder> closed_chains;
    std::vector<OrvixVisionLib::VChainPathFinder> open_chains;
    std::vector<double> data_weight_closed, data_weight_open;
    std::vector<double> colour_weight_closed, colour_weight_open;
    std::vector<double> prior_weight_closed, prior_weight_open;
    std::vector<double> shape_weight_closed, shape_weight_open;
    std::vector<double> transition_weight_closed, transition_weight_open;
    double pin_cost = -10.0;
    int grey_model_kind = 1;
    int grey_model_size_closed = 5;
    int grey_model_size_open = 3;
    int mouth_height = 0;
    int mouth_width = 0;
    std::vector<OrvixVisionLib::VProbModelMixGauss> colour_models;
    std::vector<std::vector<OrvixVisionLib::VArray>> mixed_transitions;

private:
    struct Stage;
    OrvixVisionLib::VArrayInt trace(const Stage& stage) const;
    bool load_transitions(const OrvixVisionLib::VString& file_name, std::vector<OrvixVisionLib::VChainPathFinder>& chains,
                          const std::vector<double>& weights);

    std::unique_ptr<VLipPointPlacer> point_placer;
    std::unique_ptr<VLipShapeModels> lip_models;
    std::unique_ptr<OrvixVisionLib::VLipCornerSearch> corner_refiner_closed;
    std::unique_ptr<OrvixVisionLib::VLipCornerSearch> corner_refiner_open;
    bool ready = false;
};

} // namespace OrvixFaceLib
