#pragma once

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VImage;
class VPoint2D;
class VTransform2DSim;
} // namespace OrvixVisionLib

namespace BodySculpting {

class HeatMapComputer;

// Finds a person's head with the pose network alone, where the face finder
// found no face: a forehead peak and a chin peak of the joint heat maps at a
// plausible distance, with a shoulder peak near the chin. The photograph is
// tried at up to three scales, each bringing a candidate head size to the
// network's reference head size. Shares the estimator's heat-map computer
// and is used by one thread at a time.
class VHeadDetect
{
public:
    // Heat-map layers read: forehead, chin, left and right shoulder.
    static constexpr int forehead_layer = 0;
    static constexpr int chin_layer = 1;
    static constexpr int left_shoulder_layer = 3;
    static constexpr int right_shoulder_layer = 6;
    // Head height in network-input pixels the network expects, and the
    // network-input pixels per heat-map cell.
    static constexpr int reference_head_size = 48;
    static constexpr int stride = 8;
    // A head with a score above this ends the search over scales.
    static constexpr double stop_score = 3.0;

    // Keeps the computer; without one every detection is empty (reported).
    explicit VHeadDetect(std::shared_ptr<HeatMapComputer> computer);
    VHeadDetect(const VHeadDetect&) = delete;
    VHeadDetect& operator=(const VHeadDetect&) = delete;
    ~VHeadDetect();

    // The best head of the photograph over the candidate head sizes, with its
    // rectangle in photograph pixels and its score; the empty detection when
    // none is found (also for a photograph that is not a colour image,
    // reported). The point is not used.
    OrvixFaceLib::VFaceDetection detect(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& point);
    // One network run on an image already scaled so that the candidate head
    // size becomes the reference size: the image cut to whole heat-map cells
    // at its top-left, the joint maps computed and their peaks found, and the
    // heads above the threshold appended to the detections. The transform
    // maps photograph pixels to the scaled image's pixels. An image smaller
    // than one cell is not run.
    void detect_at_scale(std::vector<OrvixFaceLib::VFaceDetection>& detections, const OrvixVisionLib::VImage& image,
                         double threshold, const OrvixVisionLib::VTransform2DSim& transform);
    // Replaces both peak lists: per layer of the maps, its local maxima above
    // -2 (heat-map cells, strongest first) and the map's value at each.
    void find_peaks(const OrvixVisionLib::VArray& part_maps);
    // Every forehead and chin peak pair 3 to 12 cells apart (both ends
    // excluded) with a shoulder peak closer than 12 cells to the chin makes a
    // head scored (min(vS, vC, vF) + (vS + vC + vF) / 3) / 2, vS being the
    // strongest such shoulder; heads scoring above the threshold come back
    // with the square of side the distance, centred between the peaks and
    // turned so that its vertical axis runs from forehead to chin, mapped
    // into photograph pixels by the inverse of to_cells. Peak lists without
    // the shoulder layers are reported and give none.
    std::vector<OrvixFaceLib::VFaceDetection> make_head_detections(const OrvixVisionLib::VTransform2DSim& to_cells,
                                                                   double threshold) const;

    // The candidate head sizes in pixels for a photograph, in the order they
    // are tried: a / 5, then a / 8 when a >= 392, then a / 10 when a >= 588
    // (a the smaller side, integer divisions); sizes under one pixel are left
    // out.
    static std::vector<int> inq_head_sizes(int width, int height);

    const std::vector<OrvixVisionLib::VPoint2DVec>& inq_peak_points() const { return peak_points; }
    const std::vector<OrvixVisionLib::VArray>& inq_peak_values() const { return peak_values; }

private:
    std::vector<OrvixVisionLib::VPoint2DVec> peak_points;
    std::vector<OrvixVisionLib::VArray> peak_values;
    std::shared_ptr<HeatMapComputer> heat_map_computer;
};

} // namespace BodySculpting
