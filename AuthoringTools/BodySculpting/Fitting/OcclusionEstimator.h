#pragma once

#include <array>
#include <memory>

namespace OrvixVisionLib {
class VArray;
class VPriority;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;

// Decides which body part lies in front where two parts overlap in the
// photograph. The pose network scores each of nine parts per cell of its
// output grid (the priority maps); for every pair of parts whose polygons
// overlap, the part scoring higher over the overlap is taken to lie in front.
// A random local search then looks for an order of the skeleton's 15 bones
// that agrees with as many of these pairwise verdicts as possible; that
// order, back to front, becomes the model's priority list.
class OcclusionEstimator
{
public:
    // The parts taking part in the order, as skeleton bone indices: the left
    // and right upper arms, the left and right lower arms, the spine, the
    // left and right upper legs and the left and right lower legs. Layer j of
    // the priority maps belongs to bone occlusion_bones[j].
    static constexpr int no_parts = 9;
    static constexpr int no_bones = 15;
    static constexpr std::array<int, no_parts> occlusion_bones = {4, 5, 6, 7, 8, 11, 12, 13, 14};

    // The setting is kept but not used by the estimation.
    explicit OcclusionEstimator(int setting_in = 0);

    int inq_setting() const { return setting; }

    // Computes the order from the priority maps (rows x cols x 9, one layer
    // per part) and the model's bone polygons, and writes it into the
    // model's priority list. Maps of another layer count, an empty grid or
    // no model are reported and leave the model as it was. The int is not
    // used.
    void estimate(const OrvixVisionLib::VArray& priority_maps, int unused,
                  std::shared_ptr<BodyModel> model) const;

    // Per part, the model's polygon of the part's bone (resampled at spacing
    // 2 and halved) rasterised at twice the grid size and resampled onto
    // rows x cols; a bone without a polygon gives an empty layer.
    static OrvixVisionLib::VArray inq_polygon_masks(const BodyModel& model, int rows, int cols);
    // The 9 x 9 evidence: for k < l, the sum over the cells where masks k and
    // l are both non-zero of priority k minus priority l; zero elsewhere.
    // Both arrays must be rows x cols x 9 alike (otherwise reported, zeros).
    static OrvixVisionLib::VArray inq_evidence(const OrvixVisionLib::VArray& masks,
                                              const OrvixVisionLib::VArray& priority_maps);

    // M[i][j] = 1 when j >= i and the bone of part j stands before the bone
    // of part i in the order, else 0 (9 x 9). A bone missing from the order
    // counts as standing nowhere before any other.
    static OrvixVisionLib::VArray inq_order_matrix(const OrvixVisionLib::VPriority& order);
    // The number of part pairs with evidence (nz = 1) whose verdict (pos) the
    // order contradicts: the sum of nz |pos - M|.
    static int inq_cost(const OrvixVisionLib::VArray& nz, const OrvixVisionLib::VArray& pos,
                        const OrvixVisionLib::VPriority& order);
    // Starting from the identity order of the 15 bones, up to 20 passes
    // each move one randomly chosen part's bone (the calling thread's
    // generator) through every position, keeping the best order; returns at
    // once when an order without contradiction appears, otherwise prints
    // "Unable to find" and returns the best one. nz and pos must be 9 x 9
    // (otherwise reported, the identity order).
    static OrvixVisionLib::VPriority find_priority_order(const OrvixVisionLib::VArray& nz,
                                                         const OrvixVisionLib::VArray& pos);

private:
    int setting = 0;
};

} // namespace BodySculpting
