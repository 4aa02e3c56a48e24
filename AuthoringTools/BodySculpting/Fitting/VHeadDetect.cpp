/*
 * Finds a head by pairing forehead and chin peaks of joint heat maps and demanding a shoulder peak
 * near the chin. detect rescales the photograph once per candidate head size and hands each copy
 * to detect_at_scale, which runs the network, lets find_peaks refill the two peak lists and has
 * make_head_detections turn them into scored rectangles in photograph pixels. The peak lists are
 * shared state overwritten by each network run, so after a search they describe the last scale
 * run, not necessarily the one that gave the winning head.
 */
#include "AuthoringTools/BodySculpting/Fitting/VHeadDetect.h"

#include "AuthoringTools/BodySculpting/Fitting/HeatMapComputer.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <utility>

using namespace OrvixVisionLib;
using OrvixFaceLib::VFaceDetection;

namespace BodySculpting {

namespace {

// Peaks at or below this value are not peaks.
constexpr double peak_threshold = -2.0;
// Forehead and chin lie strictly between these distances (heat-map cells).
constexpr double min_face_length = 3.0;
constexpr double max_face_length = 12.0;
// A shoulder counts when it lies closer than this to the chin.
constexpr double max_shoulder_distance = 12.0;
// What a chin without a shoulder gets; any real shoulder scores above the
// acceptance bound.
constexpr double no_shoulder = -10000.0;
constexpr double shoulder_bound = -100.0;
// Turns network-input pixels into heat-map cells: 80 pixels are 10 cells.
constexpr double cell_scale = 1.0 / VHeadDetect::stride;

// The strongest shoulder peak of the layer closer than the limit to the chin.
double strongest_near(const VPoint2DVec& points, const VArray& values, const VPoint2D& chin, double best)
{
    // The caller's best is carried through, so passing the left shoulder's result into the call
    // for the right one yields a single maximum over both layers. With no peak in range the
    // starting value comes back unchanged.
    for (int i = 0; i < points.size(); ++i)
        if (points[i].inq_dist(chin) < max_shoulder_distance && values(i) > best)
            best = values(i);
    return best;
}

} // namespace

VHeadDetect::VHeadDetect(std::shared_ptr<HeatMapComputer> computer)
    : heat_map_computer(std::move(computer))
{
}

VHeadDetect::~VHeadDetect() = default;

std::vector<int> VHeadDetect::inq_head_sizes(int width, int height)
{
    // A smaller side of 600 gives 120, 75 and 60; one of 400 gives only 80 and 50.
    const int a = std::min(width, height);
    std::vector<int> candidates = {a / 5};
    if (a >= 392)
        candidates.push_back(a / 8);
    if (a >= 588)
        candidates.push_back(a / 10);
    // A size under one pixel would scale the photograph without bound.
    std::vector<int> sizes;
    // A smaller side under 5 leaves no size at all, so detect runs no network and returns the
    // empty detection.
    for (int h : candidates)
        if (h >= 1)
            sizes.push_back(h);
    return sizes;
}

VFaceDetection VHeadDetect::detect(const VImage& image, const VPoint2D& /*point*/)
{
    if (image.inq_no_layers() != 3) {
        report_diagnostic("VHeadDetect::detect() -- the photograph is %d x %d x %d, need a colour image\n",
                          image.inq_no_cols(), image.inq_no_rows(), image.inq_no_layers());
        return VFaceDetection();
    }
    if (!heat_map_computer) {
        report_diagnostic("VHeadDetect::detect() -- no pose network, no head can be found\n");
        return VFaceDetection();
    }
    std::vector<VFaceDetection> detections;
    for (int h : inq_head_sizes(image.inq_no_cols(), image.inq_no_rows())) {
        // Sizes come largest first, so the cheapest run is tried first: for a smaller side of 600
        // the factors are 0.4, 0.64 and 0.8, and that side becomes 240, 384 and 480 pixels.
        const double factor = static_cast<double>(reference_head_size) / h;
        // Marks where this scale's heads begin, so the test for a strong one looks only at what
        // this run appended.
        const std::size_t first = detections.size();
        detect_at_scale(detections, image.inq_scaled(factor), 0.0, VTransform2DSim(factor));
        const bool strong = std::any_of(detections.begin() + static_cast<std::ptrdiff_t>(first), detections.end(),
                                        [](const VFaceDetection& d) { return d.score > stop_score; });
        if (strong)
            break;
    }
    if (detections.empty())
        return VFaceDetection();
    // Heads with equal scores keep the order they were found in, so the earlier scale wins a tie.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const VFaceDetection& a, const VFaceDetection& b) { return a.score > b.score; });
    return detections.front();
}

void VHeadDetect::detect_at_scale(std::vector<VFaceDetection>& detections, const VImage& image, double threshold,
                                  const VTransform2DSim& transform)
{
    if (!heat_map_computer) {
        report_diagnostic("VHeadDetect::detect_at_scale() -- no pose network\n");
        return;
    }
    const int rows = image.inq_no_rows() / stride * stride;
    const int cols = image.inq_no_cols() / stride * stride;
    // Nothing to run the network on.
    if (rows < stride || cols < stride)
        return;
    // The bounds are inclusive, hence the - 1. Cutting only at the right and bottom keeps the
    // origin in place, so the transform needs no offset.
    const VImage cut = image.inq_sub_array(0, rows - 1, 0, cols - 1);
    heat_map_computer->compute(cut, false, false, false, false, true);
    find_peaks(heat_map_computer->inq_part_heat_maps());
    // The right-hand transform acts first: photograph to scaled pixels, then to cells. With a
    // factor of 0.4, photograph position 200 becomes 80 and then cell 10.
    const VTransform2DSim to_cells = VTransform2DSim(cell_scale) * transform;
    std::vector<VFaceDetection> found = make_head_detections(to_cells, threshold);
    detections.insert(detections.end(), found.begin(), found.end());
}

void VHeadDetect::find_peaks(const VArray& part_maps)
{
    // Both lists are indexed by layer and then by peak, and must be refilled together: value i of
    // a layer belongs to point i of the same layer.
    peak_points.clear();
    peak_values.clear();
    for (int l = 0; l < part_maps.inq_no_layers(); ++l) {
        const VArray layer = part_maps.inq_layer(l);
        const std::vector<VPoint2D> maxima = layer.inq_maxima(peak_threshold);
        VPoint2DVec points;
        VArray values(static_cast<int>(maxima.size()), 1);
        for (std::size_t i = 0; i < maxima.size(); ++i) {
            points.append_point(maxima[i]);
            values(static_cast<int>(i)) = layer.inq_bilinear_clamped(maxima[i], 0);
        }
        // A layer without peaks still adds an empty entry; skipping it would shift the later
        // layers away from their fixed numbers.
        peak_points.push_back(std::move(points));
        peak_values.push_back(std::move(values));
    }
}

std::vector<VFaceDetection> VHeadDetect::make_head_detections(const VTransform2DSim& to_cells, double threshold) const
{
    std::vector<VFaceDetection> detections;
    const int layers = static_cast<int>(peak_points.size());
    // The right shoulder has the highest layer number read, so this one test covers the other
    // three look-ups as well.
    if (layers <= right_shoulder_layer) {
        report_diagnostic("VHeadDetect::make_head_detections() -- peaks of %d heat-map layers, need at least %d\n",
                          layers, right_shoulder_layer + 1);
        return detections;
    }
    const VTransform2DSim to_photo = to_cells.inq_inverse();
    const VPoint2DVec& foreheads = peak_points[forehead_layer];
    const VPoint2DVec& chins = peak_points[chin_layer];
    for (int f = 0; f < foreheads.size(); ++f)
        for (int c = 0; c < chins.size(); ++c) {
            const VPoint2D& forehead = foreheads[f];
            const VPoint2D& chin = chins[c];
            const double d = forehead.inq_dist(chin);
            // The reference head of 48 pixels spans 6 cells, so the limits accept heads from half
            // to twice that size. The negated form also rejects a distance that is not a number.
            if (!(d > min_face_length && d < max_face_length))
                continue;
            double vs = strongest_near(peak_points[left_shoulder_layer], peak_values[left_shoulder_layer], chin,
                                       no_shoulder);
            vs = strongest_near(peak_points[right_shoulder_layer], peak_values[right_shoulder_layer], chin, vs);
            // Stored peaks lie above -2, far over this bound, so the test really asks whether a
            // shoulder was in range: a chin without one still carries -10000 and is dropped.
            if (!(vs > shoulder_bound))
                continue;
            const double vf = peak_values[forehead_layer](f);
            const double vc = peak_values[chin_layer](c);
            // Averaging the minimum with the mean lets one weak joint pull the score down. Peaks
            // of 2, 4 and 6 have minimum 2 and mean 4, which gives 3, just not enough to end the
            // search over scales.
            const double score = (std::min({vs, vc, vf}) + (vc + vs + vf) / 3.0) * 0.5;
            if (!(score > threshold))
                continue;
            VRect head;
            head.set_from_segment(forehead, chin, d);
            VFaceDetection detection;
            // The square is built in cells and scaled back here: at a photograph-to-cell scale of
            // 0.05, a side of 6 cells becomes 120 pixels. One peak may take part in several heads;
            // overlapping ones are not merged, and detect keeps just the best.
            detection.rect = to_photo * head;
            detection.score = score;
            detections.push_back(detection);
        }
    return detections;
}

} // namespace BodySculpting
